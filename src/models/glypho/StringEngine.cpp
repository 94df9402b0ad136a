/*
 * Sounds three strings by feeding noise into delay-line loops, mixing the loops into out and the
 * bare excitation into aux. For a block, StringEngine first settles the pitches and whose turn it
 * is. It then takes each voice through BeginBlock and Render, and the voice hands its filtered
 * excitation to String::Process. The voices share one scratch buffer and one random generator, so
 * they must run one after another, and their order decides which random numbers each gets. Init
 * has to come first: without its buffers the engine leaves both outputs at zero.
 */
#include "models/glypho/StringEngine.h"

#include <algorithm>
#include <cmath>

#include "models/glypho/PhysicalModelTables.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;
using dspkit::FrequencyApproximation;

namespace {

// The lines' interpolated reads, with the whole part of the delay converted through int32: one
// instruction, where a conversion to or from std::size_t is a long sequence. Every delay read here
// is positive and below the line's length, so the values are the same.
template <typename Line> float ReadLinear(const Line& line, float delay) noexcept {
    const int32_t whole = static_cast<int32_t>(delay);
    const float t = delay - static_cast<float>(whole);
    const auto i = static_cast<std::size_t>(whole);
    // A delay of 10.25 reads samples 10 and 11 and goes a quarter of the way from the first to the
    // second.
    const float a = line.Read(i), b = line.Read(i + 1);
    return a + (b - a) * t;
}
// The curve needs one neighbour before the delay and two after it. The delay must therefore be at
// least 1, or i - 1 would wrap round as an unsigned index.
template <typename Line> float ReadHermite(const Line& line, float delay) noexcept {
    const int32_t whole = static_cast<int32_t>(delay);
    const float t = delay - static_cast<float>(whole);
    const auto i = static_cast<std::size_t>(whole);
    return dspkit::Hermite(line.Read(i - 1), line.Read(i), line.Read(i + 1), line.Read(i + 2), t);
}

} // namespace

void String::Init(dspkit::BufferAllocator* allocator) noexcept {
    string_.Init(allocator);
    stretch_.Init(allocator);
    Reset();
}

void String::Reset() noexcept {
    string_.Reset();
    stretch_.Reset();
    iir_damping_filter_.Init();
    // The pole follows the sample rate as it is at this call: at 48000 Hz it is 1 - 20 / 48000,
    // about 0.99958. A change of rate takes effect here only after another Reset.
    dc_pole_ = 1.0f - 20.0f / SampleRate();
    dc_x_ = dc_y_ = 0.0f;
    // The first block glides from this length to its own, because BeginBlock ramps from whatever
    // delay_ holds.
    delay_ = 100.0f;
    dispersion_noise_ = 0.0f;
    curved_bridge_ = 0.0f;
    src_phase_ = 0.0f;
    out_sample_[0] = out_sample_[1] = 0.0f;
}

// The loop kind is a template argument, so the choice is made once a block and not on each sample.
void String::Process(float f0, float non_linearity, float brightness, float damping, const float* in,
                     float* out, std::size_t size, dspkit::Random& random) noexcept {
    if (!ready()) return;
    const Block block = BeginBlock(f0, non_linearity, brightness, damping, size);
    if (block.dispersion)
        ProcessInternal<true>(block, in, out, size, random);
    else
        ProcessInternal<false>(block, in, out, size, random);
}

String::Block String::BeginBlock(float f0, float non_linearity, float brightness, float damping,
                                 std::size_t size) noexcept {
    Block block;
    // Zero takes the bridge path with an amount of 0, which leaves the delay unbent.
    block.dispersion = !(non_linearity <= 0.0f);
    f0 = Clamp(f0, 1.0e-7f, 0.5f);
    // Below 4 samples the string is capped; above the line's length it runs slower than the rate.
    constexpr float kMinDelay = 4.0f, kMaxDelay = 1020.0f;
    const float delay = Clamp(1.0f / f0, kMinDelay, kMaxDelay);
    // This is the number of loop steps per output sample. At f0 = 0.0005 the period of 2000 is
    // held to 1020, and 1020 * 0.0005 = 0.51 steps the loop about every second sample. At f0 = 0.4
    // the delay is raised to 4 and the product is 1.6, which the test below brings back to 1.
    block.src_ratio = delay * f0;
    if (block.src_ratio >= 0.9999f) {
        block.src_ratio = 1.0f;
        // With a ratio of 1, a phase of 1 goes to 2 and back to 1, so the loop steps on every
        // sample and the output is its newest value with no interpolation. Starting from 0 would
        // miss the first step, since the test is for more than 1.
        src_phase_ = 1.0f;
    }

    // The cutoff is an interval above the note, so the damping follows the pitch. Damping 0.5 and
    // brightness 0.5 give 12 + 15 + 12 = 39.
    float damping_cutoff = std::min(12.0f + damping * damping * 60.0f + brightness * 24.0f, 84.0f);
    float damping_f = std::min(f0 * dspkit::PitchRatio(damping_cutoff), 0.499f);
    // Near full damping the loop filter opens toward the Nyquist frequency: an almost endless ring.
    if (damping >= 0.95f) {
        // This runs from 0 at damping 0.95 to 1 at full damping; 0.975 gives 0.5, half of the way
        // open.
        const float x = (damping - 0.95f) * 20.0f;
        damping_f += x * (0.4999f - damping_f);
        damping_cutoff += x * (128.0f - damping_cutoff);
        if (block.dispersion) brightness += x * (1.0f - brightness);
    }
    iir_damping_filter_.set_f_q<FrequencyApproximation::kQuintic>(damping_f, 0.5f);

    // The loop filter delays the note too; the line is shortened by as much.
    const float target_delay = delay * Interpolate(lut_svf_shift, damping_cutoff);
    // The glide is spread over the block's output samples but added on loop steps only. When the
    // loop runs slower than the rate, delay_ stops short of the target and the next block starts
    // from where it got to.
    block.delay_increment = (target_delay - delay_) / static_cast<float>(size);

    if (block.dispersion) {
        block.noise_filter = 0.06f + 0.94f * brightness * brightness;
        // The delay noise sets in above 0.75 and reaches an amount of 0.1 at full non-linearity.
        const float n = non_linearity > 0.75f ? 4.0f * (non_linearity - 0.75f) : 0.0f;
        block.noise_amount = 0.1f * n * n;
        // This is the share of the delay the allpass takes, 0.225 at most. With reads capped at
        // 1021 samples that is below 230, inside the 256 samples of stretch_.
        block.stretch_point = non_linearity * (2.0f - non_linearity) * 0.225f;
        // At 48000 Hz the correction stays 1 up to a delay of 300 samples, is 1.6 at 480 and stops
        // at 2.1 from 630 on.
        block.stretch_correction = Clamp(delay * 160.0f / SampleRate(), 1.0f, 2.1f);
        block.main_delay_factor = 0.408f - 0.308f * block.stretch_point;
        // The magnitude stays below 0.618, and an allpass needs a gain below 1 to be stable. At
        // non-linearity 1 it is -0.618 / 1.15, about -0.537.
        block.ap_gain = -0.618f * non_linearity / (std::fabs(non_linearity) + 0.15f);
    } else {
        block.bridge_amount = -non_linearity;
    }
    return block;
}

template <bool kDispersion>
void String::ProcessInternal(const Block& block, const float* in, float* out, std::size_t size,
                             dspkit::Random& random) noexcept {
    const float src_ratio = block.src_ratio, delay_increment = block.delay_increment;
    const float noise_filter = block.noise_filter, noise_amount = block.noise_amount,
                stretch_point = block.stretch_point, stretch_correction = block.stretch_correction,
                main_delay_factor = block.main_delay_factor, ap_gain = block.ap_gain;
    // Reads stay inside the line whatever the bridge or the noise do to the delay.
    constexpr float kMaxRead = static_cast<float>(kDelayLineSize) - 3.0f;

    for (std::size_t i = 0; i < size; ++i) {
        // The loop steps when the phase passes 1; between steps the output moves along the line
        // joining the last two loop values.
        src_phase_ += src_ratio;
        if (src_phase_ > 1.0f) {
            src_phase_ -= 1.0f;
            delay_ += delay_increment;
            float s;
            if constexpr (!kDispersion) {
                const float amount = block.bridge_amount;
                // The bend comes from the sample read on the previous step. With an amount of 1, a
                // read of 0.125 sets curved_bridge_ to 0.2 and shortens the next delay by 0.2
                // percent; a read of -0.125 sets it to -0.3 and lengthens it by 0.3 percent.
                float d = delay_ * (1.0f - curved_bridge_ * amount * amount * 0.01f);
                // At the upper limit of 1021 the Hermite read reaches sample 1023, the last one in
                // the line; at 1 it reaches sample 0.
                d = Clamp(d, 1.0f, kMaxRead);
                s = ReadHermite(string_, d);
                const float value = std::fabs(s) - 0.025f;
                const float sign = s > 0.0f ? 1.0f : -1.5f;
                curved_bridge_ = sign * 2.0f * std::max(value, 0.0f);
            } else {
                // A one-pole filter smooths noise between -0.5 and 0.5, so the delay wanders
                // instead of jumping.
                dispersion_noise_ += noise_filter * (random.GetFloat() - 0.5f - dispersion_noise_);
                const float d = Clamp(delay_ * (1.0f + dispersion_noise_ * noise_amount), 1.0f, kMaxRead);
                const float ap_delay = stretch_point * d;
                // The main read is shortened to make room for the allpass's own delay. With d =
                // 100, a stretch point of 0.225 and a correction of 1, the allpass takes 22.5
                // samples and the main read is 100 - 22.5 * 0.3387, about 92.4.
                const float main_delay = d - ap_delay * main_delay_factor * stretch_correction;
                // When either part would be shorter than 4 samples the string is read plainly,
                // without dispersion, and stretch_ keeps its old contents.
                if (ap_delay >= 4.0f && main_delay >= 4.0f) {
                    s = ReadLinear(string_, main_delay);
                    const float t = stretch_.Read(static_cast<std::size_t>(static_cast<int32_t>(ap_delay)));
                    // This is one allpass step: it changes the delay of each partial but not its
                    // level, so the loop's decay is left to the damping filter. The read must come
                    // before the write, and the output uses the value just written.
                    const float w = s + ap_gain * t;
                    stretch_.Write(w);
                    s = t - ap_gain * w;
                } else {
                    s = ReadHermite(string_, d);
                }
            }
            // The limit bounds what goes back into the loop, whatever the excitation adds. It
            // comes before the DC blocker and the filter so that their states are bounded too.
            s = Clamp(s + in[i], -20.0f, 20.0f);
            BlockDc(s, dc_x_, dc_y_, dc_pole_);
            s = iir_damping_filter_.Process<dspkit::FilterMode::kLowPass>(s);
            string_.Write(s);
            out_sample_[1] = out_sample_[0];
            out_sample_[0] = s;
        }
        out[i] += out_sample_[1] + (out_sample_[0] - out_sample_[1]) * src_phase_;
    }
}

void StringVoice::Init(dspkit::BufferAllocator* allocator) noexcept {
    string_.Init(allocator);
    Reset();
}

void StringVoice::Reset() noexcept {
    excitation_filter_.Init();
    string_.Reset();
    remaining_noise_samples_ = 0;
}

StringVoice::Block StringVoice::BeginBlock(bool sustain, bool trigger, float accent, float f0,
                                           float structure, float brightness, float damping) noexcept {
    Block block;
    block.sustain = sustain;
    block.accent = accent;
    // Accent covers up to a quarter of the distance left to 1, so the result cannot pass it:
    // brightness 0.2 with full accent becomes 0.4.
    block.brightness = brightness + 0.25f * accent * (1.0f - brightness);
    block.damping = damping + 0.25f * accent * (1.0f - damping);
    f0 = Clamp(f0, 1.0e-7f, 0.5f);
    block.f0 = f0;

    // A string that is only ringing keeps the filter it was struck with. Bowed blocks refill the
    // noise count without using it up, so a period of noise follows when the bowing stops.
    if (sustain || trigger) {
        const float g = block.brightness;
        const float range = 72.0f;
        // The bracket runs from -0.5 to 0.5, so brightness moves the cutoff by up to 36 either
        // side of four times the note.
        const float f = std::min(4.0f * f0 * dspkit::PitchRatio((g * (2.0f - g) - 0.5f) * range), 0.499f);
        excitation_filter_.set_f_q<FrequencyApproximation::kCubic>(f, sustain ? 1.0f : 0.5f);
        // One period of noise; a period longer than a second of any rate is cut there.
        remaining_noise_samples_ = static_cast<std::size_t>(std::min(1.0f / f0, 1.0e6f));
    }
    // A string that is only ringing (no noise left to play, its exciter's filter settled to exactly
    // zero) would filter a block of zeros into zeros: two of the three strings, most of the time.
    block.exciter_silent = !sustain && remaining_noise_samples_ == 0 &&
                           excitation_filter_.state_1() == 0.0f && excitation_filter_.state_2() == 0.0f;
    // The dust takes the brightness before accent. Its probability runs from 0.00005 to 1 and is
    // never zero, which the division by it in Render relies on.
    const float b2 = brightness * brightness;
    block.dust_probability = 0.99995f * b2 * b2 + 0.00005f;
    // Structure 0 gives about -1, the full bridge; 0.24 to 0.26 gives a plain string; 0.63 gives
    // 0.5 and 1 about 1, the full dispersion.
    block.non_linearity = structure < 0.24f   ? (structure - 0.24f) * 4.166f
                          : structure > 0.26f ? (structure - 0.26f) * 1.35135f
                                              : 0.0f;
    return block;
}

void StringVoice::Render(const Block& block, float* temp, float* out, float* aux, std::size_t size,
                         dspkit::Random& random) noexcept {
    if (!block.sustain) {
        for (std::size_t i = 0; i < size; ++i) {
            // The count carries over between blocks, so a long period's burst is spread across
            // several of them.
            if (remaining_noise_samples_) {
                --remaining_noise_samples_;
                temp[i] = random.GetBipolar();
            } else {
                temp[i] = 0.0f;
            }
        }
    } else {
        const float p = block.dust_probability;
        for (std::size_t i = 0; i < size; ++i) {
            const float r = random.GetFloat();
            // One draw decides both whether a grain falls and how high it is, since r / p is again
            // even between 0 and 1. At p = 0.5 the scale is 5, and r = 0.25 gives 2.5 times the
            // accent. Sparse dust is scaled by nearly 8, the densest by 2.
            temp[i] = (8.0f - 6.0f * p) * (r < p ? r / p : 0.0f) * block.accent;
        }
    }
    if (!block.exciter_silent)
        for (std::size_t i = 0; i < size; ++i)
            temp[i] = excitation_filter_.Process<dspkit::FilterMode::kLowPass>(temp[i]);
    // The excitation is taken before the string, which adds its own sound to out.
    for (std::size_t i = 0; i < size; ++i) aux[i] += temp[i];
    string_.Process(block.f0, block.non_linearity, block.brightness, block.damping, temp, out, size, random);
}

void StringEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (StringVoice& voice : voice_) voice.Init(allocator);
    f0_delay_.Init(allocator);
    temp_buffer_ = allocator ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
    for (float& f : f0_) f = 0.01f;
    // The first strike moves the turn from 2 to 0.
    active_string_ = 2;
    f0_delay_primed_ = false;
}

void StringEngine::Reset() noexcept {
    if (f0_delay_.ready()) f0_delay_.Reset();
    // The pitch line is filled with the current pitch by the next render: a string struck within
    // the first blocks after a reselection then sounds at the note instead of at 0 Hz.
    f0_delay_primed_ = false;
    // The turn of the strings and their pitches are kept; only the sound is cleared.
    for (StringVoice& voice : voice_) voice.Reset();
}

void StringEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                          bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

StringEngine::Block StringEngine::BeginBlock(const EngineParameters& parameters) noexcept {
    Block block;
    if (temp_buffer_ == nullptr || !f0_delay_.ready()) return block;
    for (const StringVoice& voice : voice_)
        if (!voice.ready()) return block;
    block.ready = true;

    const float f0 = NoteFrequency(parameters.note);
    if (!f0_delay_primed_) {
        for (std::size_t i = 0; i < kPitchDelaySize; ++i) f0_delay_.Write(f0);
        f0_delay_primed_ = true;
    }
    block.rising_edge = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;
    block.sustain = (parameters.trigger & TRIGGER_UNPATCHED) != 0;
    // The outgoing string is given its pitch from before the strike, as the note may have changed
    // shortly ahead of the trigger. This must happen before the turn moves on and before the new
    // pitch is written to the line.
    if (block.rising_edge) {
        f0_[active_string_] = f0_delay_.Read(kPitchDelayBlocks);
        active_string_ = (active_string_ + 1) % kNumStrings;
    }
    // The string whose turn it is follows the note on every block, while the other two hold
    // theirs.
    f0_[active_string_] = f0;
    f0_delay_.Write(f0);

    block.accent = Clamp(parameters.accent, 0.0f, 1.0f);
    block.structure = Clamp(parameters.harmonics, 0.0f, 1.0f);
    block.timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    block.damping = Clamp(parameters.morph, 0.0f, 1.0f);
    return block;
}

StringVoice::Block StringEngine::BeginVoiceBlock(int i, const Block& block) noexcept {
    const bool active = i == active_string_;
    // Only the string whose turn it is can be struck or bowed; the others get false for both and
    // ring on.
    return voice_[i].BeginBlock(block.sustain && active, block.rising_edge && active, block.accent, f0_[i],
                                block.structure, block.timbre * block.timbre, block.damping);
}

void StringEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                               bool*) noexcept {
    // The voices add to the outputs, so these must start at zero; an engine that is not ready then
    // leaves silence.
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    const Block block = BeginBlock(parameters);
    if (!block.ready) return;
    // Each voice overwrites temp_buffer_, which holds kMaxBlockSize samples, so size must not
    // exceed that.
    for (int i = 0; i < kNumStrings; ++i)
        voice_[i].Render(BeginVoiceBlock(i, block), temp_buffer_, out, aux, size, random_);
}

} // namespace glypho
