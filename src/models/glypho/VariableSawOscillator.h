#pragma once

// A band-limited saw with a notch (flat after the pulse width), morphing into a triangle.
// Output runs one sample late (polyBLEP residuals).

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"

namespace glypho {

namespace lanes {
struct VirtualAnalogLanes;
}

class VariableSawOscillator {
public:
    void Init() noexcept {
        phase_ = 0.0f;
        next_sample_ = 0.0f;
        high_ = false;
        frequency_ = 0.01f;
        pw_ = 0.5f;
        waveshape_ = 0.0f;
    }

    void Render(float frequency, float pw, float waveshape, float* out, std::size_t size) noexcept {
        using namespace dspkit;
        if (frequency >= 0.25f) {
            frequency = 0.25f;
            pw = 0.5f;
        } else {
            pw = Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
        }
        BlockRamp fm(frequency_, frequency, size), pwm(pw_, pw, size), wsm(waveshape_, waveshape, size);
        // Reciprocals ramped between the block's ends (exact while the width holds still).
        BlockRamp up_m(1.0f / pw_, 1.0f / pw, size), down_m(1.0f / (1.0f - pw_), 1.0f / (1.0f - pw), size);
        frequency_ = frequency;
        pw_ = pw;
        waveshape_ = waveshape;

        // The state lives in locals through the loop, so it stays in registers.
        float phase = phase_;
        bool high = high_;
        float next_sample = next_sample_;
        for (std::size_t i = 0; i < size; ++i) {
            const float f = fm.Next();
            const float p = pwm.Next();
            const float ws = wsm.Next();
            const float up = up_m.Next(), down = down_m.Next();
            const float slope_jump = ws * (up + down) * f;

            float this_sample = next_sample;
            next_sample = 0.0f;
            phase += f;
            if (!high && phase >= p) {
                const float t = (phase - p) / f;
                const float step = (kNotch - p) * (1.0f - ws);
                this_sample += step * ThisBlepSample(t) - slope_jump * ThisIntegratedBlepSample(t);
                next_sample += step * NextBlepSample(t) - slope_jump * NextIntegratedBlepSample(t);
                high = true;
            }
            if (phase >= 1.0f) {
                phase -= 1.0f;
                const float t = phase / f;
                const float step = -kNotch * (1.0f - ws);
                this_sample += step * ThisBlepSample(t) + slope_jump * ThisIntegratedBlepSample(t);
                next_sample += step * NextBlepSample(t) + slope_jump * NextIntegratedBlepSample(t);
                high = false;
            }
            const float notch_saw = phase < p ? phase : kNotch;
            const float triangle = phase < p ? phase * up : 1.0f - (phase - p) * down;
            next_sample += notch_saw + (triangle - notch_saw) * ws;
            out[i] = (2.0f * this_sample - 1.0f) / kNotch;
        }
        phase_ = phase;
        high_ = high;
        next_sample_ = next_sample;
    }

private:
    // Voices side by side run the same saw on vectors of lanes.
    friend struct lanes::VirtualAnalogLanes;

    static constexpr float kNotch = 1.2f; // the saw's level after the pulse width

    float phase_ = 0.0f;
    float next_sample_ = 0.0f;
    bool high_ = false;
    float frequency_ = 0.01f;
    float pw_ = 0.5f;
    float waveshape_ = 0.0f;
};

} // namespace glypho
