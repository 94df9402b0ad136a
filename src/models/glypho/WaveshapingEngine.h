#pragma once

// Slot 9: an asymmetric triangle through one of five waveshaper curves and a wavefolder (out); a
// sine bent toward a second folding curve (aux).

#include "models/glypho/Engine.h"
#include "models/glypho/SlopeOscillator.h"

namespace glypho {

class WaveshapingEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    Oscillator slope_;
    Oscillator triangle_;
    float previous_shape_ = 0.0f;
    float previous_wavefolder_gain_ = 0.0f;
    float previous_overtone_gain_ = 0.0f;
};

} // namespace glypho
