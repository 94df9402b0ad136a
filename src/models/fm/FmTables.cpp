/*
 * Turns voice bytes, keys and pitches into the bounded integers the FM engine calculates with. Two
 * kinds of precomputed data feed the pitch path: the exponent and sine tables, which don't depend
 * on the sample rate and are built once on first use, and RateConstants, which must be made again
 * for each new rate. freqLookup combines the two. The scaling functions need neither; they use the
 * constant tables and clamp their voice settings first, so an out-of-range setting can't index
 * past a table.
 */
#include "models/fm/FmTables.h"

#include <algorithm>
#include <cmath>

namespace fm {

namespace {

// Nominal maxima of an operator block.
constexpr uint8_t kOpMax[kOpBytes] = {99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                      3,  3,  7,  3,  7,  99, 1,  31, 99, 14};
// Voice-wide bytes 126..144.
constexpr uint8_t kGlobalMax[kName - kPitchRates] = {99, 99, 99, 99, 99, 99, 99, 99, 31, 7,
                                                     1,  99, 99, 99, 99, 1,  5,  7,  48};

// Both tables hold pairs, the step to the next entry and then the entry itself, so a reader
// interpolates from two adjacent ints without wrapping the index.
SharedTables buildShared() {
    SharedTables t{};
    // 2^(i/1024) by repeated multiplication, as the engine has always built it.
    double y = 1u << 30;
    const double step = 1.0006771306930664;
    int32_t value[1024];
    for (int i = 0; i < 1024; ++i) {
        value[i] = static_cast<int32_t>(std::floor(y + 0.5));
        y *= step;
    }
    for (int i = 0; i < 1024; ++i) {
        // The entry after the last would be 2^31, which doesn't fit in int32_t. It is held in 64
        // bits, and only the difference is narrowed.
        const int64_t next = i < 1023 ? value[i + 1] : (int64_t{1} << 31);
        t.exp2tab[2 * i] = static_cast<int32_t>(next - value[i]);
        t.exp2tab[2 * i + 1] = value[i];
    }
    // A quarter-million-step rotation in 64-bit integers: exact and the same on every machine.
    int64_t u = int64_t{1} << 30, v = 0;
    const int64_t c = 1073721611, s = 6588356; // cos and sin of 2 pi / 1024, x 2^30
    int32_t sine[1024];
    // Only half a turn is rotated; the other half is its negation, so the two halves match
    // exactly. The shift by 6 takes the 2^30 amplitude down to 2^24.
    for (int i = 0; i < 512; ++i) {
        sine[i] = static_cast<int32_t>((v + 32) >> 6);
        sine[i + 512] = -sine[i];
        const int64_t nu = (u * c - v * s + (int64_t{1} << 29)) >> 30;
        const int64_t nv = (v * c + u * s + (int64_t{1} << 29)) >> 30;
        u = nu;
        v = nv;
    }
    for (int i = 0; i < 1024; ++i) {
        // The last entry steps back to sine[0], which is 0, so the wave closes without a jump.
        const int32_t next = i < 1023 ? sine[i + 1] : 0;
        t.sintab[2 * i] = next - sine[i];
        t.sintab[2 * i + 1] = sine[i];
    }
    return t;
}

} // namespace

uint8_t recordByteMax(int byte) noexcept {
    if (byte < 0 || byte >= kRecordBytes) return 0;
    // The operator blocks share one layout, so the remainder picks the limit: byte 38 is 38 % 21 =
    // 17, whose maximum is 1.
    if (byte < kPitchRates) return kOpMax[byte % kOpBytes];
    if (byte < kName) return kGlobalMax[byte - kPitchRates];
    if (byte < kName + kNameLength) return 126;
    return 0;
}

void boundRecord(uint8_t record[kRecordBytes]) noexcept {
    for (int b = 0; b < kRecordBytes; ++b) {
        const uint8_t hi = recordByteMax(b);
        // An unprintable name byte becomes a space, since clamping 200 to 126 would show a tilde.
        // Other bytes are unsigned and need only the upper bound.
        if (b >= kName && b < kName + kNameLength) {
            if (record[b] < 32 || record[b] > hi) record[b] = ' ';
        } else if (record[b] > hi) {
            record[b] = hi;
        }
    }
}

RateConstants RateConstants::of(float rate) noexcept {
    // NaN and both infinities fall back to 1000 Hz, so positive infinity doesn't reach the 768000
    // cap. The floor also keeps the divisions below within their integer types.
    if (!std::isfinite(rate) || rate < 1000.0f) rate = 1000.0f;
    if (rate > 768000.0f) rate = 768000.0f;
    RateConstants r;
    r.rate = rate;
    const double sr = rate;
    r.srMultiplier = static_cast<uint32_t>(44100.0 / sr * 16777216.0);
    r.holdRate = static_cast<int64_t>(std::lround(sr));
    r.pitchUnit = static_cast<int32_t>(32.0 * 16777216.0 / (21.3 * sr) + 0.5);
    r.lfoUnit = static_cast<int32_t>(806093568.0 / sr + 0.5);
    r.freqScale = static_cast<int64_t>(std::floor(17592186044416.0 / sr + 0.5)); // 2^44 / rate
    return r;
}

// The static local is initialised once even if several threads arrive together. The first caller
// pays for the build, so call it early if that delay matters.
const SharedTables& sharedTables() noexcept {
    static const SharedTables tables = buildShared();
    return tables;
}

// logfreq is log2 of the frequency in Hz, x 2^24: the top bits are the octave, the next ten pick a
// table pair and the low 14 interpolate. For 10 << 24 (1024 Hz) at 48000 Hz the result is 357913.
int32_t freqLookup(int32_t logfreq, const RateConstants& rate) noexcept {
    logfreq = std::clamp<int32_t>(logfreq, 0, (21 << 24) - 1);
    // 2^(fraction) in Q30 from the exponent table, then scaled to the rate: the frequency x 2^24
    // / rate, as a phase increment.
    const int32_t* t = sharedTables().exp2tab;
    const int k = (logfreq >> 13) & 0x7FE;
    const int64_t e = t[k + 1] + ((static_cast<int64_t>(t[k]) * (logfreq & 0x3FFF)) >> 14);
    const int octave = logfreq >> 24; // 0..20
    // e < 2^31 and freqScale < 2^31 (rate >= 8192 Hz) or < 2^35 (rate >= 1000 Hz): split the
    // product so it never overflows.
    const int64_t hi = (e >> 15) * rate.freqScale;
    const int64_t lo = ((e & 0x7FFF) * rate.freqScale) >> 15;
    const int64_t y = (hi + lo) >> (35 - octave); // (e x scale) >> 30 >> (20 - octave)
    // The cap takes effect only at rates below 16384 Hz, where the highest octave would exceed
    // int32_t.
    return static_cast<int32_t>(std::min<int64_t>(y, INT32_MAX));
}

const int32_t kLevelTable[20] = {0, 5, 9, 13, 17, 20, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 42, 43, 45, 46};

const int32_t kHoldTable[77] = {
    1764000, 1764000, 1411200, 1411200, 1190700, 1014300, 992250, 882000, 705600, 705600, 584325,
    507150,  502740,  441000,  418950,  352800,  308700,  286650, 253575, 220500, 220500, 176400,
    145530,  145530,  125685,  110250,  110250,  88200,   88200,  74970,  61740,  61740,  55125,
    48510,   44100,   37485,   31311,   30870,   27562,   27562,  22050,  18522,  17640,  15435,
    14112,   13230,   11025,   9261,    9261,    7717,    6615,   6615,   5512,   5512,   4410,
    3969,    3969,    3439,    2866,    2690,    2249,    1984,   1896,   1808,   1411,   1367,
    1234,    1146,    926,     837,     837,     705,     573,    573,    529,    441,    441};

const uint8_t kVelocityTable[64] = {0,   70,  86,  97,  106, 114, 121, 126, 132, 138, 142, 148, 152,
                                    156, 160, 163, 166, 170, 173, 174, 178, 181, 184, 186, 189, 190,
                                    194, 196, 198, 200, 202, 205, 206, 209, 211, 214, 216, 218, 220,
                                    222, 224, 225, 227, 229, 230, 232, 233, 235, 237, 238, 240, 241,
                                    242, 243, 244, 246, 246, 248, 249, 250, 251, 252, 253, 254};

const uint8_t kExpScaleTable[33] = {0,  1,   2,   3,   4,   5,   6,   7,   8,   9,   11,
                                    14, 16,  19,  23,  27,  33,  39,  47,  56,  66,  80,
                                    94, 110, 126, 142, 158, 174, 190, 206, 222, 238, 250};

// Entry c = round(2^24 x log2(c)); entry 0 halves the frequency.
const int32_t kCoarseTable[32] = {-16777216, 0,        16777216, 26591258, 33554432, 38955489, 43368474,
                                  47099600,  50331648, 53182516, 55732705, 58039632, 60145690, 62083076,
                                  63876816,  65546747, 67108864, 68576247, 69959732, 71268397, 72509921,
                                  73690858,  74816848, 75892776, 76922906, 77910978, 78860292, 79773775,
                                  80654032,  81503396, 82323963, 83117622};

const uint8_t kPitchEnvRate[100] = {
    1,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   9,   10,  10,  11,  11,
    12,  12,  13,  13,  14,  14,  15,  16,  16,  17,  18,  18,  19,  20,  21,  22,  23,  24,  25,  26,
    27,  28,  30,  31,  33,  34,  36,  37,  38,  39,  41,  42,  44,  46,  47,  49,  51,  53,  54,  56,
    58,  60,  62,  64,  66,  68,  70,  72,  74,  76,  79,  82,  85,  88,  91,  94,  98,  102, 106, 110,
    115, 120, 125, 130, 135, 141, 147, 153, 159, 165, 171, 178, 185, 193, 202, 211, 232, 243, 254, 255};

// Entry 50 is the zero point. Steps are one unit from entry 17 to 85 and widen towards both ends.
const int8_t kPitchEnvTab[100] = {
    -128, -116, -104, -95, -85, -76, -68, -61, -56, -52, -49, -46, -43, -41, -39, -37, -35, -33, -32, -31,
    -30,  -29,  -28,  -27, -26, -25, -24, -23, -22, -21, -20, -19, -18, -17, -16, -15, -14, -13, -12, -11,
    -10,  -9,   -8,   -7,  -6,  -5,  -4,  -3,  -2,  -1,  0,   1,   2,   3,   4,   5,   6,   7,   8,   9,
    10,   11,   12,   13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,
    30,   31,   32,   33,  34,  35,  38,  40,  43,  46,  49,  53,  58,  65,  73,  82,  92,  103, 115, 127};

// Table value 239 is neutral: softer velocities give negative results, harder ones positive. With
// the + 7 the division by 8 rounds up. At sensitivity 7, velocity 127 gives (7 x 15 + 7) >> 3 =
// 14, times 16 = 224; sensitivity 0 always gives 0.
int scaleVelocity(int velocity, int sensitivity) noexcept {
    const int w = kVelocityTable[std::clamp(velocity, 0, 127) >> 1] - 239;
    const int s = std::clamp(sensitivity, 0, 7);
    return ((s * w + 7) >> 3) * 16; // arithmetic shift: rounds toward minus infinity
}

// Keys below 24 add nothing and keys from 114 up share the top step. Key 60 at sensitivity 7 gives
// (7 x 13) >> 3 = 11.
int scaleRate(int key, int sensitivity) noexcept {
    const int x = std::clamp(key / 3 - 7, 0, 31);
    return (std::clamp(sensitivity, 0, 7) * x) >> 3;
}

namespace {
// Curves 0 and 3 are linear, 1 and 2 exponential; 0 and 1 cut the level, 2 and 3 raise it. Group
// 10 at depth 99 gives 79 linear but 10 exponential.
int scaleCurve(int group, int depth, int curve) {
    int scale;
    if (curve == 0 || curve == 3)
        scale = (group * depth * 329) >> 12; // linear
    else
        scale = (kExpScaleTable[std::min(group, 32)] * depth * 329) >> 15;
    // Negating after the shift gives cuts and boosts the same size; shifting a negative product
    // would round cuts one further.
    if (curve < 2) scale = -scale;
    return scale;
}
} // namespace

// The centre lies 17 keys above breakPoint, and it and its two neighbours get no scaling. Beyond
// them each three keys form a group: d = 15, 14, 13 is group 1 on the left, d = 19, 20, 21 group 1
// on the right.
int scaleLevel(int key, int breakPoint, int leftDepth, int rightDepth, int leftCurve,
               int rightCurve) noexcept {
    const int d = key - std::clamp(breakPoint, 0, 99);
    leftDepth = std::clamp(leftDepth, 0, 99);
    rightDepth = std::clamp(rightDepth, 0, 99);
    if (d <= 16) return scaleCurve(std::min((18 - d) / 3, 127), leftDepth, leftCurve & 3);
    return scaleCurve(std::min((d - 16) / 3, 127), rightDepth, rightCurve & 3);
}

} // namespace fm
