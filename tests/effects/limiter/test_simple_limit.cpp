// The look-ahead limiter as the voice filters use it (-0.5 dB, 0.5 ms attack, 25 ms release):
// its delay, its reaction to a spike, its release, and what it refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/dynamics/SimpleLimit.h"

using chunkware_simple::SimpleLimit;

namespace {

constexpr double kThresh = 0.94406087628592339; // -0.5 dB

void configureLikeTheVoiceFilters(SimpleLimit& l) {
    ASSERT_TRUE(l.setThresh(-0.5));
    ASSERT_TRUE(l.setAttack(0.5));
    ASSERT_TRUE(l.setRelease(25.0));
}

std::vector<double> run(SimpleLimit& l, const std::vector<double>& in) {
    std::vector<double> out;
    out.reserve(in.size());
    for (double x : in) out.push_back(l.process(x));
    return out;
}

TEST(SimpleLimitTest, OutputIsTheInputDelayedByTheLookAhead) {
    for (auto [attackMs, samples] : {std::pair{0.5, 22u}, std::pair{1.0, 44u}, std::pair{10.0, 441u}}) {
        SimpleLimit l;
        l.setThresh(-0.5);
        l.setAttack(attackMs);
        EXPECT_EQ(l.getLatency(), samples);
        std::vector<double> in(8000, 0.0);
        in[6000] = 0.5; // below the threshold, after the envelope has settled
        const auto out = run(l, in);
        for (size_t i = 0; i < out.size(); ++i) {
            if (i == 6000 + samples)
                EXPECT_NEAR(out[i], 0.5, 1e-5);
            else
                ASSERT_EQ(out[i], 0.0) << "sample " << i;
        }
    }
}

TEST(SimpleLimitTest, QuietSignalStartsAtTheThresholdGainAndReleasesToUnity) {
    SimpleLimit l;
    configureLikeTheVoiceFilters(l);
    const auto out = run(l, std::vector<double>(20000, 0.5));
    for (int i = 0; i < 22; ++i) ASSERT_EQ(out[i], 0.0); // the look-ahead is still filling
    // The envelope starts at 1.0, so the first samples are scaled by about the threshold.
    EXPECT_NEAR(out[22] / 0.5, kThresh, 2e-3);
    // The release covers 99 % of its step within its 25 ms (1102 samples) after the hold.
    const double step = 1.0 - kThresh;
    EXPECT_LT(1.0 - out[22 + 22 + 1103] / 0.5, 0.011 * step);
    EXPECT_GT(1.0 - out[22 + 22 + 800] / 0.5, 0.011 * step); // and not much sooner
    EXPECT_NEAR(out.back(), 0.5, 1e-6);
}

TEST(SimpleLimitTest, SpikeIsBroughtDownToTheThresholdAheadOfTime) {
    SimpleLimit l;
    configureLikeTheVoiceFilters(l);
    std::vector<double> in(10000, 0.1);
    in[8000] = 2.0;
    const auto out = run(l, in);
    EXPECT_NEAR(out[8022], 0.95, 0.01); // instead of 2.0
    EXPECT_LE(out[8022], kThresh * 1.011);
    // The gain was already going down before the spike came out...
    EXPECT_LT(out[8021], 0.1 * 0.6);
    EXPECT_NEAR(out[7990], 0.1, 1e-5); // ...but not before the look-ahead saw it
    // ...and releases afterwards.
    EXPECT_NEAR(out[9999], 0.1, 1e-3);
}

// A lone peak is held down to within 1 % of the threshold. The held-peak detector forgets a
// slightly lower second peak when the first one's hold ends, so dense loud material can pass
// the threshold by up to 1 / (1 - (1 - c_release^21)) - 1, about 9 %.
TEST(SimpleLimitTest, LoudRandomSignalStaysWithinTenPercentOfTheThreshold) {
    SimpleLimit l;
    configureLikeTheVoiceFilters(l);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    double peak = 0.0;
    for (int i = 0; i < 200000; ++i)
        peak = std::max(peak, std::fabs(l.process(i % 1000 < 500 ? u(rng) : 0.1 * u(rng))));
    EXPECT_LE(peak, kThresh * 1.095);
    EXPECT_GT(peak, kThresh * 0.9);
}

TEST(SimpleLimitTest, RestartForgetsThePreviousNote) {
    SimpleLimit l;
    configureLikeTheVoiceFilters(l);
    run(l, std::vector<double>(500, 3.0));
    l.restart();
    for (double y : run(l, std::vector<double>(100, 0.0))) ASSERT_EQ(y, 0.0); // nothing replayed
    const auto out = run(l, std::vector<double>(100, 0.5));
    EXPECT_NEAR(out[22], 0.5, 1e-5); // the envelope restarted at the threshold: unity gain
}

TEST(SimpleLimitTest, ZeroLookAheadPassesAtOnce) {
    SimpleLimit l;
    ASSERT_TRUE(l.setAttack(0.01)); // under one sample
    EXPECT_EQ(l.getLatency(), 0u);
    l.initRuntime();
    EXPECT_NEAR(l.process(0.5), 0.5, 1e-6); // not 1024 samples late
}

TEST(SimpleLimitTest, StereoChannelsShareOneGain) {
    SimpleLimit l;
    configureLikeTheVoiceFilters(l);
    double left = 0.0, right = 0.0;
    for (int i = 0; i < 5000; ++i) {
        left = i == 4000 ? 2.0 : 0.1;
        right = 0.1;
        l.process(left, right);
        if (i == 4021) {
            EXPECT_LT(right, 0.06); // ducked by the left channel's spike
        }
        if (i == 4022) {
            EXPECT_NEAR(left, 0.95, 0.01);
            EXPECT_NEAR(right / left, 0.05, 1e-9);
        }
    }
}

TEST(SimpleLimitTest, RefusedSettingsNameTheirCheckAndChangeNothing) {
    struct Case {
        const char* what;
        bool (*apply)(SimpleLimit&);
        const char* check;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    static double sNan;
    sNan = nan;
    const Case cases[] = {
        {"attack of 1027 samples", [](SimpleLimit& l) { return l.setAttack(23.3); }, "samp < BUFFER_SIZE"},
        {"infinite attack", [](SimpleLimit& l) { return l.setAttack(INFINITY); }, "samp < BUFFER_SIZE"},
        {"zero attack", [](SimpleLimit& l) { return l.setAttack(0.0); }, "ms > 0.0"},
        {"NaN attack", [](SimpleLimit& l) { return l.setAttack(sNan); }, "ms > 0.0"},
        {"negative release", [](SimpleLimit& l) { return l.setRelease(-5.0); }, "ms > 0.0"},
        {"zero rate", [](SimpleLimit& l) { return l.setSampleRate(0.0); }, "sampleRate > 0.0"},
        {"NaN threshold", [](SimpleLimit& l) { return l.setThresh(sNan); }, "dB is a number"},
    };
    for (const Case& c : cases) {
        SimpleLimit l;
        configureLikeTheVoiceFilters(l);
        EXPECT_FALSE(c.apply(l)) << c.what;
        ASSERT_NE(l.failedCheck(), nullptr) << c.what;
        EXPECT_STREQ(l.failedCheck(), c.check) << c.what;
        EXPECT_EQ(l.getLatency(), 22u) << c.what;
        EXPECT_EQ(l.getAttack(), 0.5) << c.what;
        EXPECT_EQ(l.getRelease(), 25.0) << c.what;
        EXPECT_EQ(l.getThresh(), -0.5) << c.what;
        EXPECT_EQ(l.getSampleRate(), 44100.0) << c.what;
    }
    SimpleLimit l;
    EXPECT_TRUE(l.setAttack(23.2)); // 1023 samples is the longest look-ahead
    EXPECT_EQ(l.getLatency(), 1023u);
}

TEST(SimpleLimitTest, RateChangeKeepsTheLookAheadInSamples) {
    SimpleLimit l;
    configureLikeTheVoiceFilters(l);
    ASSERT_TRUE(l.setSampleRate(96000.0));
    EXPECT_EQ(l.getLatency(), 22u);
    ASSERT_TRUE(l.setAttack(0.5)); // only a new attack time re-derives it
    EXPECT_EQ(l.getLatency(), 48u);
}

TEST(SimpleLimitTest, ExtremeSettingsAndInputStayFinite) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, 1.0, -1.0, 0.5, 1e-300, 1e300, -1e300, inf, -inf, nan, 1023.0, 25.0};
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    for (double thresh : values)
        for (double attack : values)
            for (double release : values)
                for (double rate : values) {
                    SimpleLimit l;
                    l.setSampleRate(rate);
                    l.setThresh(thresh);
                    l.setAttack(attack);
                    l.setRelease(release);
                    for (int i = 0; i < 64; ++i) {
                        const double x = i == 10 ? inf : (i == 20 ? nan : (i == 30 ? 3e38 : u(rng)));
                        ASSERT_TRUE(std::isfinite(l.process(x))) << thresh << " " << attack << " " << release;
                    }
                }
}

} // namespace

TEST(SimpleLimitTest, TheRingIsTheSmallestPowerOfTwoAboveTheLookAhead) {
    // (attack ms, rate): look-aheads of 22, 44, 96, 441 and 1023 samples.
    for (auto [attackMs, rate] : {std::pair{0.5, 44100.0},
                                  {1.0, 44100.0},
                                  {1.0, 96000.0},
                                  {10.0, 44100.0},
                                  {1023.5 / 44.1, 44100.0}}) {
        SimpleLimit l;
        ASSERT_TRUE(l.setSampleRate(rate));
        ASSERT_TRUE(l.setAttack(attackMs));
        const uint32_t size = l.ringMask() + 1;
        EXPECT_EQ(size & (size - 1), 0u) << attackMs;
        EXPECT_GT(size, l.getLatency()) << attackMs;
        EXPECT_TRUE(size == SimpleLimit::kMinRing || size / 2 <= l.getLatency()) << attackMs;
        EXPECT_LE(size, SimpleLimit::BUFFER_SIZE);
    }
}

TEST(SimpleLimitTest, ALookAheadChangedMidStreamKeepsTheNewestSamplesInPlace) {
    // A ramp through a limiter far below its threshold's gain: the output is the input delayed.
    SimpleLimit l;
    l.setThresh(60.0);
    l.setAttack(0.5); // 22 samples, a ring of 64
    std::vector<double> out;
    int n = 0;
    for (; n < 1000; ++n) out.push_back(l.process(n * 1e-3));
    const double gain = out.back() / ((n - 1 - 22) * 1e-3);
    // Longer (40 samples, the same ring), then much longer (200 samples, a larger ring), then
    // short again: every delayed sample the ring still held comes out where it belongs.
    for (auto [ms, hold] : {std::pair{40.0 / 44.1, 40}, {200.0 / 44.1, 200}, {0.5, 22}}) {
        ASSERT_TRUE(l.setAttack(ms));
        ASSERT_EQ(l.getLatency(), uint32_t(hold));
        const int start = n;
        for (int k = 0; k < 1000; ++k, ++n) {
            const double y = l.process(n * 1e-3);
            const int from = n - hold;
            // Samples from before the change that a smaller ring no longer held read as silence.
            if (hold > 64 && start - from > 64 && from < start) continue;
            ASSERT_NEAR(y, gain * from * 1e-3, 1e-9 + 1e-6 * from * 1e-3)
                << "hold " << hold << ", sample " << n;
        }
    }
}
