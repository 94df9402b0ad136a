#pragma once

// Small numeric helpers of the sound models: clamping that survives non-numbers, the soft
// limiter, the tangent approximations that set filter coefficients, interpolation and the
// conversion of a float sample to a 16-bit integer.

#include <cmath>
#include <cstdint>

namespace dspkit {

inline constexpr float kPi = 3.14159265358979323846f;

// x limited to lo..hi; a non-number gives lo. Every value that reaches a table index or an
// integer conversion goes through here.
constexpr float Clamp(float x, float lo, float hi) noexcept {
    return x > lo ? (x < hi ? x : hi) : lo;
}

// The same as Clamp when lo <= hi (a non-number gives lo), written as one maximum and one minimum
// so that it compiles to two instructions in inner loops.
constexpr float ClampOrdered(float x, float lo, float hi) noexcept {
    const float t = x > lo ? x : lo;
    return t < hi ? t : hi;
}

// x, or floor when x is below it or not a number: std::fmax(x, floor) for a numeric floor, but
// one instruction instead of a library call.
constexpr float AtLeast(float x, float floor) noexcept {
    return x > floor ? x : floor;
}

// -1 below -3, +1 above 3, a smooth odd curve in between (the curve reaches exactly +-1 at +-3,
// so limiting the input first gives the same values without a branch; a non-number gives -1).
constexpr float SoftLimit(float x) noexcept {
    const float c = ClampOrdered(x, -3.0f, 3.0f);
    return c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
}

constexpr int32_t ClampInt16(int32_t x) noexcept {
    return x < -32768 ? -32768 : (x > 32767 ? 32767 : x);
}

// A float to a 16-bit integer, truncated toward zero: clamped as a float first, so that an
// infinite or huge sample saturates and a non-number gives 0.
inline int32_t TruncateToInt16Range(float x) noexcept {
    if (!(x == x)) return 0;
    return static_cast<int32_t>(Clamp(x, -32768.0f, 32767.0f));
}

// Tangent approximations of pi * f for a normalised frequency f (0..0.5), in rising accuracy.
constexpr float TanCubic(float f) noexcept {
    return f * (kPi + 11.583945f * f * f);
}
constexpr float TanQuintic(float f) noexcept {
    const float f2 = f * f;
    return f * (kPi + f2 * (10.108047f + 55.787388f * f2));
}
constexpr float TanHighOrder(float f) noexcept {
    const float x = f * f;
    return f *
           (kPi + x * (10.335366f + x * (40.820698f + x * (161.2053f + x * (86.462036f + x * 2799.8835f)))));
}

// Cubic Hermite interpolation between x0 and x1 at fraction t, with the neighbours xm1 and x2.
// T is float or a vector of floats (each lane interpolated on its own, with the same arithmetic);
// the fraction is a float or a vector of fractions.
template <typename T, typename F> constexpr T HermiteOf(T xm1, T x0, T x1, T x2, F t) noexcept {
    const T c = (x1 - xm1) * 0.5f;
    const T v = x0 - x1;
    const T w = c + v;
    const T a = w + v + (x2 - x0) * 0.5f;
    const T b = w + a;
    return ((a * t - b) * t + c) * t + x0;
}
constexpr float Hermite(float xm1, float x0, float x1, float x2, float t) noexcept {
    return HermiteOf<float, float>(xm1, x0, x1, x2, t);
}

// Hermite lookup of a table at a real index (0 <= index, and index + 2 inside the table).
inline float HermiteLookup(const float* table, float index) noexcept {
    const int i = static_cast<int>(index);
    const float t = index - static_cast<float>(i);
    return Hermite(table[i - 1 < 0 ? 0 : i - 1], table[i], table[i + 1], table[i + 2], t);
}

// A value ramped linearly over a block: sample k (counting from 1) of n uses
// start + (target - start) * k / n, so the last sample lands on the target.
class BlockRamp {
public:
    BlockRamp(float start, float target, std::size_t n) noexcept
        : value_(start), step_(n > 0 ? (target - start) / static_cast<float>(n) : 0.0f) {}
    float Next() noexcept { return value_ += step_; }

private:
    float value_;
    float step_;
};

// One-pole smoothing toward x with coefficient c.
constexpr void OnePoleSmooth(float& y, float x, float c) noexcept {
    y += c * (x - y);
}

} // namespace dspkit
