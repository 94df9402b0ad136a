#pragma once

// Slot 0: one variable-shape oscillator and a square sub-oscillator an octave down through two
// resonant state-variable filter stages (12 or 24 dB per octave); aux is the first stage's
// high-pass output.

#include "models/dspkit/Filters.h"
#include "models/glypho/Engine.h"
#include "models/glypho/VariableShapeOscillator.h"

namespace glypho {

class VirtualAnalogVCFEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    dspkit::Svf svf_[2];
    VariableShapeOscillator oscillator_;
    VariableShapeOscillator sub_oscillator_;
    float previous_cutoff_ = 0.0f;
    float previous_stage2_gain_ = 0.0f;
    float previous_q_ = 0.0f;
    float previous_gain_ = 0.0f;
    float previous_sub_gain_ = 0.0f;
};

} // namespace glypho
