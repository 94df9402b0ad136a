#pragma once

// The ramp pass's float ramps without branches. They give exactly the values of floatRamp, jump
// and the ramp-or-jump rule (ControlMath.h, VoiceRamps.cpp), but choose with selects, so a
// voice's forty-odd ramps run as straight-line code, and a run of ramps whose pairs lie one
// after another runs four at a time in vector registers (every x86-64 has them), each lane
// with exactly the arithmetic of the one-ramp rules. Render thread only.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// Lane masks: all bits set in a lane for true.
inline Int4 lanes(bool a, bool b, bool c, bool d) {
    return Int4{-int32_t{a}, -int32_t{b}, -int32_t{c}, -int32_t{d}};
}

inline Int4 finite4(Float4 x) {
    const Float4 magnitude = reinterpret_cast<Float4>(reinterpret_cast<Int4>(x) & 0x7fffffff);
    return magnitude <= FLT_MAX;
}

inline Float4 abs4(Float4 x) {
    return reinterpret_cast<Float4>(reinterpret_cast<Int4>(x) & 0x7fffffff);
}

// Per lane a where the mask is set, else b (the masks are all ones or all zeros per lane, so
// bit operations choose; a conditional would test each lane against zero again).
inline Float4 select4(Int4 mask, Float4 a, Float4 b) {
    return reinterpret_cast<Float4>((mask & reinterpret_cast<Int4>(a)) | (~mask & reinterpret_cast<Int4>(b)));
}

// How each of four ramps moves. A lane not `on` keeps its pair as it is; an `always` lane is a
// float ramp (rampTo); a `jump` lane jumps (jump); any other lane ramps, or jumps when its target
// is more than `limit` away (rampOrJumpTo). `jump` wins over `always`.
struct RampLanes {
    Int4 on;
    Int4 always;
    Int4 jump;
    Float4 limit;
};

// The bytes of a record from its field `first` on, for reading and writing a run of fields that
// lie one after another as a whole (the records are standard-layout and trivially copyable).
template <typename R, typename T> inline unsigned char* fieldBytes(R& record, T R::*first) {
    unsigned char* const base = reinterpret_cast<unsigned char*>(&record);
    return base + (reinterpret_cast<unsigned char*>(&(record.*first)) - base);
}

// Float ramps on N (1..4) pairs (current, increment) of `record` lying one after another from
// the current value `first` on, toward the targets in the first N lanes of `target`.
template <int N, typename R>
inline void rampPairs(R& record, float R::*first, Float4 target, float m, const RampLanes& l) {
    static_assert(N >= 1 && N <= 4);
    unsigned char* const pairs = fieldBytes(record, first);
    constexpr std::size_t kLow = sizeof(float) * 2 * (N < 2 ? N : 2), kHigh = sizeof(float) * 2 * N - kLow;
    Float4 lo{}, hi{};
    std::memcpy(&lo, pairs, kLow);
    if constexpr (kHigh > 0) std::memcpy(&hi, pairs + kLow, kHigh);
    const Float4 c0 = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    const Float4 d0 = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
    const Float4 t = select4(finite4(target), target, Float4{});
    const Float4 c = select4(finite4(c0), c0, t);
    const Int4 ramp = (l.always | (abs4(target - c0) <= l.limit)) & ~l.jump;
    const Float4 c1 = select4(l.on, select4(ramp, c, t), c0);
    const Float4 d1 = select4(l.on, select4(ramp, (t - c) * m, Float4{}), d0);
    lo = __builtin_shufflevector(c1, d1, 0, 4, 1, 5);
    hi = __builtin_shufflevector(c1, d1, 2, 6, 3, 7);
    std::memcpy(pairs, &lo, kLow);
    if constexpr (kHigh > 0) std::memcpy(pairs + kLow, &hi, kHigh);
}

} // namespace zoma::control
