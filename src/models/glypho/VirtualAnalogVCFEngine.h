#pragma once

// Slot 0: one variable-shape oscillator and a square sub-oscillator an octave down through two
// resonant state-variable filter stages (12 or 24 dB per octave); aux is the first stage's
// high-pass output.

#include "models/dspkit/Filters.h"
#include "models/glypho/Engine.h"
#include "models/glypho/VariableShapeOscillator.h"

namespace glypho {

namespace lanes {
class VirtualAnalogVCFLanes;
}

// SoftLimit in place, for a float or for each lane of a vector of floats, with the same
// arithmetic. (A vector goes by reference: by value, a wide one would pass differently in code
// built for different processors.)
template <typename V> void SoftLimitInPlace(V& x) noexcept {
    V c = x > -3.0f ? x : -3.0f;
    c = c < 3.0f ? c : 3.0f;
    x = c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
}

class VirtualAnalogVCFEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    // Renders blocks of several engines side by side.
    friend class lanes::VirtualAnalogVCFLanes;

    // The filters' coefficients.
    struct Coefficients {
        float g, r1, h1, r2, h2;
    };
    // A block's settings from its controls: the oscillators', and the filters' and gains' at both
    // ends of the block.
    struct BlockSettings {
        float f0, pw, waveshape;
        Coefficients from, to;
        // Coefficients that hold still ramp by exactly 0: every sample's are the block's end.
        bool steady_filter;
        float stage2_from, stage2_to, gain_from, gain_to, sub_from, sub_to;
    };
    // Also moves the block's start to its end for the next block.
    BlockSettings BeginBlock(const EngineParameters& parameters) noexcept;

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
