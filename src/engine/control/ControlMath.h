#pragma once

// Small helpers of the control tick: table reads, safe float-to-integer conversions and the
// four ways a control-rate target becomes a per-sample ramp for the next block.
//
// Ramp conventions: a ramped value X keeps its current value X_II and a per-sample increment
// X_D; the block render adds X_D to X_II once per sample, so the value reaches its target after
// the block. Render thread only; nothing here allocates or calls a transcendental function.

#include <cmath>
#include <cstdint>

#include "core/dsp/CTLBase.h"
#include "core/RelaxedAccess.h"

namespace zoma::control {

constexpr float kSemitone = 0.005208333f; // pitch units (1.0 = 16 octaves) per semitone
constexpr float kTwo24 = 16777216.0f;
constexpr uint32_t kPhaseOffsetMin = 335544;   // 0.02 of a 2^24 cycle
constexpr uint32_t kPhaseOffsetMax = 33218886; // 1.98 of a 2^24 cycle
constexpr float kDefaultModFactor = 1.0f / 32.0f;

using zoma::loadRelaxed;
using zoma::storeRelaxed;

// Conversion table of n (slope, intercept) pairs at a normalised u; NaN reads the bottom end.
inline float lookup(const float* table, int n, float u) {
    return CTLBase::Lookup(table, n, u);
}

// A float as an int32 by truncation; values beyond the range are held at its ends, NaN is 0.
inline int32_t toInt(float x) {
    if (!(x == x)) return 0;
    if (x >= 2147483520.0f) return 2147483520;
    if (x <= -2147483520.0f) return -2147483520;
    return static_cast<int32_t>(x);
}

inline int32_t toInt(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483647.0) return -2147483647;
    return static_cast<int32_t>(x);
}

// The phase increment of pitch p (25-bit phase): the table value truncated.
inline int32_t increment(const float* frqLogtoIncr, float p) {
    return toInt(lookup(frqLogtoIncr, 4096, p));
}

// A ramp target that is not a finite number (a hostile preset, a runaway modulation) reads 0.
inline float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// Float ramp: the value arrives at target after the block (m is the part's ramp factor, 1/32).
// A current value that is not finite starts over at the target, so one bad value never poisons
// the ramp for the rest of the voice's life.
inline void floatRamp(float& current, float& delta, float target, float m) {
    target = finiteOrZero(target);
    if (!std::isfinite(current)) current = target;
    delta = (target - current) * m;
}

// Jump: the value is the target for the whole block.
inline void jump(float& current, float& delta, float target) {
    current = finiteOrZero(target);
    delta = 0.0f;
}

// Integer increment ramp: the difference shifted right with sign; a step of 0 lands at once.
inline void incrementRamp(int32_t& current, int32_t& delta, int32_t target, int shift) {
    const int64_t step = (static_cast<int64_t>(target) - current) >> shift;
    if (step == 0) {
        current = target;
        delta = 0;
    } else {
        delta = static_cast<int32_t>(step);
    }
}

// Phase-offset ramp: the difference taken modulo 2^32 and shifted without sign. The render adds
// modulo 2^32, so a falling offset still lands on its target.
inline void offsetRamp(uint32_t current, uint32_t& delta, uint32_t target, int shift) {
    delta = (target - current) >> shift;
}

// A phase offset target from a float, limited to 0.02 .. 1.98 cycles.
inline uint32_t offsetTarget(float x) {
    if (!(x >= static_cast<float>(kPhaseOffsetMin))) return kPhaseOffsetMin; // NaN too
    if (x >= static_cast<float>(kPhaseOffsetMax)) return kPhaseOffsetMax;
    return static_cast<uint32_t>(x);
}

// The part's float ramp factor (1/32 unless the sample divider changed it).
inline float modFactor(float m) {
    return m > 0.0f && m <= 1.0f ? m : kDefaultModFactor;
}

// The shift of the integer ramps: 5 - cSMPL_DIVIDE, held to 0..5.
inline int rampShift(int32_t divide) {
    const int s = 5 - divide;
    return s < 0 ? 0 : (s > 5 ? 5 : s);
}

// A value limited to lo..hi; NaN becomes lo.
inline float clampTo(float x, float lo, float hi) {
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

} // namespace zoma::control
