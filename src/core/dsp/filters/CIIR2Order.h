#pragma once

// One second-order section in transposed direct form II with gliding coefficients and a soft
// limiter on its output: the building block of the terrain filter.
//
// setPole/setNotch run at control rate on the render thread (or on the main thread before
// audio runs); tick runs per sample on the render thread.

#include <cmath>
#include <limits>

#include "core/dsp/filters/FilterMath.h"

class CIIR2Order {
public:
    CIIR2Order() = default;
    virtual ~CIIR2Order() = default;

    // Resonant pole pair at angle (radians, pi - the pole angle) and radius r, zeros at +-sqrt(r),
    // input gain gain * (1 - 0.98 r^2). Glides there over kGlideTicks ticks, or jumps when
    // immediate is set.
    void setPole(float gain, float angle, float radius, bool immediate = false) noexcept;
    // Notch at angle (radians) whose width shrinks as width approaches 1; width >= 0.999 passes
    // the signal unchanged. Keeps the input gain's target.
    void setNotch(float ignored, float angle, float width, bool immediate = false) noexcept;
    // Clears the memories (the coefficients stay).
    void reset() noexcept { s1 = s2 = 0.0; }

    // Whether a glide toward the last setting is still running.
    bool gliding() const noexcept { return m_glideLeft > 0; }

    // Render thread: one sample; the output never leaves +-kOutputPeak.
    float tick(float x) noexcept {
        if (m_glideLeft > 0) advanceGlide();
        // A non-number or infinity enters as silence. Every finite input keeps the memories
        // finite: the output is limited, the gain is bounded and the poles are stable.
        if (!(std::fabs(x) <= std::numeric_limits<float>::max())) x = 0.0f;
        if (m_neutral) {
            // The neutral setting (b0 = g = 1, the rest 0) reduces to the limiter alone; the
            // memories drain exactly as the full form would drain them.
            const double y = softLimit(double(x) + s1);
            s1 = s2;
            s2 = 0.0;
            return float(y);
        }
        const double xs = g * double(x);
        const double y = softLimit(b0 * xs + s1);
        s1 = s2 + b1 * xs - a1 * y;
        s2 = b2 * xs - a2 * y;
        return float(y);
    }

    // Clamp to +-sqrt(2), then the cubic y - y^3/6 that meets its peak there with zero slope.
    static double softLimit(double y) noexcept {
        y = y < kClip ? y : kClip;
        y = y > -kClip ? y : -kClip;
        return y - y * y * y * (1.0 / 6.0);
    }

    static constexpr double kClip = 1.414214;
    static constexpr double kOutputPeak = kClip - kClip * kClip * kClip / 6.0; // 0.9428...
    static constexpr int kGlideTicks = 32;

    // Memories.
    double s1 = 0.0, s2 = 0.0;
    // Feedback, feed-forward and input gain (set through setPole/setNotch, which keep the glide
    // and the neutral flag consistent).
    double a1 = 0.0, a2 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0, g = 1.0;
    // Per-tick increments of the glide toward the last setting.
    double da1 = 0.0, da2 = 0.0, db0 = 0.0, db1 = 0.0, db2 = 0.0, dg = 0.0;
    double m_glide = 1.0 / kGlideTicks;

private:
    void glideTo(double ta1, double ta2, double tb0, double tb1, double tb2, double tg,
                 bool immediate) noexcept;
    void advanceGlide() noexcept {
        if (--m_glideLeft == 0) {
            landGlide();
            return;
        }
        a1 += da1;
        a2 += da2;
        b0 += db0;
        b1 += db1;
        b2 += db2;
        g += dg;
    }
    // Lands exactly on the setting: rounding in the increments must not accumulate.
    void landGlide() noexcept;

    // Targets of the glide and the ticks left until they are reached: the glide stops there
    // instead of running past the setting when no new one arrives.
    double m_ta1 = 0.0, m_ta2 = 0.0, m_tb0 = 1.0, m_tb1 = 0.0, m_tb2 = 0.0, m_tg = 1.0;
    int m_glideLeft = 0;
    bool m_neutral = true; // the current coefficients are the neutral setting
};
