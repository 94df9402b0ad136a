#pragma once

// Slot 12: 24 harmonics under a spectral envelope whose centre (timbre), width (morph) and
// ripple (harmonics) move; aux is an organ-drawbar variant on harmonics 1, 2, 3, 4, 6, 8, 10, 12.

#include "models/glypho/Engine.h"
#include "models/glypho/HarmonicOscillator.h"

namespace glypho {

namespace lanes {
struct AdditiveLaneAccess;
}

class AdditiveEngine : public Engine {
public:
    static constexpr int kHarmonicsPerOscillator = 12;
    static constexpr int kNumHarmonics = 24;
    static constexpr int kNumOrganHarmonics = 8;
    static constexpr std::size_t kNumAmplitudes = kNumHarmonics + kHarmonicsPerOscillator;
    static constexpr std::size_t kWorkBytesNeeded = kNumAmplitudes * sizeof(float);
    static constexpr int kMainHarmonics[kNumHarmonics] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                          12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    // Drawbar harmonics 1, 2, 3, 4, 6, 8, 10 and 12.
    static constexpr int kOrganHarmonics[kNumOrganHarmonics] = {0, 1, 2, 3, 5, 7, 9, 11};

    // What a block's parameters set: the fundamental and the spectral envelope.
    struct BlockSettings {
        float f0, centroid, slope, bumps;
    };
    static BlockSettings SettingsFor(const EngineParameters& parameters) noexcept;

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    // Moves the amplitudes of the given harmonics (0 = the fundamental) toward a bump of the given
    // centre (0..1), slope and ripple, then normalises them to a sum of about 1.
    static void UpdateAmplitudes(float centroid, float slope, float bumps, float* amplitudes,
                                 const int* harmonic_indices, int count) noexcept;

private:
    // Renders eight engines side by side from this state.
    friend struct lanes::AdditiveLaneAccess;

    // All three oscillators play the same fundamental, so they share one phase walk.
    HarmonicPhase phase_;
    HarmonicOscillator<kHarmonicsPerOscillator> harmonic_oscillator_[3];
    float* amplitudes_ = nullptr;
};

} // namespace glypho
