/*
 * Checks the fast sine, cosine and arc tangent against the standard library. A shared helper
 * sweeps a dense grid and returns the worst error, which must stay within a few millionths. The
 * arc tangent reads a static table, so those tests build a CFastMath object before any lookup.
 */
#include "core/dsp/CFastMath.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Largest |approx(x) - exact(x)| over [lo, hi] on a dense grid.
template <typename Approx, typename Exact> double maxError(Approx approx, Exact exact, double lo, double hi) {
    constexpr int kSteps = 200000;
    double worst = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
        const double x = lo + (hi - lo) * i / kSteps;
        // Both functions get the same float-rounded argument, so rounding the grid point does not
        // count as an error.
        worst = std::max(worst, std::fabs(approx(static_cast<float>(x)) - exact(static_cast<float>(x))));
    }
    return worst;
}

} // namespace

TEST(CFastMath, FastSinMatchesSineOverItsRange) {
    const double err = maxError([](float x) { return double(CFastMath::fastSin(x)); },
                                [](float x) { return std::sin(double(x)); }, -1.5 * kPi, 1.5 * kPi);
    EXPECT_LT(err, 2e-6);
}

TEST(CFastMath, FastCosMatchesCosineOverItsRange) {
    // The range is three pi wide like the sine's, but centred on pi instead of zero.
    const double err = maxError([](float x) { return double(CFastMath::fastCos(x)); },
                                [](float x) { return std::cos(double(x)); }, -0.5 * kPi, 2.5 * kPi);
    EXPECT_LT(err, 2e-6);
}

TEST(CFastMath, AtanTableMatchesArcTangent) {
    // Built for its constructor alone; the lookups are static and need the table ready.
    CFastMath math;
    EXPECT_TRUE(CFastMath::bValid);
    const double err = maxError([](float v) { return double(CFastMath::fastAtan(v)); },
                                [](float v) { return std::atan(double(v)); }, -1.0, 1.0);
    EXPECT_LT(err, 1e-6);

    // The raw pairs: atan(v) = slope * t + intercept, t = (v + 1) * 2048, i = floor(t).
    for (double v : {-0.999, -0.3, 0.0, 0.61, 0.9995}) {
        // The slope is per table step, not per unit of v: v = 0 gives t = 2048, hence entries 4096
        // and 4097.
        const double t = (v + 1.0) * 2048.0;
        const int i = static_cast<int>(std::floor(t));
        EXPECT_NEAR(CFastMath::_ATAN[2 * i] * t + CFastMath::_ATAN[2 * i + 1], std::atan(v), 1e-6) << v;
    }
}

TEST(CFastMath, AtanLookupClampsOutsideItsRange) {
    CFastMath math;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN reads as zero, and larger inputs stop at atan(1), not at their own arc tangent.
    EXPECT_NEAR(CFastMath::fastAtan(nan), 0.0f, 1e-6f);
    EXPECT_NEAR(CFastMath::fastAtan(5.0f), kPi / 4, 1e-6);
    EXPECT_NEAR(CFastMath::fastAtan(inf), kPi / 4, 1e-6);
    EXPECT_NEAR(CFastMath::fastAtan(-inf), -kPi / 4, 1e-6);
}
