// The fixed sixth-order low-passes measured against the Chebyshev prototype they stand for.

#include <gtest/gtest.h>

#include "FilterTestUtil.h"
#include "core/dsp/Filters.h"

using namespace filtertest;

namespace {

// Chebyshev polynomial of order 6.
double chebyshev6(double x) {
    return std::fabs(x) <= 1.0 ? std::cos(6.0 * std::acos(x)) : std::cosh(6.0 * std::acosh(std::fabs(x)));
}

struct IIRCase {
    int set;
    double passbandEdge; // fraction of the rate
    double tolerance;    // dB
};

class IIRFilterTest : public ::testing::TestWithParam<IIRCase> {};

// Each set is a sixth-order Chebyshev type I low-pass with 0.1 dB ripple (bilinear transform),
// normalised to unity gain at DC. Set 3's published coefficients are rounded enough that its
// poles (closest to z = 1) move noticeably, hence the looser tolerance.
TEST_P(IIRFilterTest, ResponseIsTheSixthOrderChebyshevPrototype) {
    const IIRCase c = GetParam();
    CIIRFilter f;
    f.init(c.set);
    const auto h = impulseResponse([&](float x) { return f.tick(x); }, 1 << 17);
    EXPECT_NEAR(dB(magnitudeAt(h, 0.0, 1.0)), 0.0, 0.02);
    const double eps2 = std::pow(10.0, 0.1 / 10.0) - 1.0; // 0.1 dB ripple
    const double wp = std::tan(std::numbers::pi * c.passbandEdge);
    for (double ratio : {0.3, 0.6, 0.9, 1.0, 1.2, 1.5, 2.0}) {
        const double freq = c.passbandEdge * ratio;
        const double W = std::tan(std::numbers::pi * freq) / wp;
        const double T = chebyshev6(W);
        const double expected = 10.0 * std::log10((1.0 + eps2) / (1.0 + eps2 * T * T));
        EXPECT_NEAR(dB(magnitudeAt(h, freq, 1.0)), expected, c.tolerance) << "at " << ratio << " of the edge";
    }
    // Far stop band: at least 100 dB down at Nyquist.
    EXPECT_LT(dB(magnitudeAt(h, 0.5, 1.0)), -100.0);
}

INSTANTIATE_TEST_SUITE_P(Sets, IIRFilterTest,
                         ::testing::Values(IIRCase{0, 1.0 / 9.8, 0.02}, IIRCase{1, 1.0 / 14.0, 0.02},
                                           IIRCase{2, 1.0 / 28.0, 0.02}, IIRCase{3, 1.0 / 56.0, 0.75}));

TEST(IIRFilterSetTest, OversamplingSetRejectsImagesAboveTheBaseBand) {
    // Set 1 runs at four times the rate: the images of a base-band signal start at 1/8 of it.
    CIIRFilter f;
    f.init(1);
    const auto h = impulseResponse([&](float x) { return f.tick(x); }, 1 << 16);
    EXPECT_LT(dB(magnitudeAt(h, 0.125, 1.0)), -39.0);
    EXPECT_LT(dB(magnitudeAt(h, 0.25, 1.0)), -80.0);
}

TEST(IIRFilterSetTest, UnknownSetClearsHistoriesAndKeepsCoefficients) {
    CIIRFilter f, reference;
    f.init(2);
    reference.init(2);
    for (int i = 0; i < 50; ++i) f.tick(1.0f);
    f.init(7);
    for (int i = 0; i < 500; ++i) {
        const float x = std::sin(0.01f * i);
        ASSERT_EQ(f.tick(x), reference.tick(x));
    }
    f.init(-1);
    EXPECT_EQ(f.tick(0.0f), 0.0f);
}

TEST(IIRFilterSetTest, LoudAndNonFiniteInputNeverLeavesANonNumber) {
    const auto noise = loudNoise(4096, 1e6f);
    for (int set : {-1, 0, 1, 2, 3, 4}) {
        CIIRFilter f;
        f.init(set);
        for (float x : noise) ASSERT_TRUE(std::isfinite(f.tick(x)));
        for (float x : extremeSettings()) ASSERT_TRUE(std::isfinite(f.tick(x)));
        f.tick(std::numeric_limits<float>::quiet_NaN());
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i) y = f.tick(0.25f);
        if (set >= 0 && set <= 3) {
            EXPECT_NEAR(y, 0.25f, 1e-3f) << "set " << set << " recovers";
        }
    }
}

} // namespace
