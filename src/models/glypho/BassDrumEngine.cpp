#include "models/glypho/BassDrumEngine.h"

#include <algorithm>
#include <cmath>

#include "models/glypho/DrumShared.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;
using dspkit::FrequencyApproximation;

void AnalogBassDrum::Init() noexcept {
    *this = AnalogBassDrum();
    resonator_.Init();
}

void AnalogBassDrum::Render(bool sustain, bool strike, float accent, float f0, float tone, float decay,
                            float attack_fm, float self_fm, float* out, std::size_t size) noexcept {
    const float rate = SampleRate();
    const float scale = 0.001f / f0;
    const float q = 1500.0f * dspkit::PitchRatio(80.0f * decay);
    const float tone_f = std::min(4.0f * f0 * dspkit::PitchRatio(108.0f * tone), 1.0f);
    const float exciter_leak = 0.08f * (tone + 0.25f);
    const float pulse_decay = 1.0f - 1.0f / (0.0002f * rate);
    const float pulse_lp_coefficient = 1.0f / (0.0001f * rate);
    const float retrig_decay = 1.0f - 1.0f / (0.05f * rate);

    if (strike) {
        trigger_pulse_ = SamplesIn(0.001f);
        fm_pulse_ = SamplesIn(0.006f);
        pulse_height_ = 3.0f + 7.0f * accent;
        lp_out_ = 0.0f;
    }
    dspkit::BlockRamp sustain_gain(sustain_gain_, accent * decay, size);
    sustain_gain_ = accent * decay;

    for (std::size_t i = 0; i < size; ++i) {
        float pulse = 0.0f;
        if (trigger_pulse_) {
            --trigger_pulse_;
            pulse = trigger_pulse_ ? pulse_height_ : pulse_height_ - 1.0f;
            pulse_ = pulse;
        } else {
            pulse_ *= pulse_decay;
            pulse = pulse_;
        }
        if (sustain) pulse = 0.0f;

        pulse_lp_ += pulse_lp_coefficient * (pulse - pulse_lp_);
        const float p = Diode(pulse - pulse_lp_ + 0.044f * pulse);

        float fm = 0.0f;
        if (fm_pulse_) {
            --fm_pulse_;
            fm = 1.0f;
            retrig_pulse_ = fm_pulse_ ? 0.0f : -0.8f;
        } else {
            retrig_pulse_ *= retrig_decay;
        }
        if (sustain) fm = 0.0f;
        fm_pulse_lp_ += pulse_lp_coefficient * (fm - fm_pulse_lp_);

        const float punch = 0.7f + Diode(10.0f * lp_out_ - 1.0f);
        const float f =
            Clamp(f0 * (1.0f + 1.7f * fm_pulse_lp_ * attack_fm + 0.08f * punch * self_fm), 0.0f, 0.4f);

        float band;
        if (sustain) {
            phase_ += std::min(f, 0.5f);
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            const float g = sustain_gain.Next();
            band = g * dspkit::Sine(phase_);
            lp_out_ = g * dspkit::Cosine(phase_);
        } else {
            resonator_.set_f_q<FrequencyApproximation::kCubic>(f, 1.0f + q * f);
            float lp, bp, hp;
            resonator_.Step((p - 0.2f * retrig_pulse_) * scale, lp, bp, hp);
            band = bp;
            lp_out_ = lp;
        }
        tone_lp_ += tone_f * (p * exciter_leak + band - tone_lp_);
        out[i] = tone_lp_;
    }
}

void SyntheticBassDrum::Init() noexcept {
    *this = SyntheticBassDrum();
    click_filter_.Init();
    click_filter_.set_f_q<FrequencyApproximation::kQuintic>(5000.0f / SampleRate(), 2.0f);
}

float SyntheticBassDrum::Body(float phase, float dirtiness) const noexcept {
    float x = phase + phase_noise_ * dirtiness;
    x -= std::floor(x);
    const float triangle = 4.0f * (x < 0.5f ? x : 1.0f - x) - 1.0f;
    const float s = 2.0f * triangle / (1.0f + std::fabs(triangle));
    const float c = dspkit::Sine(x + 0.75f);
    return s + (1.0f - dirtiness) * (c - s);
}

float SyntheticBassDrum::Click(float x) noexcept {
    click_lp_ += (x - click_lp_) * (x > click_lp_ ? 0.5f : 0.1f);
    click_hp_ += 0.04f * (click_lp_ - click_hp_);
    return click_filter_.Process<dspkit::FilterMode::kLowPass>(click_lp_ - click_hp_);
}

float SyntheticBassDrum::AttackNoise(dspkit::Random& random) noexcept {
    const float r = random.GetFloat();
    noise_lp_ += 0.05f * (r - noise_lp_);
    noise_hp_ += 0.005f * (noise_lp_ - noise_hp_);
    return noise_lp_ - noise_hp_;
}

namespace {
// A voltage-controlled amplifier that saturates and lets a little of the control bleed through.
float Vca(float s, float gain) noexcept {
    const float u = (s - 0.6f) * gain;
    return 3.0f * u / (2.0f + std::fabs(u)) + 0.3f * gain;
}
} // namespace

void SyntheticBassDrum::Render(bool sustain, bool strike, float accent, float f0, float tone, float decay,
                               float dirtiness, float fm_envelope_amount, float fm_envelope_decay, float* out,
                               std::size_t size, dspkit::Random& random) noexcept {
    const float rate = SampleRate();
    decay *= decay;
    fm_envelope_decay *= fm_envelope_decay;
    dspkit::BlockRamp f0_ramp(f0_, f0, size);
    f0_ = f0;
    dirtiness *= std::max(1.0f - 8.0f * f0, 0.0f);

    const float fm_decay = 1.0f - 1.0f / (0.008f * (1.0f + fm_envelope_decay * 4.0f) * rate);
    const float body_env_decay = 1.0f - dspkit::PitchRatio(-60.0f * decay) / (0.02f * rate);
    const float transient_env_decay = 1.0f - 1.0f / (0.005f * rate);
    const float tone_f = std::min(4.0f * f0 * dspkit::PitchRatio(108.0f * tone), 1.0f);
    const float transient_level = tone;

    if (strike) {
        fm_ = 1.0f;
        body_env_ = transient_env_ = 0.3f + 0.7f * accent;
        body_env_pulse_width_ = SamplesIn(0.001f);
        fm_pulse_width_ = SamplesIn(0.0013f);
    }
    dspkit::BlockRamp sustain_gain(sustain_gain_, accent * decay, size);
    sustain_gain_ = accent * decay;

    for (std::size_t i = 0; i < size; ++i) {
        phase_noise_ += 0.002f * (random.GetFloat() - 0.5f - phase_noise_);
        const float f = f0_ramp.Next();
        float mix;
        if (sustain) {
            phase_ += f;
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            mix = -Vca(Body(phase_, dirtiness), sustain_gain.Next());
        } else {
            if (fm_pulse_width_) {
                --fm_pulse_width_;
                phase_ = 0.25f;
            } else {
                fm_ *= fm_decay;
                phase_ += std::min(f * (1.0f + fm_envelope_amount * 3.5f * fm_lp_), 0.5f);
                if (phase_ >= 1.0f) phase_ -= 1.0f;
            }
            if (body_env_pulse_width_) {
                --body_env_pulse_width_;
            } else {
                body_env_ *= body_env_decay;
                transient_env_ *= transient_env_decay;
            }
            fm_lp_ += 0.1f * (fm_ - fm_lp_);
            body_env_lp_ += 0.1f * (body_env_ - body_env_lp_);
            transient_env_lp_ += 0.1f * (transient_env_ - transient_env_lp_);
            const float transient = Click(body_env_pulse_width_ ? 0.0f : 1.0f) + AttackNoise(random);
            mix =
                -Vca(Body(phase_, dirtiness), body_env_lp_) - transient * transient_env_lp_ * transient_level;
        }
        tone_lp_ += tone_f * (mix - tone_lp_);
        out[i] = tone_lp_;
    }
}

void Overdrive::Process(float drive, float* in_out, std::size_t size) noexcept {
    const float d2 = drive * drive;
    const float pre_a = drive * 0.5f;
    const float pre_b = d2 * d2 * drive * 24.0f;
    const float pre = pre_a + (pre_b - pre_a) * d2;
    const float drive_squashed = drive * (2.0f - drive);
    const float post = 1.0f / dspkit::SoftLimit(0.33f + drive_squashed * (pre - 0.33f));
    dspkit::BlockRamp pre_ramp(pre_gain_, pre, size), post_ramp(post_gain_, post, size);
    pre_gain_ = pre;
    post_gain_ = post;
    for (std::size_t i = 0; i < size; ++i)
        in_out[i] = dspkit::SoftLimit(pre_ramp.Next() * in_out[i]) * post_ramp.Next();
}

void BassDrumEngine::Init(dspkit::BufferAllocator*) noexcept {
    analog_bass_drum_.Init();
    synthetic_bass_drum_.Init();
    overdrive_.Init();
}

void BassDrumEngine::Reset() noexcept {
    synthetic_bass_drum_.Init();
}

void BassDrumEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                            bool*) noexcept {
    detail::FlushDenormals flush_denormals;
    const float f0 = NoteFrequency(parameters.note);
    const float accent = Clamp(parameters.accent, 0.0f, 1.0f);
    const float tone = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float decay = Clamp(parameters.morph, 0.0f, 1.0f);
    const float h = Clamp(parameters.harmonics, 0.0f, 1.0f);
    const bool sustain = Sustained(parameters);
    const bool strike = Struck(parameters);

    const float attack_fm_amount = std::min(4.0f * h, 1.0f);
    const float self_fm_amount = Clamp(4.0f * h - 1.0f, 0.0f, 1.0f);
    const float drive = std::max(2.0f * h - 1.0f, 0.0f) * std::max(1.0f - 16.0f * f0, 0.0f);

    analog_bass_drum_.Render(sustain, strike, accent, f0, tone, decay, attack_fm_amount, self_fm_amount, out,
                             size);
    overdrive_.Process(0.5f + 0.5f * drive, out, size);

    const float dirtiness = sustain ? h : 0.4f - 0.25f * decay * decay;
    synthetic_bass_drum_.Render(sustain, strike, accent, f0, tone, decay, dirtiness, std::min(2.0f * h, 1.0f),
                                std::max(2.0f * h - 1.0f, 0.0f), aux, size, random_);
}

} // namespace glypho
