#pragma once

#include <cmath>

// Polynomial sine and cosine for control-rate sweeps, and an arc-tangent table.

class CFastMath {
public:
    static constexpr int kAtanPairs = 4096;

    // Main thread. Builds the arc-tangent table the first time any instance is made.
    CFastMath();
    virtual ~CFastMath() = default;

    // Main thread. Samples atan over -1..1 into _ATAN and sets bValid.
    static void initATAN();

    // Any thread. Valid for -3 pi/2 <= x <= 3 pi/2 (folded onto -pi/2..pi/2).
    static float fastSin(float x) {
        constexpr float kHalfPi = 1.57079632679f;
        constexpr float kPi = 3.14159265359f;
        if (x > kHalfPi)
            x = kPi - x;
        else if (x < -kHalfPi)
            x = -kPi - x;
        const float a = x * x;
        return x * (1.0f + a * (-0.16666667f +
                                a * (0.008333332f + a * (-1.98409e-4f + a * (2.7526e-6f - 2.39e-8f * a)))));
    }

    // Any thread. Valid for -pi/2 <= x <= 5 pi/2.
    static float fastCos(float x) {
        constexpr float kHalfPi = 1.57079632679f;
        constexpr float kPi = 3.14159265359f;
        constexpr float kTwoPi = 6.28318530718f;
        if (x > 3.0f * kHalfPi) x -= kTwoPi;
        float sign = 1.0f;
        if (x > kHalfPi) {
            x = kPi - x;
            sign = -1.0f;
        }
        const float a = x * x;
        return sign * (1.0f + a * (-0.5f + a * (0.04166664f +
                                                a * (-0.0013888397f + a * (2.47609e-5f - 2.605e-7f * a)))));
    }

    // Any thread, after initATAN. atan(v) for v in -1..1 (input clamped there, NaN as 0).
    static float fastAtan(float v) {
        if (std::isnan(v)) v = 0.0f;
        if (v < -1.0f) v = -1.0f;
        if (v > 1.0f) v = 1.0f;
        const float t = (v + 1.0f) * (kAtanPairs / 2);
        int i = static_cast<int>(t);
        if (i > kAtanPairs - 1) i = kAtanPairs - 1;
        return _ATAN[2 * i] * t + _ATAN[2 * i + 1];
    }

    static float _ATAN[2 * kAtanPairs];
    static bool bValid;
};
