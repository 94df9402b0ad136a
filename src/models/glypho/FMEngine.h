#pragma once

// Slot 10: two sine operators with feedback, run at four times the rate with integer phases and
// decimated by a short symmetric filter; aux is a sub-oscillator an octave down, lightly modulated
// by the carrier.

#include "models/glypho/Engine.h"

namespace glypho {

namespace lanes {
struct FMLanes;
} // namespace lanes

class FMEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    // Only the stored frequencies start again (at 55 Hz at the current rate).
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    friend struct lanes::FMLanes; // eight voices side by side

    // A block's controls: each ramps from its previous block's value to its new target.
    struct Targets {
        float carrier_frequency, modulator_frequency, amount, feedback;
    };
    struct Ramps {
        Targets start, target;
        bool steady; // every control holds still
    };
    // The block's targets from the parameters; moves the stored previous values on.
    Ramps BeginBlock(const EngineParameters& parameters) noexcept;

    // The controls of one sample, as the ramps give them.
    struct Controls {
        float mf, a, fm, pm;
        uint32_t increment;
    };
    // Which feedback terms a block's loop computes.
    enum class Feedback { kBoth, kPhaseOnly, kFrequencyOnly };
    template <Feedback kFeedback, typename NextControls>
    void Loop(NextControls next_controls, float* out, float* aux, std::size_t size) noexcept;

    uint32_t carrier_phase_ = 0;
    uint32_t modulator_phase_ = 0;
    uint32_t sub_phase_ = 0;
    float previous_carrier_frequency_ = 0.0f;
    float previous_modulator_frequency_ = 0.0f;
    float previous_amount_ = 0.0f;
    float previous_feedback_ = 0.0f;
    float previous_sample_ = 0.0f;
    float sub_fir_ = 0.0f;
    float carrier_fir_ = 0.0f;
};

} // namespace glypho
