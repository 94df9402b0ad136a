/*
 * Renders chords on banks of band-limited oscillators, one block per call. A strum moves on to the
 * next chord group and restarts its envelope, while earlier groups keep their last pitch and chord
 * and decay. Envelope value and brightness then become six amplitudes per group, and the notes add
 * their oscillators to out or aux over a copy of the input. One effect and a limiter finish the
 * block in place. Oscillators, envelopes and groups carry state between blocks, so Init must come
 * first.
 */
#include "models/tolla/StringSynthPart.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/Tables.h"
#include "models/tolla/Part.h"

namespace tolla {

using dspkit::PitchRatio;

// clang-format off
const float string_synth_chords[4][11][8] = {
    {
        {-12.0f, -0.01f, 0.0f, 0.01f, 0.02f, 11.99f, 12.0f, 24.0f},
        {-12.0f, -5.01f, -5.0f, 0.0f, 7.0f, 12.0f, 19.0f, 24.0f},
        {-12.0f, -5.0f, 0.0f, 5.0f, 7.0f, 12.0f, 17.0f, 24.0f},
        {-12.0f, -5.0f, 0.0f, 0.01f, 3.0f, 12.0f, 19.0f, 24.0f},
        {-12.0f, -5.01f, -5.0f, 0.0f, 3.0f, 10.0f, 19.0f, 24.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 10.0f, 14.0f, 19.0f, 24.0f},
        {-12.0f, -5.01f, -5.0f, 0.0f, 3.0f, 10.0f, 17.0f, 24.0f},
        {-12.0f, -5.0f, 0.0f, 2.0f, 9.0f, 16.0f, 19.0f, 24.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 11.0f, 14.0f, 19.0f, 24.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 11.0f, 19.0f, 24.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 12.0f, 19.0f, 24.0f},
    },
    {
        {-12.0f, -0.01f, 0.0f, 0.01f, 12.0f, 12.01f},
        {-12.0f, -5.01f, -5.0f, 0.0f, 7.0f, 12.0f},
        {-12.0f, -5.0f, 0.0f, 5.0f, 7.0f, 12.0f},
        {-12.0f, -5.0f, 0.0f, 0.01f, 3.0f, 12.0f},
        {-12.0f, -5.01f, -5.0f, 0.0f, 3.0f, 10.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 10.0f, 14.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 10.0f, 17.0f},
        {-12.0f, -5.0f, 0.0f, 2.0f, 9.0f, 16.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 11.0f, 14.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 11.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 12.0f},
    },
    {
        {-12.0f, 0.0f, 0.01f, 12.0f}, {-12.0f, 6.99f, 7.0f, 12.0f}, {-12.0f, 5.0f, 7.0f, 12.0f},
        {-12.0f, 3.0f, 11.99f, 12.0f}, {-12.0f, 3.0f, 9.99f, 10.0f}, {-12.0f, 3.0f, 10.0f, 14.0f},
        {-12.0f, 3.0f, 10.0f, 17.0f}, {-12.0f, 2.0f, 9.0f, 16.0f}, {-12.0f, 4.0f, 11.0f, 14.0f},
        {-12.0f, 4.0f, 7.0f, 11.0f}, {-12.0f, 4.0f, 7.0f, 12.0f},
    },
    {
        {0.0f, 0.01f, 12.0f}, {0.0f, 7.0f, 12.0f}, {5.0f, 7.0f, 12.0f}, {0.0f, 3.0f, 12.0f},
        {0.0f, 3.0f, 10.0f}, {3.0f, 10.0f, 14.0f}, {3.0f, 10.0f, 17.0f}, {2.0f, 9.0f, 16.0f},
        {4.0f, 11.0f, 14.0f}, {4.0f, 7.0f, 11.0f}, {4.0f, 7.0f, 12.0f},
    },
};

// Registration: square and saw amplitudes of harmonics 1, 2 and 4 by brightness.
constexpr float kRegistrations[11][6] = {
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 0.1f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
    {0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
};
// clang-format on

namespace {
constexpr float kA4Normalised = 440.0f / 48000.0f;
// Notes per group by polyphony - 1. Groups times notes gives 8, 12, 12 and 12, which must stay
// within kMaxVoices because voice_ is indexed by group * chord_size + note.
constexpr int kChordSizes[4] = {8, 6, 4, 3};
} // namespace

// ---- Oscillator

template <bool kDark>
void StringSynthOscillator::Render(float target_increment, float target_gain, float target_gain_saw,
                                   float* out, std::size_t size) noexcept {
    // Above a quarter of the rate nothing is left but aliases; the square fades out before that.
    if (!(target_increment < 0.25f)) return;
    // The factor falls from 1 at 0.17 through 0.5 at 0.21 to 0 at 0.25, where the return above
    // takes over. A NaN increment returns there too and so never reaches phase_.
    if (target_increment >= 0.17f) target_gain *= 1.0f - (target_increment - 0.17f) * 12.5f;
    const float n = static_cast<float>(size);
    float increment = phase_increment_;
    const float increment_step = kDark ? (target_increment - phase_increment_) / n : 0.0f;
    if (!kDark) increment = target_increment;
    // Gains arrive once per block; spreading each change over the samples turns steps into ramps
    // that don't click.
    const float gain_step = (target_gain - gain_) / n;
    const float saw_step = (target_gain_saw - gain_saw_) / n;
    float phase = phase_, next_sample = next_sample_, next_sample_saw = next_sample_saw_;
    float filter_state = filter_state_, gain = gain_, gain_saw = gain_saw_;
    bool high = high_;
    for (std::size_t i = 0; i < size; ++i) {
        increment += increment_step;
        gain += gain_step;
        gain_saw += saw_step;
        // Output runs one sample behind the phase, because an edge found now must also correct the
        // sample before it, still waiting in next_sample.
        float this_sample = next_sample, this_sample_saw = next_sample_saw;
        next_sample = next_sample_saw = 0.0f;
        phase += increment;
        if (!high && phase >= 0.5f) {
            // t is the share of this step that has passed since the edge. With increment 0.1 and
            // phase 0.53, t is 0.3: the waiting sample gains 0.045 and the next loses 0.245.
            // Setting high stops a second correction in the same cycle.
            const float t = (phase - 0.5f) / increment;
            this_sample += 0.5f * t * t;
            next_sample -= 0.5f * (1.0f - t) * (1.0f - t);
            high = true;
        }
        if (phase >= 1.0f) {
            phase -= 1.0f;
            // The wrap is both the square's falling edge and the saw's drop, so both take the same
            // correction, opposite in sign to the rising edge.
            const float t = phase / increment;
            const float a = 0.5f * t * t, b = 0.5f * (1.0f - t) * (1.0f - t);
            this_sample -= a;
            this_sample_saw -= a;
            next_sample += b;
            next_sample_saw += b;
            high = false;
        }
        next_sample += phase >= 0.5f ? 1.0f : 0.0f;
        next_sample_saw += phase;
        float sample;
        if constexpr (kDark) {
            // The coefficient is twice the increment, so the low-pass cutoff follows the pitch;
            // increments below 0.25 keep it under 0.5.
            filter_state += 2.0f * increment * (4.0f * (this_sample - 0.5f) - filter_state);
            sample = filter_state;
        } else {
            const float s = 2.0f * this_sample - 1.0f;
            // Here the low-pass is subtracted, which leaves the upper part of the square.
            filter_state += 2.0f * increment * (s - filter_state);
            sample = (s - filter_state) * 0.5f;
        }
        out[i] += sample * gain + (2.0f * this_sample_saw - 1.0f) * gain_saw;
    }
    high_ = high;
    phase_ = phase;
    phase_increment_ = kDark ? target_increment : increment;
    next_sample_ = next_sample;
    next_sample_saw_ = next_sample_saw;
    filter_state_ = filter_state;
    // Storing the targets instead of the ramped sums keeps rounding errors from building up over
    // blocks.
    gain_ = target_gain;
    gain_saw_ = target_gain_saw;
}

// ---- Envelope

void StringSynthEnvelope::Init() noexcept {
    SetAd(0.1f, 0.001f);
    // A segment equal to num_segments_ means idle, so SetAd has to set that count first.
    segment_ = static_cast<int16_t>(num_segments_);
    start_value_ = value_ = phase_ = 0.0f;
    sustain_point_ = 0;
}

// Advances by one block per call. Segment 0 climbs to 1, segment 1 falls to 0, and segment 2 rests
// there at rate 0, which is why level_ needs a fourth entry.
float StringSynthEnvelope::Process(uint8_t flags) noexcept {
    if (flags & kRising) {
        // A retrigger in mid-course starts from the current value, so the level doesn't jump.
        start_value_ = segment_ == num_segments_ ? level_[0] : value_;
        segment_ = 0;
        phase_ = 0.0f;
    } else if (phase_ >= 1.0f && segment_ < num_segments_) {
        // Starting from the finished segment's target drops any overshoot of the phase: at rate
        // 0.4 the attack yields 0, 0.4, 0.8, then 1 as the decay begins.
        start_value_ = level_[segment_ + 1];
        ++segment_;
        phase_ = 0.0f;
    }
    const float rate = segment_ == num_segments_ ? 0.0f : rate_[segment_];
    // The decay is steep at first: halfway through, w is 0.9375 and only 0.0625 of the level
    // remains.
    const float w = shape_[segment_] == 0 ? phase_ : 1.0f - std::pow(1.0f - std::min(phase_, 1.0f), 4.0f);
    value_ = start_value_ + (level_[segment_ + 1] - start_value_) * w;
    phase_ += rate;
    return value_;
}

// ---- Part

void StringSynthPart::Init(FxMemory* memory, const detail::Timing& timing) noexcept {
    timing_ = timing;
    memory_ = memory;
    for (auto& voice : voice_)
        for (StringSynthOscillator& o : voice) o.Init();
    for (VoiceGroup& g : group_) {
        g.tonic = 0.0f;
        g.envelope.Init();
        g.chord = 0;
        g.structure = 0.0f;
    }
    formant_filter_.Init(timing);
    limiter_.Init(timing);
    // Reverb, chorus and ensemble work in the same memory, so one can find another's samples there
    // after a switch.
    reverb_.Init(memory, timing);
    chorus_.Init(memory, timing);
    ensemble_.Init(memory, timing);
    memory_->RequestClear();
    active_group_ = 0;
    polyphony_ = 1;
    acquisition_delay_ = 0;
    fx_type_ = kFxEnsemble;
    clear_fx_ = false;
    note_filter_.Init(0.6666667f, 0.13333334f, 0.013333334f, timing);
}

void StringSynthPart::set_polyphony(int32_t polyphony) noexcept {
    const int32_t old_polyphony = polyphony_;
    polyphony_ = std::clamp(polyphony, 1, kMaxGroups);
    // Groups coming into use copy group 0's pitch with a slight detune: going from one to three
    // puts groups 1 and 2 at +0.01 and +0.02 semitones. With no growth the loop does nothing.
    for (int32_t i = old_polyphony; i < polyphony_; ++i)
        group_[i].tonic = group_[0].tonic + static_cast<float>(i) * 0.01f;
    if (active_group_ >= polyphony_) active_group_ = 0;
}

void StringSynthPart::ComputeRegistration(float gain, float registration, float* amplitudes) noexcept {
    // 9.999 keeps k at 9 or below, so row k + 1 stays inside the table.
    const float r = dspkit::Clamp(registration, 0.0f, 1.0f) * 9.999f;
    const int k = static_cast<int>(r);
    const float f = r - static_cast<float>(k);
    float total = 0.0f;
    for (int i = 0; i < 6; ++i) {
        amplitudes[i] = kRegistrations[k][i] + (kRegistrations[k + 1][i] - kRegistrations[k][i]) * f;
        total += amplitudes[i];
    }
    // Dividing by the total makes the six amplitudes sum to gain, whatever the mix. Registration
    // 0.05 lies about halfway between rows 0 and 1, so 1 and 0.5 become roughly 0.67 and 0.33 of
    // gain.
    for (int i = 0; i < 6; ++i) amplitudes[i] = total > 0.0f ? gain * amplitudes[i] / total : 0.0f;
}

void StringSynthPart::ProcessEnvelopes(float shape, uint8_t* flags, float* values) noexcept {
    const float attack = shape < 0.5f ? 0.0f : (shape - 0.5f) * 2.0f;
    const float blocks_per_second = timing_.samples(1500.0f); // blocks of a tuned second
    // At 1500 blocks per second, shape 0 gives an attack of 7.5 blocks and a decay of 270. Shape 1
    // stretches them 256 and 128 times, to 1.28 and about 23 seconds.
    const float attack_rate = 1.0f / (PitchRatio(96.0f * attack) * 0.005f * blocks_per_second);
    const float decay_rate = 1.0f / (PitchRatio(84.0f * shape) * 0.18f * blocks_per_second);
    // Near the top the envelope gets a floor: at shape 0.99 a decayed group still holds 0.55, and
    // from about 0.9982 it stays at 1.
    const float drone = shape < 0.98f ? 0.0f : std::min((shape - 0.98f) * 55.0f, 1.0f);
    for (int i = 0; i < polyphony_; ++i) {
        StringSynthEnvelope& e = group_[i].envelope;
        e.SetAd(attack_rate, decay_rate);
        const float value = e.Process(flags[i]);
        values[i] = value + (1.0f - value) * drone;
    }
}

void StringSynthPart::Process(const PerformanceState& state, const Patch& patch, const float* in, float* out,
                              float* aux, std::size_t size) noexcept {
    uint8_t flags[kMaxGroups] = {};
    note_filter_.Process(state.note, state.strum);
    if (state.strum) {
        // This is the pitch the outgoing group keeps while it decays, since only the active group
        // is updated below.
        group_[active_group_].tonic = note_filter_.stable_note();
        flags[active_group_] = StringSynthEnvelope::kFalling;
        active_group_ = (active_group_ + 1) % polyphony_;
        // With a single group the index returns to itself, and kRising replaces the kFalling just
        // set.
        flags[active_group_] = StringSynthEnvelope::kRising;
        // The count drops to 2 in this same block, so the new group keeps its earlier pitch and
        // chord for three blocks and takes the new ones in the fourth.
        acquisition_delay_ = 3;
    }
    if (acquisition_delay_ > 0) {
        --acquisition_delay_;
    } else {
        group_[active_group_].tonic = note_filter_.note();
        group_[active_group_].chord = state.chord;
        group_[active_group_].structure = patch.structure;
        flags[active_group_] |= StringSynthEnvelope::kGate;
    }

    float envelope_values[kMaxGroups] = {};
    ProcessEnvelopes(patch.damping, flags, envelope_values);

    // Render adds to its destination, so both outputs must be overwritten first.
    std::copy(in, in + size, out);
    std::copy(in, in + size, aux);

    const int chord_size = kChordSizes[polyphony_ - 1];
    for (int group = 0; group < polyphony_; ++group) {
        float amplitudes[kHarmonics * 2];
        ComputeRegistration(envelope_values[group] * 0.25f, patch.brightness, amplitudes);
        const int chord = std::clamp(group_[group].chord, 0, 10);
        for (int note = 0; note < chord_size; ++note) {
            const float offset = string_synth_chords[polyphony_ - 1][chord][note];
            const float note_amplitude = offset >= 0.0f && offset <= 17.0f ? 1.0f : 0.7f;
            float a[kHarmonics * 2];
            for (int i = 0; i < kHarmonics * 2; ++i) a[i] = amplitudes[i] * note_amplitude;
            int harmonics = kHarmonics;
            // With several groups the two lowest notes do without a third oscillator. Its
            // amplitudes move to the second, which keeps their sum. Two groups of six notes then
            // run 32 oscillators instead of 36.
            if (polyphony_ >= 2 && note < 2) {
                harmonics = 2;
                a[2] += a[4];
                a[3] += a[5];
            }
            // The terms are semitones and add up before one conversion to cycles per sample; a sum
            // of 69 gives A4.
            const float frequency =
                PitchRatio(group_[group].tonic + state.tonic + state.fm + offset - 69.0f) *
                timing_.frequency(kA4Normalised);
            StringSynthOscillator* oscillators = voice_[group * chord_size + note];
            // Neighbouring notes go to opposite outputs, which also parts close pairs such as
            // -0.01 and 0.
            float* destination = ((group + note) & 1) ? out : aux;
            oscillators[0].Render<true>(frequency, a[0], a[1], destination, size);
            for (int h = 1; h < harmonics; ++h)
                oscillators[h].Render<false>(frequency * static_cast<float>(1 << h), a[2 * h], a[2 * h + 1],
                                             destination, size);
        }
    }

    // set_fx raises this flag when the old and new types differ modulo 3.
    if (clear_fx_) {
        memory_->RequestClear();
        reverb_.ResetWritePosition();
        clear_fx_ = false;
    }
    // While a clear is under way, the effects that need the memory are skipped and the chord goes
    // on to the limiter without them.
    const bool memory_ready = !memory_->Clearing();
    const float position = patch.position;
    switch (fx_type_) {
    case kFxFormant:
    case kFxFormant2:
        formant_filter_.Process(position, fx_type_ == kFxFormant ? 1.0f : 1.1f,
                                fx_type_ == kFxFormant ? 25.0f : 10.0f, out, aux, size);
        break;
    case kFxChorus:
        if (!memory_ready) break;
        chorus_.set_amount(position);
        chorus_.set_depth(0.15f + 0.5f * position);
        chorus_.Process(out, aux, size);
        break;
    case kFxEnsemble:
        if (!memory_ready) break;
        // At position 0.5 the amount is already 0.75 while the depth is only 0.4; both reach 1 at
        // position 1.
        ensemble_.set_amount(position * (2.0f - position));
        ensemble_.set_depth(0.2f + 0.8f * position * position);
        ensemble_.Process(out, aux, size);
        break;
    case kFxReverb:
    case kFxReverb2:
        if (!memory_ready) break;
        reverb_.set_amount(position * 0.5f);
        reverb_.set_diffusion(0.625f);
        reverb_.set_input_gain(0.2f);
        reverb_.set_time(fx_type_ == kFxReverb ? 0.5f + 0.49f * position : 0.3f + 0.6f * position);
        reverb_.set_lp(fx_type_ == kFxReverb ? 0.3f : 0.6f);
        reverb_.Process(out, aux, size);
        break;
    default:
        break;
    }
    // The flip follows the effect, so the effect still receives the input with the same sign on
    // both channels.
    for (std::size_t i = 0; i < size; ++i) aux[i] = -aux[i];
    limiter_.Process(out, aux, size, 1.0f);
}

} // namespace tolla
