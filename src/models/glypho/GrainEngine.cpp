/*
 * Turns the parameters into one set of settings per block, runs two oscillators over the caller's
 * buffers and high-passes each result with a state carried between blocks.
 */
#include "models/glypho/GrainEngine.h"

namespace glypho {

void GrainEngine::Init(dspkit::BufferAllocator*) noexcept {
    grainlet_.Init();
    z_oscillator_.Init();
    dc_blocker_state_[0] = dc_blocker_state_[1] = 0.0f;
}

void GrainEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool*) noexcept {
    const Settings s = SettingsFor(parameters);
    const float g = s.dc_blocker_g, gi = s.dc_blocker_gi;

    // Aux is scratch for the second formant here, so the sum has to be taken before the Z
    // oscillator writes over it.
    grainlet_.Render(s.f0, s.formant, s.shape, s.bleed, {out, aux}, size);
    float state = dc_blocker_state_[0];
    for (std::size_t i = 0; i < size; ++i) {
        float x = out[i] + aux[i];
        DcBlockerHighPass(x, g, gi, state);
        out[i] = x;
    }
    dc_blocker_state_[0] = state;

    z_oscillator_.Render(s.f0, s.z_formant, parameters.morph, parameters.harmonics, aux, size);
    state = dc_blocker_state_[1];
    for (std::size_t i = 0; i < size; ++i) DcBlockerHighPass(aux[i], g, gi, state);
    dc_blocker_state_[1] = state;
}

} // namespace glypho
