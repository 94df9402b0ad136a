// The cookbook biquad measured against the analogue prototypes it is the bilinear transform of.

#include <gtest/gtest.h>

#include <complex>

#include "FilterTestUtil.h"
#include "core/dsp/Filters.h"

using namespace filtertest;

namespace {

// One design under test: SetFilter takes the fields in this order, and the prototype is computed
// from the same values.
struct BiquadCase {
    int type;
    float dBgain, freq, rate, bandwidth;
};

// The analogue prototype at normalised frequency W (1 = the corner), by the cookbook's definitions.
std::complex<double> prototype(const BiquadCase& c, double W) {
    // On the imaginary axis s * s is -W * W, so at the corner s * s + 1 vanishes: the low-pass
    // reaches Q there and the notch reaches zero.
    const std::complex<double> s(0.0, W);
    const double w0 = 2.0 * std::numbers::pi * c.freq / c.rate;
    // Bandwidth is in octaves; w0 / sin(w0) makes up for the squeezing by the bilinear transform.
    // One octave at a low corner gives Q = 1 / (2 * sinh(0.347)), about 1.41.
    const double alpha = std::sin(w0) * std::sinh(std::numbers::ln2 / 2.0 * c.bandwidth * w0 / std::sin(w0));
    // Bandwidth 0 makes alpha 0 and Q infinite. The high-shelf cases pass 0, which works because
    // the shelf branches read shelfQ instead.
    const double Q = std::sin(w0) / (2.0 * alpha);
    // The square root of the linear gain, since numerator and denominator each bring in one factor
    // A. For 12 dB, A is 1.995 and the peaking response at W = 1 is A * A = 3.98.
    const double A = std::pow(10.0, c.dBgain / 40.0);
    const double shelfQ = 1.0 / std::sqrt(2.0); // the shelves use the slope-1 form
    switch (c.type) {
    case CBiQuad::kLowPass:
        return 1.0 / (s * s + s / Q + 1.0);
    case CBiQuad::kHighPass:
        return s * s / (s * s + s / Q + 1.0);
    case CBiQuad::kBandPass:
        return (s / Q) / (s * s + s / Q + 1.0);
    case CBiQuad::kNotch:
        return (s * s + 1.0) / (s * s + s / Q + 1.0);
    case CBiQuad::kPeaking:
        return (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0);
    case CBiQuad::kLowShelf:
        return A * (s * s + std::sqrt(A) / shelfQ * s + A) / (A * s * s + std::sqrt(A) / shelfQ * s + 1.0);
    // The high shelf, and whatever type has no case above: 1 at W = 0, tending to A * A far above
    // the corner.
    default:
        return A * (A * s * s + std::sqrt(A) / shelfQ * s + 1.0) / (s * s + std::sqrt(A) / shelfQ * s + A);
    }
}

class BiquadPrototypeTest : public ::testing::TestWithParam<BiquadCase> {};

TEST_P(BiquadPrototypeTest, FrequencyResponseMatchesTheWarpedPrototype) {
    const BiquadCase c = GetParam();
    CBiQuad f;
    f.SetFilter(c.type, c.dBgain, c.freq, c.rate, c.bandwidth);
    // Must outlast the ringing: the 300 Hz, 0.1 octave case has Q near 14.4 and a decay constant
    // of about 735 samples.
    const auto h = impulseResponse([&](float x) { return f.tick(x); }, 1 << 15);
    const double warp = std::tan(std::numbers::pi * c.freq / c.rate);
    for (double ratio : {0.05, 0.25, 0.5, 0.8, 0.95, 1.0, 1.05, 1.25, 2.0, 4.0, 8.0}) {
        const double freq = c.freq * ratio;
        // The tangent below grows without bound towards Nyquist, so high corners lose their upper
        // ratios: 8 * 5000 Hz is already beyond it at 48000.
        if (freq >= 0.48 * c.rate) continue;
        // Equals 1 at the corner and runs ahead of the ratio above it: for 1000 Hz at 44100, ratio
        // 8 gives about 8.98.
        const double W = std::tan(std::numbers::pi * freq / c.rate) / warp;
        const double expected = dB(std::abs(prototype(c, W)));
        const double measured = dB(magnitudeAt(h, freq, c.rate));
        // Decibels magnify rounding where almost nothing is left, and the notch prototype is zero
        // at its corner, so only the depth is checked here.
        if (expected < -60.0) {
            EXPECT_LT(measured, -50.0) << "type " << c.type << " at " << freq << " Hz";
        } else {
            EXPECT_NEAR(measured, expected, 0.05) << "type " << c.type << " at " << freq << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, BiquadPrototypeTest,
                         ::testing::Values(BiquadCase{CBiQuad::kLowPass, 0.0f, 1000.0f, 44100.0f, 1.0f},
                                           BiquadCase{CBiQuad::kLowPass, 0.0f, 300.0f, 48000.0f, 0.1f},
                                           BiquadCase{CBiQuad::kHighPass, 0.0f, 5000.0f, 48000.0f, 0.5f},
                                           BiquadCase{CBiQuad::kBandPass, 0.0f, 2000.0f, 44100.0f, 0.3f},
                                           BiquadCase{CBiQuad::kNotch, 0.0f, 3000.0f, 96000.0f, 1.0f},
                                           BiquadCase{CBiQuad::kPeaking, 12.0f, 1000.0f, 44100.0f, 1.0f},
                                           BiquadCase{CBiQuad::kPeaking, -9.0f, 8000.0f, 44100.0f, 2.0f},
                                           BiquadCase{CBiQuad::kLowShelf, 8.5f, 500.0f, 44100.0f, 1.0f},
                                           BiquadCase{CBiQuad::kHighShelf, 8.5f, 2000.0f, 44100.0f, 0.0f},
                                           BiquadCase{CBiQuad::kHighShelf, -11.0f, 500.0f, 48000.0f, 0.0f}));

TEST(BiquadTest, LowPassFallsTwelveDecibelsPerOctaveAndPeaksAtItsQ) {
    CBiQuad f;
    // 0.1 octave: a narrow, strongly resonant low-pass.
    f.SetFilter(CBiQuad::kLowPass, 0.0f, 200.0f, 48000.0f, 0.1f);
    const auto h = impulseResponse([&](float x) { return f.tick(x); }, 1 << 16);
    // Measured three and four octaves above the corner, where the resonance no longer bends the
    // curve. Warping makes it about -12.3 dB, inside the tolerance.
    const double slope = dB(magnitudeAt(h, 3200.0, 48000.0)) - dB(magnitudeAt(h, 1600.0, 48000.0));
    EXPECT_NEAR(slope, -12.0, 0.5);
    EXPECT_NEAR(dB(magnitudeAt(h, 10.0, 48000.0)), 0.0, 0.05); // unity at DC
    const double w0 = 2.0 * std::numbers::pi * 200.0 / 48000.0;
    // The prototype's Q with sin(w0) cancelled out: about 14.4, or 23.2 dB.
    const double Q = 1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * 0.1 * w0 / std::sin(w0)));
    EXPECT_NEAR(dB(magnitudeAt(h, 200.0, 48000.0)), dB(Q), 0.1); // the resonance peak at the corner
}

TEST(BiquadTest, FreshFilterIsSilent) {
    CBiQuad f;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(f.tick(i % 2 ? 1.0f : -0.5f), 0.0f);
}

TEST(BiquadTest, UnknownTypeChangesNothing) {
    CBiQuad f;
    f.SetFilter(CBiQuad::kLowPass, 0.0f, 1000.0f, 44100.0f, 1.0f);
    const CBiQuad before = f;
    // One type above the range and one below, with a different gain and rate, so that a partial
    // write would show in the fields compared.
    f.SetFilter(9, 6.0f, 5000.0f, 48000.0f, 2.0f);
    f.SetFilter(-1, 6.0f, 5000.0f, 48000.0f, 2.0f);
    EXPECT_EQ(f.m_a0, before.m_a0);
    EXPECT_EQ(f.m_a3, before.m_a3);
    EXPECT_EQ(f.m_a4, before.m_a4);
    EXPECT_EQ(f.gain, before.gain);
    EXPECT_EQ(f.m_srate, before.m_srate);
}

TEST(BiquadTest, CopiedDesignFiltersAlikeAndComputeAddsItsDenormalGuard) {
    CBiQuad a, b;
    a.SetFilter(CBiQuad::kPeaking, 6.0f, 700.0f, 44100.0f, 1.5f);
    b.CopyParamFrom(&a);
    for (int i = 0; i < 256; ++i) {
        const float x = std::sin(0.05f * i);
        ASSERT_EQ(a.tick(x), b.tick(x));
    }
    CBiQuad c;
    // The source has run 256 samples by now, yet only the guard comes out: the copy takes the
    // design without the histories.
    c.CopyParamFrom(&a);
    EXPECT_NEAR(c.Compute(0.0f), 1e-11f, 1e-15f);
}

TEST(BiquadTest, InitClearsTheMemories) {
    CBiQuad f;
    f.SetFilter(CBiQuad::kLowPass, 0.0f, 1000.0f, 44100.0f, 1.0f);
    for (int i = 0; i < 100; ++i) f.tick(1.0f);
    f.init();
    EXPECT_EQ(f.tick(0.0f), 0.0f);
}

TEST(BiquadTest, ExtremeSettingsWithLoudInputStayFinite) {
    const auto noise = loudNoise(256);
    const auto values = extremeSettings();
    for (int type = -1; type <= 7; ++type)
        for (float dBgain : values)
            for (float freq : values)
                for (float rate :
                     {0.0f, 1.0f, 44100.0f, 1e9f, -44100.0f, std::numeric_limits<float>::quiet_NaN()})
                    for (float bw : values) {
                        CBiQuad f;
                        // A valid design first, so that a setting SetFilter refuses leaves a
                        // working filter to drive instead of a silent one.
                        f.SetFilter(CBiQuad::kLowPass, 0.0f, 1000.0f, 44100.0f, 1.0f);
                        f.SetFilter(type, dBgain, freq, rate, bw);
                        for (float x : noise) {
                            const float y = f.tick(x);
                            ASSERT_TRUE(std::isfinite(y))
                                << type << " " << dBgain << " " << freq << " " << rate << " " << bw;
                        }
                    }
}

TEST(BiquadTest, NonFiniteInputDoesNotPoisonTheFilter) {
    CBiQuad f;
    f.SetFilter(CBiQuad::kLowPass, 0.0f, 1000.0f, 44100.0f, 1.0f);
    // A NaN that got into the recursive memories would stay in every later output.
    f.tick(std::numeric_limits<float>::quiet_NaN());
    f.tick(std::numeric_limits<float>::infinity());
    float y = 0.0f;
    // Unity gain at DC makes 0.5 the settled value; the decay constant is only about 20 samples.
    for (int i = 0; i < 2000; ++i) y = f.tick(0.5f);
    EXPECT_NEAR(y, 0.5f, 1e-3f);
}

} // namespace
