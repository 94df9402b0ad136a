#pragma once

// The oscillator waves and additive tables of one part.
//
// Every wave is a segment table: (slope, intercept) float pairs, segment k covering phases
// k * 65536 .. (k + 1) * 65536 - 1, so a sample is slope * phase + intercept. An oscillator
// wave level is 512 segments over the 25-bit phase (1024 floats, 4096 bytes); a wave is 16
// levels, level L holding harmonics 1..kLevelHarmonics[L]. An additive sub-table is 256
// segments over a 24-bit phase (512 floats, 2048 bytes); a table is 64 of them.
//
// Hand-over: the 64 static waves are built once per process and never change. The custom waves
// and the additive tables are rebuilt on the main thread into a fresh buffer, published with one
// pointer swap (iWTBase[64..66], iAFSWTBaseA/B) and the old buffer is retired: freed only after
// the render thread has passed a later block. Readers load the published pointer once per
// block (the modulation tick) and must not keep it across blocks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dsp/CTLBase.h"
#include "platform/Random.h"

namespace zoma {
class Retirer;
class BlockEpoch;
} // namespace zoma

class CTLWaves : public CTLBase {
public:
    static constexpr int kNumStaticWaves = 64;
    static constexpr int kNumSlots = 67; // static waves, then the custom waves of oscillators 1-3
    static constexpr int kNumLevels = 16;
    static constexpr int kSegments = 512;
    static constexpr int kLevelFloats = 2 * kSegments;
    static constexpr int kWaveFloats = kNumLevels * kLevelFloats;
    static constexpr int kNumBands = 256;
    static constexpr int kAFSBands = 64;
    static constexpr int kAFSSegments = 256;
    static constexpr int kAFSFloats = 2 * kAFSSegments;
    static constexpr int kAFSTableFloats = kAFSBands * kAFSFloats;
    static constexpr int kNumHarmonicLevels = 80; // entries of a custom-wave level array
    static constexpr int kNumSpectrumLevels = 128;
    static constexpr int kLevelHarmonics[kNumLevels] = {255, 192, 128, 96, 64, 48, 32, 24,
                                                        16,  12,  8,   6,  4,  3,  2,  1};

    CTLWaves();
    ~CTLWaves() override;
    CTLWaves(const CTLWaves&) = delete;
    CTLWaves& operator=(const CTLWaves&) = delete;

    // Main thread, before the render thread runs. Old buffers are retired through `retirer`
    // against `epoch`; without them they are kept until this object is destroyed.
    void setHandOver(zoma::Retirer* retirer, const zoma::BlockEpoch* epoch);

    // Main thread, once per part at engine start: points the slots at the static waves and
    // gives the part zeroed additive tables (and silent custom waves if it has none yet).
    void InitWTables();
    // Any thread. Fills the class-wide harmonic rows (once per process; later calls return).
    static void InitSineWaves();
    // Any thread. Sequency-ordered Walsh function of sequency n at x in [0, 1): +1 or -1.
    static int walsh(unsigned n, double x);

    // Main thread. Rebuild additive table A or B from 128 spectral-envelope levels and 80
    // harmonic levels (both 0..1; other values are clamped, NaN counts as 0).
    void RecalcAFS_TableA(const float* levels, const float* harmonics, int partial, int wave, int raster,
                          int pmType, int phase);
    void RecalcAFS_TableB(const float* levels, const float* harmonics, int partial, int wave, int raster,
                          int pmType, int phase);
    // Main thread (builders). One 256-sample cycle for the band fLow..fHigh into fWaveBuffer.
    void AFSWave(float fLow, float fHigh);
    // Main thread. Spectral-envelope gain at a frequency in Hz (held flat outside 100 Hz..15 kHz).
    float GetAFSValue(float frequency) const;
    // Main thread. Removes the mean of fWaveBuffer[0..n-1] and scales by its peak.
    void NormalizeWaveBuffer(float, int n);
    // Main thread. Segment table of n pairs from fWaveBuffer, wrapping to sample 0 at the end.
    void MakeIPTableFast(float* out, int n, float x0, float dx, bool smooth);
    // Main thread. One 512-sample cycle of harmonics 1..harmonics (at most 255) of fHk.
    void CustomWave(int harmonics);
    // Main thread. Rebuild a custom wave from 80 harmonic levels: fWaveOSC2 for id 163,
    // fWaveOSC3 for id 172, fWaveOSC1 otherwise.
    void RecalcWave(const float* levels, int id);
    // Main thread (the wave display). Level 0 of a slot at a (in cycles), upside down.
    float getWaveValue(unsigned row, float a) const;
    // Any thread. Harmonic number to its entry of the 80-entry level arrays.
    static int _Harmonics2Group(int harmonic);

    // Any thread. The level of a wave for a band (0..255), and the band of a phase increment:
    // increments of half the sample rate and more read the top band (a sine), not band 0.
    static int bandOf(std::uint32_t increment) noexcept {
        const std::uint32_t band = increment >> 16;
        return band > 255u ? 255 : static_cast<int>(band);
    }
    // Render thread (once per block). Level to play for slot `slot` at band `band`; null for a
    // slot out of range or one not built yet.
    const float* waveLevel(int slot, int band) const noexcept {
        if (slot < 0 || slot >= kNumSlots || band < 0 || band >= kNumBands) return nullptr;
        const float* base = iWTBase[slot].load(std::memory_order_acquire);
        return base == nullptr ? nullptr : base + iWTOffset[band] / static_cast<std::int64_t>(sizeof(float));
    }
    // Render thread (once per block). Sub-table k (0..63) of additive table A (b false) or B.
    const float* afsTable(bool b, int k) const noexcept {
        const float* base = (b ? iAFSWTBaseB : iAFSWTBaseA).load(std::memory_order_acquire);
        if (base == nullptr || k < 0 || k >= kAFSBands) return nullptr;
        return base + iAFSWTOffset[k] / static_cast<std::int64_t>(sizeof(float));
    }

    // Start (level 0) of each selectable wave: 0-63 the static waves, 64-66 fWaveOSC1..3.
    std::atomic<const float*> iWTBase[kNumSlots];
    // Byte offset of the level for band i (levels 1 and 3 are never chosen).
    std::int64_t iWTOffset[kNumBands];
    // Published additive tables A and B.
    std::atomic<const float*> iAFSWTBaseA{nullptr};
    std::atomic<const float*> iAFSWTBaseB{nullptr};
    // Byte offset of additive sub-table k: k * 2048.
    std::int64_t iAFSWTOffset[kAFSBands];
    // The buffers last built (main thread): [16][1024] custom waves, [64][512] additive tables.
    std::unique_ptr<float[]> fWaveOSC1, fWaveOSC2, fWaveOSC3;
    std::unique_ptr<float[]> fAFSWaveA, fAFSWaveB;
    // The settings the additive tables were last built with.
    std::int32_t i808_Partial = 0, i808_PRaster = 0, i808_PMTypS = 0, i808_Phase = 0, i808_Wave = 0;
    // Linear gains of the spectral envelope at 128 log-spaced frequencies (100 Hz .. 15 kHz).
    float m_faAFSValue[kNumSpectrumLevels] = {};
    // Linear gain per harmonic: the builders' working coefficients.
    float fHk[256] = {};
    // One-cycle scratch buffer of the builders. Per part rather than class-wide, so builds of
    // different parts (or engines) never share it.
    float fWaveBuffer[1024] = {};

    // Class-wide harmonic rows (filled by InitSineWaves): row k - 1 is one cycle of harmonic k.
    static float _sinesAFX[128][256];
    static float _waveletAFX[128][256];
    static float _operatorAFX[128][256];
    static float _walshAFX[128][256];
    // _sinesrev[r][k - 1] = sin(2 pi k r / 512).
    static float _sinesrev[512][256];

    // Any thread. The 64 static waves (64 * 16 levels of 512 pairs), built on first use.
    static const float* staticWaves();

private:
    void recalcAFS(const float* levels, const float* harmonics, int partial, int wave, int raster, int pmType,
                   int phase, bool tableB);
    void publish(std::atomic<const float*>& slot, std::unique_ptr<float[]>& owner,
                 std::unique_ptr<float[]> fresh);

    zoma::Retirer* m_pRetirer = nullptr;
    const zoma::BlockEpoch* m_pEpoch = nullptr;
    std::vector<std::unique_ptr<float[]>> m_Kept; // old buffers without a retirer (main thread)
};

// Random curves for the editor's and the presets' "randomize" functions: a ramp with a random
// start, subdivided with shrinking random displacements, then folded and normalised into 0..1.
// The same seed draws the same curves: seed it from the caller's own generator.
class CFractalSubdivide {
public:
    explicit CFractalSubdivide(std::uint64_t seed = zoma::Random::kDefaultSeed) : m_Random(seed) {}
    virtual void idle() {}
    virtual ~CFractalSubdivide() = default;

    // Caller's thread. Fills buffer[0 .. n - 1] with a curve in 0..1 (nothing for n outside 1..65536).
    void apply(float* buffer, float lower, float upper, int n);

private:
    void _recurse(int depth, int left, int right);
    void _normalize(int n);
    float at(int i) const { return i >= m_iCount ? m_fLower : m_pBuffer[i]; }
    float random() { return m_Random.nextBipolar(); }

    float* m_pBuffer = nullptr;
    float m_fLower = 0.0f;
    float m_fUpper = 0.0f;
    float m_fAmplitude[16] = {};
    int m_iCount = 0;
    zoma::Random m_Random;
};
