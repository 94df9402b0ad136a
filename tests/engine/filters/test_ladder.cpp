// The ladder filter measured against the analogue ladder it models, and the first-order
// high-pass against its RC prototype.

#include <gtest/gtest.h>

#include "FilterTestUtil.h"
#include "core/dsp/Filters.h"

using namespace filtertest;

namespace {

// Warped analogue frequency: the trapezoidal stages are the bilinear transform prewarped at
// the cutoff, so the digital response at f is the analogue one at W.
double warped(double f, double cutoff, double rate) {
    // For a 2000 Hz cutoff at 48000, 10000 Hz maps to tan(37.5 degrees) / tan(7.5 degrees), about
    // 5.83 rather than 5.
    return std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * cutoff / rate);
}

TEST(LadderTest, OnePoleModeIsTheRCLowPassScaledByAlpha0) {
    const double rate = 44100.0, cutoff = 1000.0;
    for (float resonance : {0.0f, 0.5f, 1.0f}) {
        LadderVariationFilter f{float(rate)};
        f.stageMode = LadderVariationFilter::kModeOnePole; // as the voice's filter type 9 sets it
        f.A = 0.0;
        f.B = 1.0;
        f.C = f.D = f.E = 0.0;
        f.setCutoffHz(float(cutoff));
        f.setResonanceAmount(resonance);
        const auto h = impulseResponse([&](float x) { return f.tick(x); }, 1 << 14);
        // Resonance has no feedback here; it only lowers the level by 1 / (1 + K G^4).
        const double g = std::tan(std::numbers::pi * cutoff / rate), G = g / (1.0 + g);
        // At resonance 1, g is 0.0714 and G is 0.0666, which puts the level at about 0.99992.
        const double level = 1.0 / (1.0 + 4.0 * resonance * G * G * G * G);
        for (double freq : {50.0, 500.0, 1000.0, 2000.0, 8000.0}) {
            const double W = warped(freq, cutoff, rate);
            EXPECT_NEAR(dB(magnitudeAt(h, freq, rate)), dB(level / std::sqrt(1.0 + W * W)), 0.01) << freq;
        }
        // Without resonance the level is exactly 1, so the corner can be checked against the plain
        // half-power figure, independent of the formula above.
        if (resonance == 0.0f) {
            EXPECT_NEAR(dB(magnitudeAt(h, cutoff, rate)), -3.01, 0.01);
        }
    }
}

// Sets neither the stage mode nor the weights, so it also pins down what the constructor chooses:
// the full four-stage ladder.
TEST(LadderTest, FourStageLadderIsTheAnalogueLadderWithResonance) {
    const double rate = 48000.0, cutoff = 2000.0;
    for (float resonance : {0.0f, 0.3f, 0.6f, 0.9f}) {
        LadderVariationFilter f{float(rate)};
        f.setCutoffHz(float(cutoff));
        f.setResonanceAmount(resonance);
        // 1e-4 keeps the tanh linear to within 1e-8.
        const auto h = impulseResponse(
            [&](float x) {
                // Blocks of one sample, overwritten in place; the filter's state carries over from
                // call to call.
                f.processBlock(&x, 1);
                return x;
            },
            1 << 15, 1e-4f);
        // The feedback gain. At s = j, (1 + s)^4 is -4, so K = 4 would make the denominator zero;
        // resonance therefore stops at 0.9 here, where K = 3.6 gives a peak of 4.6 / 0.4 = 11.5.
        const double K = 4.0 * resonance;
        for (double freq : {100.0, 1000.0, 1800.0, 2000.0, 2200.0, 4000.0, 10000.0}) {
            const std::complex<double> s(0.0, warped(freq, cutoff, rate));
            // The factor 1 + K cancels the loss that feedback causes at DC, where the denominator
            // is 1 + K too.
            const double expected = std::abs((1.0 + K) / (std::pow(1.0 + s, 4) + K));
            EXPECT_NEAR(dB(magnitudeAt(h, freq, rate)), dB(expected), 0.05)
                << "r " << resonance << " at " << freq;
        }
        // The resonance peak at the cutoff is (1 + K) / (4 - K); DC stays at unity.
        EXPECT_NEAR(dB(magnitudeAt(h, cutoff, rate)), dB((1.0 + K) / (4.0 - K)), 0.05);
        EXPECT_NEAR(dB(magnitudeAt(h, 0.0, rate)), 0.0, 0.01);
    }
}

TEST(LadderTest, SlopeFollowsTheNumberOfStages) {
    struct Case {
        int32_t mode;
        double weights[5];
        double slope; // dB per octave
    };
    // The low cutoff puts both measuring points, 1600 and 3200 Hz, four and five octaves up, where
    // the slope has settled.
    const double rate = 48000.0, cutoff = 100.0;
    for (const Case& c : {Case{LadderVariationFilter::kModeOnePole, {0, 1, 0, 0, 0}, -6.0},
                          Case{LadderVariationFilter::kModeTwoStage, {0, 0, 1, 0, 0}, -12.0},
                          Case{LadderVariationFilter::kModeFourStage, {0, 0, 0, 0, 1}, -24.0}}) {
        LadderVariationFilter f{float(rate)};
        // Mode and weights change together: the single 1 sits in B for one pole, in C for two and
        // in E for four.
        f.stageMode = c.mode;
        f.A = c.weights[0];
        f.B = c.weights[1];
        f.C = c.weights[2];
        f.D = c.weights[3];
        f.E = c.weights[4];
        f.setCutoffHz(float(cutoff));
        // No resonance peak, so each stage adds its own 6 dB. Warping adds about 0.1 dB per stage,
        // so four stages measure near -24.4, close to the edge of the tolerance.
        f.setResonanceAmount(0.0f);
        const auto h = impulseResponse([&](float x) { return f.tick(x); }, 1 << 16, 1e-3f);
        const double slope = dB(magnitudeAt(h, 3200.0, rate)) - dB(magnitudeAt(h, 1600.0, rate));
        EXPECT_NEAR(slope, c.slope, 0.5) << "mode " << c.mode;
    }
}

// Resonance 1 puts the linear ladder's poles on the edge of oscillation: an impulse rings at the
// cutoff for a long time, and the saturator makes it die away instead of growing.
TEST(LadderTest, FullResonanceRingsAtTheCutoffAndStaysBounded) {
    const double rate = 44100.0, cutoff = 1000.0;
    LadderVariationFilter f{float(rate)};
    f.setCutoffHz(float(cutoff));
    f.setResonanceAmount(1.0f);
    std::vector<float> block(1 << 16, 0.0f);
    block[0] = 0.1f;
    f.processBlock(block.data(), uint32_t(block.size()));
    int crossings = 0;
    float peak = 0.0f;
    // Only the second half counts, after the onset has died away; starting there also keeps
    // block[i - 1] in range.
    for (size_t i = block.size() / 2; i < block.size(); ++i) {
        // Upward crossings only, so each cycle counts once.
        if (block[i - 1] < 0.0f && block[i] >= 0.0f) ++crossings;
        peak = std::max(peak, std::fabs(block[i]));
    }
    // The half block lasts 0.743 s, so 1000 Hz gives about 743 crossings. One crossing more or
    // less shifts the result by 1.35 Hz.
    const double measured = crossings * rate / double(block.size() / 2);
    EXPECT_NEAR(measured, cutoff, 20.0);
    EXPECT_GT(peak, 1e-3f); // still ringing after 0.7 s
    EXPECT_LT(peak, 0.1f);  // but not growing

    // Loud input at full resonance stays within the saturator's reach.
    std::vector<float> loud = loudNoise(1 << 15, 1000.0f);
    // Continues in the same filter, so the loud input meets a ladder that is still ringing.
    f.processBlock(loud.data(), uint32_t(loud.size()));
    for (float y : loud) ASSERT_LT(std::fabs(y), 4.0f);
}

TEST(LadderTest, TickInTheFullModeMatchesProcessBlock) {
    LadderVariationFilter a(48000.0f), b(48000.0f);
    for (LadderVariationFilter* f : {&a, &b}) {
        f->setCutoffHz(3000.0f);
        f->setResonanceAmount(0.7f);
        f->A = 0.1;
        // Two weights moved from their constructor values, so both paths have to form the same mix
        // and not just the default one.
        f->C = 0.3;
    }
    auto noise = loudNoise(2048, 2.0f);
    // processBlock overwrites its buffer, so the noise is kept apart for the second filter.
    std::vector<float> block = noise;
    a.processBlock(block.data(), uint32_t(block.size()));
    // Exact equality: even a different order of rounding in one of the paths would fail here.
    for (size_t i = 0; i < noise.size(); ++i) ASSERT_EQ(block[i], b.tick(noise[i]));
}

TEST(LadderTest, RateChangeRebuildsTheFilterInPlace) {
    LadderVariationFilter f(44100.0f);
    f.stageMode = LadderVariationFilter::kModeOnePole;
    f.setCutoffHz(200.0f);
    f.setResonanceAmount(0.9f);
    // Mode, cutoff, resonance and histories all differ from a new filter's before the rate
    // changes, so anything left over would show.
    for (float x : loudNoise(100, 1.0f)) f.tick(x);
    f.setSampleRate(96000.0f);
    // The rate change must bring back the constructor's defaults, which means a caller has to set
    // mode, cutoff and resonance again afterwards.
    const LadderVariationFilter fresh(96000.0f);
    EXPECT_EQ(f.m_sampleRate, 96000.0f);
    EXPECT_EQ(f.m_cutoff, fresh.m_cutoff);
    EXPECT_EQ(f.m_resonance, fresh.m_resonance);
    EXPECT_EQ(f.stageMode, fresh.stageMode);
    LadderVariationFilter copy = fresh;
    for (float x : loudNoise(300, 1.0f, 3)) ASSERT_EQ(f.tick(x), copy.tick(x)); // same as a new filter
    // Refusal keeps the last accepted rate.
    f.setSampleRate(std::numeric_limits<float>::quiet_NaN());
    f.setSampleRate(0.0f);
    EXPECT_EQ(f.m_sampleRate, 96000.0f); // refused
}

TEST(LadderTest, ExtremeSettingsWithLoudInputStayFinite) {
    const auto noise = loudNoise(256);
    const auto values = extremeSettings();
    for (int32_t mode : {-1, 0, 4, 6, 99})
        for (float rate : values)
            for (float cutoff : values)
                for (float resonance : values) {
                    LadderVariationFilter f(44100.0f);
                    // Set both before and after the rate change: an accepted rate resets the
                    // filter, while a refused one leaves it as it was. Either way the mode under
                    // test is in force for the samples.
                    f.stageMode = mode;
                    f.A = f.B = f.C = f.D = f.E = 1.0;
                    f.setSampleRate(rate);
                    f.stageMode = mode;
                    f.A = f.B = f.C = f.D = f.E = 1.0;
                    f.setCutoffHz(cutoff);
                    f.setResonanceAmount(resonance);
                    for (float x : noise) ASSERT_TRUE(std::isfinite(f.tick(x))) << rate << " " << cutoff;
                    std::vector<float> block = noise;
                    // Placed early, so the samples after them show whether the histories survived;
                    // the outputs at these two places must be finite as well.
                    block[3] = std::numeric_limits<float>::quiet_NaN();
                    block[9] = -std::numeric_limits<float>::infinity();
                    f.processBlock(block.data(), uint32_t(block.size()));
                    for (float y : block) ASSERT_TRUE(std::isfinite(y));
                }
}

TEST(FirstOrderHighPassTest, ResponseIsTheRCHighPass) {
    for (double rate : {44100.0, 96000.0})
        for (double cutoff : {20.0, 250.0, 5000.0}) {
            FO_HPF f;
            f.setCutoff(float(cutoff), float(rate));
            const auto h = impulseResponse([&](float x) { return f.tick(x); }, 1 << 16);
            // The highest point, 4 * 5000 Hz, is still below Nyquist at 44100, so the warped
            // frequency stays positive. At ratio 1 the expected level is -3.01 dB.
            for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0}) {
                const double W = warped(cutoff * ratio, cutoff, rate);
                EXPECT_NEAR(dB(magnitudeAt(h, cutoff * ratio, rate)), dB(W / std::sqrt(1.0 + W * W)), 0.02)
                    << cutoff << " Hz at " << rate;
            }
            // Compared as a magnitude, since the ideal value is zero and has no decibel figure.
            // The 20 Hz section at 96000 decays over about 764 samples, which the response length
            // covers many times.
            EXPECT_LT(magnitudeAt(h, 0.0, rate), 1e-4); // DC is blocked
        }
}

TEST(FirstOrderHighPassTest, OffsetIsAddedAndAFreshSectionIsSilent) {
    FO_HPF f;
    // No cutoff has been set yet, and the output must be exactly zero.
    EXPECT_EQ(f.tick(1.0f), 0.0f);
    f.setCutoff(100.0f, 44100.0f);
    f.m_offset = 0.25f;
    float y = 0.0f;
    // The offset has to be added after the high-pass, which would otherwise block it along with
    // the input. One second is ample for a 100 Hz cutoff, whose decay constant is about 70
    // samples.
    for (int i = 0; i < 44100; ++i) y = f.tick(0.5f); // DC in: only the offset remains
    EXPECT_NEAR(y, 0.25f, 1e-4f);
}

TEST(FirstOrderHighPassTest, ExtremeSettingsWithLoudInputStayFinite) {
    const auto noise = loudNoise(512);
    const auto values = extremeSettings();
    for (float cutoff : values)
        for (float rate : values) {
            FO_HPF f;
            // A usable cutoff first, so a refused pair leaves a running section to test.
            f.setCutoff(1000.0f, 44100.0f);
            f.setCutoff(cutoff, rate);
            for (float x : noise) ASSERT_TRUE(std::isfinite(f.tick(x))) << cutoff << " " << rate;
            f.tick(std::numeric_limits<float>::quiet_NaN());
            // Checks the sample after the NaN, where a spoiled history would show.
            ASSERT_TRUE(std::isfinite(f.tick(1.0f)));
        }
}

} // namespace
