#pragma once

// The speech engine's three synthesisers: a formant filter bank on a pulse (naive), three sine
// formants restarted every pitch period (SAM-style phonemes), and a ten-pole lattice LPC
// synthesiser with the controller that plays its built-in frames and the word banks.

#include <cstddef>
#include <cstdint>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/SpeechTables.h"
#include "models/glypho/SpeechWordBank.h"

namespace glypho {

class NaiveSpeechSynth {
public:
    void Init() noexcept;
    // phoneme and vocal_register 0..1; the pulses are coloured in place in excitation.
    void Render(bool click, float frequency, float phoneme, float vocal_register, float* excitation,
                float* output, std::size_t size) noexcept;

private:
    static constexpr int kNumFormants = 5;
    static constexpr int kNumPhonemes = 5;
    static constexpr int kNumRegisters = 5;
    static const uint8_t phonemes_[kNumPhonemes * kNumRegisters * kNumFormants * 2];

    // The pulse source.
    float phase_ = 0.0f;
    float next_sample_ = 0.0f;
    float lp_ = 0.0f;
    float previous_ = 0.0f;
    float frequency_ = 0.001f;
    float pulse_width_ = 0.5f;
    std::size_t click_duration_ = 0;
    dspkit::Svf filter_[kNumFormants];
    dspkit::Svf pulse_coloration_;
};

class SAMSpeechSynth {
public:
    void Init() noexcept;
    void Render(bool consonant, float frequency, float vowel, float formant_shift, float* excitation,
                float* output, std::size_t size) noexcept;

private:
    static constexpr int kNumFormants = 3;
    static constexpr int kNumRows = 18;
    static const uint8_t phonemes_[kNumRows][kNumFormants * 2];
    void InterpolatePhonemeData(float phoneme, float formant_shift, uint32_t* increments,
                                float* amplitudes) const noexcept;

    float phase_ = 0.0f;
    float frequency_ = 0.0f;
    float pulse_next_sample_ = 0.0f;
    float pulse_lp_ = 0.0f;
    uint32_t formant_phase_[kNumFormants] = {};
    std::size_t consonant_samples_ = 0;
    int consonant_index_ = 0;
};

class LPCSpeechSynth {
public:
    static constexpr int kOrder = 10;
    void Init() noexcept;
    // Sets the next samples from frames f1 and f2 blended by x (0 = f1).
    void PlayFrame(const LPCSpeechFrame& f1, const LPCSpeechFrame& f2, float x) noexcept;
    void Render(float prosody_amount, float pitch_shift, float* excitation, float* output,
                std::size_t size) noexcept;
    // One sample at a pitch frequency already worked out (cycles per LPC sample).
    void RenderSample(float f, float* excitation, float* output) noexcept;
    // The pitch of the frame being played (cycles per LPC sample).
    float frequency() const noexcept { return frequency_; }

private:
    float phase_ = 0.0f;
    float frequency_ = 0.0125f;
    float noise_energy_ = 0.0f;
    float pulse_energy_ = 0.0f;
    float next_sample_ = 0.0f;
    int excitation_pulse_sample_index_ = 0;
    float k_[kOrder] = {};
    float s_[kOrder + 1] = {};
    dspkit::Random random_;
};

// Which decoded bank the controller plays. The decoding happens once for all voices; loading only
// selects it, so a bank change costs the same on every voice whatever the bank holds.
class LPCSpeechSynthWordBank {
public:
    void Init(const std::array<DecodedWordBank, kNumWordBanks>* banks, int num_banks) noexcept;
    void Reset() noexcept;
    // True when a different bank was loaded.
    bool Load(int bank) noexcept;

    int loaded_bank() const noexcept { return loaded_bank_; }
    int num_frames() const noexcept { return bank_ ? bank_->num_frames : 0; }
    int num_words() const noexcept { return bank_ ? bank_->num_words : 0; }
    const LPCSpeechFrame* frames() const noexcept { return bank_ ? bank_->frames.data() : nullptr; }
    int boundary(int i) const noexcept { return bank_ ? bank_->boundaries[i] : 0; }

private:
    const std::array<DecodedWordBank, kNumWordBanks>* banks_ = nullptr;
    int num_banks_ = 0;
    const DecodedWordBank* bank_ = nullptr;
    int loaded_bank_ = -1;
};

class LPCSpeechSynthController {
public:
    void Init(LPCSpeechSynthWordBank* word_bank) noexcept;
    void Render(bool free_running, bool trigger, int bank, float frequency, float prosody_amount, float speed,
                float word, float formant_shift, float gain, float* excitation, float* output,
                std::size_t size) noexcept;

    static constexpr int kNumVowels = 5;
    static constexpr int kNumConsonants = 10;
    static const LPCSpeechFrame phonemes_[kNumVowels + kNumConsonants];

    // Frame being played (-1: none), for observing playback.
    int playback_frame() const noexcept { return playback_frame_; }

private:
    float clock_phase_ = 0.0f;
    float sample_[2] = {};
    float next_sample_[2] = {};
    float gain_ = 0.0f;
    int playback_frame_ = -1;
    int last_playback_frame_ = -1;
    int playback_bank_ = -1; // where the frame numbers point: -1 the built-in frames
    std::size_t remaining_frame_samples_ = 0;
    LPCSpeechSynth lpc_speech_synth_;
    LPCSpeechSynthWordBank* word_bank_ = nullptr;
};

} // namespace glypho
