#pragma once

// The ramp pass's float ramps without branches. They give exactly the values of floatRamp, jump
// and the ramp-or-jump rule (ControlMath.h, VoiceRamps.cpp), but choose with selects, so a
// voice's forty-odd ramps run as straight-line code and a run of them can become vector code.
// Render thread only.

#include <cfloat>
#include <cmath>

namespace zoma::control {

// x when it is a finite number, else 0 (NaN and both infinities).
inline float finiteOr0(float x) {
    return std::fabs(x) <= FLT_MAX ? x : 0.0f;
}

// floatRamp: the value arrives at the (finite) target after the block; a current value that is
// not finite starts over at the target.
inline void rampTo(float& current, float& delta, float target, float m) {
    const float t = finiteOr0(target);
    const float c = std::fabs(current) <= FLT_MAX ? current : t;
    current = c;
    delta = (t - c) * m;
}

// A float ramp, or a jump to the target when it is more than `limit` away (a non-number on
// either side jumps too).
inline void rampOrJumpTo(float& current, float& delta, float target, float m, float limit) {
    const float t = finiteOr0(target);
    const float c = std::fabs(current) <= FLT_MAX ? current : t;
    const bool ramp = std::fabs(target - current) <= limit;
    delta = ramp ? (t - c) * m : 0.0f;
    current = ramp ? c : t;
}

} // namespace zoma::control
