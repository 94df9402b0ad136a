/*
 * Simulates a plucked or driven string as a feedback loop: each step reads the delay line one
 * period back, adds the excitation, damps the sum and writes it back. Init only requests the
 * clearing of the lines, so Process adds nothing until ClearSome or ClearNow has finished it.
 * Settings are turned into loop coefficients once per block, and the delay, pickup position,
 * dispersion and damping gain ramp from the values the previous block ended on.
 */
#include "models/tolla/String.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/Tables.h"
#include "models/tolla/Tables.h"

namespace tolla {

using dspkit::FilterMode;
using dspkit::FrequencyApproximation;
using dspkit::PitchRatio;

void String::Init(bool enable_dispersion, const detail::Timing& timing) noexcept {
    timing_ = timing;
    enable_dispersion_ = enable_dispersion;
    string_.RequestClear();
    stretch_.RequestClear();
    fir_damping_filter_ = DampingFilter{};
    iir_damping_filter_.Init();
    dc_blocker_.Init(timing.pole(1.0f - 20.0f / 48000.0f));
    set_frequency(timing.frequency(220.0f / 48000.0f));
    set_dispersion(0.25f);
    set_brightness(0.5f);
    set_damping(0.3f);
    set_position(0.8f);
    // Needs the frequency set just above; starting at the full period keeps the first block from
    // sweeping the delay up from zero.
    delay_ = 1.0f / frequency_;
    clamped_position_ = 0.0f;
    previous_dispersion_ = 0.0f;
    previous_damping_compensation_ = 0.0f;
    dispersion_noise_ = 0.0f;
    curved_bridge_ = 0.0f;
    src_phase_ = 0.0f;
    out_sample_[0] = out_sample_[1] = aux_sample_[0] = aux_sample_[1] = 0.0f;
}

void String::Process(const float* in, float* out, float* aux, std::size_t size,
                     dspkit::Random& random) noexcept {
    if (Clearing()) return; // silent until its lines are clear
    if (enable_dispersion_)
        ProcessInternal<true>(in, out, aux, size, random);
    else
        ProcessInternal<false>(in, out, aux, size, random);
}

template <bool kDispersion>
void String::ProcessInternal(const float* in, float* out, float* aux, std::size_t size,
                             dspkit::Random& random) noexcept {
    const float frequency = std::clamp(frequency_, 1e-6f, 0.5f);
    float delay = std::clamp(1.0f / frequency, 4.0f, static_cast<float>(kLineSize - 4));
    // A period longer than the line: the string runs slower than the rate and is interpolated.
    float src_ratio = delay * frequency;
    // At 1 the loop steps on every sample, since the phase restarts at 1 and the sum always
    // exceeds 1. A period of 2400 samples is held to 2044 instead, giving a ratio of about 0.85,
    // so the loop steps on about 85% of samples.
    if (src_ratio >= 0.9999f) {
        src_ratio = 1.0f;
        src_phase_ = 1.0f;
    }
    // Folds the position around the middle of the string: 0.2 and 0.8 both give 0.206, the ends
    // give 0.01 and the middle 0.5.
    const float clamped_position = 0.5f - 0.98f * std::fabs(position_ - 0.5f);

    const float lf_damping = damping_ * (2.0f - damping_);
    const float rt60 = 0.07f * PitchRatio(96.0f * lf_damping) * timing_.samples(48000.0f);
    // Loss per trip round the loop, in semitones of gain: -120 over the whole decay time is a
    // factor of 1/1024, about 60 dB. A period one tenth of rt60 gives -12, a gain of one half per
    // trip.
    const float rt60_base_2_12 = std::max(-120.0f * delay / src_ratio / rt60, -127.0f);
    float damping_coefficient = PitchRatio(rt60_base_2_12);
    float brightness = brightness_ * brightness_;
    const float noise_filter = PitchRatio((brightness_ - 1.0f) * 48.0f);
    float damping_cutoff =
        std::min(24.0f + damping_ * damping_ * 48.0f + brightness_ * brightness_ * 24.0f, 84.0f);
    float damping_f = std::min(frequency * PitchRatio(damping_cutoff), 0.499f);
    // Towards infinite sustain.
    if (damping_ >= 0.95f) {
        // t runs from 0 at damping 0.95 to 1 at 1.0, where the loop gain is 1 and the three-tap
        // filter passes its centre tap unchanged.
        const float t = 20.0f * (damping_ - 0.95f);
        damping_coefficient += t * (1.0f - damping_coefficient);
        brightness += t * (1.0f - brightness);
        damping_f += t * (0.4999f - damping_f);
        damping_cutoff += t * (128.0f - damping_cutoff);
    }
    fir_damping_filter_.Configure(damping_coefficient, brightness, size);
    iir_damping_filter_.set_f_q<FrequencyApproximation::kHighOrder>(damping_f, 0.5f);
    const float damping_compensation = 1.0f - Interpolate(lut_svf_shift, damping_cutoff, 1.0f);

    const float n = static_cast<float>(size);
    const float delay_step = (delay - delay_) / n;
    const float position_step = (clamped_position - clamped_position_) / n;
    const float dispersion_step = (dispersion_ - previous_dispersion_) / n;
    const float compensation_step = (damping_compensation - previous_damping_compensation_) / n;

    for (std::size_t i = 0; i < size; ++i) {
        delay_ += delay_step;
        clamped_position_ += position_step;
        previous_dispersion_ += dispersion_step;
        previous_damping_compensation_ += compensation_step;
        src_phase_ += src_ratio;
        if (src_phase_ > 1.0f) {
            src_phase_ -= 1.0f;
            // The damping filters delay the signal too, so the line is read earlier: one sample
            // less for the three-tap filter's centre tap, and a scaling for the low-pass.
            float d = delay_ * previous_damping_compensation_ - 1.0f;
            const float comb_delay = delay_ * clamped_position_;
            float s;
            if constexpr (kDispersion) {
                const float noise = (2.0f * random.GetFloat() - 1.0f) / (0.2f + noise_filter);
                dispersion_noise_ += noise_filter * (noise - dispersion_noise_);
                const float dispersion = previous_dispersion_;
                const float stretch_point =
                    dispersion > 0.0f ? dispersion * (2.0f - dispersion) * 0.475f : 0.0f;
                const float noise_amount =
                    dispersion > 0.75f ? 4.0f * (dispersion - 0.75f) * 4.0f * (dispersion - 0.75f) * 0.025f
                                       : 0.0f;
                const float bridge_curving = dispersion < 0.0f ? -dispersion : 0.0f;
                d *= 1.0f + dispersion_noise_ * noise_amount -
                     curved_bridge_ * bridge_curving * bridge_curving * 0.01f;
                d = std::clamp(d, 1.0f, static_cast<float>(kLineSize - 4));
                const float ap_delay = d * stretch_point;
                const float main_delay = d - ap_delay;
                if (ap_delay >= 4.0f && main_delay >= 4.0f) {
                    s = string_.ReadHermite(main_delay);
                    const float k = -0.618f * dispersion / (0.15f + std::fabs(dispersion));
                    s = stretch_.Allpass(s, std::min(static_cast<std::size_t>(ap_delay), kStretchSize - 1),
                                         k);
                } else {
                    s = string_.ReadHermite(d);
                }
                s += bridge_curving * (dc_blocker_.Process(s) - s);
                // Zero until the signal exceeds 0.025 in size, then twice the excess, with 1.5
                // times the weight on negative swings: 0.125 gives 0.2 and -0.125 gives -0.3. The
                // next step uses it to shorten or lengthen the delay.
                const float value = std::fabs(s) - 0.025f;
                curved_bridge_ = (value + std::fabs(value)) * (s > 0.0f ? 1.0f : -1.5f);
            } else {
                s = string_.ReadHermite(std::clamp(d, 1.0f, static_cast<float>(kLineSize - 4)));
            }
            s += in[i];
            s = fir_damping_filter_.Process(s);
            s = iir_damping_filter_.Process<FilterMode::kLowPass>(s);
            // A lossless loop fed at its own pitch would grow without end; keep it far above
            // anything heard but finite.
            s = dspkit::Clamp(s, -64.0f, 64.0f);
            string_.Write(s);
            out_sample_[1] = out_sample_[0];
            aux_sample_[1] = aux_sample_[0];
            out_sample_[0] = s;
            aux_sample_[0] = string_.Read(std::clamp(comb_delay, 0.0f, static_cast<float>(kLineSize - 2)));
        }
        // Blends the last two loop samples by phase, filling in the output samples on which a
        // slowed loop did not step. At full rate the phase is 1 here, so the newest sample passes
        // unchanged.
        out[i] += out_sample_[1] + (out_sample_[0] - out_sample_[1]) * src_phase_;
        aux[i] += aux_sample_[1] + (aux_sample_[0] - aux_sample_[1]) * src_phase_;
    }
}

} // namespace tolla
