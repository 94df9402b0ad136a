#pragma once

// A band-limited triangle whose peak sits at the pulse width (a "slope"): rising from -1 to 1 over
// the first pw of the cycle and falling back over the rest. Its corners are smoothed with
// integrated polyBLEP residuals, so the output runs one sample late.

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"

namespace glypho {

namespace lanes {
struct WaveshapingLanes;
}

// A value ramped linearly over a block, as dspkit::BlockRamp: sample k (counting from 1) of n is
// start + (target - start) * k / n. Open, so that voices side by side can step it in a vector.
template <typename F> struct OpenRamp {
    F value, step;
    F Next() noexcept { return value += step; }
};
inline OpenRamp<float> RampOver(float start, float target, std::size_t n) noexcept {
    return {start, n > 0 ? (target - start) / static_cast<float>(n) : 0.0f};
}

class Oscillator {
public:
    // A block's frequency, width and the width's reciprocals, ramped from the previous block's.
    struct Ramps {
        OpenRamp<float> frequency, pw, up, down;
    };

    void Init() noexcept {
        phase_ = 0.5f;
        next_sample_ = 0.0f;
        high_ = true;
        frequency_ = 0.001f;
        pw_ = 0.5f;
    }

    // Sets the block's targets and returns its ramps.
    Ramps StartBlock(float frequency, float pw, std::size_t size) noexcept {
        using dspkit::Clamp;
        frequency = Clamp(frequency, 0.000001f, 0.25f);
        pw = Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
        // Reciprocals ramped between the block's ends (exact while the width holds still).
        const Ramps ramps{RampOver(frequency_, frequency, size), RampOver(pw_, pw, size),
                          RampOver(1.0f / pw_, 1.0f / pw, size),
                          RampOver(1.0f / (1.0f - pw_), 1.0f / (1.0f - pw), size)};
        frequency_ = frequency;
        pw_ = pw;
        return ramps;
    }

    void Render(float frequency, float pw, float* out, std::size_t size) noexcept {
        Render(StartBlock(frequency, pw, size), out, size);
    }

    void Render(Ramps ramps, float* out, std::size_t size) noexcept {
        using namespace dspkit;
        // The state lives in locals through the loop, so it stays in registers.
        float next_sample = next_sample_, phase = phase_;
        bool high = high_;
        for (std::size_t i = 0; i < size; ++i) {
            const float f = ramps.frequency.Next();
            const float p = ramps.pw.Next();
            const float up = ramps.up.Next(), down = ramps.down.Next();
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
    // Voices side by side step the same per-sample arithmetic on vectors of lanes.
    friend struct lanes::WaveshapingLanes;

    float phase_ = 0.5f;
    float next_sample_ = 0.0f;
    bool high_ = true;
    float frequency_ = 0.001f;
    float pw_ = 0.5f;
};

} // namespace glypho
