#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "models/SoundModel.h"
#include "models/dspkit/Random.h"
#include "models/tolla/Control.h"
#include "models/tolla/Fx.h"
#include "models/tolla/Part.h"
#include "models/tolla/Patch.h"
#include "models/tolla/StringSynthPart.h"
#include "models/tolla/detail/Timing.h"

namespace tolla {

// The resonator's voice: its part's settings and its modulation inputs become sixteen simulated
// control inputs and a trigger line; the strummer decides when the resonator is struck; the
// excitation input passes a noise gate; models 0-5 render through the resonator part and model 6
// and above through the string machine.
//
// A voice keeps its state across notes: resonators, strings and effect memories ring on, a strum
// (not a note start) excites them again, so a note start and release change nothing.
//
// Threads: bind, reset on the main thread while no block renders; everything else on the render
// thread. Big clears (a string model's lines, the effect memory) requested on the render thread
// are spread over the following blocks, at most detail::kClearBytesPerBlock per block.
class Voice {
public:
    using Patch = tolla::Patch;
    using Modulations = tolla::Modulations;
    struct Rows {
        float in[zoma::models::kBlockFrames];  // excitation collected during the previous block
        float out[zoma::models::kBlockFrames]; // main output
        float aux[zoma::models::kBlockFrames]; // secondary output
    };
    static constexpr std::size_t kWorkBytes = 0;

    // ---- The sound-model contract
    void bind(std::span<std::byte>) noexcept {}
    // Render thread at a block boundary (or main thread before rendering): the resonators restart
    // at the new rate; their memory is cleared over the next blocks.
    void setRate(float rate) noexcept;
    // Main thread: back to a fresh voice, every memory cleared at once.
    void reset() noexcept;
    void start(Patch&, const zoma::models::NoteStart&) noexcept {}
    void release(Patch&, const zoma::models::NoteRelease&) noexcept {}
    // Takes model, polyphony, effect type, the knobs and amounts from the patch and the sources,
    // pitch and trigger from the modulation record, then renders one block.
    void render(Patch& patch, Modulations& modulations, Rows& rows) noexcept;

    // ---- The voice's own operations
    void setModel(uint16_t model) noexcept { model_ = model; }
    void setPolyphony(uint16_t polyphony) noexcept;
    void setFxType(uint16_t fxtype) noexcept { fxtype_ = fxtype; }
    void setValue(int index, float value) noexcept { cv_scaler_.set_value(index, value); }
    void setTrigger(bool trigger) noexcept { cv_scaler_.set_trigger(trigger); }
    // Renders size (32) samples; in may be overwritten (noise gate); out and aux are overwritten.
    void Render(Patch& patch, Modulations& modulations, float* in, float* out, float* aux,
                std::size_t size) noexcept;

    float sampleRate() const noexcept { return timing_.rate; }
    uint16_t model() const noexcept { return model_; }
    uint16_t polyphony() const noexcept { return polyphony_; }
    const Part& part() const noexcept { return part_; }
    const StringSynthPart& stringSynth() const noexcept { return string_synth_; }
    const Strummer& strummer() const noexcept { return strummer_; }
    // True while a clear started on the render thread is still under way.
    bool Preparing() const noexcept { return memory_.Clearing() || part_.Preparing(); }

private:
    void Init(float rate) noexcept;

    detail::Timing timing_;
    CvScaler cv_scaler_;
    Part part_;
    StringSynthPart string_synth_;
    Strummer strummer_;
    uint16_t model_ = 0;
    uint16_t polyphony_ = 1;
    uint16_t fxtype_ = 0;
    float in_level_ = 0.0f;
    bool held_strum_ = false;
    float gate_rise_ = 0.1f, gate_fall_ = 0.0001f;
    // Draws of the string models (dispersion noise, plucks); each voice its own sequence.
    dspkit::Random random_;
    FxMemory memory_;
};

} // namespace tolla
