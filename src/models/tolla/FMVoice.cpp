/*
 * Renders a two-oscillator phase-modulation voice whose loudness and modulation depth follow an
 * incoming signal. For each sample the follower reduces the input to a level and a spectral
 * centroid, two envelopes smooth these, and they in turn steer the gain and how far the modulator
 * shifts the carrier's phase. Phases, envelopes and the last parameter values persist between
 * blocks, so Init must run first and blocks must come in order.
 */
#include "models/tolla/FMVoice.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/Math.h"
#include "models/dspkit/Tables.h"
#include "models/tolla/Tables.h"

namespace tolla {

using dspkit::PitchRatio;

namespace {

// Sine of a 32-bit phase advanced by pm cycles (pm within -4..4; four cycles keep the offset
// positive), read from TOLLA's 4096-point table.
inline float SinePM(uint32_t phase, float pm) noexcept {
    // The factor 8 turns 2^29 into a full 2^32 cycle, and unsigned wrap-around drops whole cycles:
    // a pm of 0.25 becomes 4.25 * 2^32, which leaves 2^30, a quarter turn.
    const float offset = dspkit::Clamp(pm + 4.0f, 0.0f, 64.0f) * 536870912.0f; // 2^29
    phase += 8u * static_cast<uint32_t>(static_cast<int64_t>(offset));
    // The top 12 bits pick the entry and the low 20 interpolate towards the next, so the table
    // needs one extra entry at index 4096.
    const uint32_t i = phase >> 20;
    const float t = static_cast<float>(phase << 12) * (1.0f / 4294967296.0f);
    return lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) * t;
}

// A normalised increment as a 32-bit phase step (0 <= increment < 1).
inline uint32_t PhaseStep(float increment) noexcept {
    return static_cast<uint32_t>(
        static_cast<int64_t>(dspkit::Clamp(increment, 0.0f, 0.999f) * 4294967296.0f));
}

} // namespace

void FMVoice::Follower::Init(const detail::Timing& timing) noexcept {
    low_mid_filter_.Init(timing.frequency(0.020943951f), 2.0f); // 2 pi 160 / 48000
    mid_high_filter_.Init(timing.frequency(0.20943952f), 2.0f); // 2 pi 1600 / 48000
    const float attack[3] = {0.0033333f, 0.010540926f, 0.12909944f};
    const float decay[3] = {0.00074535597f, 0.0033333f, 0.010540926f};
    for (int i = 0; i < 3; ++i) {
        attack_[i] = timing.coefficient(attack[i]);
        decay_[i] = timing.coefficient(decay[i]);
        detector_[i] = 0.0f;
    }
    centroid_ = 0.0f;
}

void FMVoice::Follower::Process(float x, float& envelope, float& centroid) noexcept {
    float bands[3];
    float low;
    mid_high_filter_.Step(x, low, bands[2]);
    low_mid_filter_.Step(low, bands[0], bands[1]);
    float weighted = 0.0f, total = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float level = std::fabs(bands[i]);
        detector_[i] += (level - detector_[i]) * (level > detector_[i] ? attack_[i] : decay_[i]);
        weighted += detector_[i] * 0.5f * static_cast<float>(i);
        total += detector_[i];
    }
    // Band weights of 0, 0.5 and 1 put the centroid between 0 and 1. The 0.001 avoids dividing by
    // zero and draws silence towards 0; three detectors at 0.2 give 0.3 / 0.601, about 0.5.
    const float error = weighted / (total + 0.001f) - centroid_;
    centroid_ += error * (error > 0.0f ? 0.05f : 0.001f);
    envelope = total;
    centroid = centroid_;
}

void FMVoice::Init(const detail::Timing& timing) noexcept {
    timing_ = timing;
    carrier_frequency_ = timing.frequency(220.0f / 48000.0f);
    ratio_ = 0.5f;
    brightness_ = 0.5f;
    damping_ = 0.5f;
    position_ = 0.5f;
    feedback_amount_ = 0.0f;
    previous_carrier_frequency_ = carrier_frequency_;
    previous_modulator_frequency_ = carrier_frequency_;
    previous_brightness_ = brightness_;
    previous_damping_ = damping_;
    previous_feedback_amount_ = 0.0f;
    amplitude_envelope_ = brightness_envelope_ = gain_ = fm_amount_ = 0.0f;
    carrier_phase_ = modulator_phase_ = 0;
    previous_sample_ = 0.0f;
    follower_.Init(timing);
}

void FMVoice::Process(const float* in, float* out, float* aux, std::size_t size) noexcept {
    // Above 0.9 the envelopes lose their hold: at 0.95 they count half, and at 1 the gain target
    // is a constant 1, so the voice sounds without input.
    const float envelope_amount = damping_ < 0.9f ? 1.0f : (1.0f - damping_) * 10.0f;
    const float second = timing_.samples(48000.0f);
    const float amplitude_rt60 = 0.1f * PitchRatio(damping_ * 96.0f) * second;
    // With this coefficient the envelope falls to 0.001 of its value, or -60 dB, after
    // amplitude_rt60 samples.
    const float amplitude_decay = 1.0f - std::pow(0.001f, 1.0f / amplitude_rt60);
    const float brightness_rt60 = 0.1f * PitchRatio(damping_ * 84.0f) * second;
    const float brightness_decay = 1.0f - std::pow(0.001f, 1.0f / brightness_rt60);
    const float rise_amplitude = timing_.coefficient(0.05f);
    const float rise_brightness = timing_.coefficient(0.01f);
    const float feedback_smoothing = timing_.coefficient(0.1f);
    const float per_sample = 1.0f / timing_.scale;

    const float ratio = Interpolate(lut_fm_frequency_quantizer, ratio_, 128.0f);
    const float carrier_frequency = dspkit::Clamp(carrier_frequency_, 0.0f, 0.5f);
    const float modulator_frequency = std::min(carrier_frequency * PitchRatio(ratio), 0.5f);
    // The sign picks the feedback path: below 0.5 the carrier bends the modulator's frequency,
    // above 0.5 it shifts the modulator's phase, and exactly 0.5 gives neither.
    const float feedback = (feedback_amount_ - 0.5f) * 2.0f;

    const float n = static_cast<float>(size);
    // Linear ramps across the block avoid steps in pitch and timbre. With size 0 the quotients go
    // unused.
    const float carrier_step = (carrier_frequency - previous_carrier_frequency_) / n;
    const float modulator_step = (modulator_frequency - previous_modulator_frequency_) / n;
    const float brightness_step = (brightness_ - previous_brightness_) / n;
    const float feedback_step = (feedback - previous_feedback_amount_) / n;

    for (std::size_t i = 0; i < size; ++i) {
        previous_carrier_frequency_ += carrier_step;
        previous_modulator_frequency_ += modulator_step;
        previous_brightness_ += brightness_step;
        previous_feedback_amount_ += feedback_step;

        float a, c;
        follower_.Process(in[i], a, c);
        // The level scales the centroid by 0 in silence, 1.5 at a level of 0.5 and 2 at 1, so
        // quiet input adds little brightness.
        c *= 2.0f * a * (2.0f - a);
        amplitude_envelope_ +=
            (a - amplitude_envelope_) * (a > amplitude_envelope_ ? rise_amplitude : amplitude_decay);
        brightness_envelope_ +=
            (c - brightness_envelope_) * (c > brightness_envelope_ ? rise_brightness : brightness_decay);

        // Brightness first widens the range the envelope sweeps, then lifts its floor: with
        // fm_envelope at 0.5, a brightness of 0.5 gives a depth of 0.5 and a brightness of 1 gives
        // 3.
        const float b = previous_brightness_ * previous_brightness_;
        const float fm_max = b < 0.5f ? 2.0f * b : 1.0f;
        const float fm_min = b < 0.5f ? 0.0f : 2.0f * b - 1.0f;
        const float fm_envelope = 0.5f + envelope_amount * (brightness_envelope_ - 0.5f);
        const float target = (fm_min + fm_max * fm_envelope) * 2.0f;
        const float slew = (0.005f + 0.015f * fm_max) * per_sample;
        fm_amount_ += std::clamp(target - fm_amount_, -slew, slew);

        const float fb = previous_feedback_amount_;
        const float phase_feedback = fb < 0.0f ? 0.5f * fb * fb : 0.0f;
        modulator_phase_ +=
            PhaseStep(previous_modulator_frequency_ * (1.0f + previous_sample_ * phase_feedback));
        carrier_phase_ += PhaseStep(previous_carrier_frequency_);
        const float self_feedback = fb > 0.0f ? 0.25f * fb * fb : 0.0f;
        const float modulator = SinePM(modulator_phase_, self_feedback * previous_sample_);
        const float carrier = SinePM(carrier_phase_, fm_amount_ * modulator);
        // This comes after both sines, so feedback uses the smoothed carrier of earlier samples.
        previous_sample_ += feedback_smoothing * (carrier - previous_sample_);

        const float gain_target = 1.0f + envelope_amount * (amplitude_envelope_ - 1.0f);
        // The gain follows faster at deeper modulation: before rate scaling, the coefficient is
        // 0.005 at depth 0 and 0.05 at depth 1.
        gain_ += (0.005f + 0.045f * fm_amount_) * per_sample * (gain_target - gain_);
        out[i] = (carrier + 0.5f * modulator) * gain_;
        aux[i] = 0.5f * modulator * gain_;
    }
    // Storing the exact targets keeps rounding in the ramps from building up over many blocks.
    previous_carrier_frequency_ = carrier_frequency;
    previous_modulator_frequency_ = modulator_frequency;
    previous_brightness_ = brightness_;
    previous_feedback_amount_ = feedback;
    previous_damping_ = damping_;
}

} // namespace tolla
