#pragma once

// Slot 15: speech. Harmonics chooses the method (formant filters, SAM-style phonemes, the LPC
// lattice on its built-in vowels, then the five word banks), timbre shifts the formants or the
// register, morph picks the vowel, phoneme or word, the trigger starts consonants and words and
// accent sets how loud a triggered word is. Out is the voice, aux its excitation.

#include "models/dspkit/Quantizer.h"
#include "models/glypho/Engine.h"
#include "models/glypho/SpeechSynths.h"

namespace glypho {

class SpeechEngine : public Engine {
public:
    // Two scratch blocks for the SAM synthesiser (the decoded word banks are shared by all voices
    // and live outside the work memory).
    static constexpr std::size_t kWorkBytesNeeded = 2 * kMaxBlockSize * sizeof(float) + alignof(float);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    // Render thread, every block before Render (the voice's modulation amounts while the trigger
    // is patched, else 0): how far a word's own intonation bends the pitch, and how much faster
    // (positive) or slower its frames play.
    void set_prosody_amount(float prosody_amount) noexcept { prosody_amount_ = prosody_amount; }
    void set_speed(float speed) noexcept { speed_ = speed; }

    static constexpr int kNumBuiltInVowels = LPCSpeechSynthController::kNumVowels;
    const LPCSpeechSynthWordBank& word_bank() const noexcept { return lpc_speech_synth_word_bank_; }
    // The word-bank frame being played (-1: none).
    int playback_frame() const noexcept { return lpc_speech_synth_controller_.playback_frame(); }

private:
    SAMSpeechSynth sam_speech_synth_;
    NaiveSpeechSynth naive_speech_synth_;
    LPCSpeechSynthWordBank lpc_speech_synth_word_bank_;
    LPCSpeechSynthController lpc_speech_synth_controller_;
    dspkit::HysteresisQuantizer2 word_bank_quantizer_;
    float* temp_buffer_[2] = {nullptr, nullptr};
    float prosody_amount_ = 0.0f;
    float speed_ = 0.0f;
};

} // namespace glypho
