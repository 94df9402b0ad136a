#pragma once

// The two-operator FM voice: a carrier and a modulator at a quantised ratio, with feedback on
// either, whose amplitude and modulation index follow the excitation (or jump at a strum) and
// decay with damping.

#include <cstddef>
#include <cstdint>

#include "models/tolla/detail/Primitives.h"
#include "models/tolla/detail/Timing.h"

namespace tolla {

class FMVoice {
public:
    void Init(const detail::Timing& timing) noexcept;

    void set_frequency(float f) noexcept { carrier_frequency_ = f; }
    void set_ratio(float r) noexcept { ratio_ = r; }
    void set_brightness(float b) noexcept { brightness_ = b; }
    void set_damping(float d) noexcept { damping_ = d; }
    void set_position(float p) noexcept { position_ = p; }
    void set_feedback_amount(float f) noexcept { feedback_amount_ = f; }
    // A strum with the internal exciter: both envelopes open fully.
    void TriggerInternalEnvelope() noexcept { amplitude_envelope_ = brightness_envelope_ = 1.0f; }

    // Overwrites out and aux.
    void Process(const float* in, float* out, float* aux, std::size_t size) noexcept;

private:
    // Level and spectral centroid of the excitation, over three bands.
    struct Follower {
        detail::SplitSvf low_mid_filter_, mid_high_filter_;
        float attack_[3] = {}, decay_[3] = {}, detector_[3] = {}, centroid_ = 0.0f;
        void Init(const detail::Timing& timing) noexcept;
        void Process(float x, float& envelope, float& centroid) noexcept;
    };

    detail::Timing timing_;
    float carrier_frequency_ = 0.0f, ratio_ = 0.0f, brightness_ = 0.0f, damping_ = 0.0f, position_ = 0.0f;
    float feedback_amount_ = 0.0f;
    float previous_carrier_frequency_ = 0.0f, previous_modulator_frequency_ = 0.0f,
          previous_brightness_ = 0.0f;
    float previous_damping_ = 0.0f, previous_feedback_amount_ = 0.0f;
    float amplitude_envelope_ = 0.0f, brightness_envelope_ = 0.0f, gain_ = 0.0f, fm_amount_ = 0.0f;
    uint32_t carrier_phase_ = 0, modulator_phase_ = 0;
    float previous_sample_ = 0.0f;
    Follower follower_;
};

} // namespace tolla
