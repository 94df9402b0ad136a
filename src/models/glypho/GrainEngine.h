#pragma once

// Slot 11: formant synthesis. Out is two grainlet oscillators (formants apart by harmonics) summed
// and DC-blocked; aux a formant oscillator imitating a filtered waveform.

#include <cmath>

#include "models/dspkit/Filters.h"
#include "models/glypho/Engine.h"
#include "models/glypho/GrainletOscillator.h"
#include "models/glypho/ZOscillator.h"

namespace glypho {

namespace lanes {
struct GrainLanes;
}

// The DC blocker's one-pole high pass (what dspkit::OnePole does) of x in place, over a float or a
// vector of voices side by side: one definition, so the two paths give the same bits. Everything
// by reference, so a vector never crosses a call of this file's (non-AVX) build.
template <typename T> inline void DcBlockerHighPass(T& x, const T& g, const T& gi, T& state) noexcept {
    const T lp = (g * x + state) * gi;
    state = g * (x - lp) + lp;
    x = x - lp;
}

class GrainEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    friend struct lanes::GrainLanes;

    // What a block's parameters make of the oscillators' settings.
    struct Settings {
        float f0;           // the carrier (the note)
        float formant[2];   // the grainlets' formants
        float shape;        // the grain window's shape
        float bleed;        // the carrier bleeding through the grains
        float z_formant;    // the Z oscillator's formant
        float dc_blocker_g; // both DC blockers' coefficient and its 1 / (1 + g)
        float dc_blocker_gi;
    };
    static Settings SettingsFor(const EngineParameters& parameters) noexcept {
        Settings s;
        s.f0 = NoteFrequency(parameters.note);
        const float f1 = NoteFrequency(24.0f + 84.0f * parameters.timbre);
        const float ratio = PitchRatio(48.0f * parameters.harmonics - 24.0f);
        s.formant[0] = f1;
        s.formant[1] = f1 * ratio;
        // High notes lose the morph's shaping of the grain window.
        s.shape = 0.33f + (parameters.morph - 0.33f) * std::fmax(1.0f - 24.0f * s.f0, 0.0f);
        const float b = parameters.harmonics < 0.5f ? 1.0f - 2.0f * parameters.harmonics : 0.0f;
        s.bleed = b * (2.0f - b);
        s.z_formant = NoteFrequency(parameters.note + 96.0f * parameters.timbre);
        s.dc_blocker_g = dspkit::Tan<dspkit::FrequencyApproximation::kCubic>(0.3f * s.f0);
        s.dc_blocker_gi = 1.0f / (1.0f + s.dc_blocker_g);
        return s;
    }

    GrainletOscillator grainlet_; // two formants: out and aux before they are summed
    ZOscillator z_oscillator_;
    float dc_blocker_state_[2] = {}; // out's and aux's DC blockers
};

} // namespace glypho
