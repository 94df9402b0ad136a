// The two-pole sections and the terrain filter built from them: resonance where the table puts
// it, notches where it puts them, the soft limit, the glide and the morph.

#include <gtest/gtest.h>

#include "FilterTestUtil.h"
#include "core/dsp/Filters.h"

using namespace filtertest;

namespace {

constexpr double kRate = 44100.0;

// Frequency of the largest response between lo and hi Hz: a 5 Hz scan, then a 0.5 Hz one.
double peakFrequency(const std::vector<double>& h, double lo, double hi) {
    auto scan = [&](double from, double to, double step) {
        double best = from, bestMag = -1.0;
        for (double f = from; f <= to; f += step) {
            const double m = magnitudeAt(h, f, kRate);
            if (m > bestMag) {
                bestMag = m;
                best = f;
            }
        }
        return best;
    };
    const double coarse = scan(lo, hi, 5.0);
    return scan(coarse - 5.0, coarse + 5.0, 0.5);
}

TEST(TwoPoleSectionTest, SmallSignalResponseIsTheResonatorFormula) {
    const double theta = 2.0 * std::numbers::pi * 1500.0 / kRate;
    const double r = 0.98, gain = 0.7;
    CIIR2Order s;
    s.setPole(float(gain), float(std::numbers::pi - theta), float(r));
    for (int i = 0; i < 40; ++i) s.tick(0.0f); // the glide reaches the setting
    // An impulse of 1e-4 keeps the soft limiter's cubic far below the measurement.
    const auto h = impulseResponse([&](float x) { return s.tick(x); }, 8192, 1e-4f);
    const double g = gain * (1.0 - 0.98 * r * r);
    for (double f : {100.0, 800.0, 1400.0, 1500.0, 1600.0, 4000.0, 15000.0}) {
        const double w = 2.0 * std::numbers::pi * f / kRate;
        const std::complex<double> z1 = std::polar(1.0, -w);
        const std::complex<double> H =
            g * (1.0 - r * z1 * z1) / (1.0 - 2.0 * r * std::cos(theta) * z1 + r * r * z1 * z1);
        EXPECT_NEAR(dB(magnitudeAt(h, f, kRate)), dB(std::abs(H)), 0.01) << f << " Hz";
    }
}

TEST(TwoPoleSectionTest, OutputNeverLeavesTheCubicsPeak) {
    CIIR2Order s;
    s.setPole(1.0f, float(std::numbers::pi - 0.1), 0.99999f, true);
    double peak = 0.0;
    for (float x : loudNoise(20000)) peak = std::max(peak, double(std::fabs(s.tick(x))));
    EXPECT_LE(peak, 0.942809 + 1e-6);
    EXPECT_GT(peak, 0.94); // and a loud input does reach it
}

TEST(TwoPoleSectionTest, GlideStopsExactlyOnTheSetting) {
    CIIR2Order glided, jumped;
    glided.setPole(0.5f, 2.0f, 0.9f, true);
    glided.setPole(1.0f, 1.0f, 0.95f); // glides over 32 ticks
    jumped.setPole(1.0f, 1.0f, 0.95f, true);
    for (int i = 0; i < 32; ++i) glided.tick(0.0f);
    for (int i = 0; i < 5000; ++i) {
        const float x = 0.01f * std::sin(0.03f * i);
        ASSERT_EQ(glided.tick(x), jumped.tick(x)) << "sample " << i; // no drift past the setting
    }
}

TEST(TwoPoleSectionTest, NotchRemovesItsFrequencyAndPassesDC) {
    CIIR2Order s;
    const double A = 2.0 * std::numbers::pi * 2000.0 / kRate;
    s.setNotch(0.0f, float(A), 0.9f, true);
    const auto h = impulseResponse([&](float x) { return s.tick(x); }, 1 << 14, 1e-4f);
    EXPECT_LT(dB(magnitudeAt(h, 2000.0, kRate)), -60.0);
    EXPECT_NEAR(dB(magnitudeAt(h, 0.0, kRate)), 0.0, 0.01);
    EXPECT_NEAR(dB(magnitudeAt(h, 10000.0, kRate)), 0.0, 0.5);
    s.setNotch(0.0f, float(A), 0.999f, true); // wide open: passes unchanged
    EXPECT_NEAR(s.tick(0.001f), 0.001f, 1e-9f);
}

// A terrain filter set up and its impulse response (small enough to stay linear).
std::vector<double> terrainResponse(int type1, int type2, float step, float scale, float resonance,
                                    float morph) {
    CTerrainFilter t;
    t.setFilter(type1, type2, step, float(1.0 / kRate), scale, resonance, morph);
    return impulseResponse([&](float x) { return t.tick(x); }, 1 << 13, 1e-3f);
}

TEST(TerrainFilterTest, ResonanceSitsAtTheTableFrequencyTimesScale) {
    struct Case {
        float step, scale;
        double expectedHz;
    };
    // Type 6: one pole at 1000 Hz. The step rounds the frequency down to a harmonic of the note.
    for (Case c : {Case{1.0f, 1.0f, 1000.0}, Case{1.0f, 0.5f, 500.0}, Case{1.0f, 2.5f, 2500.0},
                   Case{300.0f, 1.0f, 900.0}, Case{440.0f, 1.0f, 880.0}}) {
        const auto h = terrainResponse(6, 6, c.step, c.scale, 1.0f, 0.0f);
        EXPECT_NEAR(peakFrequency(h, 200.0, 4000.0), c.expectedHz, 3.0) << c.step << " " << c.scale;
        // The peak stands well above the untouched band.
        EXPECT_GT(dB(magnitudeAt(h, c.expectedHz, kRate)) - dB(magnitudeAt(h, 6000.0, kRate)), 10.0);
    }
}

TEST(TerrainFilterTest, FourFormantsOfATypeAllResonate) {
    const auto h = terrainResponse(8, 8, 1.0f, 1.0f, 1.0f, 0.0f); // poles at 1, 2, 3 and 4 kHz
    const double floor = dB(magnitudeAt(h, 6500.0, kRate));
    for (double f : {1000.0, 2000.0, 3000.0, 4000.0}) {
        EXPECT_NEAR(peakFrequency(h, f - 200.0, f + 200.0), f, 3.0);
        EXPECT_GT(dB(magnitudeAt(h, f, kRate)) - floor, 10.0) << f;
    }
}

TEST(TerrainFilterTest, NotchTypeCutsItsFrequencies) {
    const auto h = terrainResponse(5, 5, 1.0f, 1.0f, 1.0f, 0.0f); // notches at 1200, 2000, 3300, 4200
    const double pass = dB(magnitudeAt(h, 700.0, kRate));
    for (double f : {1200.0, 2000.0, 3300.0, 4200.0})
        EXPECT_LT(dB(magnitudeAt(h, f, kRate)) - pass, -30.0) << f;
}

TEST(TerrainFilterTest, TypeFifteenPassesTheSignalInverted) {
    CTerrainFilter t;
    t.setFilter(15, 15, 1.0f, float(1.0 / kRate), 1.0f, 1.0f, 0.5f);
    const double w = 2.0 * std::numbers::pi * 1000.0 / kRate;
    double worst = 0.0;
    for (int i = 0; i < 20000; ++i) {
        const float x = float(0.05 * std::sin(w * i));
        const float y = t.tick(x);
        if (i > 15000) worst = std::max(worst, std::fabs(double(y) + x)); // y = -x
    }
    EXPECT_LT(worst, 0.002); // the DC blocker's phase at 1 kHz and the soft limiter's cubic
}

TEST(TerrainFilterTest, MorphEndsAreExactlyTheTwoTypes) {
    EXPECT_EQ(terrainResponse(2, 4, 1.0f, 1.0f, 0.8f, 0.0f), terrainResponse(2, 2, 1.0f, 1.0f, 0.8f, 0.0f));
    EXPECT_EQ(terrainResponse(2, 4, 1.0f, 1.0f, 0.8f, 1.0f), terrainResponse(4, 4, 1.0f, 1.0f, 0.8f, 0.0f));
    EXPECT_EQ(terrainResponse(2, 4, 1.0f, 1.0f, 0.8f, 7.0f), terrainResponse(4, 4, 1.0f, 1.0f, 0.8f, 0.0f));
    EXPECT_NE(terrainResponse(2, 4, 1.0f, 1.0f, 0.8f, 0.5f), terrainResponse(2, 2, 1.0f, 1.0f, 0.8f, 0.0f));
}

TEST(TerrainFilterTest, ResetMakesTheNextSettingJumpInsteadOfGlide) {
    CTerrainFilter played, fresh;
    played.setFilter(0, 0, 1.0f, float(1.0 / kRate), 1.0f, 0.9f, 0.0f);
    for (float x : loudNoise(1000, 0.5f)) played.tick(x);
    played.reset();
    played.setFilter(8, 8, 1.0f, float(1.0 / kRate), 1.0f, 0.9f, 0.0f);
    fresh.setFilter(8, 8, 1.0f, float(1.0 / kRate), 1.0f, 0.9f, 0.0f);
    for (float x : loudNoise(500, 0.5f, 7)) ASSERT_EQ(played.tick(x), fresh.tick(x));
}

TEST(TerrainFilterTest, ExtremeSettingsWithLoudInputStayFinite) {
    const auto noise = loudNoise(128);
    const auto values = extremeSettings();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int type : {-3, 0, 5, 7, 15, 16, 1000})
        for (float step : {0.0f, -1.0f, 1.0f, 440.0f, 1e30f, nan})
            for (float invRate : {0.0f, float(1.0 / kRate), 1.0f, -1.0f, nan})
                for (float scale : values)
                    for (float res : values) {
                        CTerrainFilter t;
                        t.setFilter(type, 7, step, invRate, scale, res, res);
                        for (float x : noise) ASSERT_TRUE(std::isfinite(t.tick(x)));
                        ASSERT_TRUE(std::isfinite(t.tick(std::numeric_limits<float>::infinity())));
                        ASSERT_TRUE(std::isfinite(t.tick(nan)));
                    }
}

} // namespace
