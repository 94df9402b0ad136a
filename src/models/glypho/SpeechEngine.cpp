/*
 * Chooses between three speech synthesisers by harmonics and mixes them block by block. Render
 * scales harmonics to a group from 0 to 6: up to 2 it crossfades the formant, SAM and lattice
 * voices, above 2 the lattice controller plays alone, from a word bank or its built-in frames.
 * Init must run first, as it ties the controller to the word bank and obtains the scratch blocks
 * for the crossfade.
 */
#include "models/glypho/SpeechEngine.h"

#include <algorithm>

#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

void SpeechEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    sam_speech_synth_.Init();
    naive_speech_synth_.Init();
    lpc_speech_synth_word_bank_.Init(&decoded_word_banks(), kNumWordBanks);
    lpc_speech_synth_controller_.Init(&lpc_speech_synth_word_bank_);
    word_bank_quantizer_.Init(6, 0.1f, false);
    temp_buffer_[0] = allocator ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
    temp_buffer_[1] = temp_buffer_[0] && allocator ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
    prosody_amount_ = 0.0f;
    speed_ = 0.0f;
}

void SpeechEngine::Reset() noexcept {
    naive_speech_synth_.Init();
    // Forgetting the loaded bank makes the next Load report a change, which ends a word still
    // playing from a bank.
    lpc_speech_synth_word_bank_.Reset();
}

void SpeechEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                          bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    size = std::min(size, kMaxBlockSize);
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);

    const float f0 = NoteFrequency(parameters.note);
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float morph = Clamp(parameters.morph, 0.0f, 1.0f);
    const float accent = Clamp(parameters.accent, 0.0f, 1.0f);
    const float group = 6.0f * Clamp(parameters.harmonics, 0.0f, 1.0f);
    const bool free_running = (parameters.trigger & TRIGGER_UNPATCHED) != 0;
    const bool rising_edge = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;

    if (group > 2.0f) {
        // The word banks (step 0 still plays the built-in frames).
        const int step = word_bank_quantizer_.Process((group - 2.0f) * 0.275f);
        // Only a triggered word takes its level from accent and is reported as already enveloped;
        // otherwise the gain stays at 1.
        const bool words = !free_running && step > 0;
        if (already_enveloped) *already_enveloped = words;
        lpc_speech_synth_controller_.Render(free_running, rising_edge, step - 1, f0, prosody_amount_, speed_,
                                            morph, timbre, words ? accent : 1.0f, aux, out, size);
        return;
    }
    if (already_enveloped) *already_enveloped = false;
    float blend;
    if (group <= 1.0f) {
        naive_speech_synth_.Render(rising_edge, f0, morph, timbre, aux, out, size);
        blend = group;
    } else {
        lpc_speech_synth_controller_.Render(free_running, rising_edge, -1, f0, 0.0f, 0.0f, morph, timbre,
                                            1.0f, aux, out, size);
        // SAM has full weight at group 1 and none at 2.
        blend = 2.0f - group;
    }
    if (temp_buffer_[0] == nullptr || temp_buffer_[1] == nullptr) return;
    sam_speech_synth_.Render(rising_edge, f0, morph, timbre, temp_buffer_[0], temp_buffer_[1], size);
    auto smooth = [](float x) { return x * x * (3.0f - 2.0f * x); };
    // Smoothing twice widens the ranges where one voice dominates: a blend of 0.25 becomes 0.156,
    // then 0.066.
    blend = smooth(smooth(blend));
    for (std::size_t i = 0; i < size; ++i) {
        aux[i] += (temp_buffer_[0][i] - aux[i]) * blend;
        out[i] += (temp_buffer_[1][i] - out[i]) * blend;
    }
}

} // namespace glypho
