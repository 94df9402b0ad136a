#pragma once

// Slots 2, 3 and 4: a six-operator FM voice chosen from a bank of 32 (harmonics), its modulators'
// brightness on timbre and its envelopes' pace on morph, played on two voices that take turns so
// a new note can start while the last one rings out. Without a patched trigger it holds a note,
// morph scrubbing through its envelopes and LFO.

#include <cstdint>

#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/SixOpBanks.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

namespace fm {

// Four stages (attack, decay, sustain, release) of linear segments between levels.
class Envelope {
public:
    void Init(float scale) noexcept;
    void Set(const float increment[4], const float level[4]) noexcept;
    // Steps n samples with the gate; factor multiplies the stage rates (pre: stages 0..2, post:
    // the release). rising_shape bends rising segments as an exponential-feeling curve.
    float Render(bool gate, float n, float pre_factor, float post_factor, bool rising_shape) noexcept;
    // The value t samples into a note held for gate_duration samples.
    float RenderAtSample(float t, float gate_duration, float factor, bool rising_shape) const noexcept;

    float scale() const noexcept { return scale_; }

private:
    float Value(int stage, float phase, float start, bool rising_shape) const noexcept;

    int stage_ = 3;
    float phase_ = 1.0f;
    float start_ = 0.0f;
    float increment_[4] = {0.001f, 0.001f, 0.001f, 0.001f};
    float level_[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    float scale_ = 1.0f;
};

struct Operator {
    uint32_t phase = 0;
    float amplitude = 0.0f;
};

} // namespace fm

class FMVoice {
public:
    static constexpr int kNumOperators = 6;

    void Init(float sample_rate) noexcept;
    void LoadPatch(const fm::Patch* patch) noexcept;
    void ForgetPatch() noexcept { patch_ = nullptr; }
    const fm::Patch* patch() const noexcept { return patch_; }
    // Adds size samples to out.
    void Render(float* out, std::size_t size) noexcept;

    // The LFO.
    struct Lfo {
        float phase = 0.0f;
        float frequency = 0.0f;
        float delay_phase = 0.0f;
        float delay_increment[2] = {};
        float random_value = 0.0f;
        float value = 0.0f;
        int32_t last_integer_phase = 0;
        int waveform = 0;
        bool reset_phase = false;
        float amp_mod_depth = 0.0f;
        float pitch_mod_depth = 0.0f;
        // Steps n samples.
        void Step(float n, dspkit::Random& random) noexcept;
        // Positions at time t samples from a note start.
        void Scrub(float t, dspkit::Random& random) noexcept;
        float Value() const noexcept;
        float delay_ramp() const noexcept { return delay_phase; }
    };
    Lfo lfo;

    // Note parameters, set before each render.
    bool sustain = false;
    bool gate = false;
    float note = 48.0f;
    float velocity = 0.5f;
    float brightness = 0.5f;
    float envelope_control = 0.5f;
    float pitch_mod = 0.0f;
    float amp_mod = 0.0f;

private:
    void SetUpPatch() noexcept;

    const fm::Patch* patch_ = nullptr;
    fm::Operator operator_[kNumOperators];
    fm::Envelope operator_envelope_[kNumOperators];
    fm::Envelope pitch_envelope_;
    float ratios_[kNumOperators] = {};
    float level_headroom_[kNumOperators] = {};
    float feedback_state_[2] = {};
    float velocity_term_ = 0.0f;
    float latched_note_ = 48.0f;
    float rate_factor_[kNumOperators] = {};
    float amp_mod_gain_[kNumOperators] = {};
    float rate_factor_note_ = 0.0f;
    float amp_mod_gain_input_ = 0.0f;
    bool patch_changed_ = false;
    bool patch_set_up_ = false;
    bool previous_gate_ = false;
    float one_hz_ = 1.0f / 44100.0f;
    float a0_ = 55.0f / 44100.0f;
    float sample_rate_ = 44100.0f;
};

class SixOpEngine : public Engine {
public:
    static constexpr std::size_t kWorkFloats = 4 * kMaxBlockSize;
    static constexpr std::size_t kCarryFloats = 2 * kMaxBlockSize;
    // The voices' shared patches are read-only tables of their own; the work memory holds only the
    // two buffers.
    static constexpr std::size_t kWorkBytesNeeded =
        (kWorkFloats + kCarryFloats) * sizeof(float) + alignof(float);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    // Render thread, on every switch to the engine: the carry buffer may hold another engine's
    // leftovers, so it is cleared; the rate-dependent constants follow the current rate.
    void Reset() noexcept override;
    // Render thread: a built-in bank (one of fm_patches_table); anything else leaves no patches
    // and the engine silent.
    void LoadUserData(const uint8_t* user_data) noexcept override;
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    int patch_index() const noexcept { return patch_index_; }

private:
    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    FMVoice voice_[2];
    const fm::Patch* patches_ = nullptr;
    float* work_ = nullptr;
    float* carry_ = nullptr;
    int patch_index_ = 0;
    int active_voice_ = 1;
    int rendered_voice_ = 0;
    float sample_rate_ = 44100.0f;
    dspkit::Random random_;
};

} // namespace glypho
