#pragma once

// Slot 9: an asymmetric triangle through one of five waveshaper curves and a wavefolder (out); a
// sine bent toward a second folding curve (aux).

#include "models/glypho/Engine.h"
#include "models/glypho/SlopeOscillator.h"
#include "models/glypho/Tables.h"

namespace glypho {

namespace lanes {
struct WaveshapingLanes;
}

class WaveshapingEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    // Voices side by side run the same block start and the same per-sample arithmetic on vectors.
    friend struct lanes::WaveshapingLanes;

    // What the samples of a block need from its parameters: the two oscillators' ramps and the
    // shaping's, each from the previous block's ends.
    struct BlockStart {
        Oscillator::Ramps slope, triangle;
        OpenRamp<float> shape, wavefolder_gain, overtone_gain;
    };
    BlockStart StartBlock(const EngineParameters& parameters, std::size_t size) noexcept;
    // The same, inlined into Render (defined and used in its source file only): a call would pass
    // the start through memory, a few percent of a voice's time.
    [[gnu::always_inline]] inline BlockStart InlineBlockStart(const EngineParameters& parameters,
                                                              std::size_t size) noexcept;

    // The largest fold-table position whose Hermite neighbours are all inside the table. The knobs
    // keep the position far inside it; out-of-range parameters handed to the engine directly are
    // held at the ends instead of reading past them.
    static constexpr float kFoldTop = static_cast<float>(kFoldSize - 3);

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
