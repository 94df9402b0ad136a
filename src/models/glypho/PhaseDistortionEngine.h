#pragma once

// Slot 1: phase distortion (out) and phase modulation (aux) of a cosine, each driven by a
// variable-shape oscillator's phase; rendered at twice the rate and decimated by averaging pairs.

#include "models/glypho/Engine.h"
#include "models/glypho/VariableShapeOscillator.h"

namespace glypho {

namespace lanes {
struct PhaseDistortionLaneAccess;
}

class PhaseDistortionEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    // Two oversampled phases per output sample for each of the two oscillators.
    static constexpr std::size_t kTempFloats = 4 * kMaxBlockSize;
    static constexpr std::size_t kWorkBytesNeeded = kTempFloats * sizeof(float);

    // A block's controls for both oscillators: carrier and modulator frequencies (per oversampled
    // sample), pulse width and modulation amount.
    struct Settings {
        float f, m, pw, amount;
    };
    static Settings SettingsFor(const EngineParameters& parameters) noexcept;

private:
    friend struct lanes::PhaseDistortionLaneAccess;

    VariableShapeOscillator shaper_;
    VariableShapeOscillator modulator_;
    float* temp_buffer_ = nullptr;
};

} // namespace glypho
