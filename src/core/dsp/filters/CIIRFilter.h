#pragma once

// Sixth-order Butterworth-style low-pass with fixed coefficient sets, used around the 4x
// oversampled stages (shaper, ring modulator, analogue stage).
//
// init runs on the main thread or at a voice start; tick runs per sample on the render thread.

#include "core/dsp/filters/FilterMath.h"

class CIIRFilter {
public:
    static constexpr int kNumSets = 4;

    CIIRFilter() = default;
    virtual ~CIIRFilter() = default;

    // Loads coefficient set 0..3 (any other set keeps the current coefficients) and always
    // clears both histories.
    void init(int set) noexcept;

    // Render thread: one sample through the filter.
    float tick(float x) noexcept {
        for (int i = 0; i < 6; ++i) {
            xv[i] = xv[i + 1];
            yv[i] = yv[i + 1];
        }
        xv[6] = double(x) * gain;
        const double y = (xv[0] + xv[6]) + 6.0 * (xv[1] + xv[5]) + 15.0 * (xv[2] + xv[4]) + 20.0 * xv[3] +
                         b0 * yv[0] + b1 * yv[1] + b2 * yv[2] + b3 * yv[3] + b4 * yv[4] + b5 * yv[5];
        if (!zoma::filters::isSane(y)) {
            clear(); // only a non-finite or absurd input gets here
            return 0.0f;
        }
        yv[6] = y;
        return float(y);
    }

    // 1/G of the design: the input scale that gives unity gain at DC.
    double gain = 0.0;
    // Feedback coefficients (feed-forward weights are the binomial 1 6 15 20 15 6 1).
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0;
    double xv[7] = {}, yv[7] = {};

private:
    void clear() noexcept {
        for (int i = 0; i < 7; ++i) xv[i] = yv[i] = 0.0;
    }
};
