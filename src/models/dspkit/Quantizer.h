#pragma once

// A quantiser with hysteresis: a value drifting across the boundary between two steps changes
// step only once it is past the boundary by the hysteresis, so noise on a control does not make
// the result flicker.

#include "models/dspkit/Math.h"

namespace dspkit {

class HysteresisQuantizer2 {
public:
    // Symmetric: steps spread over 0..1 with a step at each end (scale steps - 1); otherwise steps
    // of equal width (scale steps, offset -0.5).
    void Init(int num_steps, float hysteresis, bool symmetric) noexcept {
        num_steps_ = num_steps;
        hysteresis_ = hysteresis;
        scale_ = static_cast<float>(symmetric ? num_steps - 1 : num_steps);
        offset_ = symmetric ? 0.0f : -0.5f;
        quantized_value_ = 0;
    }

    // The step of base + x (x scaled by the quantiser), 0..num_steps - 1.
    int Process(float base, float x) noexcept {
        float v = x * scale_ + offset_ + base;
        v += v > static_cast<float>(quantized_value_) ? -hysteresis_ : hysteresis_;
        // Limited as a float first, so a huge value or a non-number cannot overflow the conversion.
        const float top = static_cast<float>(num_steps_ - 1);
        const int q = static_cast<int>(Clamp(v + 0.5f, 0.0f, top + 0.5f));
        quantized_value_ = q > num_steps_ - 1 ? num_steps_ - 1 : q;
        return quantized_value_;
    }
    int Process(float x) noexcept { return Process(0.0f, x); }

    int quantized_value() const noexcept { return quantized_value_; }
    int num_steps() const noexcept { return num_steps_; }

private:
    int num_steps_ = 1;
    float hysteresis_ = 0.0f;
    float scale_ = 0.0f;
    float offset_ = 0.0f;
    int quantized_value_ = 0;
};

} // namespace dspkit
