#pragma once

// Ladder low-pass in zero-delay-feedback form: four one-pole stages with resonance feedback
// through a tanh saturator, and an output mix of the input and the four stage outputs.
//
// The voice engine holds one per voice by value; a rate change re-initialises it in place
// (setSampleRate) instead of re-creating it. Setters run at control rate on the render thread
// (or on the main thread before audio runs); tick and processBlock run on the render thread.

#include <cstdint>

#include "core/dsp/filters/FilterMath.h"

// One trapezoidal one-pole low-pass stage of the ladder.
class LadderOnePoleStage {
public:
    virtual ~LadderOnePoleStage() = default;

    // Contribution of this stage's memory to the ladder's feedback sum.
    double fb() const noexcept { return beta * (z1 + feedback * delta); }
    // Render thread: one sample through the stage:
    //   in = u gamma + feedback + epsilon fb,  v = (a0 in - z1) alpha,  out = v + z1,  z1 = v + out,
    // regrouped so that only one multiply-add depends on the previous sample's memory.
    double tick(double u) noexcept {
        const double drive = alpha * a0 * (u * gamma + feedback + epsilon * beta * feedback * delta);
        const double v = drive + alpha * (a0 * epsilon * beta - 1.0) * z1;
        const double out = v + z1;
        z1 = v + out;
        return out;
    }
    void reset() noexcept { z1 = 0.0; }

    float sampleRate = 44100.0f;
    double alpha = 1.0, beta = 0.0, gamma = 1.0, delta = 0.0, epsilon = 0.0, a0 = 1.0, feedback = 0.0,
           z1 = 0.0;
};

class LadderFilterBase {
public:
    explicit LadderFilterBase(float sampleRate) : m_sampleRate(sampleRate) {}
    virtual ~LadderFilterBase() = default;

    // Render thread: filters n samples in place.
    virtual void processBlock(float* samples, uint32_t n) noexcept = 0;
    // Resonance 0..1 (1 is the edge of self-oscillation).
    virtual void setResonanceAmount(float r) noexcept = 0;
    // Cutoff in Hz.
    virtual void setCutoffHz(float c) noexcept = 0;

    float m_cutoff = 0.0f;
    float m_resonance = 0.0f;
    float m_sampleRate;
};

class LadderVariationFilter : public LadderFilterBase {
public:
    // Stage modes of tick.
    static constexpr int32_t kModeTwoStage = 0;  // two stages, saturated feedback with resonance
    static constexpr int32_t kModeFourStage = 4; // every mode other than 0 and 6: the full ladder
    static constexpr int32_t kModeOnePole = 6;   // one plain stage, no tanh (the voice filter)
    static constexpr int kNumStages = 4;

    explicit LadderVariationFilter(float sampleRate = 44100.0f);
    ~LadderVariationFilter() override = default;

    // Re-initialises the filter for a new rate exactly as a freshly built one (construction
    // values of cutoff, resonance, weights and mode; cleared memories). Allocates nothing.
    // A rate that is not a positive number is ignored.
    void setSampleRate(float sampleRate) noexcept;
    // Clears the stage memories (voice start).
    void reset() noexcept;

    void processBlock(float* samples, uint32_t n) noexcept override;
    void setResonanceAmount(float r) noexcept override;
    void setCutoffHz(float c) noexcept override;

    // Render thread: one sample, in the stage mode.
    float tick(float x) noexcept {
        if (stageMode == kModeOnePole) {
            const double in = alpha0 * double(x);
            const double y = A * in + B * stage[0].tick(in);
            return guard(y);
        }
        return tickSlow(x);
    }

    LadderOnePoleStage stage[kNumStages];
    double K = 0.0, gamma = 0.0, alpha0 = 1.0, Q = 3.0, saturation = 1.0;
    // Output weights of the input (A) and of the four stage outputs (B..E).
    double A = 0.0, B = 0.0, C = 0.0, D = 0.0, E = 1.0;
    int32_t stageMode = kModeFourStage;

private:
    float tickSlow(float x) noexcept;
    // The saturated ladder input for a sample and the feedback sum of the first `stages` stages.
    double drive(double x, int stages) const noexcept;
    float guard(double y) noexcept {
        // Only a non-finite or absurd input can get here: recover instead of staying poisoned.
        if (!zoma::filters::isSane(y) || !zoma::filters::isSane(stage[0].z1)) {
            reset();
            return 0.0f;
        }
        return float(y);
    }
};
