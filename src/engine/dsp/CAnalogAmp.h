#pragma once

// Stereo soft-clipping output stage: a cubic curve that meets +-1 with zero slope at its knee,
// optionally run at 4x the rate between sixth-order low-passes.
//
// One per part in the voice engine and one on the engine's output. init runs on the main
// thread; processBlock, tick and subtick run on the render thread.

#include "core/dsp/filters/CIIRFilter.h"

class CAnalogAmp {
public:
    static constexpr double kKnee = 0.577350269;      // 1 / sqrt(3)
    static constexpr double kCurveGain = 2.598076211; // 3 sqrt(3) / 2: the curve reaches 1 at the knee
    static constexpr float kInputScale = 0.25f;       // +-4 / sqrt(3) in saturates fully
    static constexpr int kOversampling = 4;

    CAnalogAmp() { init(); }
    virtual ~CAnalogAmp() = default;

    // Main thread: loads the oversampling low-passes and clears them.
    void init() noexcept;
    // Render thread: runs both channels of a block in place (io[0] left, io[1] right).
    void processBlock(float** io, unsigned frames) noexcept;

    // Any thread: whether every sample of both channels is +0 or -0 (a NaN is not silence).
    static bool silent(const float* left, const float* right, unsigned frames) noexcept;

    // Render thread: one stereo frame in place.
    void tick(float& left, float& right) noexcept {
        if (!oversample) {
            left *= kInputScale;
            right *= kInputScale;
            subtick(left, right);
            return;
        }
        tickOversampled(left, right);
    }

    // Render thread: the clipping curve on both channels. A non-number comes out as 0: a part
    // stage must never turn a fault upstream into full-scale DC.
    static void subtick(float& left, float& right) noexcept {
        left = curve(left);
        right = curve(right);
    }
    static float curve(float xf) noexcept {
        const double x = xf;
        if (x > -kKnee && x < kKnee) return float(kCurveGain * (x - x * x * x));
        if (x <= -kKnee) return -1.0f;
        if (x >= kKnee) return 1.0f;
        return 0.0f; // NaN
    }

    bool oversample = false;
    // Up-sampling left and right, then down-sampling left and right.
    CIIRFilter m_LP[2][2];

private:
    void tickOversampled(float& left, float& right) noexcept;
};
