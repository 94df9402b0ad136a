#pragma once

// Slot 8: two detuned variable-shape oscillators (their difference on aux), and on out a hard-
// synced square mixed with a notched saw. The out pair is bright enough to alias audibly with
// two-sample residuals alone at high notes, so it renders at twice the rate and is decimated.

#include "models/dspkit/Decimator.h"
#include "models/glypho/Engine.h"
#include "models/glypho/VariableSawOscillator.h"
#include "models/glypho/VariableShapeOscillator.h"

namespace glypho {

namespace lanes {
struct VirtualAnalogLanes;
}

class VirtualAnalogEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    // The detuning in semitones of the second oscillator for a harmonics setting: none at 0.5,
    // through a fifth, an octave and an octave and a fifth to two octaves at either end.
    static float ComputeDetuning(float harmonics) noexcept;

    // The square and the saw at twice the rate.
    static constexpr std::size_t kWorkBytesNeeded = 2 * 2 * kMaxBlockSize * sizeof(float);

private:
    // Voices side by side run the same oscillators on vectors of lanes.
    friend struct lanes::VirtualAnalogLanes;

    // What one block's oscillators and mix are set to, from its parameters.
    struct BlockSettings {
        float f1, s1, f2, s2; // the detuned pair and the frequencies they are synced to
        float pw, waveshape;
        float square_f, square_slave_f, square_pw; // the synced square, at twice the rate
        float saw_f, saw_pw, saw_shape;            // the notched saw, at twice the rate
        float square_amount, saw_amount;           // the mix's gains
    };
    static BlockSettings Settings(const EngineParameters& parameters) noexcept;

    VariableShapeOscillator primary_;
    VariableShapeOscillator auxiliary_;
    VariableShapeOscillator sync_;
    VariableSawOscillator variable_saw_;
    float auxiliary_amount_ = 0.0f; // ramped gain of the square
    float xmod_amount_ = 0.0f;      // ramped gain of the saw
    float* temp_buffer_ = nullptr;  // the square, then the saw, each 2 x kMaxBlockSize
    dspkit::Decimator<kMaxBlockSize> decimator_;
};

} // namespace glypho
