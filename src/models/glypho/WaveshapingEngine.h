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
    // One sample's shaping: s is the curve position (0..4), out holds the slope and aux the
    // triangle on entry and the engine's outputs on return.
    static void ShapeSample(float s, float fold_gain, float overtones, float& out, float& aux) noexcept;
    // The same for four consecutive samples.
    static void ShapeLanes(const float* s, const float* fold_gain, const float* overtones, float* out,
                           float* aux) noexcept;

    Oscillator slope_;
    Oscillator triangle_;
    float previous_shape_ = 0.0f;
    float previous_wavefolder_gain_ = 0.0f;
    float previous_overtone_gain_ = 0.0f;
};

} // namespace glypho
