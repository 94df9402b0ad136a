/*
 * Turns harmonic levels into the segment tables the oscillators read, and separately draws random
 * curves by midpoint displacement. A rebuild goes in a fixed order: levels become linear gains,
 * one cycle is summed into fWaveBuffer from the process-wide harmonic rows, that cycle is
 * normalised, and it is written as slope and intercept pairs into a fresh buffer that publish
 * swaps in. Both kinds of rebuild work in the same fHk and fWaveBuffer, so two rebuilds of one
 * object must not overlap. The harmonic rows have to exist before a cycle is summed, so the
 * summing paths call InitSineWaves first.
 */
#include "engine/dsp/CTLWaves.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

#include "core/Rates.h"
#include "core/dsp/CTLShapes.h"
#include "engine/dsp/StaticWaves.h"
#include "platform/Retirer.h"

float CTLWaves::_sinesAFX[128][256];
float CTLWaves::_waveletAFX[128][256];
float CTLWaves::_operatorAFX[128][256];
float CTLWaves::_walshAFX[128][256];
float CTLWaves::_sinesrev[512][256];

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Level of each frequency band: a fundamental in band i keeps its harmonics below Nyquist.
int levelOfBand(int band) {
    // Band b ends at (b + 1) / 512 of the sample rate, so it can hold 256 / (b + 1) harmonics.
    // Bands 5 to 7 share level 6 with 32 harmonics: at the end of band 7, harmonic 32 lies at 32 *
    // 8 / 512, exactly half the sample rate.
    static constexpr struct {
        int firstBand, level;
    } kMap[] = {{0, 0},  {1, 2},   {2, 4},   {4, 5},   {5, 6},   {8, 7},   {10, 8},
                {16, 9}, {21, 10}, {32, 11}, {42, 12}, {64, 13}, {85, 14}, {128, 15}};
    int level = 0;
    // The last entry that matches wins, so the map must stay in ascending order of firstBand.
    for (const auto& entry : kMap)
        if (band >= entry.firstBand) level = entry.level;
    return level;
}

// A level from a harmonic array, as its level-array value clamped to 0..1 (NaN counts as 0).
float unitLevel(const float* values, int index) {
    if (values == nullptr) return 0.0f;
    const float v = values[index];
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// 60 dB of range: 1 gives gain 1, 0.015 and below give silence.
float spectralGain(float v) {
    return v > 0.015f ? static_cast<float>(std::exp(static_cast<double>(v) * 6.907755279) / 1000.0) : 0.0f;
}

// The trailing parentheses zero the array; without them a table published before its first rebuild
// would hold indeterminate values instead of silence.
std::unique_ptr<float[]> zeroedBuffer(int floats) {
    return std::unique_ptr<float[]>(new float[static_cast<std::size_t>(floats)]());
}

} // namespace

CTLWaves::CTLWaves() {
    // A null slot is the "not built yet" state that waveLevel and getWaveValue test for.
    for (auto& slot : iWTBase) slot.store(nullptr, std::memory_order_relaxed);
    for (int band = 0; band < kNumBands; ++band) iWTOffset[band] = 4096 * levelOfBand(band);
    for (int k = 0; k < kAFSBands; ++k) iAFSWTOffset[k] = 2048 * k;
}

CTLWaves::~CTLWaves() = default;

// The two pointers are kept as a pair or not at all, because publish tests only m_pRetirer before
// it uses m_pEpoch.
void CTLWaves::setHandOver(zoma::Retirer* retirer, const zoma::BlockEpoch* epoch) {
    m_pRetirer = retirer != nullptr && epoch != nullptr ? retirer : nullptr;
    m_pEpoch = m_pRetirer != nullptr ? epoch : nullptr;
}

void CTLWaves::publish(std::atomic<const float*>& slot, std::unique_ptr<float[]>& owner,
                       std::unique_ptr<float[]> fresh) {
    // The old buffer is moved out first: assigning to the owner directly would free memory a
    // render block may still be reading.
    std::unique_ptr<float[]> old = std::move(owner);
    owner = std::move(fresh);
    // The buffer is complete before the swap; a render block that starts after it reads the new one.
    slot.exchange(owner.get());
    if (!old) return;
    if (m_pRetirer != nullptr) {
        m_pRetirer->collect();
        // The epoch is read after the swap. Read before it, a block starting in between could load
        // the old pointer and still count as a later one.
        m_pRetirer->retire(std::move(old), m_pEpoch->current());
    } else {
        // Without a retirer this list grows by one buffer with each replacement.
        m_Kept.push_back(std::move(old));
    }
}

void CTLWaves::InitSineWaves() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Whole-cycle sines repeat one 512-point cycle: look them up by k * i modulo the cycle.
        double cycle512[512];
        for (int m = 0; m < 512; ++m) cycle512[m] = std::sin(kTwoPi * m / 512.0);
        for (int k = 1; k <= 128; ++k) {
            for (int i = 0; i < 256; ++i) {
                const double x = static_cast<double>(i) / 256.0;
                // Sample i of harmonic k lies at k * i / 256 cycles, which is entry 2 * k * i of
                // the 512-point cycle. For k = 3 and i = 100 that is 600, which wraps to 88.
                const double s = cycle512[(2 * k * i) % 512];
                const double w = cycle512[i]; // sin(pi i / 256)
                _sinesAFX[k - 1][i] = static_cast<float>(s);
                // The squared half sine is a window: 0 at the start of the cycle and 1 at sample
                // 128.
                _waveletAFX[k - 1][i] = static_cast<float>(w * w * s);
                // The harmonic's phase is modulated by the fundamental sine, swinging one full
                // cycle each way.
                _operatorAFX[k - 1][i] =
                    static_cast<float>(std::sin(kTwoPi * k * x + kTwoPi * cycle512[2 * i]));
                _walshAFX[k - 1][i] = static_cast<float>(walsh(static_cast<unsigned>(k), x));
            }
        }
        for (int r = 0; r < 512; ++r)
            for (int k = 1; k <= 256; ++k) _sinesrev[r][k - 1] = static_cast<float>(cycle512[(k * r) % 512]);
    });
}

// Each set bit of the Gray code of n contributes one square wave, and the signs multiply. For n =
// 3 the code is 2, so only i = 2 counts: floor(4x) is odd in the second and fourth quarters,
// giving +, -, +, - with three sign changes.
int CTLWaves::walsh(unsigned n, double x) {
    unsigned m = 1;
    if (n >= 2)
        while (m < 33 && (std::uint64_t{1} << (m - 1)) < n) ++m;
    const unsigned gray = n ^ (n >> 1);
    int s = 1;
    for (unsigned i = 1; i <= m && i <= 32; ++i) {
        if (((gray >> (i - 1)) & 1u) == 0) continue;
        const double scaled = std::floor(std::ldexp(x, static_cast<int>(i)));
        if (std::fmod(scaled, 2.0) != 0.0) s = -s;
    }
    return s;
}

const float* CTLWaves::staticWaves() {
    return zoma::staticWaveTables();
}

void CTLWaves::InitWTables() {
    InitSineWaves();
    const float* waves = staticWaves();
    for (int w = 0; w < kNumStaticWaves; ++w)
        iWTBase[w].store(waves == nullptr ? nullptr : waves + w * kWaveFloats, std::memory_order_release);
    for (int band = 0; band < kNumBands; ++band) iWTOffset[band] = 4096 * levelOfBand(band);
    for (int k = 0; k < kAFSBands; ++k) iAFSWTOffset[k] = 2048 * k;
    // The additive tables are replaced with silence on each call, even if they were already built,
    // unlike the custom waves below.
    publish(iAFSWTBaseA, fAFSWaveA, zeroedBuffer(kAFSTableFloats));
    publish(iAFSWTBaseB, fAFSWaveB, zeroedBuffer(kAFSTableFloats));
    // Custom waves keep what they hold; a part that never had one starts silent.
    if (!fWaveOSC1) publish(iWTBase[64], fWaveOSC1, zeroedBuffer(kWaveFloats));
    if (!fWaveOSC2) publish(iWTBase[65], fWaveOSC2, zeroedBuffer(kWaveFloats));
    if (!fWaveOSC3) publish(iWTBase[66], fWaveOSC3, zeroedBuffer(kWaveFloats));
}

void CTLWaves::RecalcAFS_TableA(const float* levels, const float* harmonics, int partial, int wave,
                                int raster, int pmType, int phase) {
    recalcAFS(levels, harmonics, partial, wave, raster, pmType, phase, false);
}

void CTLWaves::RecalcAFS_TableB(const float* levels, const float* harmonics, int partial, int wave,
                                int raster, int pmType, int phase) {
    recalcAFS(levels, harmonics, partial, wave, raster, pmType, phase, true);
}

void CTLWaves::recalcAFS(const float* levels, const float* harmonics, int partial, int wave, int raster,
                         int pmType, int phase, bool tableB) {
    InitSineWaves();
    // AFSWave takes the wave and raster from these fields, not as arguments, so they must be set
    // before the band loop.
    i808_Partial = partial;
    i808_Wave = wave;
    i808_PRaster = raster;
    i808_PMTypS = pmType;
    i808_Phase = phase;
    // Every gain AFSWave reads is written: harmonics 1..127 (and the unused entry 0).
    for (int i = 0; i < 128; ++i) fHk[i] = spectralGain(unitLevel(harmonics, _Harmonics2Group(i)));
    for (int j = 0; j < kNumSpectrumLevels; ++j) m_faAFSValue[j] = spectralGain(unitLevel(levels, j));

    auto fresh = zeroedBuffer(kAFSTableFloats);
    const double rate = static_cast<double>(float(SAMPLERATE));
    for (int i = 0; i < kAFSBands; ++i) {
        // 64 bands of an eighth of an octave from SAMPLERATE / 1024 to SAMPLERATE / 4.
        const double fLow = rate * std::exp2(-17.0 + 7.0 + 16.0 * i / 128.0);
        const double fHigh = rate * std::exp2(-17.0 + 7.0 + 16.0 * (i + 1) / 128.0);
        // The next three calls hand their result on through fWaveBuffer, so their order is fixed.
        AFSWave(static_cast<float>(fLow), static_cast<float>(fHigh));
        NormalizeWaveBuffer(0.0f, kAFSSegments);
        MakeIPTableFast(fresh.get() + i * kAFSFloats, kAFSSegments, 0.0f, 65536.0f, true);
    }
    // The swap comes after all 64 bands are written, so a reader gets either the whole old table
    // or the whole new one.
    if (tableB)
        publish(iAFSWTBaseB, fAFSWaveB, std::move(fresh));
    else
        publish(iAFSWTBaseA, fAFSWaveA, std::move(fresh));
}

void CTLWaves::AFSWave(float fLow, float fHigh) {
    InitSineWaves();
    std::fill(fWaveBuffer, fWaveBuffer + kAFSSegments, 0.0f);
    auto addRow = [this](const float* row, double gain) {
        for (int i = 0; i < kAFSSegments; ++i) fWaveBuffer[i] += static_cast<float>(gain * row[i]);
    };
    // c is how many harmonics of the band's upper edge fit below Nyquist: at 48 kHz with fHigh at
    // 1000 Hz it is 24.
    const double c = fHigh > 0.0f ? static_cast<double>(float(SAMPLERATE)) / (2.0 * fHigh) : 0.0;
    // The cap keeps d within int range for the casts below, however small fHigh is.
    const double d = std::floor(std::min(c, 1.0e6));
    // A band edge above Nyquist, or an fHigh that is not positive, yields a plain sine.
    if (!(d >= 1.0)) {
        addRow(_sinesAFX[0], 1.0);
        return;
    }
    const int top = static_cast<int>(std::min(d, 127.0));
    // A raster below 0 would never advance: it counts as 0 (every harmonic).
    const int step = std::max(i808_PRaster, 0) + 1;
    const float(*rows)[256] = i808_Wave == 1   ? _walshAFX
                              : i808_Wave == 2 ? _waveletAFX
                              : i808_Wave == 3 ? _operatorAFX
                                               : _sinesAFX;
    bool added = false;
    // A raster of 1 makes the step 2, so only odd harmonics sound. The envelope is read at the
    // band's lower edge, while the limits use the upper one. With c = 10.4, harmonic 10 is the
    // last and keeps 0.4 of its gain.
    for (int g = 1; g <= top; g += step) {
        double o = static_cast<double>(GetAFSValue(static_cast<float>(g) * fLow)) * fHk[g];
        // The last harmonic below Nyquist fades in as the band moves up to it; a harmonic held
        // back only by the 127 cap has no such fraction.
        if (g == top && top == static_cast<int>(d)) o *= c - d;
        if (static_cast<double>(g) * fHigh > 19000.0) o = 0.0;
        if (o > 0.001) {
            addRow(rows[g - 1], o);
            added = true;
        }
    }
    // If no harmonic is loud enough, the band gets a full-level sine rather than silence.
    if (!added) addRow(_sinesAFX[0], 1.0);
}

float CTLWaves::GetAFSValue(float frequency) const {
    const double a =
        frequency > 0.0f ? (std::log(static_cast<double>(frequency)) - 4.605170186) / 0.039453821 : 0.0;
    // Below 100 Hz and above 15 kHz the envelope holds its end values.
    if (!(a > 0.0)) return m_faAFSValue[0];
    if (a >= 127.0) return m_faAFSValue[127];
    // Entries are evenly spaced in log frequency. 1000 Hz gives a = 58.36, which mixes 0.64 of
    // entry 58 with 0.36 of entry 59. Since a is below 127 here, k + 1 stays inside the array.
    const int k = static_cast<int>(a);
    const double t = a - k;
    return static_cast<float>(m_faAFSValue[k] * (1.0 - t) + m_faAFSValue[k + 1] * t);
}

void CTLWaves::NormalizeWaveBuffer(float, int n) {
    n = std::clamp(n, 0, 1024);
    if (n == 0) return;
    double peak = 0.0, sum = 0.0;
    for (int i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(static_cast<double>(fWaveBuffer[i])));
        sum += fWaveBuffer[i];
    }
    const double mean = sum / n;
    // The peak is measured before the mean is removed, so samples 1 and 0 become 0.5 and -0.5. An
    // all-zero buffer keeps a scale of 1, avoiding a division by zero.
    const double scale = peak > 0.0 ? 1.0 / peak : 1.0;
    for (int i = 0; i < n; ++i) fWaveBuffer[i] = static_cast<float>((fWaveBuffer[i] - mean) * scale);
}

void CTLWaves::MakeIPTableFast(float* out, int n, float x0, float dx, bool smooth) {
    n = std::clamp(n, 0, 1024);
    for (int k = 0; k < n; ++k) {
        const double a = fWaveBuffer[k];
        const double b = fWaveBuffer[k + 1 < n ? k + 1 : 0];
        const double xk = static_cast<double>(x0) + static_cast<double>(k) * dx;
        // The line passes through a at xk and b at xk + dx. With a = 0.5, b = 1, k = 2 and dx =
        // 65536, the slope is 0.5 / 65536 and the intercept -0.5, which gives 0.5 at 131072 and 1
        // at 196608.
        double slope = (b - a) / dx;
        // Without smoothing, a rise of 0.1 or more becomes a flat step that holds a; falls are
        // still interpolated.
        if (!smooth && b - a >= 0.1) slope = 0.0;
        out[2 * k] = static_cast<float>(slope);
        out[2 * k + 1] = static_cast<float>(a - slope * xk);
    }
}

void CTLWaves::CustomWave(int harmonics) {
    InitSineWaves();
    // 255 is the last index of fHk, and its column h - 1 lies inside the 256 columns of _sinesrev.
    const int n = std::clamp(harmonics, 0, 255);
    for (int s = 0; s < kSegments; ++s) {
        double sum = 0.0;
        // Harmonic h is read 221 * h samples ahead, so harmonic 1 starts at row 221 and harmonic 2
        // at row 442.
        for (int h = 1; h <= n; ++h)
            sum += static_cast<double>(fHk[h]) * _sinesrev[(s + 221 * h) % 512][h - 1];
        fWaveBuffer[s] = static_cast<float>(sum);
    }
}

void CTLWaves::RecalcWave(const float* levels, int id) {
    fHk[0] = 0.0f;
    // Harmonic 255 is written too: the full-band level reads it.
    for (int h = 1; h <= 255; ++h) {
        // Level 1 gives gain 1 and level 0.5 about 0.032, as in spectralGain, but the cut-off is
        // lower: level 0.01 still gives about 0.001 here and silence there.
        const double b = 127.0 * unitLevel(levels, _Harmonics2Group(h));
        fHk[h] = b > 0.1 ? static_cast<float>(std::exp(b / 18.385133067) / 1000.0) : 0.0f;
    }
    auto fresh = zeroedBuffer(kWaveFloats);
    // The levels share one set of gains and differ only in harmonic count; each is normalised by
    // its own peak.
    for (int level = 0; level < kNumLevels; ++level) {
        CustomWave(kLevelHarmonics[level]);
        NormalizeWaveBuffer(0.0f, kSegments);
        MakeIPTableFast(fresh.get() + level * kLevelFloats, kSegments, 0.0f, 65536.0f, true);
    }
    if (id == 163)
        publish(iWTBase[65], fWaveOSC2, std::move(fresh));
    else if (id == 172)
        publish(iWTBase[66], fWaveOSC3, std::move(fresh));
    else
        publish(iWTBase[64], fWaveOSC1, std::move(fresh));
}

float CTLWaves::getWaveValue(unsigned row, float a) const {
    if (row >= static_cast<unsigned>(kNumSlots) || !std::isfinite(a)) return 0.0f;
    const float* table = iWTBase[row].load(std::memory_order_acquire);
    if (table == nullptr) return 0.0f;
    double cycle = static_cast<double>(a) - std::floor(static_cast<double>(a));
    // A tiny negative input can round up to exactly 1 after the floor is subtracted; it belongs at
    // the start of the cycle.
    if (cycle >= 1.0) cycle = 0.0;
    // The factor 511 ends the drawn cycle at the last sample, leaving out the segment that wraps
    // to sample 0. A cycle of 0.5 falls in the middle of segment 255.
    const int k = std::min(static_cast<int>(511.0 * cycle), kSegments - 1);
    const double x = 511.0 * 65536.0 * cycle;
    return static_cast<float>(-(table[2 * k] * x + table[2 * k + 1]));
}

int CTLWaves::_Harmonics2Group(int harmonic) {
    return CTLShapes::_Harmonics2Group(harmonic);
}

// ---------------------------------------------------------------------------------------------

void CFractalSubdivide::apply(float* buffer, float lower, float upper, int n) {
    if (buffer == nullptr || n < 1 || n > 65536 || !std::isfinite(lower) || !std::isfinite(upper)) return;
    m_pBuffer = buffer;
    m_fLower = lower;
    m_fUpper = upper;
    m_iCount = n;
    // Both draws happen on every accepted call and in this order, which a repeatable curve for a
    // given seed depends on.
    const float r1 = random();
    const float r2 = random();
    // When the ramp is skipped, buffer[0] keeps the caller's value and starts the curve, so it
    // must be initialised.
    if (r2 > -0.5f) {
        // A falling ramp with a random start; subdivision overwrites all but its first value.
        for (int i = 0; i < n; ++i)
            buffer[i] =
                std::fabs((upper - lower) * ((1.0f + r1) - static_cast<float>(i) / static_cast<float>(n)));
    }
    m_fAmplitude[0] = (upper - lower) * 0.5f;
    // The draw that sets the ramp's start also sets how fast displacements shrink: a larger r1
    // gives a rougher curve.
    const float f = 0.7f + 0.25f * r1;
    for (int d = 1; d < 16; ++d) m_fAmplitude[d] = m_fAmplitude[d - 1] * f;
    _recurse(0, 0, n);
    _normalize(n);
}

// The left half is handled by recursion and the right half by the loop, so both ends of a span are
// known before its midpoint is set. For n = 8 the entries are filled in the order 4, 2, 1, 3, 6,
// 5, 7.
void CFractalSubdivide::_recurse(int depth, int left, int right) {
    // The right end of the whole curve, one past the filled entries, stands at the lower bound.
    while (left + 1 < right) {
        const int mid = (left + right) >> 1;
        // The largest n, 65536, reaches depth 15, the last amplitude entry.
        m_pBuffer[mid] = (at(left) + at(right)) * 0.5f + m_fAmplitude[std::min(depth, 15)] * random();
        _recurse(depth + 1, left, mid);
        left = mid;
        ++depth;
    }
}

// Negative values are folded upwards, not shifted, so a curve that crosses zero bounces off it. An
// all-zero curve stays zero.
void CFractalSubdivide::_normalize(int n) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(m_pBuffer[i]));
    for (int i = 0; i < n; ++i)
        m_pBuffer[i] = peak > 0.0f ? std::fabs(m_pBuffer[i]) / peak : std::fabs(m_pBuffer[i]);
}
