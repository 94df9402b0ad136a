// Chorus, phaser and flanger, measured on rendered signals.

#include <cstdlib>

#include "FxTestUtil.h"

using namespace fxtest;

namespace {
constexpr float kRate = 44100.0f;

// Delays (in samples) of echoes of impulses sent every `spacing` frames into the left input,
// measured on output channel `ch` (0 left, 1 right) by the centre of mass of each echo.
template <typename Unit>
std::vector<double> echoDelays(Unit& unit, size_t impulses, size_t spacing, int ch, size_t settle = 8192) {
    // The silent run lets the soft switch and the parameter glides finish, so that the echoes are
    // measured with steady settings.
    Stereo quiet(settle);
    run(unit, quiet);
    Stereo s(impulses * spacing);
    for (size_t k = 0; k < impulses; ++k) s.l[k * spacing] = 1.0f;
    run(unit, s);
    const std::vector<float>& out = ch == 0 ? s.l : s.r;
    std::vector<double> d;
    for (size_t k = 0; k < impulses; ++k) {
        const size_t from = k * spacing + 1; // the dry impulse is gone at full mix
        // The centre of mass gives fractions of a sample. With a spacing of 1024, impulse 2 sits
        // at frame 2048, its window opens at 2049, and an echo centred on 2232.3 is reported as
        // 184.3. The delay must stay below the spacing, or an echo falls into the next impulse's
        // window.
        d.push_back(centroid(out, from, from + spacing - 1) - double(k * spacing));
    }
    return d;
}

double parseNumber(const char* text) {
    // strtod skips leading blanks and stops at the unit, so "4.18  ms" gives 4.18. Text without a
    // number gives 0.
    return std::strtod(text, nullptr);
}
} // namespace

TEST(Chorus, DepthZeroHoldsTheDelayThatTheTextShows) {
    RateScope rate(kRate);
    auto chorus = std::make_unique<CIChorus>();
    chorus->setValue(kFxChorusMix, 1.0f);      // wet only
    chorus->setValue(kFxChorusDepth, 0.0f);    // depth 0
    chorus->setValue(kFxChorusFeedback, 0.5f); // feedback 0
    chorus->setValue(kFxChorusDelay, 0.3f);    // delay: 2047 x (0.09 + 0.00002) samples
    chorus->setValue(kFxChorusSpread, 0.5f);   // spread: line 2 at 1 / 1.17
    chorus->setValue(kFxChorusOn, 1.0f);
    // About 184.27 samples, or 4.18 ms at 44100 Hz.
    const double expected = 2047.0 * (0.09 + 0.00002);
    const auto left = echoDelays(*chorus, 4, 1024, 0);
    for (double d : left) EXPECT_NEAR(d, expected, 0.02);

    // The first unit has already rendered a measurement, so a fresh one with the same settings
    // measures the right output from the same starting state.
    auto chorus2 = std::make_unique<CIChorus>();
    for (auto [id, v] : {std::pair{kFxChorusMix, 1.0f},
                         {kFxChorusDepth, 0.0f},
                         {kFxChorusFeedback, 0.5f},
                         {kFxChorusDelay, 0.3f},
                         {kFxChorusSpread, 0.5f},
                         {kFxChorusOn, 1.0f}})
        chorus2->setValue(id, v);
    const auto right = echoDelays(*chorus2, 4, 1024, 1);
    // The second line is shorter by the spread: 184.27 / 1.17 is about 157.5 samples.
    for (double d : right) EXPECT_NEAR(d, expected / 1.17, 0.02);

    // The text shows the delay applied (in ms).
    EXPECT_NEAR(parseNumber(chorus->getValueText(kFxChorusDelay)), expected * 1000.0 / kRate, 0.006);
    // The text has two decimals, so the numeric check above allows 0.006, just over the largest
    // rounding error of 0.005.
    EXPECT_STREQ(chorus->getValueText(kFxChorusDelay), "4.18  ms");
}

TEST(Chorus, DepthSweepsTheDelayAroundItsCentreAtTheRate) {
    RateScope rate(kRate);
    auto chorus = std::make_unique<CIChorus>();
    // About 0.54; 0.05 times 20 gives 1 Hz.
    const float rateSetting = std::log2(20.0f) / 8.0f; // 0.05 x 2^(8v) = 1 Hz
    for (auto [id, v] : {std::pair{kFxChorusMix, 1.0f},
                         {kFxChorusDepth, 1.0f},
                         {kFxChorusFeedback, 0.5f},
                         {kFxChorusDelay, 0.3f},
                         {kFxChorusRate, rateSetting},
                         {kFxChorusOn, 1.0f}})
        chorus->setValue(id, v);
    EXPECT_NEAR(chorus->fPMOD_FREQUENCY, 1.0f, 1e-4f);
    // The longest delay in the sweep is about 184.3 x 1.99 = 367 samples, which still fits into
    // 441, so each echo arrives before the next impulse.
    const size_t spacing = 441; // 100 measurements per second
    // 300 impulses last three seconds, or three sweeps, enough to contain the two maxima compared
    // below.
    const auto d = echoDelays(*chorus, 300, spacing, 0);
    const double centre = 2047.0 * 0.09002;
    const double depth = 0.99;
    double lo = 1e9, hi = -1e9;
    for (double x : d) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    // The sweep is sampled only every 10 ms and the delay moves while an echo is read, so the
    // extremes, about 367 and 1.8 samples, are allowed an error of 5 percent of the centre.
    EXPECT_NEAR(hi, centre * (1 + depth), centre * 0.05);
    EXPECT_NEAR(lo, centre * (1 - depth), centre * 0.05);
    // One cycle per second: the maxima are 100 measurements apart.
    std::vector<size_t> peaks;
    // The loop leaves out both ends because each candidate is compared with its two neighbours.
    // The threshold of 1.9 times the centre keeps small ripples lower on the sweep from counting
    // as maxima.
    for (size_t k = 1; k + 1 < d.size(); ++k)
        if (d[k] > centre * 1.9 && d[k] >= d[k - 1] && d[k] >= d[k + 1]) peaks.push_back(k);
    // Must be an ASSERT, since the next line reads peaks[1].
    ASSERT_GE(peaks.size(), 2u);
    EXPECT_NEAR(double(peaks[1] - peaks[0]), 100.0, 3.0);
}

TEST(Chorus, TwoLineModeTakesOnlyTheLeftInput) {
    auto chorus = std::make_unique<CIChorus>();
    chorus->setValue(kFxChorusMix, 0.25f); // mix
    chorus->setValue(kFxChorusOn, 1.0f);
    Stereo warm(4096);
    run(*chorus, warm);
    Stereo s(8192);
    // Only the right input carries signal. Had it reached the delay lines, the left output would
    // not stay silent and the right would hold more than the dry share of 1 - 0.25 = 0.75.
    s.r = sine(s.size(), 300.0, kRate, 0.5);
    const Stereo in = s;
    run(*chorus, s);
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_NEAR(s.l[i], 0.0f, 1e-6f);
        ASSERT_NEAR(s.r[i], 0.75f * in.r[i], 1e-5f);
    }
}

TEST(Chorus, FeedbackLawSpansBothSigns) {
    auto c = std::make_unique<CIChorus>();
    c->setValue(kFxChorusFeedback, 1.0f);
    // The law is symmetric about 0.5, and the magnitude stays below 1 at both ends so that the
    // feedback loop dies away.
    EXPECT_NEAR(c->fPMOD_FEEDBACK, 0.99f, 1e-6f);
    c->setValue(kFxChorusFeedback, 0.0f);
    EXPECT_NEAR(c->fPMOD_FEEDBACK, -0.99f, 1e-6f);
    c->setValue(kFxChorusFeedback, 0.5f);
    EXPECT_EQ(c->fPMOD_FEEDBACK, 0.0f);
}

TEST(Phaser, FixedCoefficientCutsNotchesWhereTheAllpassesTurnHalfACycle) {
    RateScope rate(kRate);
    auto phaser = std::make_unique<CIPhaser>();
    // Depth 0, Delay 0.5: a fixed coefficient of 0.25; feedback 0; half mix.
    for (auto [id, v] : {std::pair{kFxPhaserMix, 0.5f},
                         {kFxPhaserDepth, 0.0f},
                         {kFxPhaserFeedback, 0.0f},
                         {kFxPhaserDelay, 0.5f},
                         {kFxPhaserOn, 1.0f}})
        phaser->setValue(id, v);
    Stereo warm(8192);
    run(*phaser, warm);
    // The coefficient glides, so it is checked after the warm-up; the notch frequencies computed
    // below hold only for this value.
    EXPECT_NEAR(phaser->m_fCoefficient, 0.25f, 1e-4f);

    // Phase of one stage (z^-1 - a) / (1 - a z^-1); four stages cancel the dry path at -pi and -3pi.
    const double a = 0.25;
    auto phase4 = [a](double w) {
        const std::complex<double> z1 = std::polar(1.0, -w);
        return 4.0 * std::arg((z1 - a) / (1.0 - a * z1));
    };
    auto unwrapped = [&](double w) {
        // The stage phase falls from 0 to -pi; sum the four without wrapping.
        const std::complex<double> z1 = std::polar(1.0, -w);
        double p = std::arg((z1 - a) / (1.0 - a * z1));
        // std::arg wraps at half a turn. Moving a positive result down by a full turn keeps the
        // phase falling steadily with frequency, which the bisection below depends on.
        if (p > 0) p -= 2 * kPi;
        return 4.0 * p;
    };
    (void)phase4;
    for (double target : {-kPi, -3.0 * kPi}) {
        double lo = 1e-4, hi = kPi - 1e-4;
        // The phase falls as frequency rises, so a midpoint still above the target moves the lower
        // bound up. Sixty halvings narrow the range to the limit of a double. The targets give
        // about 3420 Hz and 13570 Hz, where a single stage turns by an eighth and by three eighths
        // of a cycle.
        for (int it = 0; it < 60; ++it) {
            const double mid = 0.5 * (lo + hi);
            (unwrapped(mid) > target ? lo : hi) = mid;
        }
        const double notchHz = 0.5 * (lo + hi) * kRate / (2.0 * kPi);
        const size_t n = 44100;
        Stereo s(n);
        s.l = sine(n, notchHz, kRate, 0.5);
        s.r = sine(n, notchHz * 0.5, kRate, 0.5); // away from the notch
        run(*phaser, s);
        // At half mix the dry and the inverted wet signal are equally strong, so a sine of 0.5
        // must drop below 0.005, a hundredth. The first 4410 frames are skipped to leave out the
        // transient at the start of the sine.
        const double atNotch = amplitudeAt(s.l, notchHz, kRate, 4410, n);
        const double away = amplitudeAt(s.r, notchHz * 0.5, kRate, 4410, n);
        EXPECT_LT(atNotch, 0.005) << notchHz;
        EXPECT_GT(away, 0.1) << notchHz;
    }
}

TEST(Phaser, SweepReachesTheTopAndMixZeroPasses) {
    auto phaser = std::make_unique<CIPhaser>();
    // 0.8 Hz: slow enough for the per-sample smoothing to follow the sweep to its top.
    for (auto [id, v] : {std::pair{kFxPhaserMix, 0.0f},
                         {kFxPhaserDepth, 1.0f},
                         {kFxPhaserDelay, 1.0f},
                         {kFxPhaserRate, 0.5f},
                         {kFxPhaserOn, 1.0f}})
        phaser->setValue(id, v);
    // 88192 frames are exactly 2756 blocks of 32, so the loop never hands over a pointer with
    // fewer than 32 frames behind it. At 44100 Hz they last two seconds, or 1.6 sweeps at 0.8 Hz.
    Stereo s = noise(2 * 44096, 0.5f);
    const Stereo in = s;
    float top = 0.0f;
    for (size_t pos = 0; pos < s.size(); pos += 32) {
        float* bus[2] = {s.l.data() + pos, s.r.data() + pos};
        // Calling the unit block by block lets the coefficient be read between blocks; a single
        // run over the signal would show only its last value.
        phaser->processBlock(bus, 32);
        top = std::max(top, phaser->m_fCoefficient);
    }
    EXPECT_GT(top, 0.995f);
    // The coefficient is also the pole of each allpass stage, so it has to stay under its ceiling
    // even at full depth and delay.
    EXPECT_LE(top, CIPhaser::kMaxCoefficient);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s.l[i], in.l[i], 1e-6f);
    phaser->setValue(kFxPhaserFeedback, 1.0f);
    EXPECT_NEAR(phaser->fPMOD_FEEDBACK, 0.95f, 1e-6f);
    // The text shows the setting, not the gain: 100 % stands for a feedback of 0.95.
    EXPECT_STREQ(phaser->getValueText(kFxPhaserFeedback), "  100 %");
    phaser->setValue(kFxPhaserRate, 0.5f);
    EXPECT_STREQ(phaser->getValueText(kFxPhaserRate), " 0.80 Hz");
}

class FlangerAtRate : public ::testing::TestWithParam<float> {};

TEST_P(FlangerAtRate, DepthZeroSettlesAtTheBaseDelay) {
    const float sr = GetParam();
    RateScope rate(sr);
    for (float delaySetting : {0.0f, 1.0f}) {
        auto flanger = std::make_unique<CIFlanger>();
        for (auto [id, v] : {std::pair{kFxFlangerMix, 1.0f},
                             {kFxFlangerDepth, 0.0f},
                             {kFxFlangerFeedback, 0.5f},
                             {kFxFlangerDelay, delaySetting},
                             {kFxFlangerOn, 1.0f}})
            flanger->setValue(id, v);
        // The setting spans 0.1 to 3 ms, which is 4.41 to 132.3 samples at 44100 Hz and 9.6 to 288
        // at 96000 Hz. The spacing of 2048 has room for the longest.
        const double ms = 2.9 * delaySetting + 0.1;
        // The flanger's settings glide slowly, so it gets 60000 silent frames instead of the
        // default 8192.
        const auto d = echoDelays(*flanger, 4, 2048, 0, 60000);
        for (double x : d) EXPECT_NEAR(x, ms * sr / 1000.0, 0.05) << sr;
    }
}

TEST_P(FlangerAtRate, FullDepthSweepsUpToTenMilliseconds) {
    const float sr = GetParam();
    RateScope rate(sr);
    auto flanger = std::make_unique<CIFlanger>();
    const float rateSetting = std::log2(20.0f) / 8.0f; // 1 Hz
    for (auto [id, v] : {std::pair{kFxFlangerMix, 1.0f},
                         {kFxFlangerDepth, 1.0f},
                         {kFxFlangerFeedback, 0.5f},
                         {kFxFlangerDelay, 1.0f},
                         {kFxFlangerRate, rateSetting},
                         {kFxFlangerOn, 1.0f}})
        flanger->setValue(id, v);
    // One impulse every 20 ms, 882 frames at 44100 Hz and 1920 at 96000 Hz, leaves room for the
    // longest echo of 10 ms. The 100 impulses last two seconds, or two full sweeps.
    const size_t spacing = static_cast<size_t>(sr / 50); // 50 measurements per second
    const auto d = echoDelays(*flanger, 100, spacing, 0, 60000);
    double lo = 1e9, hi = -1e9;
    for (double x : d) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    EXPECT_NEAR(hi * 1000.0 / sr, 10.0, 0.2) << sr;
    // Unlike the chorus, which swings to both sides of its centre, the flanger sweeps upwards
    // only: the base delay of 3 ms is the minimum and full depth adds up to 7 ms.
    EXPECT_NEAR(lo * 1000.0 / sr, 3.0, 0.2) << sr;
}

// Both tests above run at each rate, since the delays are specified in milliseconds and their
// length in samples has to follow the sample rate.
INSTANTIATE_TEST_SUITE_P(Rates, FlangerAtRate, ::testing::Values(44100.0f, 48000.0f, 88200.0f, 96000.0f));

TEST(Flanger, MixGlidesWithAHalfSecondFactorPerFrame) {
    RateScope rate(kRate);
    auto f = std::make_unique<CIFlanger>();
    f->setValue(kFxFlangerMix, 0.0f);
    f->setValue(kFxFlangerOn, 1.0f);
    // The mix must settle at 0 first, so that the glide measured below covers the whole way from 0
    // to 1.
    Stereo warm(65536);
    run(*f, warm);
    f->setValue(kFxFlangerMix, 1.0f);
    Stereo s(690);
    run(*f, s);
    // 690 frames, about 15.6 ms, cover 0.8 of the distance, which means roughly 0.23 percent of
    // the remainder per frame. Applied only once per 32-frame block, the same factor would have
    // reached about 0.05.
    EXPECT_NEAR(f->fPMOD_LEVEL, 0.8f, 0.01f);
}
