#pragma once

// The waveguide string: a delay line closed by a damping filter pair, with optional dispersion
// (an all-pass stretch, delay noise and a curved bridge), picked up at the bridge and at a
// position along the string. It runs slower than the sample rate when its period would not fit
// the line.

#include <cstddef>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/tolla/detail/Primitives.h"
#include "models/tolla/detail/Timing.h"

namespace tolla {

class String {
public:
    static constexpr std::size_t kLineSize = 2048;
    static constexpr std::size_t kStretchSize = 1024;

    // Resets the string; its lines are cleared by ClearSome over the next blocks (Clearing() until
    // then), or at once by ClearNow.
    void Init(bool enable_dispersion, const detail::Timing& timing) noexcept;
    bool Clearing() const noexcept { return string_.Clearing() || stretch_.Clearing(); }
    void ClearSome(detail::ClearBudget& budget) noexcept {
        if (string_.ClearSome(budget)) stretch_.ClearSome(budget);
    }
    void ClearNow() noexcept {
        string_.ClearNow();
        stretch_.ClearNow();
    }

    void set_frequency(float f) noexcept { frequency_ = f; }
    float frequency() const noexcept { return frequency_; }
    void set_dispersion(float d) noexcept { dispersion_ = d; }
    void set_brightness(float b) noexcept { brightness_ = b; }
    void set_damping(float d) noexcept { damping_ = d; }
    void set_position(float p) noexcept { position_ = p; }

    // Adds into out (bridge) and aux (position).
    void Process(const float* in, float* out, float* aux, std::size_t size, dspkit::Random& random) noexcept;

private:
    // Three-tap low-pass at the string's end whose gain and tilt ramp over a block.
    struct DampingFilter {
        float x_ = 0.0f, x__ = 0.0f, brightness_ = 0.0f, brightness_increment_ = 0.0f, damping_ = 0.0f,
              damping_increment_ = 0.0f;
        void Configure(float damping, float brightness, std::size_t size) noexcept {
            const float n = static_cast<float>(size);
            damping_increment_ = (damping - damping_) / n;
            brightness_increment_ = (brightness - brightness_) / n;
        }
        float Process(float x) noexcept {
            const float h0 = (1.0f + brightness_) * 0.5f;
            const float h1 = (1.0f - brightness_) * 0.25f;
            const float y = damping_ * (h0 * x_ + h1 * (x + x__));
            x__ = x_;
            x_ = x;
            brightness_ += brightness_increment_;
            damping_ += damping_increment_;
            return y;
        }
    };

    template <bool kDispersion>
    void ProcessInternal(const float* in, float* out, float* aux, std::size_t size,
                         dspkit::Random& random) noexcept;

    detail::Timing timing_;
    float frequency_ = 0.0f, dispersion_ = 0.0f, brightness_ = 0.0f, damping_ = 0.0f, position_ = 0.0f;
    float delay_ = 0.0f, clamped_position_ = 0.0f, previous_dispersion_ = 0.0f,
          previous_damping_compensation_ = 0.0f;
    bool enable_dispersion_ = false;
    float dispersion_noise_ = 0.0f, src_phase_ = 0.0f;
    float out_sample_[2] = {}, aux_sample_[2] = {};
    float curved_bridge_ = 0.0f;
    detail::DelayLine<kLineSize> string_;
    detail::DelayLine<kStretchSize> stretch_;
    DampingFilter fir_damping_filter_;
    dspkit::Svf iir_damping_filter_;
    dspkit::DCBlocker dc_blocker_;
};

} // namespace tolla
