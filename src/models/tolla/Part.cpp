/*
 * Turns performance input and patch settings into a stereo block. A strum hands the note to the
 * next voice while the earlier ones ring on; each voice is then rendered into shared scratch
 * buffers by the modal, FM or string path, summed into the outputs, and sent through the effects
 * and the limiter. Changing the polyphony raises dirty_, and ConfigureResonators rebuilds the
 * voices of the current model before the next block. Init must run first, as it binds the effect
 * memory. Configure clears string lines in slices, and Preparing tells whether that is still going
 * on.
 */
#include "models/tolla/Part.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/Tables.h"

namespace tolla {

using dspkit::FilterMode;
using dspkit::FrequencyApproximation;
using dspkit::PitchRatio;

// clang-format off
const float chords[4][11][8] = {
    {
        {-12.0f, -0.01f, 0.0f, 0.01f, 0.02f, 11.98f, 11.99f, 12.0f},
        {-12.0f, -5.0f, 0.0f, 6.99f, 7.0f, 11.99f, 12.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 5.0f, 7.0f, 11.99f, 12.0f, 17.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 7.0f, 3.01f, 12.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 7.0f, 3.01f, 10.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 14.0f, 3.01f, 10.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 7.0f, 3.01f, 10.0f, 17.0f},
        {-12.0f, -5.0f, 0.0f, 2.0f, 7.0f, 9.0f, 16.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 11.0f, 14.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 11.0f, 10.99f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 11.99f, 12.0f, 19.0f},
    },
    {
        {-12.0f, 0.0f, 0.01f, 12.0f}, {-12.0f, 6.99f, 7.0f, 12.0f}, {-12.0f, 5.0f, 7.0f, 12.0f},
        {-12.0f, 3.0f, 11.99f, 12.0f}, {-12.0f, 3.0f, 10.0f, 12.0f}, {-12.0f, 3.0f, 10.0f, 14.0f},
        {-12.0f, 3.0f, 10.0f, 17.0f}, {-12.0f, 2.0f, 9.0f, 16.0f}, {-12.0f, 4.0f, 11.0f, 14.0f},
        {-12.0f, 4.0f, 7.0f, 11.0f}, {-12.0f, 4.0f, 7.0f, 12.0f},
    },
    {
        {0.0f, -12.0f}, {0.0f, 2.0f}, {0.0f, 3.0f}, {0.0f, 4.0f}, {0.0f, 5.0f}, {0.0f, 7.0f},
        {0.0f, 9.0f}, {0.0f, 10.0f}, {0.0f, 11.0f}, {0.0f, 12.0f}, {-12.0f, 12.0f},
    },
    {
        {0.0f, -12.0f}, {0.0f, 2.0f}, {0.0f, 3.0f}, {0.0f, 4.0f}, {0.0f, 5.0f}, {0.0f, 7.0f},
        {0.0f, 9.0f}, {0.0f, 10.0f}, {0.0f, 11.0f}, {0.0f, 12.0f}, {-12.0f, 12.0f},
    },
};
// clang-format on

namespace {

// Limiter pre-gain per model.
constexpr float kModelGains[6] = {1.4f, 1.0f, 1.4f, 0.7f, 1.0f, 1.4f};
// Slow modulation rates of the eight strings, per block.
constexpr float kLfoRates[Part::kNumStrings] = {0.5f, 0.4f, 0.35f, 0.23f, 0.211f, 0.2f, 0.171f, 0.0f};
// A4 as a normalised frequency, as tuned.
constexpr float kA4Normalised = 440.0f / 48000.0f;

} // namespace

// dirty_ is left raised so that the first Configure or Process builds the voices. The effect
// memory is merely marked for clearing, and ProcessEffects bypasses the delay units until that is
// done.
void Part::Init(FxMemory* memory, const detail::Timing& timing) noexcept {
    timing_ = timing;
    memory_ = memory;
    active_voice_ = 0;
    for (float& n : note_) n = 0.0f;
    dirty_ = true;
    polyphony_ = 1;
    model_ = 0;
    fx_type_ = 0;
    step_counter_ = 0;
    for (int i = 0; i < kMaxPolyphony; ++i) {
        excitation_filter_[i].Init();
        plucker_[i].Init();
        dc_blocker_[i].Init(timing.pole(1.0f - 10.0f / 48000.0f));
        resonator_[i].Init();
        fm_voice_[i].Init(timing);
    }
    for (String& s : string_) s.Init(false, timing);
    memory_->RequestClear();
    reverb_.Init(memory, timing);
    chorus_.Init(memory, timing);
    ensemble_.Init(memory, timing);
    formant_filter_.Init(timing);
    limiter_.Init(timing);
    clear_fx_ = false;
    note_filter_.Init(0.6666667f, 0.06666667f, 0.013333334f, timing);
}

void Part::ClearNow() noexcept {
    for (String& s : string_) s.ClearNow();
    memory_->ClearNow();
}

void Part::set_polyphony(int32_t polyphony) noexcept {
    const int32_t old_polyphony = polyphony_;
    polyphony_ = std::clamp(polyphony, 1, kMaxPolyphony);
    // Voices that join get voice 0's note, each 0.05 semitone above the one before: going from 1
    // to 4 voices adds 0.05, 0.10 and 0.15. Without this they would start from whatever note they
    // last held.
    for (int32_t i = old_polyphony; i < polyphony_; ++i) note_[i] = note_[0] + static_cast<float>(i) * 0.05f;
    // A lower count may leave active_voice_ out of range until ConfigureResonators, which this
    // flag triggers, puts it back to 0.
    dirty_ = true;
}

bool Part::Preparing() const noexcept {
    if (model_ == kModelModal || model_ == kModelFm) return false;
    for (const String& s : string_)
        if (s.Clearing()) return true;
    return false;
}

void Part::ConfigureResonators() noexcept {
    if (!dirty_) return;
    switch (model_) {
    case kModelModal: {
        // Splits the resolution among the voices, rounded down to even: 60, 28, 16 and 12 for one
        // to four voices. For three, 64 / 3 is 21, becomes 20, and 4 is taken off.
        const int resolution = (64 / polyphony_ & ~1) - 4;
        for (int i = 0; i < polyphony_; ++i) {
            resonator_[i].Init();
            resonator_[i].set_resolution(resolution);
        }
        break;
    }
    case kModelFm:
        for (int i = 0; i < polyphony_; ++i) fm_voice_[i].Init(timing_);
        break;
    default:
        for (int i = 0; i < kNumStrings; ++i) {
            string_[i].Init(model_ == kModelString || model_ == kModelStringAndReverb, timing_);
            lfo_[i].InitApproximate(timing_.frequency(32.0f / 48000.0f) * kLfoRates[i]);
        }
        for (int i = 0; i < polyphony_; ++i) plucker_[i].Init();
        break;
    }
    if (active_voice_ >= polyphony_) active_voice_ = 0;
    dirty_ = false;
}

// Fills one note per string, in semitones. A parameter of 2 or more picks a fixed chord row; below
// that it moves the strings through the intervals listed in notes. The repeated last entry lets k
// + 1 reach index 8 when k is 7.
void Part::ComputeSympatheticStringsNotes(float tonic, float note, float parameter, int polyphony,
                                          float* destination, std::size_t num_strings) noexcept {
    const float notes[9] = {tonic,        note - 12.0f,     note - 7.01955f, note,        note + 7.01955f,
                            note + 12.0f, note + 19.01955f, note + 24.0f,    note + 24.0f};
    constexpr float kDetunings[4] = {0.013f, 0.011f, 0.007f, 0.017f};
    if (parameter >= 2.0f) {
        // The caller adds 2 to the chord number, so chord 3 arrives as 5. Shorter rows are padded
        // with zeros, so num_strings must not exceed the notes a row really lists.
        const int chord = std::clamp(static_cast<int>(parameter - 2.0f), 0, 10);
        const int p = std::clamp(polyphony, 1, 4) - 1;
        for (std::size_t i = 0; i < num_strings && i < 8; ++i) destination[i] = note + chords[p][chord][i];
        return;
    }
    // With 8 strings, 5 get their own interval and 3 are detuned copies of the first three; with 4
    // it is 3 and 1, and with 2 there are no copies.
    const std::size_t num_detuned = num_strings > 0 ? (num_strings - 1) / 2 : 0;
    const std::size_t first_detuned = num_strings - num_detuned;
    for (std::size_t i = 0; i < first_detuned; ++i) {
        float x = 3.0f;
        if (i > 0) {
            x = parameter * 7.0f;
            // Each further string moves a fifth of the remaining way towards 1: from 0.5 the
            // values are 0.5, 0.6 and 0.68, which gives x of 3.5, 4.2 and 4.76.
            parameter += (1.0f - parameter) * 0.2f;
        }
        x = std::clamp(x, 0.0f, 7.999f);
        const int k = static_cast<int>(x);
        float f = x - static_cast<float>(k);
        // Squash the fraction so the strings rest on the reference intervals.
        if (f < 0.5f) {
            // A fraction of 0.25 shrinks to about 0.000008 and 0.45 to about 0.09, so the pitch
            // moves mostly near the midpoint, where both branches meet at 0.5.
            const float g = 2.0f * f;
            f = 0.5f * std::pow(g, 16.0f);
        } else {
            const float g = 2.0f - 2.0f * f;
            f = 1.0f - 0.5f * std::pow(g, 16.0f);
        }
        destination[i] = notes[k] + (notes[k + 1] - notes[k]) * f;
        if (i + first_detuned < num_strings)
            destination[i + first_detuned] = destination[i] + kDetunings[i % 4];
    }
}

// Rebuilding comes first so that strings it has just initialised are checked for clearing in the
// same call. All strings draw on one budget.
void Part::Configure(detail::ClearBudget& budget) noexcept {
    ConfigureResonators();
    // Strings of a string model are cleared before they play.
    if (model_ != kModelModal && model_ != kModelFm)
        for (String& s : string_)
            if (s.Clearing()) s.ClearSome(budget);
}

void Part::Process(const PerformanceState& state, const Patch& patch, const float* in, float* out, float* aux,
                   std::size_t size, dspkit::Random& random) noexcept {
    ConfigureResonators();

    note_filter_.Process(state.note, state.strum);
    if (state.strum) {
        // The voice being left is pinned to the filter's stable note before active_voice_ moves
        // on, since it no longer follows the live note afterwards.
        note_[active_voice_] = note_filter_.stable_note();
        if (polyphony_ > 1 && (polyphony_ & 1)) {
            static constexpr int kPingPattern[8] = {1, 0, 2, 1, 0, 2, 1, 0};
            active_voice_ = kPingPattern[step_counter_ % 8];
            step_counter_ = (step_counter_ + 1) % 8;
        } else {
            active_voice_ = (active_voice_ + 1) % polyphony_;
        }
    }
    note_[active_voice_] = note_filter_.note();

    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    const float nyquist_guard = 0.49f;
    for (int voice = 0; voice < polyphony_; ++voice) {
        // Notes are semitones with 69 as A4, so 81 gives twice the A4 frequency. The cap keeps
        // very high notes below half the sample rate.
        const float frequency = std::min(PitchRatio(note_[voice] + state.tonic + state.fm - 69.0f) *
                                             timing_.frequency(kA4Normalised),
                                         nyquist_guard);
        const float b = patch.brightness * (2.0f - patch.brightness);
        float range, q;
        if (state.internal_exciter) {
            // With the internal exciter the cutoff follows the note: brightness 0.5 gives b =
            // 0.75, 24 semitones up, or four times the frequency.
            range = frequency * PitchRatio((b - 0.5f) * 96.0f);
            q = 1.5f;
        } else {
            range = timing_.frequency(0.4f) * PitchRatio((b - 1.0f) * 108.0f);
            q = 0.8f;
        }
        // Voices that are not active get a nearly closed filter and, below, silence as input, so
        // the incoming signal excites the active voice alone.
        float cutoff = voice == active_voice_ ? range : timing_.frequency(10.0f / 48000.0f);
        cutoff = std::min(cutoff, 0.499f);
        excitation_filter_[voice].set_f_q<FrequencyApproximation::kCubic>(cutoff, q);
        if (voice == active_voice_)
            std::copy(in, in + size, resonator_input_);
        else
            std::fill(resonator_input_, resonator_input_ + size, 0.0f);

        switch (model_) {
        case kModelModal:
            RenderModalVoice(voice, state, patch, frequency, cutoff, size);
            break;
        case kModelFm:
            RenderFMVoice(voice, state, patch, frequency, size);
            break;
        default:
            RenderStringVoice(voice, state, patch, frequency, cutoff, size, random);
            break;
        }

        // Each voice is folded to one channel as out minus aux: voices 0 and 2 go to out, 1 and 3
        // to aux.
        if (polyphony_ > 1 && patch.monophonic) {
            float* destination = (voice & 1) ? aux : out;
            for (std::size_t i = 0; i < size; ++i) destination[i] += out_buffer_[i] - aux_buffer_[i];
        } else {
            for (std::size_t i = 0; i < size; ++i) {
                out[i] += out_buffer_[i];
                aux[i] += aux_buffer_[i];
            }
        }
    }

    ProcessEffects(patch, out, aux, size);
    limiter_.Process(out, aux, size, kModelGains[std::clamp<int32_t>(model_, 0, 5)]);
}

void Part::ProcessEffects(const Patch& patch, float* out, float* aux, std::size_t size) noexcept {
    if (clear_fx_) {
        memory_->RequestClear();
        reverb_.ResetWritePosition();
        clear_fx_ = false;
    }
    // While the memory is being cleared the delay units are bypassed.
    const bool memory_ready = !memory_->Clearing();
    if (model_ == kModelStringAndReverb) {
        // Position 1 keeps the channels, 0 swaps them and 0.5 makes both equal. Both samples are
        // read first, as each output needs the two.
        const float p = patch.position;
        for (std::size_t i = 0; i < size; ++i) {
            const float l = out[i], r = aux[i];
            out[i] = l * p + r * (1.0f - p);
            aux[i] = r * p + l * (1.0f - p);
        }
        if (memory_ready) {
            reverb_.set_amount(0.1f + patch.damping * 0.5f);
            reverb_.set_diffusion(0.625f);
            // For damping from 0 to 1 the loop gain runs from 0.35 to 0.98, short of the 1 at
            // which the tail would not die away.
            reverb_.set_time(0.35f + 0.63f * patch.damping);
            reverb_.set_input_gain(0.2f);
            reverb_.set_lp(0.3f + patch.brightness * 0.6f);
            reverb_.Process(out, aux, size);
        }
        // Applied even when the reverb was skipped, so the polarity of aux does not flip as a
        // clear starts or ends.
        for (std::size_t i = 0; i < size; ++i) aux[i] = -aux[i];
    }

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
        ensemble_.set_amount(position * (2.0f - position));
        ensemble_.set_depth(0.2f + 0.8f * position * position);
        ensemble_.Process(out, aux, size);
        break;
    case kFxReverb:
    case kFxReverb2:
        // The string-and-reverb model has already run reverb_ on this block; a second run would
        // step the same lines twice and replace its settings.
        if (!memory_ready || model_ == kModelStringAndReverb) break;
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
}

void Part::RenderModalVoice(int voice, const PerformanceState& state, const Patch& patch, float frequency,
                            float cutoff, std::size_t size) noexcept {
    if (state.internal_exciter && voice == active_voice_ && state.strum) {
        // A single pulse whose level makes up for the excitation filter's bandwidth.
        const float tuned_cutoff = cutoff * timing_.scale;
        // Dividing by the cutoff makes the pulse larger as the filter closes: at scale 1 a cutoff
        // of 0.1 gives about 2.5, and 0.01 about 25.
        resonator_input_[0] += 0.25f * PitchRatio(tuned_cutoff * tuned_cutoff * 24.0f) / cutoff;
    }
    for (std::size_t i = 0; i < size; ++i)
        resonator_input_[i] = excitation_filter_[voice].Process<FilterMode::kLowPass>(resonator_input_[i]);
    Resonator& r = resonator_[voice];
    r.set_frequency(frequency);
    r.set_structure(patch.structure);
    r.set_brightness(patch.brightness * patch.brightness);
    r.set_position(patch.position);
    r.set_damping(patch.damping);
    r.Process(resonator_input_, out_buffer_, aux_buffer_, size);
}

// The input goes in unfiltered, so the cutoff worked out in Process plays no part here. The patch
// position sets the feedback, while the voice's own position is held at 0.
void Part::RenderFMVoice(int voice, const PerformanceState& state, const Patch& patch, float frequency,
                         std::size_t size) noexcept {
    FMVoice& v = fm_voice_[voice];
    if (state.internal_exciter && voice == active_voice_ && state.strum) v.TriggerInternalEnvelope();
    v.set_frequency(frequency);
    v.set_ratio(patch.structure);
    v.set_brightness(patch.brightness);
    v.set_feedback_amount(patch.position);
    v.set_position(0.0f);
    v.set_damping(patch.damping);
    v.Process(resonator_input_, out_buffer_, aux_buffer_, size);
}

void Part::RenderStringVoice(int voice, const PerformanceState& state, const Patch& patch, float frequency,
                             float cutoff, std::size_t size, dspkit::Random& random) noexcept {
    const bool sympathetic = model_ == kModelSympatheticStrings || model_ == kModelChords;
    const std::size_t num_strings = sympathetic ? static_cast<std::size_t>(kNumStrings / polyphony_) : 1;
    float frequencies[kNumStrings];
    if (sympathetic) {
        float notes[kNumStrings];
        const float parameter =
            model_ == kModelSympatheticStrings ? patch.structure : 2.0f + static_cast<float>(state.chord);
        ComputeSympatheticStringsNotes(state.tonic + state.fm, note_[voice] + state.tonic + state.fm,
                                       parameter, polyphony_, notes, num_strings);
        for (std::size_t i = 0; i < num_strings; ++i)
            frequencies[i] = std::min(PitchRatio(notes[i] - 69.0f) * timing_.frequency(kA4Normalised), 0.49f);
    } else {
        frequencies[0] = frequency;
    }

    if (voice == active_voice_) {
        // Scales the input down as more strings share it: about 0.71 for one string, 0.25 for
        // eight. Other voices hold silence here and need no scaling.
        const float gain = 1.0f / std::sqrt(2.0f * static_cast<float>(num_strings));
        for (std::size_t i = 0; i < size; ++i) resonator_input_[i] *= gain;
    }
    if (state.internal_exciter) {
        if (voice == active_voice_ && state.strum)
            plucker_[voice].Trigger(frequency, cutoff * 8.0f, patch.position);
        // Runs for every voice, so a burst can go on after a strum has moved the active voice
        // elsewhere.
        plucker_[voice].Process(noise_burst_buffer_, size, random);
        for (std::size_t i = 0; i < size; ++i) resonator_input_[i] += noise_burst_buffer_[i];
    }
    for (std::size_t i = 0; i < size; ++i)
        resonator_input_[i] = dc_blocker_[voice].Process(resonator_input_[i]);
    std::fill(out_buffer_, out_buffer_ + size, 0.0f);
    std::fill(aux_buffer_, aux_buffer_ + size, 0.0f);

    const float structure = patch.structure;
    float dispersion = 0.0f;
    // Between 0.24 and 0.26 the dispersion is exactly 0; outside it runs to about -1 at structure
    // 0 and 1 at structure 1.
    if (structure < 0.24f)
        dispersion = (structure - 0.24f) * 4.166f;
    else if (structure > 0.26f)
        dispersion = (structure - 0.26f) * 1.35135f;

    for (std::size_t k = 0; k < num_strings; ++k) {
        // Strings are interleaved by voice, so none is shared: with four voices, voice 1 owns
        // strings 1 and 5.
        const std::size_t index = static_cast<std::size_t>(voice) + k * static_cast<std::size_t>(polyphony_);
        String& s = string_[index];
        const float lfo_value = lfo_[index].Next();
        float brightness = patch.brightness;
        float damping = patch.damping;
        if (model_ == kModelStringAndReverb) damping = damping * (2.0f - damping);
        float position = patch.position;
        float glide = 1.0f;
        const float* input = resonator_input_;
        // Later strings are driven by string 0's output rather than by the pluck. Applying the
        // curve twice lifts brightness 0.5 to 0.75, then 0.9375.
        if (k > 0 && state.internal_exciter) {
            brightness *= 2.0f - brightness;
            brightness *= 2.0f - brightness;
            damping = 0.7f + patch.damping * 0.27f;
            // The range shrinks to 0 at either end of the string and is 0.45 in the middle, so an
            // LFO within -1 to 1 cannot push the position outside 0 to 1.
            const float range = (0.5f - std::fabs(0.5f - patch.position)) * 0.9f;
            position = patch.position + lfo_value * range;
            // Uses the lifted brightness: 0.9375 moves the string about 88% of the way to its new
            // frequency each block, while string 0 keeps a glide of 1 and jumps.
            glide = PitchRatio((brightness - 1.0f) * 36.0f);
            input = sympathetic_resonator_input_;
        }
        s.set_frequency(s.frequency() + (frequencies[k] - s.frequency()) * glide);
        s.set_dispersion(dispersion);
        s.set_brightness(brightness);
        s.set_position(position);
        // Damping leans towards 0.95 with the string number: of eight strings, string 4 goes half
        // the way, so 0.5 becomes 0.725.
        s.set_damping(damping + static_cast<float>(k) / static_cast<float>(num_strings) * (0.95f - damping));
        s.Process(input, out_buffer_, aux_buffer_, size, random);
        // Must follow string 0 directly, while the buffers hold nothing but its output; with the
        // internal exciter the later strings take this copy as input.
        if (k == 0) {
            const float gain = 0.2f / static_cast<float>(num_strings);
            for (std::size_t i = 0; i < size; ++i)
                sympathetic_resonator_input_[i] = gain * (out_buffer_[i] - aux_buffer_[i]);
        }
    }
}

} // namespace tolla
