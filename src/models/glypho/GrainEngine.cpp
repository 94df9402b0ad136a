#include "models/glypho/GrainEngine.h"

#include <cmath>

namespace glypho {

void GrainEngine::Init(dspkit::BufferAllocator*) noexcept {
    grainlet_.Init();
    z_oscillator_.Init();
    dc_blocker_[0].Init();
    dc_blocker_[1].Init();
    grain_balance_ = 0.0f;
}

void GrainEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool*) noexcept {
    const float f0 = NoteFrequency(parameters.note);
    const float f1 = NoteFrequency(24.0f + 84.0f * parameters.timbre);
    const float ratio = PitchRatio(48.0f * parameters.harmonics - 24.0f);
    // High notes lose the morph's shaping of the grain window.
    const float shape = 0.33f + (parameters.morph - 0.33f) * std::fmax(1.0f - 24.0f * f0, 0.0f);
    const float b = parameters.harmonics < 0.5f ? 1.0f - 2.0f * parameters.harmonics : 0.0f;
    const float bleed = b * (2.0f - b);

    grainlet_.Render(f0, {f1, f1 * ratio}, shape, bleed, {out, aux}, size);
    dc_blocker_[0].set_f(0.3f * f0);
    for (std::size_t i = 0; i < size; ++i) out[i] = dc_blocker_[0].HighPass(out[i] + aux[i]);

    z_oscillator_.Render(f0, NoteFrequency(parameters.note + 96.0f * parameters.timbre), parameters.morph,
                         parameters.harmonics, aux, size);
    dc_blocker_[1].set_f(0.3f * f0);
    for (std::size_t i = 0; i < size; ++i) aux[i] = dc_blocker_[1].HighPass(aux[i]);
}

} // namespace glypho
