/*
 * Runs one voice from patch and modulation inputs to interleaved 16-bit frames. A block passes
 * through three stages: BeginBlock updates triggers and envelopes and picks the engine and its
 * parameters, the engine fills out_buffer_ and aux_buffer_, and the output stage applies gains and
 * the low-pass gate before converting to frames. Render does this for one voice, while
 * RenderSeveral interleaves the same stages over many so that engines and gates can share vector
 * lanes. BeginBlock and BeginOutput move state on, so each must run once per voice and block, in
 * that order. The memory given to bind is shared by the voice's engines.
 */
#include "models/glypho/Voice.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "models/glypho/lanes/GateLanes.h"
#include "models/glypho/lanes/Lanes.h"

namespace glypho {

using dspkit::Clamp;

namespace {

// The slot table: engine, out gain, aux gain, whether the engine shapes its own envelope. A
// negative gain runs the channel through the limiter with that much pre-gain.
struct SlotSettings {
    float out_gain;
    float aux_gain;
    bool already_enveloped;
};
// Row i belongs to slot i: Init pairs it with slots[i] when registering, so the order of the rows
// must follow the slot numbers.
constexpr SlotSettings kSlotSettings[Voice::kNumEngines] = {
    {1.0f, 1.0f, false},  {0.7f, 0.7f, false},   {1.0f, 1.0f, true},   {1.0f, 1.0f, true},
    {1.0f, 1.0f, true},   {0.7f, 0.7f, false},   {0.8f, 0.8f, false},  {0.5f, 0.5f, false},
    {0.8f, 0.8f, false},  {0.7f, 0.6f, false},   {0.6f, 0.6f, false},  {0.7f, 0.6f, false},
    {0.8f, 0.8f, false},  {0.6f, 0.6f, false},   {0.8f, 0.8f, false},  {-0.7f, 0.8f, false},
    {-3.0f, 1.0f, false}, {-1.0f, -1.0f, false}, {-2.0f, 1.0f, false}, {-1.0f, 0.8f, true},
    {-1.0f, 0.8f, true},  {0.8f, 0.8f, true},    {0.8f, 0.8f, true},   {0.8f, 0.8f, true}};

constexpr int kChiptuneSlot = 7;
constexpr int kSpeechSlot = 15;

// The modulation depth of an amount knob: a small dead zone around the centre, then a curve.
float ScaledAmount(float amount) noexcept {
    // The sign of the amount is kept. Up to 0.1 from the centre the factor is held at 0.05, so 0.1
    // yields only about 0.005; 0.5 yields about 0.24 and 1 yields 0.9975.
    return amount * dspkit::AtLeast(std::fabs(amount) - 0.05f, 0.05f) * 1.05f;
}

// "%+5.2f" without the locale: a sign, the units and two decimals, padded to five characters.
void formatSigned(char* text, float value) noexcept {
    // NaN is the one value unequal to itself; it is shown as zero, since neither the clamp nor
    // lround could give it a meaningful number.
    if (!(value == value)) value = 0.0f;
    value = Clamp(value, -99999.0f, 99999.0f);
    const long hundredths = std::lround(std::fabs(value) * 100.0f);
    // The sign is decided after rounding, so -0.004 prints as +0.00 and not as -0.00.
    const bool negative = value < 0.0f && hundredths != 0;
    char number[32];
    std::snprintf(number, sizeof number, "%c%ld.%02ld", negative ? '-' : '+', hundredths / 100,
                  hundredths % 100);
    // The text functions write up to 64 bytes, so a caller's buffer has to be at least that long.
    std::snprintf(text, 64, "%5s", number);
}

// The quantized index of a knob value: x = value * k - 0.5, pulled toward zero by d, rounded.
int quantizedIndex(float value, float k, float d) noexcept {
    // The clamp keeps the later conversion to int within range for the scales used here. The
    // result can still fall outside a table, and callers limit it themselves.
    float x = Clamp(value, -1.0e6f, 1.0e6f) * k - 0.5f;
    x = x > 0.0f ? x - d : x + d;
    // The cast truncates toward zero. With k = 11.22 and d = 0.075, a value of 0.5 gives 5.11,
    // then 5.035, then 5.535, so index 5.
    return static_cast<int>(x + 0.5f);
}

constexpr const char* kChordNames[11] = {"OCT", "5th", "sus4", "m", "m7", "m9", "m11", "69", "M9", "M7", "M"};
constexpr const char* kArpeggioNames[12] = {"UP",   "UP 1",   "UP 4",   "DN",  "DN 1",  "DN 4",
                                            "UPDN", "UPDN 1", "UPDN 4", "RND", "RND 1", "RND 4"};

} // namespace

// The span is kept, not copied, so the memory must outlive its use by the voice. Binding also
// starts the voice afresh.
void Voice::bind(std::span<std::byte> memory) noexcept {
    work_ = memory;
    reset();
}

void Voice::setRate(float rate) noexcept {
    sample_rate_ = rate;
    setSamplerate(static_cast<int>(rate));
}

void Voice::reset() noexcept {
    // The allocator lives only for this call, but buffers taken from it, such as
    // VirtualAnalogEngine's temp_buffer_, lie in work_ and stay in use afterwards.
    dspkit::BufferAllocator allocator(work_.data(), work_.size());
    Init(&allocator);
}

// The argument is not used; the call serves to restart the engines listed here, and setRate stores
// the new rate before making it.
void Voice::setSamplerate(int) noexcept {
    // The engines that keep state depending on the rate.
    slot_engines_.bass_drum_engine_.Reset();
    slot_engines_.speech_engine_.Reset();
    fm_engine_.Reset();
}

void Voice::Init(dspkit::BufferAllocator* allocator) noexcept {
    Engine* slots[kNumEngines];
    // Starting with the pending engines leaves no entry of the array uninitialised before the real
    // engines are put over them.
    for (int i = 0; i < kNumEngines; ++i) slots[i] = &pending_engines_[i];
    slots[0] = &virtual_analog_vcf_engine_;
    slots[1] = &phase_distortion_engine_;
    slots[5] = &wave_terrain_engine_;
    slots[8] = &virtual_analog_engine_;
    slots[9] = &waveshaping_engine_;
    slots[10] = &fm_engine_;
    slots[11] = &grain_engine_;
    slots[12] = &additive_engine_;
    slots[13] = &wavetable_engine_;
    // Place works on the same array, so it has to run before the loop that registers the slots.
    slot_engines_.Place(slots);

    engines_.Init();
    for (int i = 0; i < kNumEngines; ++i)
        engines_.Register(slots[i], kSlotSettings[i].out_gain, kSlotSettings[i].aux_gain,
                          kSlotSettings[i].already_enveloped);
    // Every engine lays out its buffers from the start of the work memory.
    for (int i = 0; i < kNumEngines; ++i) {
        // Rewinding lets the buffers of different engines overlap, so the memory need only fit the
        // largest. What one engine leaves in its buffers may be overwritten while another is
        // playing.
        if (allocator) allocator->Rewind();
        engines_.get(i)->Init(allocator);
    }

    engine_quantizer_.Init(kNumEngines, 0.05f, true);
    // No slot has index -1, so the first block takes the switch path and loads and resets its
    // engine.
    previous_engine_index_ = -1;
    reload_user_data_ = false;
    engine_cv_ = 0.0f;
    previous_note_ = 0.0f;
    trigger_state_ = false;
    decay_envelope_.value_ = 0.0f;
    lpg_envelope_.Init();
    trigger_delay_.Init();
    out_post_processor_.Init();
    aux_post_processor_.Init();
}

void Voice::Render(const Patch& patch, const Modulations& modulations, Frame* frames,
                   std::size_t size) noexcept {
    // The voice's buffers hold kMaxBlockSize samples. A longer request is cut, and the frames past
    // that limit are left untouched.
    if (size > kMaxBlockSize) size = kMaxBlockSize;
    BlockState block = BeginBlock(patch, modulations);
    // 13. The engine renders.
    block.engine->Render(block.parameters, out_buffer_, aux_buffer_, size, &block.already_enveloped);
    EndBlock(block, modulations, frames, size);
}

// The voices must be distinct objects, as each one's state and buffers are used throughout the
// call. At most kManyChunk of them are rendered; the patch is common to all, the modulations are
// per voice.
void Voice::RenderSeveral(const Patch& patch, Voice* const* voices, const Modulations* const* modulations,
                          Frame* const* frames, int count, std::size_t size) noexcept {
    if (size > kMaxBlockSize) size = kMaxBlockSize;
    count = std::min(count, kManyChunk);
    BlockState blocks[kManyChunk];
    for (int k = 0; k < count; ++k) blocks[k] = voices[k]->BeginBlock(patch, *modulations[k]);

    // 13. The engines render: voices of one slot side by side where it has a lane renderer (a
    // lone voice gains nothing from lanes), the others one by one.
    bool rendered[kManyChunk] = {};
    for (int k = 0; k < count; ++k) {
        if (rendered[k]) continue;
        const lanes::LaneRenderer renderer = lanes::RendererFor(blocks[k].engine_index);
        if (renderer != nullptr) {
            lanes::LaneBlock lane_block;
            lane_block.size = size;
            // Gathers the voices from k on that play the same slot, until the lanes are full;
            // later ones wait for a further pass of the outer loop. For slots 0, 8, 0, with a
            // renderer for slot 0 and at least two lanes, the first pass takes voices 0 and 2 and
            // the third finds its voice already done.
            for (int j = k; j < count && lane_block.count < lanes::kLanes; ++j) {
                if (rendered[j] || blocks[j].engine_index != blocks[k].engine_index) continue;
                const int lane = lane_block.count++;
                lane_block.engines[lane] = blocks[j].engine;
                lane_block.parameters[lane] = blocks[j].parameters;
                lane_block.out[lane] = voices[j]->out_buffer_;
                lane_block.aux[lane] = voices[j]->aux_buffer_;
                // Passed by address so that the renderer can change the flag for each voice;
                // BeginOutput reads it afterwards.
                lane_block.already_enveloped[lane] = &blocks[j].already_enveloped;
                rendered[j] = true;
            }
            if (lane_block.count > 1) {
                renderer(lane_block);
                continue;
            }
            // The search marked voice k itself. Without a partner the mark is withdrawn and the
            // voice goes on to its engine's own Render.
            rendered[k] = false;
        }
        blocks[k].engine->Render(blocks[k].parameters, voices[k]->out_buffer_, voices[k]->aux_buffer_, size,
                                 &blocks[k].already_enveloped);
        rendered[k] = true;
    }

    // 14-16. The envelopes and limiters voice by voice; the gates side by side where several
    // voices' gates are open; the frames voice by voice.
    Voice::OutputStage stages[kManyChunk];
    alignas(16) float scaled[kManyChunk][2 * kMaxBlockSize];
    // True for voices whose gates are run in lanes. Where lanes are not available it stays false
    // throughout, and GateOutput handles each voice below.
    bool gated[kManyChunk] = {};
    for (int k = 0; k < count; ++k) stages[k] = voices[k]->BeginOutput(blocks[k], *modulations[k], size);
    if (lanes::Available()) {
        lanes::GateLane gates[lanes::kLanes];
        int owner[lanes::kLanes];
        int n = 0;
        // A lone gate gains nothing from lanes: its voice runs it alone below.
        auto flush = [&] {
            if (n > 1)
                lanes::RenderGateLanes(gates, n, size);
            else if (n == 1)
                gated[owner[0]] = false;
            n = 0;
        };
        for (int k = 0; k < count; ++k) {
            // A bypassed voice has no gate to run; GateOutput only scales and interleaves it.
            if (stages[k].bypass) continue;
            Voice& v = *voices[k];
            const OutputStage& st = stages[k];
            // The lanes get pointers to the voice's own gates, so filter state stays with the
            // voice. The gain products must match those in GateOutput, or a voice's level would
            // depend on how many others are sounding.
            gates[n++] = {&v.out_post_processor_.gate(),
                          &v.aux_post_processor_.gate(),
                          st.out_gain * st.gate_gain,
                          st.aux_gain * st.gate_gain,
                          st.gate_frequency,
                          st.gate_hf_bleed,
                          v.out_buffer_,
                          v.aux_buffer_,
                          scaled[k]};
            owner[n - 1] = k;
            gated[k] = true;
            if (n == lanes::kLanes) flush();
        }
        // Runs the group left over when the number of open gates is not a multiple of kLanes; with
        // none left it does nothing.
        flush();
    }
    for (int k = 0; k < count; ++k) {
        if (!gated[k]) voices[k]->GateOutput(stages[k], scaled[k], size);
        EndOutput(scaled[k], frames[k], size);
    }
}

// Takes in the block's controls and advances the trigger delay, the decay envelope and the
// remembered pitch by one step per call, whatever the block's length. The returned state carries
// what the output stage needs later.
Voice::BlockState Voice::BeginBlock(const Patch& patch, const Modulations& modulations) noexcept {
    const float rate = SampleRate();
    BlockState block;
    // 1. The trigger, four blocks late.
    trigger_delay_.Write(modulations.trigger);
    const float trigger_value = trigger_delay_.Read(std::size_t{5});

    // 2. Edges of the delayed trigger.
    bool rising_edge = false;
    // The two thresholds form a hysteresis: a value between 0.1 and 0.3 leaves the state as it is,
    // so a wavering input does not retrigger.
    if (!trigger_state_ && trigger_value > 0.3f) {
        trigger_state_ = true;
        rising_edge = true;
        decay_envelope_.value_ = 1.0f;
        // With a trigger patched this is where the engine input is sampled, so the slot follows
        // that input at note starts and not in mid-note.
        engine_cv_ = modulations.engine;
        // With the level input patched the gate follows the level instead, so it is not pinged.
        if (!modulations.level_patched) lpg_envelope_.Trigger();
    } else if (trigger_state_ && trigger_value < 0.1f) {
        trigger_state_ = false;
    }
    // 3. Without a patched trigger the engine input is followed every block.
    if (!modulations.trigger_patched) engine_cv_ = modulations.engine;

    // 4-5. The engine slot, and what a switch to it does.
    const int engine_index = engine_quantizer_.Process(
        static_cast<float>(Clamp(static_cast<float>(patch.engine), -1.0e6f, 1.0e6f)),
        Clamp(engine_cv_, -1.0e6f, 1.0e6f));
    Engine* engine = engines_.get(engine_index);
    // Engines share the work memory, so one that comes back may find its buffers overwritten;
    // LoadUserData and Reset give it the chance to prepare itself before it renders.
    if (engine_index != previous_engine_index_ || reload_user_data_) {
        engine->LoadUserData(SlotEngines::UserData(engine_index));
        engine->Reset();
        out_post_processor_.Reset();
        previous_engine_index_ = engine_index;
        reload_user_data_ = false;
    }

    // 6. The pitch input, averaged with the previous block's to soften steps.
    const float note = (modulations.note + previous_note_) * 0.5f;
    // The raw input is stored, not the average, so a step settles in two blocks: from 0 to 12 the
    // voice plays 6, then 12.
    previous_note_ = modulations.note;

    // 7. The trigger word.
    EngineParameters p;
    // The rising-edge bit is set for a single block, the high bit for as long as the delayed
    // trigger is held.
    p.trigger = modulations.trigger_patched
                    ? (trigger_state_ ? TRIGGER_HIGH : 0) | (rising_edge ? TRIGGER_RISING_EDGE : 0)
                    : TRIGGER_UNPATCHED;

    // 8. The decay envelope.
    const float decay = Clamp(patch.decay, 0.0f, 1.0f);
    const float colour = Clamp(patch.lpg_colour, 0.0f, 1.0f);
    // The exponent spans eight octaves over the knob. At a rate of 48000 and decay 0 this is
    // 0.133, so the envelope is multiplied by 0.733 per block; at decay 1 it is 256 times smaller.
    const float short_decay = (200.0f * 32.0f / rate) * PitchRatio(-96.0f * decay);
    // The floor matters at rates below 12800, where a decay of 0 would make the factor negative
    // and flip the envelope's sign.
    decay_envelope_.value_ *= dspkit::AtLeast(1.0f - 2.0f * short_decay, 0.0f);
    const float v = decay_envelope_.value_;

    // 9. Accent from the level input.
    const float level = modulations.level;
    // Lifts quiet levels while keeping full scale: 0.3 becomes 0.65 and 1 stays 1. Negative levels
    // end at 0, and the absolute value keeps the divisor positive.
    const float compressed_level = Clamp(1.3f * level / (std::fabs(level) + 0.3f), 0.0f, 1.0f);
    p.accent = modulations.level_patched ? compressed_level : 0.8f;

    // 10.
    p.harmonics = Clamp(patch.harmonics + modulations.harmonics, 0.0f, 1.0f);

    // 11. Envelope depths of the engines that take them.
    float a = 1.0f, at = 1.0f;
    if (engine_index == kChiptuneSlot) {
        const bool shaped = modulations.trigger_patched && !modulations.timbre_patched;
        // In this case the timbre amount sets the envelope's shape, so it must not modulate timbre
        // as well. The shape is set on each block in this slot, which also turns it off again once
        // the patching changes.
        if (shaped) at = 0.0f;
        slot_engines_.chiptune_engine_.set_envelope_shape(shaped ? patch.timbre_modulation_amount
                                                                 : ChiptuneEngine::kNoEnvelope);
    }
    if (engine_index == kSpeechSlot) {
        // Envelope modulation of note and morph is full up to harmonics 1/6 and fades out by 1/3;
        // timbre keeps its own depth.
        a = Clamp(2.0f - 6.0f * p.harmonics, 0.0f, 1.0f);
        // Triggered words take their intonation and speed from the unpatched inputs' amounts.
        SpeechEngine& speech = slot_engines_.speech_engine_;
        const bool shaped = modulations.trigger_patched;
        speech.set_prosody_amount(shaped && !modulations.frequency_patched ? patch.frequency_modulation_amount
                                                                           : 0.0f);
        speech.set_speed(shaped && !modulations.morph_patched ? patch.morph_modulation_amount : 0.0f);
    }

    // 12. Note, timbre and morph: knob plus amount x (input, else envelope, else a default).
    auto modulated = [&](float base, float amount, bool patched, float external, float envelope,
                         float fallback, float lo, float hi) {
        const float modulation = patched ? external : (modulations.trigger_patched ? envelope : fallback);
        return Clamp(base + ScaledAmount(amount) * modulation, lo, hi);
    };
    // The fallback of 1 turns the frequency amount into a fine tune of just under a semitone
    // either way when nothing is patched. The squared envelope falls faster than the plain one and
    // sweeps up to nearly 48 semitones.
    p.note = modulated(patch.note + note, patch.frequency_modulation_amount, modulations.frequency_patched,
                       modulations.frequency, a * v * v * 48.0f, 1.0f, -119.0f, 120.0f);
    p.timbre = modulated(patch.timbre, patch.timbre_modulation_amount, modulations.timbre_patched,
                         modulations.timbre, at * v, 0.0f, 0.0f, 1.0f);
    p.morph = modulated(patch.morph, patch.morph_modulation_amount, modulations.morph_patched,
                        modulations.morph, a * v, 0.0f, 0.0f, 1.0f);

    block.engine = engine;
    block.engine_index = engine_index;
    block.parameters = p;
    // A copy of the registered flag, so a change made by the engine while rendering lasts for this
    // block alone.
    block.already_enveloped = engine->post_processing_settings.already_enveloped;
    block.short_decay = short_decay;
    block.decay = decay;
    block.colour = colour;
    block.compressed_level = compressed_level;
    return block;
}

void Voice::EndBlock(const BlockState& block, const Modulations& modulations, Frame* frames,
                     std::size_t size) noexcept {
    const OutputStage stage = BeginOutput(block, modulations, size);
    alignas(16) float scaled[2 * kMaxBlockSize];
    GateOutput(stage, scaled, size);
    EndOutput(scaled, frames, size);
}

Voice::OutputStage Voice::BeginOutput(const BlockState& block, const Modulations& modulations,
                                      std::size_t size) noexcept {
    const float rate = SampleRate();
    const float short_decay = block.short_decay, decay = block.decay, colour = block.colour;
    // 14-15. The low-pass gate, unless the engine shapes its own envelope or nothing drives it.
    const bool lpg_bypass =
        block.already_enveloped || (!modulations.level_patched && !modulations.trigger_patched);
    if (lpg_bypass) {
        // Keeps the envelope at its initial state while unused, so the gate does not resume from
        // an old level when it is next needed.
        lpg_envelope_.Init();
    } else {
        // This is a difference from short_decay, not a rate of its own, and can be negative: at
        // 48000 with decay and colour 0 it is 0.0133 - 0.1333 = -0.12.
        const float decay_tail =
            (20.0f * 32.0f / rate) * PitchRatio(-72.0f * decay + 12.0f * colour) - short_decay;
        if (modulations.level_patched) {
            lpg_envelope_.ProcessLP(block.compressed_level, short_decay, decay_tail, colour);
        } else {
            // The attack value is proportional to the note's frequency, so it doubles with each
            // octave.
            const float attack =
                NoteFrequency(block.parameters.note) * static_cast<float>(kMaxBlockSize) * 2.0f;
            lpg_envelope_.ProcessPing(attack, short_decay, decay_tail, colour);
        }
    }

    // 16. Both channels into the frames (a frame is an out sample followed by its aux sample).
    const PostProcessingSettings& settings = block.engine->post_processing_settings;
    OutputStage stage;
    // The gate multiplies by the gains written to the stage, not by those of the table, where a
    // negative value selects the limiter.
    ChannelPostProcessor::PreparePair(out_post_processor_, settings.out_gain, out_buffer_,
                                      aux_post_processor_, settings.aux_gain, aux_buffer_, size,
                                      stage.out_gain, stage.aux_gain);
    stage.bypass = lpg_bypass;
    // Read after the envelope has moved on for this block. A bypassed stage carries these values
    // too, but they are not used.
    stage.gate_gain = lpg_envelope_.gain();
    stage.gate_frequency = lpg_envelope_.frequency();
    stage.gate_hf_bleed = lpg_envelope_.hf_bleed();
    return stage;
}

// Fills scaled with 2 x size samples, out and aux alternating, on either path, so EndOutput need
// not know whether the gate ran.
void Voice::GateOutput(const OutputStage& stage, float* scaled, std::size_t size) noexcept {
    if (stage.bypass) {
        // A gain that steps by 0 is the gain itself at every sample.
        LowPassGate::Interleave(out_buffer_, stage.out_gain, 0.0f, aux_buffer_, stage.aux_gain, 0.0f, scaled,
                                size);
    } else {
        LowPassGate::ProcessPair(out_post_processor_.gate(), aux_post_processor_.gate(),
                                 stage.out_gain * stage.gate_gain, stage.aux_gain * stage.gate_gain,
                                 stage.gate_frequency, stage.gate_hf_bleed, out_buffer_, aux_buffer_, scaled,
                                 size);
    }
}

void Voice::EndOutput(const float* scaled, Frame* frames, std::size_t size) noexcept {
    static_assert(sizeof(Frame) == 2 * sizeof(int16_t), "frames are out and aux side by side");
    // Sized for kMaxBlockSize frames, a limit the callers apply to size beforehand. The copy below
    // relies on the assertion that a frame is exactly two samples.
    int16_t interleaved[2 * kMaxBlockSize];
    ChannelPostProcessor::ToFrames(scaled, interleaved, size);
    std::memcpy(frames, interleaved, size * sizeof(Frame));
}

// Shows the knob's own setting; modulation is not included. Slots that choose from a list show the
// entry, the others the number.
void Voice::getHarmonicsText(char* text, const Patch& patch) noexcept {
    switch (patch.engine) {
    case 2:
    case 3:
    case 4: {
        int index = quantizedIndex(patch.harmonics, 1.02f * 32.0f, 0.005f);
        // The ends need limiting: harmonics 1 gives 32.64 - 0.005, hence 32, one past the last of
        // the 32 entries.
        index = index < 0 ? 0 : (index > 31 ? 31 : index);
        std::snprintf(text, 64, "P%3d", index);
        break;
    }
    case 6:
    case 7:
    case 14: {
        const int index = quantizedIndex(patch.harmonics, 1.02f * 11.0f, 0.075f);
        std::snprintf(text, 64, "%s", kChordNames[index < 0 ? 0 : (index > 10 ? 10 : index)]);
        break;
    }
    case 5: {
        // Counts from 1: harmonics 0.5 gives index 4 and shows WT No5, while harmonics 1 gives 9
        // and is held at 8.
        int number = quantizedIndex(patch.harmonics, 1.02f * 8.0f, 0.005f) + 1;
        number = number < 1 ? 1 : (number > 8 ? 8 : number);
        std::snprintf(text, 64, "WT No%d", number);
        break;
    }
    default:
        formatSigned(text, patch.harmonics);
        break;
    }
}

void Voice::getTimbreText(char* text, const Patch& patch) noexcept {
    if (patch.engine != kChiptuneSlot) {
        formatSigned(text, patch.timbre);
        return;
    }
    int index = quantizedIndex(patch.timbre, 12.0f, 0.075f);
    index = index < 0 ? 0 : (index > 11 ? 11 : index);
    // The same twelve steps are read in two ways: timbre 0.5 gives index 5, shown as INV 6 when
    // the source is 0 and as DN 4 otherwise.
    if (patch.trigger_msource == 0)
        std::snprintf(text, 64, "INV %d", index + 1);
    else
        std::snprintf(text, 64, "%s", kArpeggioNames[index]);
}

void Voice::getMorphText(char* text, const Patch& patch) noexcept {
    formatSigned(text, patch.morph);
}

} // namespace glypho
