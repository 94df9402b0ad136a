#pragma once

// The resonator part: TOLLA's models 0 to 5 inside one TOLLA voice. It runs up to four internal
// voices, moves to the next one at every strum, feeds the excitation to the one struck, renders
// each with the model's resonator, mixes them, adds model 5's reverb and the chosen effect, and
// limits the result.

#include <cstddef>
#include <cstdint>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/tolla/FMVoice.h"
#include "models/tolla/Fx.h"
#include "models/tolla/Patch.h"
#include "models/tolla/Performance.h"
#include "models/tolla/Plucker.h"
#include "models/tolla/Resonator.h"
#include "models/tolla/String.h"
#include "models/tolla/detail/Primitives.h"
#include "models/tolla/detail/Timing.h"

namespace tolla {

enum Model : int32_t {
    kModelModal = 0,
    kModelSympatheticStrings = 1,
    kModelString = 2,
    kModelFm = 3,
    kModelChords = 4,
    kModelStringAndReverb = 5,
    kModelStringMachine = 6,
};

enum FxType : int32_t {
    kFxNone = 0,
    kFxFormant = 1,
    kFxChorus = 2,
    kFxReverb = 3,
    kFxFormant2 = 4,
    kFxEnsemble = 5,
    kFxReverb2 = 6,
    kFxTypes = 7,
};

// Semitone offsets of model 4's chords by polyphony - 1, chord and string.
extern const float chords[4][11][8];

class Part {
public:
    static constexpr int kMaxPolyphony = 4;
    static constexpr int kNumStrings = 8;

    // Starts the part; the effect memory and the strings are cleared over the next blocks.
    void Init(FxMemory* memory, const detail::Timing& timing) noexcept;
    // Finishes every pending clear at once (off the render thread).
    void ClearNow() noexcept;

    void set_model(int32_t model) noexcept {
        if (model != model_) {
            model_ = model;
            dirty_ = true;
        }
    }
    int32_t model() const noexcept { return model_; }
    void set_polyphony(int32_t polyphony) noexcept;
    int32_t polyphony() const noexcept { return polyphony_; }
    void set_fx(int32_t fx_type) noexcept {
        if (fx_type % 3 != fx_type_ % 3) clear_fx_ = true;
        fx_type_ = fx_type;
    }
    int32_t active_voice() const noexcept { return active_voice_; }
    float note(int voice) const noexcept { return note_[voice]; }
    void set_note(int voice, float note) noexcept { note_[voice] = note; }
    const String& string(int index) const noexcept { return string_[index]; }
    // Applies a pending model or polyphony change and carries on clearing the strings of a
    // string model within the budget. Preparing() stays true until they are clear.
    void Configure(detail::ClearBudget& budget) noexcept;
    bool Preparing() const noexcept;

    // One block, after Configure.
    void Process(const PerformanceState& state, const Patch& patch, const float* in, float* out, float* aux,
                 std::size_t size, dspkit::Random& random) noexcept;

    static void ComputeSympatheticStringsNotes(float tonic, float note, float parameter, int polyphony,
                                               float* destination, std::size_t num_strings) noexcept;

private:
    void ConfigureResonators() noexcept;
    void RenderModalVoice(int voice, const PerformanceState& state, const Patch& patch, float frequency,
                          float cutoff, std::size_t size) noexcept;
    void RenderFMVoice(int voice, const PerformanceState& state, const Patch& patch, float frequency,
                       std::size_t size) noexcept;
    void RenderStringVoice(int voice, const PerformanceState& state, const Patch& patch, float frequency,
                           float cutoff, std::size_t size, dspkit::Random& random) noexcept;
    void ProcessEffects(const Patch& patch, float* out, float* aux, std::size_t size) noexcept;

    detail::Timing timing_;
    bool dirty_ = true;
    int32_t model_ = 0;
    int32_t active_voice_ = 0;
    uint32_t step_counter_ = 0;
    int32_t polyphony_ = 1;
    Resonator resonator_[kMaxPolyphony];
    String string_[kNumStrings];
    detail::CosineOscillator lfo_[kNumStrings];
    FMVoice fm_voice_[kMaxPolyphony];
    dspkit::Svf excitation_filter_[kMaxPolyphony];
    dspkit::DCBlocker dc_blocker_[kMaxPolyphony];
    Plucker plucker_[kMaxPolyphony];
    float note_[kMaxPolyphony] = {};
    NoteFilter note_filter_;
    float resonator_input_[32] = {}, sympathetic_resonator_input_[32] = {}, noise_burst_buffer_[32] = {};
    float out_buffer_[32] = {}, aux_buffer_[32] = {};
    Limiter limiter_;
    FormantFilter formant_filter_;
    Ensemble ensemble_;
    Reverb reverb_;
    Chorus chorus_;
    FxMemory* memory_ = nullptr;
    int32_t fx_type_ = 0;
    bool clear_fx_ = false;
};

} // namespace tolla
