/*
 * Renders two bass drums from one set of parameters: a pulse-excited resonator, overdriven, into
 * out, and an enveloped oscillator with click and noise into aux. SettingsFor maps the controls,
 * and each drum's Start turns them into block coefficients and loads its counters on a strike
 * before the sample loop runs. Counters, envelopes and filter states live in the drum objects and
 * carry over from block to block, as do the end points of the gain ramps. When sustained, both
 * drums replace the struck decay with a steady oscillator at a ramped level.
 */
#include "models/glypho/BassDrumEngine.h"

#include <algorithm>
#include <bit>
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

AnalogBassDrum::Block AnalogBassDrum::Start(bool strike, float accent, float f0, float tone,
                                            float decay) noexcept {
    const float rate = SampleRate();
    Block block;
    // f0 is a fraction of the sample rate and must be above zero. The excitation shrinks as the
    // pitch rises.
    block.scale = 0.001f / f0;
    block.q = 1500.0f * dspkit::PitchRatio(80.0f * decay);
    block.tone_f = std::min(4.0f * f0 * dspkit::PitchRatio(108.0f * tone), 1.0f);
    block.exciter_leak = 0.08f * (tone + 0.25f);
    // Time constants become per-sample factors: 0.2 ms at 48000 Hz is 9.6 samples, so the pulse
    // keeps 1 - 1/9.6, about 0.896, of itself each sample.
    block.pulse_decay = 1.0f - 1.0f / (0.0002f * rate);
    block.pulse_lp_coefficient = 1.0f / (0.0001f * rate);
    block.retrig_decay = 1.0f - 1.0f / (0.05f * rate);

    if (strike) {
        trigger_pulse_ = SamplesIn(0.001f);
        fm_pulse_ = SamplesIn(0.006f);
        pulse_height_ = 3.0f + 7.0f * accent;
        lp_out_ = 0.0f;
    }
    // The old gain has to be read before it is overwritten, since the block ramps from it to the
    // new one without a step.
    block.sustain_gain_from = sustain_gain_;
    block.sustain_gain_to = sustain_gain_ = accent * decay;
    return block;
}

void AnalogBassDrum::Render(bool sustain, bool strike, float accent, float f0, float tone, float decay,
                            float attack_fm, float self_fm, float* out, std::size_t size) noexcept {
    const Block block = Start(strike, accent, f0, tone, decay);
    const float scale = block.scale, q = block.q, tone_f = block.tone_f, exciter_leak = block.exciter_leak;
    const float pulse_decay = block.pulse_decay, pulse_lp_coefficient = block.pulse_lp_coefficient;
    const float retrig_decay = block.retrig_decay;
    dspkit::BlockRamp sustain_gain(block.sustain_gain_from, block.sustain_gain_to, size);

    for (std::size_t i = 0; i < size; ++i) {
        float pulse = 0.0f;
        if (trigger_pulse_) {
            --trigger_pulse_;
            // The last sample of the pulse sits one lower, and the decay starts from there: at
            // accent 1 the pulse holds 10, ends on 9 and falls from 9.
            pulse = trigger_pulse_ ? pulse_height_ : pulse_height_ - 1.0f;
            pulse_ = pulse;
        } else {
            pulse_ *= pulse_decay;
            pulse = pulse_;
        }
        // Sustain mutes only the local value; the counter and the stored pulse keep running down
        // underneath.
        if (sustain) pulse = 0.0f;

        // Subtracting the low-passed pulse leaves mostly its edges, plus 4.4% of the raw pulse, to
        // excite the resonator.
        pulse_lp_ += pulse_lp_coefficient * (pulse - pulse_lp_);
        const float p = Diode(pulse - pulse_lp_ + 0.044f * pulse);

        float fm = 0.0f;
        if (fm_pulse_) {
            --fm_pulse_;
            fm = 1.0f;
            // When the FM pulse runs out, this leaves -0.8 to fade over 50 ms. The resonator
            // receives it times -0.2, so it gets a second push of 0.16 before scaling.
            retrig_pulse_ = fm_pulse_ ? 0.0f : -0.8f;
        } else {
            retrig_pulse_ *= retrig_decay;
        }
        if (sustain) fm = 0.0f;
        fm_pulse_lp_ += pulse_lp_coefficient * (fm - fm_pulse_lp_);

        // Uses lp_out_ from the previous sample, so it must come before the oscillator or
        // resonator updates it. This is the loop through which the drum bends its own pitch.
        const float punch = 0.7f + Diode(10.0f * lp_out_ - 1.0f);
        const float f =
            Clamp(f0 * (1.0f + 1.7f * fm_pulse_lp_ * attack_fm + 0.08f * punch * self_fm), 0.0f, 0.4f);

        float band;
        if (sustain) {
            // f is at most 0.4 after the clamp, so one subtraction is enough to wrap the phase.
            phase_ += std::min(f, 0.5f);
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            const float g = sustain_gain.Next();
            band = g * dspkit::Sine(phase_);
            // The cosine stands in for the resonator's low-pass output, which keeps the
            // self-modulation above working while sustained.
            lp_out_ = g * dspkit::Cosine(phase_);
        } else {
            // Q grows with f, because a resonator's ring time goes with Q over frequency; the
            // decay therefore stays roughly as long while FM moves the pitch.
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

namespace {
// A voltage-controlled amplifier that saturates and lets a little of the control bleed through.
float Vca(float s, float gain) noexcept {
    // The 0.6 offset makes the saturation lopsided: at gain 1, an input of 1 gives 0.8 and -1
    // gives about -1.03. At gain 0 the result is 0 for finite input.
    const float u = (s - 0.6f) * gain;
    return 3.0f * u / (2.0f + std::fabs(u)) + 0.3f * gain;
}
} // namespace

void SyntheticBassDrum::Init() noexcept {
    *this = SyntheticBassDrum();
    click_filter_.Init();
    // The coefficients depend on the sample rate and must be set after the assignment above, which
    // replaces the whole object.
    click_filter_.set_f_q<FrequencyApproximation::kQuintic>(5000.0f / SampleRate(), 2.0f);
}

void SyntheticBassDrum::Bodies(const float* phase, const float* noise, float dirtiness, float* shaped,
                               float* sine_phase, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) {
        // x less its floor, in steps the compiler can put in vector registers: the exact difference
        // from the truncation, a cycle on when negative; from 2^23 up (and for non-numbers)
        // x - x, which is what x less its floor is there.
        const float x = phase[i] + noise[i] * dirtiness;
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        const uint32_t small = ((bits >> 23) & 0xFFu) < 127u + 23u ? 0xFFFFFFFFu : 0u;
        const float p = std::bit_cast<float>(bits & small);
        // Large values were masked to zero first because casting a float outside the int32_t range
        // is undefined. For x = -0.25 the cut is -0.25 and the wrapped phase 0.75.
        const float cut = p - static_cast<float>(static_cast<int32_t>(p));
        const float wrapped = cut + (cut < 0.0f ? 1.0f : 0.0f);
        const float whole = x - x;
        const float f = std::bit_cast<float>((std::bit_cast<uint32_t>(wrapped) & small) |
                                             (std::bit_cast<uint32_t>(whole) & ~small));
        // A clipped triangle: the rising half, or the falling one chosen by a bit mask.
        const uint32_t rising = f < 0.5f ? 0xFFFFFFFFu : 0u;
        const float side = std::bit_cast<float>((std::bit_cast<uint32_t>(f) & rising) |
                                                (std::bit_cast<uint32_t>(1.0f - f) & ~rising));
        // Phase 0 gives -1, 0.25 gives 0 and 0.5 gives 1; the next line rounds the slopes, lifting
        // 0.5 to about 0.67 while keeping the peaks at 1.
        const float triangle = 4.0f * side - 1.0f;
        shaped[i] = 2.0f * triangle / (1.0f + std::fabs(triangle));
        // The three-quarter cycle offset lines the sine up with the triangle, so both are at their
        // minimum at phase 0 and can be blended.
        sine_phase[i] = f + 0.75f;
    }
}

float SyntheticBassDrum::Click(float x) noexcept {
    // Rises quickly and falls slowly. The caller feeds 0 during the body pulse and 1 after it, so
    // the sharp edge of the click comes when the pulse ends.
    click_lp_ += (x - click_lp_) * (x > click_lp_ ? 0.5f : 0.1f);
    click_hp_ += 0.04f * (click_lp_ - click_hp_);
    return click_filter_.Process<dspkit::FilterMode::kLowPass>(click_lp_ - click_hp_);
}

float SyntheticBassDrum::AttackNoise(dspkit::Random& random) noexcept {
    const float r = random.GetFloat();
    noise_lp_ += 0.05f * (r - noise_lp_);
    noise_hp_ += 0.005f * (noise_lp_ - noise_hp_);
    // The difference of a faster and a slower low-pass is a band of noise, with the steady part of
    // the random values removed.
    return noise_lp_ - noise_hp_;
}

SyntheticBassDrum::Block SyntheticBassDrum::Start(bool strike, float accent, float f0, float tone,
                                                  float decay, float dirtiness,
                                                  float fm_envelope_decay) noexcept {
    const float rate = SampleRate();
    Block block;
    // Everything below uses the squared decay, the sustain gain included: accent 1 and decay 0.5
    // sustain at 0.25.
    decay *= decay;
    fm_envelope_decay *= fm_envelope_decay;
    block.f0_from = f0_;
    block.f0_to = f0_ = f0;
    // The dirt fades out as the pitch rises and is gone from f0 = 0.125; at f0 = 0.0625 half of it
    // is left.
    block.dirtiness = dirtiness * std::max(1.0f - 8.0f * f0, 0.0f);

    block.fm_decay = 1.0f - 1.0f / (0.008f * (1.0f + fm_envelope_decay * 4.0f) * rate);
    block.body_env_decay = 1.0f - dspkit::PitchRatio(-60.0f * decay) / (0.02f * rate);
    block.transient_env_decay = 1.0f - 1.0f / (0.005f * rate);
    block.tone_f = std::min(4.0f * f0 * dspkit::PitchRatio(108.0f * tone), 1.0f);
    block.transient_level = tone;

    if (strike) {
        fm_ = 1.0f;
        body_env_ = transient_env_ = 0.3f + 0.7f * accent;
        body_env_pulse_width_ = SamplesIn(0.001f);
        fm_pulse_width_ = SamplesIn(0.0013f);
    }
    block.sustain_gain_from = sustain_gain_;
    block.sustain_gain_to = sustain_gain_ = accent * decay;
    return block;
}

void SyntheticBassDrum::Render(bool sustain, bool strike, float accent, float f0, float tone, float decay,
                               float dirtiness, float fm_envelope_amount, float fm_envelope_decay, float* out,
                               std::size_t size, dspkit::Random& random) noexcept {
    const Block block = Start(strike, accent, f0, tone, decay, dirtiness, fm_envelope_decay);
    dspkit::BlockRamp f0_ramp(block.f0_from, block.f0_to, size);
    dirtiness = block.dirtiness;
    const float fm_decay = block.fm_decay, body_env_decay = block.body_env_decay;
    const float transient_env_decay = block.transient_env_decay, tone_f = block.tone_f;
    const float transient_level = block.transient_level;
    dspkit::BlockRamp sustain_gain(block.sustain_gain_from, block.sustain_gain_to, size);

    // The body's shape does not feed back into the drum's state: the states step sample by sample
    // first, then the body's curves and amplifier run over the block, four samples at a time where
    // they can, and the tone filter follows, with the same arithmetic as sample by sample.
    size = std::min(size, kMaxBlockSize);
    alignas(16) float phase[kMaxBlockSize] = {}, noise[kMaxBlockSize] = {}, gain[kMaxBlockSize] = {},
                      transient_part[kMaxBlockSize] = {};
    for (std::size_t i = 0; i < size; ++i) {
        // Draws one random number per sample, and AttackNoise draws a second when not sustained,
        // so the order of the draws is part of the sound.
        phase_noise_ += 0.002f * (random.GetFloat() - 0.5f - phase_noise_);
        const float f = f0_ramp.Next();
        if (sustain) {
            phase_ += f;
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            gain[i] = sustain_gain.Next();
            transient_part[i] = 0.0f;
        } else {
            if (fm_pulse_width_) {
                --fm_pulse_width_;
                // Holds the phase where triangle and sine both cross zero, so a struck body starts
                // from the same point each time, apart from the phase noise.
                phase_ = 0.25f;
            } else {
                fm_ *= fm_decay;
                // With full envelope and amount the pitch starts at 4.5 times f. The cap of half a
                // cycle lets a single subtraction wrap the phase.
                phase_ += std::min(f * (1.0f + fm_envelope_amount * 3.5f * fm_lp_), 0.5f);
                if (phase_ >= 1.0f) phase_ -= 1.0f;
            }
            if (body_env_pulse_width_) {
                --body_env_pulse_width_;
            } else {
                body_env_ *= body_env_decay;
                transient_env_ *= transient_env_decay;
            }
            // The smoothed copies are what the sound uses, so the jump of the envelopes on a
            // strike does not reach it as a step.
            fm_lp_ += 0.1f * (fm_ - fm_lp_);
            body_env_lp_ += 0.1f * (body_env_ - body_env_lp_);
            transient_env_lp_ += 0.1f * (transient_env_ - transient_env_lp_);
            const float transient = Click(body_env_pulse_width_ ? 0.0f : 1.0f) + AttackNoise(random);
            gain[i] = body_env_lp_;
            transient_part[i] = transient * transient_env_lp_ * transient_level;
        }
        phase[i] = phase_;
        noise[i] = phase_noise_;
    }
    alignas(16) float shaped[kMaxBlockSize], sine_phase[kMaxBlockSize], sine[kMaxBlockSize];
    Bodies(phase, noise, dirtiness, shaped, sine_phase, size);
    Sines(sine_phase, sine, size);
    float vca[kMaxBlockSize];
    for (std::size_t i = 0; i < size; ++i) {
        const float s = shaped[i];
        // Dirtiness 0 plays the pure sine and 1 the shaped triangle.
        vca[i] = Vca(s + (1.0f - dirtiness) * (sine[i] - s), gain[i]);
    }
    for (std::size_t i = 0; i < size; ++i) {
        const float mix = sustain ? -vca[i] : -vca[i] - transient_part[i];
        tone_lp_ += tone_f * (mix - tone_lp_);
        out[i] = tone_lp_;
    }
}

Overdrive::Block Overdrive::Start(float drive) noexcept {
    const float d2 = drive * drive;
    const float pre_a = drive * 0.5f;
    const float pre_b = d2 * d2 * drive * 24.0f;
    // Blends from a linear gain to a fifth-power one as drive rises: 0.5 gives 0.375, 1 gives 24.
    const float pre = pre_a + (pre_b - pre_a) * d2;
    const float drive_squashed = drive * (2.0f - drive);
    // The post gain undoes the limiter's level change, so more drive adds saturation more than
    // loudness.
    const float post = 1.0f / dspkit::SoftLimit(0.33f + drive_squashed * (pre - 0.33f));
    const Block block{pre_gain_, pre, post_gain_, post};
    pre_gain_ = pre;
    post_gain_ = post;
    return block;
}

void Overdrive::Process(float drive, float* in_out, std::size_t size) noexcept {
    const Block block = Start(drive);
    dspkit::BlockRamp pre_ramp(block.pre_from, block.pre_to, size),
        post_ramp(block.post_from, block.post_to, size);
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
                            bool* already_enveloped) noexcept {
    // The guard has to live until Run returns: decaying filter states sink toward denormal
    // numbers, which can be very slow to compute.
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

BassDrumEngine::Settings BassDrumEngine::SettingsFor(const EngineParameters& parameters) noexcept {
    Settings s;
    s.f0 = NoteFrequency(parameters.note);
    s.accent = Clamp(parameters.accent, 0.0f, 1.0f);
    s.tone = Clamp(parameters.timbre, 0.0f, 1.0f);
    s.decay = Clamp(parameters.morph, 0.0f, 1.0f);
    s.h = Clamp(parameters.harmonics, 0.0f, 1.0f);
    s.sustain = Sustained(parameters);
    s.strike = Struck(parameters);

    // Harmonics brings the effects in one after another: attack FM is full at 0.25, self FM grows
    // from 0.25 to 0.5, and extra drive starts above 0.5. At 0.375 they are 1, 0.5 and the base
    // drive of 0.5.
    s.attack_fm_amount = std::min(4.0f * s.h, 1.0f);
    s.self_fm_amount = Clamp(4.0f * s.h - 1.0f, 0.0f, 1.0f);
    // The extra drive also fades with pitch and is gone from f0 = 0.0625.
    s.drive = 0.5f + 0.5f * (std::max(2.0f * s.h - 1.0f, 0.0f) * std::max(1.0f - 16.0f * s.f0, 0.0f));
    // Struck notes run from 0.4 at the shortest decay down to 0.15 at the longest; sustained ones
    // take harmonics directly.
    s.dirtiness = s.sustain ? s.h : 0.4f - 0.25f * s.decay * s.decay;
    s.fm_envelope_amount = std::min(2.0f * s.h, 1.0f);
    s.fm_envelope_decay = std::max(2.0f * s.h - 1.0f, 0.0f);
    return s;
}

void BassDrumEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                                 bool*) noexcept {
    const Settings s = SettingsFor(parameters);
    analog_bass_drum_.Render(s.sustain, s.strike, s.accent, s.f0, s.tone, s.decay, s.attack_fm_amount,
                             s.self_fm_amount, out, size);
    // Works in place on the analog drum's output, so it must follow that render; the synthetic
    // drum in aux bypasses it.
    overdrive_.Process(s.drive, out, size);
    synthetic_bass_drum_.Render(s.sustain, s.strike, s.accent, s.f0, s.tone, s.decay, s.dirtiness,
                                s.fm_envelope_amount, s.fm_envelope_decay, aux, size, random_);
}

} // namespace glypho
