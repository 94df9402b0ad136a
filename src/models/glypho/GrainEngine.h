#pragma once

// Slot 11: formant synthesis. Out is two grainlet oscillators (formants apart by harmonics) summed
// and DC-blocked; aux a formant oscillator imitating a filtered waveform.

#include "models/dspkit/Filters.h"
#include "models/glypho/Engine.h"
#include "models/glypho/GrainletOscillator.h"
#include "models/glypho/ZOscillator.h"

namespace glypho {

class GrainEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    GrainletOscillator grainlet_; // two formants: out and aux before they are summed
    ZOscillator z_oscillator_;
    dspkit::OnePole dc_blocker_[2];
    float grain_balance_ = 0.0f;
};

} // namespace glypho
