#pragma once

// A wavetable loaded from an audio file: a row of single-cycle waves of equal length, read by a
// wavetable oscillator with a position that morphs through the row. Each wave also has
// band-limited copies (mip levels), so high notes read a level without partials past Nyquist.
//
// Hand-over: a load builds the whole table aside (samples, levels, level map) and publishes it
// with one pointer swap; the previous table is retired and freed only after the render thread
// has passed a later block. A failed load changes nothing: the previous table keeps playing.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/Relaxed.h"

namespace zoma {
class Retirer;
class BlockEpoch;
class Fft;
} // namespace zoma

class CWavetable {
public:
    static constexpr std::uint32_t kMaxWaves = 1024;
    static constexpr std::uint32_t kMaxCycleSize = 4096;
    static constexpr std::uint32_t kMipMapEntries = 4096;

    // One loaded table; immutable once published. Level L (0 .. numMipMap - 1) begins at
    // L * cycleSize * numWT samples; wave j of a level at j * cycleSize within it.
    struct Table {
        std::unique_ptr<float[]> m_Samples;
        std::unique_ptr<float[]> window; // sin^2(pi s / cycleSize), s = 0 .. cycleSize - 1
        std::int32_t m_iNumFrames = 0;   // frames in the file
        std::int32_t m_iNumChannels = 1; // channels in the file (stored as their mix)
        float m_fSampleRate = 44100.0f;
        std::uint32_t cycleSize = 2048, ldCycleSize = 11, maskCycleSize = 2047;
        std::uint32_t numWT = 0, numMipMap = 21;
        std::uint32_t iMMTOffset[kMipMapEntries] = {}; // sample offset of the level per increment band
    };

    CWavetable();
    virtual ~CWavetable();
    CWavetable(const CWavetable&) = delete;
    CWavetable& operator=(const CWavetable&) = delete;

    // Main thread, before the render thread runs. Old tables are retired through `retirer`
    // against `epoch`; without them they are kept until this object is destroyed.
    void setHandOver(zoma::Retirer* retirer, const zoma::BlockEpoch* epoch);

    // Main thread. Loads a file of waves of `size` samples (0 = 2048; others are rounded down to
    // a power of two; above 4096 is refused). False, with the previous table untouched, when the
    // file cannot be read or holds less than one wave.
    bool load(const char* path, unsigned size);
    // Any thread. The cycle size a file's folder asks for: the first path component that is
    // "table" (any case) followed by an integer 64..4096 gives it; otherwise 0 (the default).
    static unsigned cycleSizeFromPath(const std::filesystem::path& path);
    // Main thread (load). Fills the level map of a table whose cycle and levels are set.
    static void setMipMapTable(Table& table);
    // Loader thread. Brick-wall low-pass of one n-sample cycle to the harmonics k <= n * cutoff,
    // unity gain in the pass band (n a power of two, 2..4096; otherwise the source is copied).
    void fft_lowpass(float cutoff, const float* source, unsigned n, float* target);

    // Render thread. One sample of a wavetable oscillator: phase increment, 25-bit phase,
    // position 0..1 through the row; track stores what the display should show.
    float getInterpolatedSample(unsigned increment, unsigned phase, float position, bool track);

    // Parameter thread. The shown position.
    void setVisibleWT(float position);
    // Main thread (display). True when the shown wave, position or table changed since the last call.
    bool hasChanged();
    // Main thread (display). Raw level-0 samples: of wave `wave` at x (0..1) of its cycle, and
    // of the shown position.
    float getWaveValue(unsigned wave, float x) const;
    float getWaveValue(float x) const;

    // Any thread. Whether a table is published.
    bool isLoaded() const noexcept { return m_bLoaded; }
    // Main thread. The published table (null before the first successful load).
    const Table* table() const noexcept { return m_pTable.load(std::memory_order_acquire); }

    // Written by the parameter table, read per sample.
    zoma::Relaxed<bool> antialias{true};
    zoma::Relaxed<bool> interpolate{true};
    zoma::Relaxed<bool> windowed{false};
    zoma::Relaxed<float> quval{0.0f}; // steps per unit of amplitude, 0 = off
    zoma::Relaxed<std::int32_t> m_iRootKey{60};
    zoma::Relaxed<bool> m_bLoaded{false};

    // The settings of the published table, for the main thread (the render reads the table).
    std::int32_t m_iNumFrames = 0;
    std::int32_t m_iNumChannels = 1;
    float m_fSampleRate = 44100.0f;
    std::uint32_t cycleSize = 2048, ldCycleSize = 11, maskCycleSize = 2047;
    std::uint32_t numWT = 0, numMipMap = 21;

    zoma::Relaxed<std::uint32_t> visibleWT{0};
    zoma::Relaxed<float> visiblePOS{0.0f};
    std::uint32_t lastWT = 1000000;
    float lastPOS = 0.0f;
    bool wasLoaded = false;

private:
    void retire(Table* old);

    std::atomic<const Table*> m_pTable{nullptr};
    std::unique_ptr<zoma::Fft> setup; // only while a load runs
    zoma::Retirer* m_pRetirer = nullptr;
    const zoma::BlockEpoch* m_pEpoch = nullptr;
    std::vector<std::unique_ptr<Table>> m_Kept; // old tables without a retirer (main thread)
};
