#pragma once

// A band-limited triangle whose peak sits at the pulse width (a "slope"): rising from -1 to 1 over
// the first pw of the cycle and falling back over the rest. Its corners are smoothed with
// integrated polyBLEP residuals, so the output runs one sample late.

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"

namespace glypho {

class Oscillator {
public:
    void Init() noexcept {
        phase_ = 0.5f;
        next_sample_ = 0.0f;
        high_ = true;
        frequency_ = 0.001f;
        pw_ = 0.5f;
    }

    void Render(float frequency, float pw, float* out, std::size_t size) noexcept {
        using namespace dspkit;
        frequency = Clamp(frequency, 0.000001f, 0.25f);
        pw = Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
        BlockRamp fm(frequency_, frequency, size), pwm(pw_, pw, size);
        // Reciprocals ramped between the block's ends (exact while the width holds still).
        BlockRamp up_m(1.0f / pw_, 1.0f / pw, size), down_m(1.0f / (1.0f - pw_), 1.0f / (1.0f - pw), size);
        frequency_ = frequency;
        pw_ = pw;

        // The state lives in locals through the loop, so it stays in registers.
        float next_sample = next_sample_, phase = phase_;
        bool high = high_;
        for (std::size_t i = 0; i < size; ++i) {
            const float f = fm.Next();
            const float p = pwm.Next();
            const float up = up_m.Next(), down = down_m.Next();
            const float slope_jump = (up + down) * f;

            float this_sample = next_sample;
            next_sample = 0.0f;
            phase += f;
            if (!high && phase >= p) {
                const float t = (phase - p) / f;
                this_sample -= slope_jump * ThisIntegratedBlepSample(t);
                next_sample -= slope_jump * NextIntegratedBlepSample(t);
                high = true;
            }
            if (phase >= 1.0f) {
                phase -= 1.0f;
                const float t = phase / f;
                this_sample += slope_jump * ThisIntegratedBlepSample(t);
                next_sample += slope_jump * NextIntegratedBlepSample(t);
                high = false;
            }
            next_sample += phase < p ? phase * up : 1.0f - (phase - p) * down;
            out[i] = 2.0f * this_sample - 1.0f;
        }
        phase_ = phase;
        high_ = high;
        next_sample_ = next_sample;
    }

private:
    float phase_ = 0.5f;
    float next_sample_ = 0.0f;
    bool high_ = true;
    float frequency_ = 0.001f;
    float pw_ = 0.5f;
};

} // namespace glypho
