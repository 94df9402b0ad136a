// The analogue output stage measured: its clipping curve, DC behaviour and the oversampled path.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "FilterTestUtil.h"
#include "engine/dsp/CAnalogAmp.h"

using namespace filtertest;

namespace {

float stage(CAnalogAmp& amp, float x) {
    float l = x, r = x;
    amp.tick(l, r);
    return l;
}

TEST(AnalogAmpTest, CurveIsCubicBelowTheKneeAndFlatAbove) {
    CAnalogAmp amp;
    EXPECT_EQ(stage(amp, 0.0f), 0.0f);
    EXPECT_EQ(stage(amp, 4.0f), 1.0f);
    EXPECT_EQ(stage(amp, -4.0f), -1.0f);
    // Small-signal gain 0.25 * 3 sqrt(3) / 2 = 0.6495.
    EXPECT_NEAR(stage(amp, 0.001f) / 0.001f, 0.6495, 1e-4);
    // Full output at 4 / sqrt(3) in, reached with zero slope: just below the knee is nearly 1.
    const float knee = float(4.0 / std::sqrt(3.0));
    EXPECT_NEAR(stage(amp, knee), 1.0f, 1e-6f);
    EXPECT_NEAR(stage(amp, knee * 0.99f), 1.0f, 5e-4f);
    // Monotonic, odd and never beyond +-1 over a wide input range.
    float last = -2.0f;
    for (float x = -10.0f; x <= 10.0f; x += 0.001f) {
        const float y = stage(amp, x);
        ASSERT_GE(y, last);
        ASSERT_LE(std::fabs(y), 1.0f);
        ASSERT_EQ(y, -stage(amp, -x));
        last = y;
    }
}

TEST(AnalogAmpTest, NonNumbersComeOutAsSilenceAndInfinitiesAsFullScale) {
    for (bool oversample : {false, true}) {
        CAnalogAmp amp;
        amp.oversample = oversample;
        float l = std::numeric_limits<float>::quiet_NaN(), r = std::numeric_limits<float>::quiet_NaN();
        amp.tick(l, r);
        EXPECT_EQ(l, 0.0f) << oversample;
        EXPECT_EQ(r, 0.0f) << oversample;
    }
    CAnalogAmp amp;
    EXPECT_EQ(stage(amp, std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(stage(amp, -std::numeric_limits<float>::infinity()), -1.0f);
}

TEST(AnalogAmpTest, DCPassesThroughTheCurveAndASymmetricSignalGainsNoDC) {
    for (bool oversample : {false, true}) {
        CAnalogAmp amp;
        amp.oversample = oversample;
        float y = 0.0f;
        for (int i = 0; i < 2000; ++i) y = stage(amp, 1.0f);
        // 1.0 in: 0.25 into the curve, 2.598 * (0.25 - 0.25^3) out.
        EXPECT_NEAR(y, 0.6089, 1e-3) << oversample;

        amp.init();
        double sum = 0.0;
        const int n = 44100;
        for (int i = 0; i < n; ++i)
            sum += stage(amp, 3.0f * std::sin(2.0 * std::numbers::pi * 100.0 * i / 44100.0));
        EXPECT_NEAR(sum / n, 0.0, 1e-4) << oversample; // an odd curve adds no offset
    }
}

// Level of a frequency in a rendered signal (a DFT at one frequency).
double level(const std::vector<double>& x, double freq, double rate) {
    return 2.0 * magnitudeAt(x, freq, rate) / double(x.size());
}

TEST(AnalogAmpTest, OversamplingKeepsTheLevelAndLowersAliasing) {
    const double rate = 44100.0, freq = 4410.0; // harmonics at multiples of 4410 Hz
    const int n = 44100;
    std::vector<double> out[2];
    for (int mode = 0; mode < 2; ++mode) {
        CAnalogAmp amp;
        amp.oversample = mode == 1;
        for (int i = 0; i < n + 1000; ++i) {
            const float y = stage(amp, float(2.2 * std::sin(2.0 * std::numbers::pi * freq * i / rate)));
            if (i >= 1000) out[mode].push_back(y);
        }
    }
    // Fundamental and third harmonic alike (the oversampling filters are flat there).
    EXPECT_NEAR(dB(level(out[1], freq, rate)), dB(level(out[0], freq, rate)), 0.3);
    EXPECT_NEAR(dB(level(out[1], 3 * freq, rate)), dB(level(out[0], 3 * freq, rate)), 1.0);
    // A hard-clipped 5 kHz tone: its harmonics above Nyquist fold back between the real ones.
    const double f2 = 5000.0;
    std::vector<double> alias[2];
    for (int mode = 0; mode < 2; ++mode) {
        CAnalogAmp amp;
        amp.oversample = mode == 1;
        for (int i = 0; i < n + 1000; ++i) {
            const float y = stage(amp, float(6.0 * std::sin(2.0 * std::numbers::pi * f2 * i / rate)));
            if (i >= 1000) alias[mode].push_back(y);
        }
    }
    EXPECT_NEAR(dB(level(alias[1], 3 * f2, rate)), dB(level(alias[0], 3 * f2, rate)), 1.0);
    // Measured: 24 to 52 dB less aliasing (5th harmonic at 19.1 kHz: -15 dB -> -40 dB).
    for (int harmonic : {5, 7, 9, 11}) {
        double folded = std::fmod(harmonic * f2, rate);
        if (folded > rate / 2) folded = rate - folded;
        const double off = dB(level(alias[0], folded, rate));
        const double on = dB(level(alias[1], folded, rate));
        EXPECT_GT(off, -60.0) << "harmonic " << harmonic << " aliases without oversampling";
        EXPECT_LT(on, off - 20.0) << "harmonic " << harmonic << " at " << folded << " Hz: " << off
                                  << " dB without, " << on << " dB with oversampling";
    }
}

TEST(AnalogAmpTest, EmptyBlockChangesNothingAndInitClearsTheFilters) {
    CAnalogAmp amp;
    float left[4] = {0.5f, 0.5f, 0.5f, 0.5f}, right[4] = {-1.0f, 0.0f, 1.0f, 2.0f};
    float* io[2] = {left, right};
    amp.processBlock(io, 0);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(right[3], 2.0f);
    amp.processBlock(nullptr, 4);
    amp.processBlock(io, 4);
    EXPECT_NEAR(left[0], 2.598076211 * (0.125 - 0.125 * 0.125 * 0.125), 1e-6);
    EXPECT_NEAR(right[0], -right[2], 1e-7);

    amp.oversample = true;
    for (int i = 0; i < 100; ++i) stage(amp, 3.0f);
    amp.init();
    EXPECT_EQ(stage(amp, 0.0f), 0.0f); // no tail of the loud input
}

TEST(AnalogAmpTest, LoudAndExtremeInputStaysWithinFullScale) {
    // The down-sampler can overshoot full scale by at most the sum of its impulse response's magnitudes.
    CIIRFilter lp;
    lp.init(0);
    double l1 = 0.0;
    for (double v : impulseResponse([&](float x) { return lp.tick(x); }, 4096)) l1 += std::fabs(v);
    for (bool oversample : {false, true}) {
        CAnalogAmp amp;
        amp.oversample = oversample;
        for (float x : loudNoise(8192, 1e6f)) {
            const float y = stage(amp, x);
            ASSERT_TRUE(std::isfinite(y));
            ASSERT_LE(std::fabs(y), oversample ? l1 : 1.0);
        }
        for (float x : extremeSettings()) ASSERT_TRUE(std::isfinite(stage(amp, x)));
    }
}

TEST(AnalogAmpTest, TheBlockGivesEverySampleWhatTheStageGivesItAlone) {
    // Blocks of one kind each, so that both the silent and the sounding block paths are taken:
    // every value must come out with the bits the sample-by-sample stage gives it.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float knee = float(4.0 / std::sqrt(3.0));
    const std::vector<std::vector<float>> blocks = {
        {0.0f, -0.0f, 0.0f, -0.0f},
        {1e-40f, -1e-40f, 1e-30f, -0.0f},
        {knee, -knee, std::nextafter(knee, 0.0f), std::nextafter(-knee, 0.0f), 2.0f * knee},
        {0.1f, -0.3f, 1.0f, -2.0f, 3.5f, 1e6f, -1e30f},
        {nan, inf, -inf, 0.5f, -0.0f},
    };
    for (const std::vector<float>& in : blocks) {
        CAnalogAmp block, single;
        std::vector<float> l = in, r(in.rbegin(), in.rend());
        float* io[2] = {l.data(), r.data()};
        block.processBlock(io, static_cast<unsigned>(in.size()));
        for (size_t i = 0; i < in.size(); ++i) {
            float el = in[i], er = in[in.size() - 1 - i];
            single.tick(el, er);
            EXPECT_EQ(std::bit_cast<uint32_t>(l[i]), std::bit_cast<uint32_t>(el)) << in[i];
            EXPECT_EQ(std::bit_cast<uint32_t>(r[i]), std::bit_cast<uint32_t>(er)) << in[in.size() - 1 - i];
        }
    }
}

TEST(AnalogAmpTest, SilenceOfEitherSignComesOutAsPositiveZero) {
    CAnalogAmp amp;
    std::vector<float> l(32, -0.0f), r(32, 0.0f);
    float* io[2] = {l.data(), r.data()};
    amp.processBlock(io, 32);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(l[i]), 0u);
        ASSERT_EQ(std::bit_cast<uint32_t>(r[i]), 0u);
    }
}

} // namespace
