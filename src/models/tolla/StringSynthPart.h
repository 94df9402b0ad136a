#pragma once

// The string machine (TOLLA's model 6 and above): each strum starts a new chord group, a group
// plays up to eight notes, each an additive stack of octave-spaced band-limited squares and saws
// whose mix is set by brightness, under an attack-decay envelope shaped by damping.

#include <cstddef>
#include <cstdint>

#include "models/dspkit/Filters.h"
#include "models/tolla/Fx.h"
#include "models/tolla/Patch.h"
#include "models/tolla/Performance.h"
#include "models/tolla/detail/Timing.h"

namespace tolla {

// Semitone offsets of the string machine's chords by polyphony - 1, chord and note.
extern const float string_synth_chords[4][11][8];

class StringSynthOscillator {
public:
    void Init() noexcept {
        phase_ = 0.0f;
        phase_increment_ = 0.01f;
        filter_state_ = gain_ = gain_saw_ = next_sample_ = next_sample_saw_ = 0.0f;
        high_ = false;
    }
    // Adds into out. The dark shape glides its increment over the block.
    template <bool kDark>
    void Render(float target_increment, float target_gain, float target_gain_saw, float* out,
                std::size_t size) noexcept;

private:
    bool high_ = false;
    float phase_ = 0.0f, phase_increment_ = 0.01f, next_sample_ = 0.0f, next_sample_saw_ = 0.0f;
    float filter_state_ = 0.0f, gain_ = 0.0f, gain_saw_ = 0.0f;
};

class StringSynthEnvelope {
public:
    enum Flags : uint8_t { kRising = 1, kFalling = 2, kGate = 4 };
    void Init() noexcept;
    void SetAd(float attack, float decay) noexcept {
        level_[0] = 0.0f;
        level_[1] = 1.0f;
        level_[2] = 0.0f;
        level_[3] = 0.0f;
        rate_[0] = attack;
        rate_[1] = decay;
        shape_[0] = 0;
        shape_[1] = 1;
        num_segments_ = 2;
    }
    float Process(uint8_t flags) noexcept;
    float value() const noexcept { return value_; }

private:
    float level_[4] = {}, rate_[4] = {};
    int32_t shape_[4] = {};
    int16_t segment_ = 2;
    float start_value_ = 0.0f, value_ = 0.0f, phase_ = 0.0f;
    uint16_t num_segments_ = 2, sustain_point_ = 0;
};

class StringSynthPart {
public:
    static constexpr int kMaxGroups = 4;
    static constexpr int kMaxVoices = 12;
    static constexpr int kHarmonics = 3;

    void Init(FxMemory* memory, const detail::Timing& timing) noexcept;
    void set_polyphony(int32_t polyphony) noexcept;
    void set_fx(int32_t fx_type) noexcept {
        if (fx_type % 3 != fx_type_ % 3) clear_fx_ = true;
        fx_type_ = fx_type;
    }
    int32_t polyphony() const noexcept { return polyphony_; }
    int32_t active_group() const noexcept { return active_group_; }

    void Process(const PerformanceState& state, const Patch& patch, const float* in, float* out, float* aux,
                 std::size_t size) noexcept;

    static void ComputeRegistration(float gain, float registration, float* amplitudes) noexcept;

private:
    struct VoiceGroup {
        float tonic = 0.0f;
        StringSynthEnvelope envelope;
        int32_t chord = 0;
        float structure = 0.0f;
    };
    void ProcessEnvelopes(float shape, uint8_t* flags, float* values) noexcept;

    detail::Timing timing_;
    StringSynthOscillator voice_[kMaxVoices][kHarmonics];
    VoiceGroup group_[kMaxGroups];
    FormantFilter formant_filter_;
    Ensemble ensemble_;
    Reverb reverb_;
    Chorus chorus_;
    Limiter limiter_;
    FxMemory* memory_ = nullptr;
    int32_t active_group_ = 0;
    int32_t polyphony_ = 1;
    int32_t acquisition_delay_ = 0;
    int32_t fx_type_ = 5;
    NoteFilter note_filter_;
    bool clear_fx_ = false;
};

} // namespace tolla
