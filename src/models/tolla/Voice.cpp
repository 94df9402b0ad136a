/*
 * Turns a patch and its modulations into one rendered block. Settings, sources and trigger are
 * handed over anew each block, the control scaler reads them into the patch and performance state,
 * the strummer processes that state, and one of two engines renders. Both engines share one effect
 * memory.
 */
#include "models/tolla/Voice.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/Math.h"

namespace tolla {

namespace {

// An excitation sample as the resonators take it: a non-number is silence, and a level far above
// any audio signal is held there so that the resonators stay finite.
inline float Excitation(float x) noexcept {
    // NaN is the only value unequal to itself, so this test needs a build that keeps IEEE
    // comparisons.
    return x == x ? dspkit::Clamp(x, -16.0f, 16.0f) : 0.0f;
}

} // namespace

void Voice::Init(float rate) noexcept {
    // Comes first because the steps below take their settings from this timing.
    timing_ = detail::Timing::at(rate);
    cv_scaler_.Init(timing_);
    strummer_.Init(timing_.rate);
    part_.Init(&memory_, timing_);
    string_synth_.Init(&memory_, timing_);
    // The part starts at one voice; the stored polyphony follows so that the next setPolyphony
    // applies the part's setting again.
    polyphony_ = 1;
    part_.set_polyphony(1);
    gate_rise_ = timing_.coefficient(0.1f);
    gate_fall_ = timing_.coefficient(0.0001f);
}

// Gate level, held strum, model and random sequence survive a rate change; reset restores those as
// well.
void Voice::setRate(float rate) noexcept {
    Init(rate);
}

void Voice::reset() noexcept {
    Init(timing_.rate);
    in_level_ = 0.0f;
    held_strum_ = false;
    random_.Seed();
    model_ = 0;
    fxtype_ = 0;
    part_.ClearNow();
}

void Voice::setPolyphony(uint16_t polyphony) noexcept {
    if (polyphony == polyphony_) return;
    part_.set_polyphony(std::clamp<int32_t>(polyphony, 1, Part::kMaxPolyphony));
    polyphony_ = polyphony;
}

void Voice::render(Patch& patch, Modulations& modulations, Rows& rows) noexcept {
    setModel(static_cast<uint16_t>(std::clamp<int32_t>(patch.engine, 0, kModelStringMachine)));
    setPolyphony(static_cast<uint16_t>(std::clamp<int32_t>(patch.poly, 1, Part::kMaxPolyphony)));
    setFxType(static_cast<uint16_t>(std::clamp<int32_t>(patch.fxtype, 0, kFxTypes - 1)));
    // Relies on the scaler numbering its sources, knobs and amounts in the same order: frequency,
    // structure, brightness, damping, position.
    for (int k = 0; k < 5; ++k) setValue(CvScaler::kFrequencyCv + k, modulations.sources[k]);
    // With no pitch patched, the scaler isn't given a new one and Render marks the note as
    // internal.
    if (modulations.pitch_patched) setValue(CvScaler::kPitch, modulations.pitch);
    setTrigger(modulations.trigger);
    const float knobs[5] = {patch.frequency, patch.structure, patch.brightness, patch.damping,
                            patch.position};
    const float amounts[5] = {patch.frequency_mod, patch.structure_mod, patch.brightness_mod,
                              patch.damping_mod, patch.position_mod};
    for (int k = 0; k < 5; ++k) {
        setValue(CvScaler::kFrequencyKnob + k, knobs[k]);
        setValue(CvScaler::kFrequencyAmount + k, amounts[k]);
    }
    Render(patch, modulations, rows.in, rows.out, rows.aux, zoma::models::kBlockFrames);
}

void Voice::Render(Patch& patch, Modulations& modulations, float* in, float* out, float* aux,
                   std::size_t size) noexcept {
    size = std::min<std::size_t>(size, zoma::models::kBlockFrames);
    // One budget serves the whole block: what the effect memory uses up is no longer available to
    // part_.Configure.
    detail::ClearBudget budget;
    memory_.ClearSome(budget);

    PerformanceState state;
    state.internal_exciter = !modulations.input_patched;
    state.internal_note = !modulations.pitch_patched;
    state.internal_strum = !modulations.trigger_patched;
    cv_scaler_.Read(&patch, &state);
    // Set after Read, so a key strike counts whatever the trigger input gave.
    if (modulations.key_trigger) state.strum = true;

    for (std::size_t i = 0; i < size; ++i) in[i] = Excitation(in[i]);

    if (model_ < kModelStringMachine) {
        // Noise gate: quiet input is attenuated in proportion to its level.
        for (std::size_t i = 0; i < size; ++i) {
            const float x = in[i];
            const float error = x * x - in_level_;
            in_level_ += error * (error > 0.0f ? gate_rise_ : gate_fall_);
            // The level is a squared one. Gain meets 1 right at the threshold, so there is no
            // step; at 0.000015 it is 0.5.
            const float gain = in_level_ > 0.00003f ? 1.0f : in_level_ * 33333.336f;
            in[i] = x * gain;
        }
        strummer_.Process(in, size, &state);
        part_.set_model(model_ % 6);
        part_.set_fx(fxtype_);
        part_.Configure(budget);
        // A strike that comes while the strings are still being cleared waits for them.
        if (part_.Preparing()) {
            // Several strikes during the wait merge into one, which sounds in the first block that
            // finds the part ready.
            held_strum_ = held_strum_ || state.strum;
            state.strum = false;
        } else if (held_strum_) {
            state.strum = true;
            held_strum_ = false;
        }
        part_.Process(state, patch, in, out, aux, size, random_);
    } else {
        // On this path the input skips the noise gate and the strummer is given no audio.
        strummer_.Process(nullptr, size, &state);
        string_synth_.set_polyphony(std::min<int32_t>(polyphony_, StringSynthPart::kMaxGroups));
        string_synth_.set_fx(fxtype_);
        string_synth_.Process(state, patch, in, out, aux, size);
    }
}

} // namespace tolla
