#pragma once

// The FM engine's fixed tables and the small integer helpers built on them. Units:
//   logfreq   log2(frequency in Hz) x 2^24
//   phase     2^24 per cycle (the low 24 bits are the position in the cycle)
//   level     Q24 logarithmic gain, 2^24 per doubling
// The sine and exponent tables do not depend on the sample rate and are built once, before the
// first engine renders (sharedTables() is called by every engine's constructor). What depends on
// the rate lives in RateConstants, one copy per voice and per part, so that a rate change never
// rewrites a table the render thread reads.

#include <cstdint>

namespace fm {

inline constexpr int kBlock = 32;   // samples per block
inline constexpr int kLogBlock = 5; // log2 kBlock

// Byte layout of the unpacked voice record (DX7VoiceRecord): six operator blocks of 21 bytes,
// operator 6 first, then the voice-wide bytes.
inline constexpr int kRecordBytes = 160; // held size; 155 are used
inline constexpr int kOpBytes = 21;
inline constexpr int kPitchRates = 126, kPitchLevels = 130, kAlgorithm = 134, kFeedback = 135, kOscSync = 136,
                     kLfoSpeed = 137, kLfoDelay = 138, kLfoPitchDepth = 139, kLfoAmpDepth = 140,
                     kLfoSync = 141, kLfoWave = 142, kPitchModSens = 143, kTranspose = 144, kName = 145,
                     kNameLength = 10;
// Inside an operator block.
inline constexpr int kOpRates = 0, kOpLevels = 4, kOpBreakPoint = 8, kOpLeftDepth = 9, kOpRightDepth = 10,
                     kOpLeftCurve = 11, kOpRightCurve = 12, kOpRateScaling = 13, kOpAmpModSens = 14,
                     kOpVelocitySens = 15, kOpOutputLevel = 16, kOpMode = 17, kOpCoarse = 18, kOpFine = 19,
                     kOpDetune = 20;
// Start of operator k's block (k = 1..6), and of the block at storage index i (0 = operator 6).
constexpr int operatorBlock(int k) {
    return kOpBytes * (6 - k);
}
constexpr int storageBlock(int i) {
    return kOpBytes * i;
}

// The largest legal value of every record byte (names: printable ASCII).
uint8_t recordByteMax(int byte) noexcept;
// Every byte held to its range: what a note plays and what a record read from a file keeps.
void boundRecord(uint8_t record[kRecordBytes]) noexcept;

// Rate-dependent constants of one sample rate.
struct RateConstants {
    float rate = 44100.0f;
    uint32_t srMultiplier = 1u << 24; // (44100 / rate) x 2^24: envelope increments per block
    int64_t holdRate = 44100;         // holds are counted in samples at this rate
    int32_t pitchUnit = 0;            // pitch envelope step unit
    int32_t lfoUnit = 0;              // LFO step unit
    int64_t freqScale = 0;            // 2^44 / rate: the frequency lookup's scale
    static RateConstants of(float rate) noexcept;
};

// The tables built once.
struct SharedTables {
    int32_t exp2tab[2048]; // pairs of difference and value, 1024 points of 2^x over one octave
    int32_t sintab[2048];  // pairs of difference and value, 1024 points of one sine cycle, 2^24 full scale
};
const SharedTables& sharedTables() noexcept;

// Sine of a phase (low 24 bits), 2^24 full scale.
inline int32_t sinLookup(int32_t phase) noexcept {
    const int32_t* t = sharedTables().sintab;
    const int k = (phase >> 13) & 0x7FE;
    return t[k + 1] + static_cast<int32_t>((static_cast<int64_t>(t[k]) * (phase & 0x3FFF)) >> 14);
}
// 2^(x / 2^24) in Q24 for x up to 6 x 2^24; tiny for very negative x.
inline int32_t exp2Lookup(int32_t x) noexcept {
    const int32_t* t = sharedTables().exp2tab;
    const int k = (x >> 13) & 0x7FE;
    const int64_t y = t[k + 1] + ((static_cast<int64_t>(t[k]) * (x & 0x3FFF)) >> 14);
    int shift = 6 - (x >> 24);
    if (shift < 0) shift = 0; // beyond the table's top the gain stops growing
    if (shift > 62) return 0;
    return static_cast<int32_t>(y >> shift);
}
// Phase increment per sample of a logfreq, for the rate's scale. Held between 1 Hz and 2^21 Hz
// so the shifts stay in range.
int32_t freqLookup(int32_t logfreq, const RateConstants& rate) noexcept;

// Fixed tables of the envelopes, scaling and pitch envelope.
extern const int32_t kLevelTable[20];
extern const int32_t kHoldTable[77];
extern const uint8_t kVelocityTable[64];
extern const uint8_t kExpScaleTable[33];
extern const int32_t kCoarseTable[32];
extern const uint8_t kPitchEnvRate[100];
extern const int8_t kPitchEnvTab[100];

// Output level 0..127 to the envelope's scale.
inline int scaleOutLevel(int v) noexcept {
    if (v < 0) v = 0;
    if (v > 127) v = 127;
    return v < 20 ? kLevelTable[v] : v + 28;
}
// Level offset of velocity v (0..127) for sensitivity s (0..7).
int scaleVelocity(int velocity, int sensitivity) noexcept;
// Rate offset of a key for sensitivity s (0..7).
int scaleRate(int key, int sensitivity) noexcept;
// Keyboard level scaling of a key.
int scaleLevel(int key, int breakPoint, int leftDepth, int rightDepth, int leftCurve,
               int rightCurve) noexcept;

// The one tuning the engine plays: twelve-tone equal temperament, A4 (key 69) = 440 Hz. Keys beyond
// 0..127 (transposed or bent past the keyboard) continue the same line. Immutable.
struct TuningState {
    static constexpr int32_t kKey0 = 50857777;    // logfreq of key 0, 8.1758 Hz
    static constexpr int32_t kSemitone = 1398101; // 2^24 / 12
    static constexpr int32_t keyLogFreq(int key) noexcept {
        if (key < -256) key = -256;
        if (key > 383) key = 383;
        return kKey0 + key * kSemitone;
    }
    static constexpr bool isStandard() noexcept { return true; }
};

} // namespace fm
