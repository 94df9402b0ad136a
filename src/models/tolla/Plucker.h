#pragma once

// The internal exciter of the string models: a burst of noise one period long, coloured by a comb
// at the pluck position and a low-pass.

#include <algorithm>
#include <cstddef>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/tolla/detail/Primitives.h"

namespace tolla {

class Plucker {
public:
    void Init() noexcept {
        svf_.Init();
        comb_filter_.ClearNow();
        remaining_samples_ = 0;
        comb_filter_period_ = 1.0f;
        comb_filter_gain_ = 0.0f;
    }
    // frequency and cutoff normalised; position 0..1 along the string.
    void Trigger(float frequency, float cutoff, float position) noexcept {
        const float ratio = position * 0.9f + 0.05f;
        float period = 1.0f / dspkit::Clamp(frequency, 1e-5f, 0.5f) * ratio;
        remaining_samples_ = static_cast<std::size_t>(dspkit::Clamp(period, 0.0f, 1e6f));
        while (period >= 255.0f) period *= 0.5f;
        comb_filter_period_ = period;
        comb_filter_gain_ = (1.0f - position) * 0.8f;
        svf_.set_f_q<dspkit::FrequencyApproximation::kCubic>(std::min(cutoff, 0.499f), 1.0f);
    }
    void Process(float* out, std::size_t size, dspkit::Random& random) noexcept {
        for (std::size_t i = 0; i < size; ++i) {
            float x = 0.0f;
            if (remaining_samples_ > 0) {
                x = 2.0f * random.GetFloat() - 1.0f;
                --remaining_samples_;
            }
            out[i] = x + comb_filter_gain_ * comb_filter_.Read(comb_filter_period_);
            comb_filter_.Write(out[i]);
        }
        for (std::size_t i = 0; i < size; ++i) out[i] = svf_.Process<dspkit::FilterMode::kLowPass>(out[i]);
    }

private:
    dspkit::Svf svf_;
    detail::DelayLine<256> comb_filter_;
    std::size_t remaining_samples_ = 0;
    float comb_filter_period_ = 1.0f, comb_filter_gain_ = 0.0f;
};

} // namespace tolla
