#pragma once

// GLYPHO, the macro oscillator: one voice per voice slot, 24 engine slots, and the records the
// voice engine fills for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/RelaxedAccess.h"
#include "models/SoundModel.h"
#include "models/dspkit/DelayLine.h"
#include "models/dspkit/Quantizer.h"
#include "models/glypho/AdditiveEngine.h"
#include "models/glypho/Engine.h"
#include "models/glypho/FMEngine.h"
#include "models/glypho/GrainEngine.h"
#include "models/glypho/PhaseDistortionEngine.h"
#include "models/glypho/PostProcessor.h"
#include "models/glypho/SilentEngine.h"
#include "models/glypho/SlotEngines.h"
#include "models/glypho/VirtualAnalogEngine.h"
#include "models/glypho/VirtualAnalogVCFEngine.h"
#include "models/glypho/WaveTerrainEngine.h"
#include "models/glypho/WaveshapingEngine.h"
#include "models/glypho/WavetableEngine.h"

namespace glypho {

// The GLYPHO settings of one part, written by the parameter table and read by the part's voices.
struct Patch {
    float note = 0.0f; // semitones, -48..+48
    float harmonics = 0.0f;
    float timbre = 0.0f;
    float morph = 0.0f;
    float frequency_modulation_amount = 0.0f; // -1..+1
    float timbre_modulation_amount = 0.0f;
    float morph_modulation_amount = 0.0f;
    int32_t engine = 0; // engine slot 0..23
    float decay = 0.0f;
    float lpg_colour = 0.0f;
    // Modulation sources of the eight inputs (0 = none).
    int32_t engine_msource = 0;
    int32_t timbre_msource = 0;
    int32_t fm_msource = 0;
    int32_t morph_msource = 0;
    int32_t harmonics_msource = 0;
    int32_t trigger_msource = 0;
    int32_t level_msource = 0;
    int32_t cvinp_msource = 0;
};

// Render thread: a copy of a part's patch for one block. The parameter writer stores the fields one
// by one with relaxed atomics, so they are read the same way. A field added to Patch is added here.
inline Patch snapshot(const Patch& shared) noexcept {
    using zoma::loadRelaxed;
    Patch p;
    p.note = loadRelaxed(shared.note);
    p.harmonics = loadRelaxed(shared.harmonics);
    p.timbre = loadRelaxed(shared.timbre);
    p.morph = loadRelaxed(shared.morph);
    p.frequency_modulation_amount = loadRelaxed(shared.frequency_modulation_amount);
    p.timbre_modulation_amount = loadRelaxed(shared.timbre_modulation_amount);
    p.morph_modulation_amount = loadRelaxed(shared.morph_modulation_amount);
    p.engine = loadRelaxed(shared.engine);
    p.decay = loadRelaxed(shared.decay);
    p.lpg_colour = loadRelaxed(shared.lpg_colour);
    p.engine_msource = loadRelaxed(shared.engine_msource);
    p.timbre_msource = loadRelaxed(shared.timbre_msource);
    p.fm_msource = loadRelaxed(shared.fm_msource);
    p.morph_msource = loadRelaxed(shared.morph_msource);
    p.harmonics_msource = loadRelaxed(shared.harmonics_msource);
    p.trigger_msource = loadRelaxed(shared.trigger_msource);
    p.level_msource = loadRelaxed(shared.level_msource);
    p.cvinp_msource = loadRelaxed(shared.cvinp_msource);
    return p;
}

// The modulation inputs of one voice, filled by the voice render before every block. An input
// whose source selector is 0 reads 0 and its flag stays false.
struct Modulations {
    float engine = 0.0f;    // added to the engine selection (x 23)
    float note = 0.0f;      // pitch input as a note number (69 is 440 Hz)
    float frequency = 0.0f; // frequency modulation
    float harmonics = 0.0f;
    float timbre = 0.0f;
    float morph = 0.0f;
    float trigger = 0.0f;
    float level = 0.0f;
    bool frequency_patched = false;
    bool timbre_patched = false;
    bool morph_patched = false;
    bool trigger_patched = false;
    bool level_patched = false;
};

// The most work memory any one engine takes (all engines of a voice start at the same address).
inline constexpr std::size_t kLargestEngineWorkBytes = std::max(
    {VirtualAnalogVCFEngine::kWorkBytesNeeded, PhaseDistortionEngine::kWorkBytesNeeded,
     VirtualAnalogEngine::kWorkBytesNeeded, WaveshapingEngine::kWorkBytesNeeded, FMEngine::kWorkBytesNeeded,
     GrainEngine::kWorkBytesNeeded, AdditiveEngine::kWorkBytesNeeded, WavetableEngine::kWorkBytesNeeded,
     WaveTerrainEngine::kWorkBytesNeeded, SlotEngines::kLargestWorkBytes});

// The engines of a voice by slot.
template <int N> class EngineRegistry {
public:
    void Init() noexcept { num_engines_ = 0; }
    void Register(Engine* engine, float out_gain, float aux_gain, bool already_enveloped) noexcept {
        if (num_engines_ >= N) return;
        engine->post_processing_settings = {out_gain, aux_gain, already_enveloped};
        engine_[num_engines_++] = engine;
    }
    Engine* get(int index) const noexcept { return engine_[index < 0 ? 0 : (index >= N ? N - 1 : index)]; }
    int size() const noexcept { return num_engines_; }

private:
    Engine* engine_[N] = {};
    int num_engines_ = 0;
};

// The macro oscillator's voice. Each block it selects an engine slot from the part's setting and
// the engine input, turns the knobs and the modulation inputs into the engine's parameters, lets
// the engine render, and shapes both outputs with the decay envelope and the low-pass gate into
// 16-bit frames. It keeps no gate of its own: its trigger and level inputs follow the key through
// their sources, so a note start and release change nothing.
class Voice {
public:
    using Patch = glypho::Patch;
    using Modulations = glypho::Modulations;
    // One output sample pair: the main and the secondary signal as signed 16-bit values.
    struct Frame {
        int16_t out = 0;
        int16_t aux = 0;
    };
    struct Rows {
        Frame frames[zoma::models::kBlockFrames];
    };
    // Every engine of a voice lays its buffers out from the start of this one block.
    static constexpr std::size_t kWorkBytes = 16384;
    static constexpr int kNumEngines = 24;
    static_assert(kLargestEngineWorkBytes <= kWorkBytes, "every engine's buffers fit the work memory");
    static_assert(kEngineWorkBytes == kWorkBytes, "the engines' budgets are checked against this block");

    Voice() noexcept = default;
    Voice(const Voice&) = delete; // the registry points into the voice
    Voice& operator=(const Voice&) = delete;

    // The sound-model contract (see SoundModel.h).
    // Main thread: the voice's work memory; initialises every engine over it.
    void bind(std::span<std::byte> memory) noexcept;
    // At start-up and after every rate change (render thread, at a block boundary).
    void setRate(float rate) noexcept;
    // Main thread, while no block renders: back to the state right after binding.
    void reset() noexcept;
    void start(Patch&, const zoma::models::NoteStart&) noexcept {}
    void release(Patch&, const zoma::models::NoteRelease&) noexcept {}
    // Render thread: one block into the rows.
    void render(Patch& patch, Modulations& modulations, Rows& rows) noexcept {
        Render(patch, modulations, rows.frames, zoma::models::kBlockFrames);
    }
    // Render thread: one block of several slots of a part. Voices whose engines sit in the same
    // slot render side by side where the slot has a lane renderer; every frame is the one render
    // would give.
    template <std::size_t N>
    static void renderMany(Voice (&voices)[N], Modulations (&modulations)[N], Rows (&rows)[N],
                           const int* slots, int count, Patch& patch) noexcept {
        Voice* v[kManyChunk];
        const Modulations* m[kManyChunk];
        Frame* f[kManyChunk];
        for (int start = 0; start < count; start += kManyChunk) {
            const int n = std::min(count - start, kManyChunk);
            for (int k = 0; k < n; ++k) {
                const int slot = slots[start + k];
                v[k] = &voices[slot];
                m[k] = &modulations[slot];
                f[k] = rows[slot].frames;
            }
            RenderSeveral(patch, v, m, f, n, zoma::models::kBlockFrames);
        }
    }
    // Voices taken together by renderMany (the block states of a chunk stay on the stack).
    static constexpr int kManyChunk = 16;
    // Render thread: one block of size frames for each of count (at most kManyChunk) voices.
    static void RenderSeveral(const Patch& patch, Voice* const* voices, const Modulations* const* modulations,
                              Frame* const* frames, int count, std::size_t size) noexcept;

    // Main thread: registers the slots, initialises every engine with the allocator rewound to
    // the start of the work memory, and clears the voice's state.
    void Init(dspkit::BufferAllocator* allocator) noexcept;
    // After a sample-rate change: the engines that keep rate-dependent state start again.
    void setSamplerate(int) noexcept;
    // Render thread: size (at most 32) frames.
    void Render(const Patch& patch, const Modulations& modulations, Frame* frames, std::size_t size) noexcept;

    // Main thread: value texts of the harmonics, timbre and morph settings (at most 64 bytes with
    // the terminator).
    static void getHarmonicsText(char* text, const Patch& patch) noexcept;
    static void getTimbreText(char* text, const Patch& patch) noexcept;
    static void getMorphText(char* text, const Patch& patch) noexcept;

    std::span<std::byte> work() const noexcept { return work_; }
    float sampleRate() const noexcept { return sample_rate_; }
    // The slot rendered by the last block (-1 before the first).
    int engineIndex() const noexcept { return previous_engine_index_; }
    const Engine* engine(int slot) const noexcept { return engines_.get(slot); }
    const LPGEnvelope& lpgEnvelope() const noexcept { return lpg_envelope_; }
    float decayEnvelope() const noexcept { return decay_envelope_.value_; }
    bool triggerState() const noexcept { return trigger_state_; }
    const ChannelPostProcessor& outPostProcessor() const noexcept { return out_post_processor_; }
    const ChannelPostProcessor& auxPostProcessor() const noexcept { return aux_post_processor_; }

private:
    // What a block carries from the engine's parameters to the output stage.
    struct BlockState {
        Engine* engine = nullptr;
        int engine_index = 0;
        EngineParameters parameters;
        bool already_enveloped = false;
        float short_decay = 0.0f;
        float decay = 0.0f;
        float colour = 0.0f;
        float compressed_level = 0.0f;
    };
    // Steps 1 to 12 of a block: the trigger, the engine slot and the engine's parameters.
    BlockState BeginBlock(const Patch& patch, const Modulations& modulations) noexcept;
    // Steps 14 to 16: the envelopes and the low-pass gate into the frames.
    void EndBlock(const BlockState& block, const Modulations& modulations, Frame* frames,
                  std::size_t size) noexcept;
    // EndBlock in three stages, so that voices' gates can run side by side: the envelopes and the
    // limiters; the gain and gate into scaled samples (out, aux, out, aux, ...); those into frames.
    struct OutputStage {
        float out_gain = 0.0f, aux_gain = 0.0f; // 16-bit units, after the limiters
        bool bypass = false;                    // no gate: the gains alone
        float gate_gain = 0.0f, gate_frequency = 0.0f, gate_hf_bleed = 0.0f;
    };
    OutputStage BeginOutput(const BlockState& block, const Modulations& modulations,
                            std::size_t size) noexcept;
    void GateOutput(const OutputStage& stage, float* scaled, std::size_t size) noexcept;
    static void EndOutput(const float* scaled, Frame* frames, std::size_t size) noexcept;

    VirtualAnalogEngine virtual_analog_engine_;
    WaveshapingEngine waveshaping_engine_;
    FMEngine fm_engine_;
    GrainEngine grain_engine_;
    AdditiveEngine additive_engine_;
    WavetableEngine wavetable_engine_;
    VirtualAnalogVCFEngine virtual_analog_vcf_engine_;
    PhaseDistortionEngine phase_distortion_engine_;
    WaveTerrainEngine wave_terrain_engine_;
    // The six-operator, chord, swarm, noise, particle, string, modal and drum engines.
    SlotEngines slot_engines_;
    // The engines of the slots still to come, each silent until it is built.
    SilentEngine pending_engines_[kNumEngines];

    dspkit::HysteresisQuantizer2 engine_quantizer_;
    bool reload_user_data_ = false;
    int32_t previous_engine_index_ = -1;
    float engine_cv_ = 0.0f;
    float previous_note_ = 0.0f;
    bool trigger_state_ = false;
    DecayEnvelope decay_envelope_;
    LPGEnvelope lpg_envelope_;
    // The trigger input runs four blocks late, so that the envelopes the trigger follows have
    // opened before an engine is struck.
    dspkit::DelayLine<float, 8> trigger_delay_;
    ChannelPostProcessor out_post_processor_;
    ChannelPostProcessor aux_post_processor_;
    EngineRegistry<kNumEngines> engines_;
    float out_buffer_[kMaxBlockSize] = {};
    float aux_buffer_[kMaxBlockSize] = {};

    std::span<std::byte> work_;
    float sample_rate_ = 44100.0f;
};

} // namespace glypho
