/*
 * Renders a snare hit or a held snare tone in two versions at once, one to out and one to aux.
 * Render hands the block to RenderBlock, which turns the voice's parameters into one group of
 * settings and passes it to both drums. In each drum, Begin must run first: it sets the filters,
 * applies a strike and works out the block's constants, and the sample loop then uses them.
 * Envelopes, phases and filter states live in the drum objects between blocks. Both drums draw
 * noise from the same random generator, so the order in which they run decides the noise each one
 * gets.
 */
#include "models/glypho/SnareDrumEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/glypho/DrumShared.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;
using dspkit::FrequencyApproximation;

void AnalogSnareDrum::Init() noexcept {
    *this = AnalogSnareDrum();
    for (dspkit::Svf& r : resonator_) r.Init();
    noise_filter_.Init();
}

// Expects controls already clamped to 0..1. Call it once per block, since it retunes the filters
// and moves sustain_gain_ on to the new target.
AnalogSnareDrum::Block AnalogSnareDrum::Begin(bool strike, float accent, float f0, float tone, float decay,
                                              float snappy, std::size_t size) noexcept {
    // Partials of a circular membrane, relative to the fundamental.
    constexpr float kModeFrequencies[kNumModes] = {1.00f, 2.00f, 3.18f, 4.16f, 5.62f};
    const float rate = SampleRate();
    // Bends the control but keeps its ends: 0 stays 0, 1 stays 1, and 0.5 becomes 0.5 * 0.75 =
    // 0.375.
    const float decay_xt = decay * (1.0f + decay * (decay - 1.0f));
    const float q = 2000.0f * dspkit::PitchRatio(decay_xt * 84.0f);
    const float noise_envelope_decay = 1.0f - 0.0017f * dspkit::PitchRatio(-decay * (50.0f + snappy * 10.0f));
    const float exciter_leak = snappy * (2.0f - snappy) * 0.1f;
    // Stretches the control a little so both extremes are reached before the ends of its travel:
    // below about 0.045 it is 0 (shell only), above about 0.955 it is 1 (noise only).
    const float snappy_amount = Clamp(snappy * 1.1f - 0.05f, 0.0f, 1.0f);

    // A strike only re-arms the pulse and the noise envelope. The resonators keep their state, so
    // a new hit adds to a shell that is still ringing.
    if (strike) {
        pulse_remaining_samples_ = SamplesIn(0.001f);
        pulse_height_ = 3.0f + 7.0f * accent;
        noise_envelope_ = 2.0f;
    }

    float f[kNumModes], gain[kNumModes];
    for (int k = 0; k < kNumModes; ++k) {
        // Keeps high modes below half the sample rate: with f0 at 0.1 the fifth mode would land at
        // 0.562 and is held at 0.499.
        f[k] = std::min(f0 * kModeFrequencies[k], 0.499f);
        // Resonance grows with frequency, which keeps the ring time roughly constant across pitch.
        // Modes above the first get a quarter of q and so die away sooner.
        resonator_[k].set_f_q<FrequencyApproximation::kQuintic>(f[k], 1.0f + f[k] * (k == 0 ? q : q * 0.25f));
    }
    // The two branches meet at two thirds, where gain[0] is 1.5 and gain[1] is 2.15 on both sides,
    // so turning the control makes no jump. At 0 the gains start at 6 and 0.15, with the upper
    // three modes silent; at 1 they are 1, 1.45, 1, 1 and 1.
    if (tone < 0.666667f) {
        const float t = tone * 1.5f;
        gain[0] = 1.5f + (1.0f - t) * (1.0f - t) * 4.5f;
        gain[1] = 2.0f * t + 0.15f;
        gain[2] = gain[3] = gain[4] = 0.0f;
    } else {
        const float t = (tone - 0.666667f) * 3.0f;
        gain[0] = 1.5f - t * 0.5f;
        gain[1] = 2.15f - t * 0.7f;
        gain[2] = t;
        gain[3] = t * t;
        gain[4] = t * t * t * t;
    }
    const float f_noise = Clamp(f0 * 16.0f, 0.0f, 0.499f);
    noise_filter_.set_f_q<FrequencyApproximation::kQuintic>(f_noise, 1.0f + f_noise * 1.5f);

    // The values are positional and must follow the field order of Block. The ramp has to be built
    // before sustain_gain_ is overwritten below, because it starts from the previous block's final
    // level.
    Block block{{},
                {},
                noise_envelope_decay,
                exciter_leak,
                snappy_amount,
                1.0f - 1.0f / (0.0001f * rate),
                dspkit::BlockRamp(sustain_gain_, accent * decay, size)};
    for (int k = 0; k < kNumModes; ++k) {
        block.gain[k] = gain[k];
        block.phase_step[k] = std::min(f[k], 0.5f);
    }
    sustain_gain_ = accent * decay;
    return block;
}

void AnalogSnareDrum::Render(bool sustain, bool strike, float accent, float f0, float tone, float decay,
                             float snappy, float* out, std::size_t size, dspkit::Random& random) noexcept {
    Block block = Begin(strike, accent, f0, tone, decay, snappy, size);
    const float* gain = block.gain;
    const float noise_envelope_decay = block.noise_envelope_decay;
    const float exciter_leak = block.exciter_leak;
    const float snappy_amount = block.snappy_amount;
    const float pulse_decay = block.pulse_decay;
    dspkit::BlockRamp& sustain_gain = block.sustain_gain;

    // The resonators' coefficients and states in two vector registers of four lanes (a compiler
    // extension GCC and Clang share); the spare lanes stay at zero.
    using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
    constexpr int kVectors = 2;
    static_assert(kNumModes <= kVectors * 4);
    // Five modes fill the first vector and one lane of the second. These are working copies, so
    // the states must go back to the resonators after the loop.
    float lane_g[kVectors * 4] = {}, lane_r[kVectors * 4] = {}, lane_h[kVectors * 4] = {},
                            lane_s1[kVectors * 4] = {}, lane_s2[kVectors * 4] = {};
    for (int k = 0; k < kNumModes; ++k) {
        lane_g[k] = resonator_[k].g();
        lane_r[k] = resonator_[k].r();
        lane_h[k] = resonator_[k].h();
        lane_s1[k] = resonator_[k].state_1();
        lane_s2[k] = resonator_[k].state_2();
    }
    Lanes vg[kVectors], vr[kVectors], vh[kVectors], s1[kVectors], s2[kVectors];
    std::memcpy(vg, lane_g, sizeof(vg));
    std::memcpy(vr, lane_r, sizeof(vr));
    std::memcpy(vh, lane_h, sizeof(vh));
    std::memcpy(s1, lane_s1, sizeof(s1));
    std::memcpy(s2, lane_s2, sizeof(s2));

    // Held, the modes are sines: their phases step mode by mode, the sines of the whole block are
    // taken at once, and each sample's sum is made in the same order as before.
    size = std::min(size, kMaxBlockSize);
    // Rows are packed size apart, not kMaxBlockSize apart, so the used part is contiguous and one
    // call to Sines covers it.
    alignas(16) float held_phase[kNumModes * kMaxBlockSize], held_sine[kNumModes * kMaxBlockSize];
    if (sustain) {
        for (int k = 0; k < kNumModes; ++k) {
            float phase = phase_[k];
            const float step = block.phase_step[k];
            for (std::size_t i = 0; i < size; ++i) {
                phase += step;
                // One subtraction is enough, since the step stays below 0.5.
                if (phase >= 1.0f) phase -= 1.0f;
                held_phase[k * size + i] = phase;
            }
            phase_[k] = phase;
        }
        Sines(held_phase, held_sine, kNumModes * size);
    }

    for (std::size_t i = 0; i < size; ++i) {
        float pulse;
        if (pulse_remaining_samples_) {
            --pulse_remaining_samples_;
            // The last sample of the plateau is one lower, and the decay starts from there: at
            // full accent the pulse sits at 10, drops to 9, then shrinks by pulse_decay per
            // sample.
            pulse = pulse_remaining_samples_ ? pulse_height_ : pulse_height_ - 1.0f;
            pulse_ = pulse;
        } else {
            pulse_ *= pulse_decay;
            pulse = pulse_;
        }
        const float g = sustain_gain.Next();
        // Closes three quarters of the gap per sample, so pulse - pulse_lp_ keeps mainly the
        // edges. A jump from 0 to 10 leaves 2.5, then 0.625. The first mode is driven by those
        // edges, the others by a small share of the pulse itself.
        pulse_lp_ += 0.75f * (pulse - pulse_lp_);

        float shell = 0.0f;
        if (sustain) {
            for (int k = 0; k < kNumModes; ++k) shell += gain[k] * (held_sine[k * size + i] * g * 0.25f);
        } else {
            // The membrane's modes side by side, in vector lanes; summed in order below.
            const float e0 = pulse - pulse_lp_ + 0.006f * pulse, e = 0.026f * pulse;
            const Lanes x[kVectors] = {{e0, e, e, e}, {e, e, e, e}};
            float value[kVectors * 4];
            for (int v = 0; v < kVectors; ++v) {
                // One step of a state-variable filter per lane. The order matters: bp needs the
                // old s1 and lp the old s2, so each state is updated only after its last use.
                const Lanes hp = (x[v] - vr[v] * s1[v] - vg[v] * s1[v] - s2[v]) * vh[v];
                const Lanes bp = vg[v] * hp + s1[v];
                s1[v] = vg[v] * hp + bp;
                const Lanes lp = vg[v] * bp + s2[v];
                s2[v] = vg[v] * bp + lp;
                // Lets some of the raw pulse through as a click. The spare lanes carry it too,
                // which is harmless because the sum below stops at kNumModes.
                const Lanes y = bp + x[v] * exciter_leak;
                std::memcpy(&value[4 * v], &y, sizeof(Lanes));
            }
            for (int k = 0; k < kNumModes; ++k) shell += gain[k] * value[k];
        }
        shell = dspkit::SoftLimit(shell);

        // Draws below 0.5 become zero, leaving one-sided noise.
        const float r = std::max(random.GetFloat() * 2.0f - 1.0f, 0.0f);
        noise_envelope_ *= noise_envelope_decay;
        float noise = r * (sustain ? g : noise_envelope_) * snappy_amount * 2.0f;
        noise = noise_filter_.Process<dspkit::FilterMode::kBandPass>(noise);
        // Crossfades shell against noise; the noise was already scaled by snappy_amount before its
        // filter.
        out[i] = noise + shell * (1.0f - snappy_amount);
    }
    std::memcpy(lane_s1, s1, sizeof(s1));
    std::memcpy(lane_s2, s2, sizeof(s2));
    for (int k = 0; k < kNumModes; ++k) resonator_[k].set_state(lane_s1[k], lane_s2[k]);
}

void SyntheticSnareDrum::Init() noexcept {
    *this = SyntheticSnareDrum();
    drum_lp_.Init();
    snare_hp_.Init();
    snare_lp_.Init();
}

namespace {
// A clipped triangle: the body of the synthetic drum. The falling half is chosen by a bit mask,
// which keeps a loop of these in vector registers.
float DistortedSine(float x) noexcept {
    // Worked values: x = 0.25 gives a triangle of -0.3 and returns about -0.46; x = 0.5 gives 0.7
    // and returns about 0.82. Phases slightly outside 0..1 are fine, as the division keeps the
    // result between -2 and 2.
    const uint32_t rising = x < 0.5f ? 0xFFFFFFFFu : 0u;
    const float side = std::bit_cast<float>((std::bit_cast<uint32_t>(x) & rising) |
                                            (std::bit_cast<uint32_t>(1.0f - x) & ~rising));
    const float triangle = 4.0f * side - 1.3f;
    return 2.0f * triangle / (1.0f + std::fabs(triangle));
}
} // namespace

SyntheticSnareDrum::Block SyntheticSnareDrum::Begin(bool strike, float accent, float f0, float fm_amount,
                                                    float decay, float snappy, std::size_t size) noexcept {
    const float rate = SampleRate();
    const float decay_xt = decay * (1.0f + decay * (decay - 1.0f));
    fm_amount *= fm_amount;
    const float drum_decay =
        1.0f - dspkit::PitchRatio(7.0f * snappy - 72.0f * decay_xt - 12.0f * fm_amount) / (0.015f * rate);
    const float snare_decay = 1.0f - dspkit::PitchRatio(-60.0f * decay - 7.0f * snappy) / (0.01f * rate);
    // A factor of the form 1 - 1/(seconds * rate) brings a level down to about 37% after that
    // time: at 44100 Hz, 0.007 s is about 309 samples.
    const float fm_decay = 1.0f - 1.0f / (0.007f * rate);
    // Must come after the two decays above, which use the unstretched control.
    snappy = Clamp(snappy * 1.1f - 0.05f, 0.0f, 1.0f);
    // Square roots keep the summed power of the two levels constant: at 0.5 both are about 0.707.
    const float drum_level = std::sqrt(1.0f - snappy);
    const float snare_level = std::sqrt(snappy);

    snare_hp_.set_f<FrequencyApproximation::kQuintic>(std::min(10.0f * f0, 0.499f));
    snare_lp_.set_f_q<FrequencyApproximation::kQuintic>(std::min(35.0f * f0, 0.499f), 0.5f + 2.0f * snappy);
    drum_lp_.set_f<FrequencyApproximation::kQuintic>(std::min(3.0f * f0, 0.499f));

    // Restarting both phases gives each hit the same attack. The hold lasts 40 to 70 ms depending
    // on decay; at 44100 Hz and decay 0.5 it is 2425 samples.
    if (strike) {
        drum_amplitude_ = snare_amplitude_ = 0.3f + 0.7f * accent;
        fm_ = 1.0f;
        phase_[0] = phase_[1] = 0.0f;
        hold_counter_ = static_cast<int>((0.04f + decay * 0.03f) * rate);
    }
    const Block block{fm_amount,
                      drum_decay,
                      snare_decay,
                      fm_decay,
                      drum_level,
                      snare_level,
                      dspkit::BlockRamp(sustain_gain_, accent * decay, size)};
    sustain_gain_ = accent * decay;
    return block;
}

void SyntheticSnareDrum::Render(bool sustain, bool strike, float accent, float f0, float fm_amount,
                                float decay, float snappy, float* out, std::size_t size,
                                dspkit::Random& random) noexcept {
    Block block = Begin(strike, accent, f0, fm_amount, decay, snappy, size);
    fm_amount = block.fm_amount;
    const float drum_decay = block.drum_decay;
    const float snare_decay = block.snare_decay;
    const float fm_decay = block.fm_decay;
    const float drum_level = block.drum_level;
    const float snare_level = block.snare_level;
    dspkit::BlockRamp& sustain_gain = block.sustain_gain;

    size = std::min(size, kMaxBlockSize);
    alignas(16) float phases[2][kMaxBlockSize] = {}, drum_gain[kMaxBlockSize] = {},
                      snare_gain[kMaxBlockSize] = {}, noise[kMaxBlockSize] = {};
    for (std::size_t i = 0; i < size; ++i) {
        if (sustain) {
            // While held, both levels follow the ramp, and clearing fm_ removes the pitch sweep
            // and its share of the noise gain.
            drum_amplitude_ = snare_amplitude_ = sustain_gain.Next();
            fm_ = 0.0f;
        } else {
            // A quiet tail decays at half rate, so it lingers instead of cutting off.
            half_rate_phase_ = !half_rate_phase_;
            if (drum_amplitude_ > 0.03f || half_rate_phase_) drum_amplitude_ *= drum_decay;
            // The noise stays at its strike level until the hold runs out, and only then decays.
            if (hold_counter_)
                --hold_counter_;
            else
                snare_amplitude_ *= snare_decay;
            fm_ *= fm_decay;
        }

        // Couples the oscillators: the signs of both phases, read before either advances, shift
        // the point where each one resets. The shift fades out as f0 rises to 0.125. With f0 at
        // 0.025 and fm_amount at 1 the amount is 0.8 squared, 0.64, so the threshold is 0.968, 1
        // or 1.032.
        float reset_noise = 0.0f;
        float reset_noise_amount = (0.125f - f0) * 8.0f;
        reset_noise_amount = Clamp(reset_noise_amount, 0.0f, 1.0f);
        reset_noise_amount *= reset_noise_amount;
        reset_noise_amount *= fm_amount;
        reset_noise += phase_[0] > 0.5f ? -1.0f : 1.0f;
        reset_noise += phase_[1] > 0.5f ? -1.0f : 1.0f;
        reset_noise *= reset_noise_amount * 0.025f;

        // With fm_amount at 1 the pitch starts near five times f0 and falls back to it as fm_
        // decays.
        const float f = std::min(f0 * (1.0f + fm_amount * (4.0f * fm_)), 0.5f);
        phase_[0] += f;
        phase_[1] += f * 1.47f;
        for (float& phase : phase_) {
            if (reset_noise_amount > 0.1f) {
                // Reflects instead of wrapping: 1.04 becomes -0.04, where the plain wrap below
                // would give 0.04.
                if (phase >= 1.0f + reset_noise) phase = 1.0f - phase;
            } else if (phase >= 1.0f) {
                phase -= 1.0f;
            }
            phase = Clamp(phase, -1.0f, 2.0f); // a reflection never runs away
        }

        phases[0][i] = phase_[0];
        phases[1][i] = phase_[1];
        drum_gain[i] = drum_amplitude_ * drum_level;
        snare_gain[i] = snare_amplitude_ + fm_;
        noise[i] = random.GetFloat();
    }
    // The body's curves do not feed back into the drum's state: they run over the block, four
    // samples at a time, and the filters follow sample by sample, with the same arithmetic.
    float drum[kMaxBlockSize];
    for (std::size_t i = 0; i < size; ++i) {
        // The offset sits inside the drum gain, so it fades with the body instead of leaving a
        // constant level.
        float d = -0.1f;
        d += DistortedSine(phases[0][i]) * 0.60f;
        d += DistortedSine(phases[1][i]) * 0.25f;
        drum[i] = d * drum_gain[i];
    }
    for (std::size_t i = 0; i < size; ++i) {
        const float d = drum_lp_.LowPass(drum[i]);
        float snare = snare_lp_.Process<dspkit::FilterMode::kLowPass>(noise[i]);
        snare = snare_hp_.HighPass(snare);
        // Added after the high-pass, which would otherwise remove it, the 0.1 lets the envelope's
        // own shape through as a low thump under the noise.
        snare = (snare + 0.1f) * snare_gain[i] * snare_level;
        out[i] = snare + d;
    }
}

void SnareDrumEngine::Init(dspkit::BufferAllocator*) noexcept {
    analog_snare_drum_.Init();
    synthetic_snare_drum_.Init();
}

void SnareDrumEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                             bool* already_enveloped) noexcept {
    // Stays in scope for the whole block, as the decaying envelopes and filter states shrink
    // towards values so small that arithmetic on them can become very slow.
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

SnareDrumEngine::Settings SnareDrumEngine::SettingsOf(const EngineParameters& parameters) noexcept {
    // Positional, in the field order of Settings: morph becomes decay and harmonics becomes
    // snappy. The drums rely on these clamps, as their curves are shaped for 0..1.
    return {NoteFrequency(parameters.note),
            Clamp(parameters.accent, 0.0f, 1.0f),
            Clamp(parameters.timbre, 0.0f, 1.0f),
            Clamp(parameters.morph, 0.0f, 1.0f),
            Clamp(parameters.harmonics, 0.0f, 1.0f),
            Sustained(parameters),
            Struck(parameters)};
}

void SnareDrumEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux,
                                  std::size_t size, bool*) noexcept {
    // The same timbre value is the mode balance of the first drum and the pitch sweep depth of the
    // second. already_enveloped is left as the caller set it.
    const Settings s = SettingsOf(parameters);
    analog_snare_drum_.Render(s.sustain, s.strike, s.accent, s.f0, s.timbre, s.decay, s.snappy, out, size,
                              random_);
    synthetic_snare_drum_.Render(s.sustain, s.strike, s.accent, s.f0, s.timbre, s.decay, s.snappy, aux, size,
                                 random_);
}

} // namespace glypho
