// The shared building blocks of the sound models, each at the values its definition gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "models/dspkit/BufferAllocator.h"
#include "models/dspkit/DelayLine.h"
#include "models/dspkit/Filters.h"
#include "models/dspkit/Math.h"
#include "models/dspkit/Oscillators.h"
#include "models/dspkit/PolyBlep.h"
#include "models/dspkit/Quantizer.h"
#include "models/dspkit/Random.h"
#include "models/dspkit/Tables.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

// The expected words use unsigned arithmetic, so the product and sum wrap modulo 2^32 as the
// generator's own words must. A generator built with no arguments starts from 33.
TEST(DspkitRandom, FirstWordsFollowTheSeedThroughTheCongruence) {
    dspkit::Random random;
    uint32_t expected = 33u;
    for (int i = 0; i < 5; ++i) {
        expected = expected * 1664525u + 1013904223u;
        EXPECT_EQ(random.GetWord(), expected) << "word " << i;
    }
    // 33 * 1664525 is 54929325, and adding 1013904223 stays under 2^32, so the first word checks
    // the constants before wrapping plays a part.
    EXPECT_EQ(33u * 1664525u + 1013904223u, 1068833548u); // the first word, worked by hand
}

TEST(DspkitRandom, EachGeneratorKeepsItsOwnSequence) {
    dspkit::Random a, b;
    const uint32_t first = a.GetWord();
    for (int i = 0; i < 100; ++i) a.GetWord(); // drawing from one does not move the other
    EXPECT_EQ(b.GetWord(), first);
    for (int i = 0; i < 1000; ++i) {
        const float f = a.GetFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        const float g = a.GetBipolar();
        ASSERT_GE(g, -1.0f);
        ASSERT_LT(g, 1.0f);
    }
}

TEST(DspkitPitchRatio, WholeSemitonesAndTheirFractions) {
    EXPECT_FLOAT_EQ(dspkit::PitchRatio(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(dspkit::PitchRatio(12.0f), 2.0f);
    EXPECT_FLOAT_EQ(dspkit::PitchRatio(-12.0f), 0.5f);
    EXPECT_FLOAT_EQ(dspkit::PitchRatio(-128.0f), static_cast<float>(std::exp2(-128.0 / 12.0)));
    // Fractions of a semitone land within a 256th of a semitone below the true ratio.
    for (float s = -127.9f; s < 127.9f; s += 0.371f) {
        // The error is measured in cents, where a semitone is 100. Cutting a fraction down to a
        // 256th can lower the pitch by up to 100/256, about 0.39 cents: 0.371 becomes 94/256 =
        // 0.3672, which is 0.38 cents flat. The extra 0.01 on both sides leaves room for float
        // rounding.
        const double truth = std::exp2(s / 12.0);
        const double error = 1200.0 * std::log2(dspkit::PitchRatio(s) / truth);
        ASSERT_LE(error, 0.01) << s;
        ASSERT_GE(error, -100.0 / 256.0 - 0.01) << s;
    }
}

TEST(DspkitPitchRatio, OutOfRangeAndNonNumbersStayInsideTheTable) {
    // -128 is still exact in the test above, so -129 and 128 probe just outside the range on each
    // side. No particular value is required here, just a finite, positive ratio that a caller can
    // multiply a frequency by.
    for (float s : {kNaN, kInf, -kInf, 1e9f, -1e9f, 128.0f, -129.0f}) {
        const float r = dspkit::PitchRatio(s);
        EXPECT_TRUE(std::isfinite(r)) << s;
        EXPECT_GT(r, 0.0f) << s;
    }
}

// Adding 1 to -1e-9 in float rounds to exactly 1.0, so wrapping a tiny negative phase can yield a
// full cycle instead of a fraction below it. The table lookup has to cope with that index too.
TEST(DspkitSine, MatchesTheSineForAnyPhaseSign) {
    for (float phase = -3.0f; phase < 3.0f; phase += 0.0137f) {
        const double truth = std::sin(2.0 * std::numbers::pi * phase);
        ASSERT_NEAR(dspkit::Sine(phase), truth, 1e-4) << phase;
        ASSERT_NEAR(dspkit::Cosine(phase), std::cos(2.0 * std::numbers::pi * phase), 1e-4) << phase;
    }
    // A phase just below zero reads the end of the cycle, not before the table.
    EXPECT_NEAR(dspkit::Sine(-1e-9f), 0.0f, 1e-4f);
    EXPECT_NEAR(dspkit::Sine(-0.25f), -1.0f, 1e-5f);
}

TEST(DspkitSine, LargeAndNonFinitePhasesStayOnTheTable) {
    // Far from zero the fractional part still counts, down to whole cycles beyond 2^23.
    const float phases[] = {1000.25f, -1000.25f, 65536.75f, 8388608.0f, -8388608.0f, 3.0e9f, -3.0e9f};
    // From 2^23 upward neighbouring floats are at least 1 apart, so those phases are whole cycles
    // and the sine is 0. 3.0e9 also exceeds the largest 32-bit signed integer, where a plain
    // conversion to int would be undefined.
    for (float phase : phases) {
        // Taking the floor in double keeps the reference exact: -1000.25 has floor -1001 and
        // fraction 0.75, so the expected sine is -1.
        const double fraction = phase - std::floor(static_cast<double>(phase));
        ASSERT_NEAR(dspkit::Sine(phase), std::sin(2.0 * std::numbers::pi * fraction), 1e-4) << phase;
    }
    for (float phase : {kNaN, kInf, -kInf}) EXPECT_TRUE(std::isfinite(dspkit::Sine(phase)));
}

TEST(DspkitSine, IntegerPhasesUseTheTopBits) {
    // A full cycle is 2^32 units, so 0x40000000 is a quarter cycle and 0xC0000000 three quarters.
    EXPECT_NEAR(dspkit::Sine(uint32_t{0x40000000u}), 1.0f, 1e-6f);
    EXPECT_NEAR(dspkit::Sine(uint32_t{0xC0000000u}), -1.0f, 1e-6f);
    // The bound sits below 2^32 so that the unsigned counter cannot wrap and restart the loop.
    // After 225 steps it holds 4294967175, past 0xFFFF0000 but still 121 short of wrapping.
    for (uint32_t phase = 0; phase < 0xFFFF0000u; phase += 0x01234567u)
        ASSERT_NEAR(dspkit::Sine(phase), std::sin(2.0 * std::numbers::pi * (phase / 4294967296.0)), 1e-4);
}

TEST(DspkitPhase, OffsetsOfAnySizeWrapInUnsignedArithmetic) {
    // Whole cycles drop out: 0.25 and 1.25 both give 2^30. A quarter cycle backwards is -2^30,
    // which modulo 2^32 is 3 * 2^30, or 0xC0000000.
    EXPECT_EQ(dspkit::PhaseToUint32(0.25f), 0x40000000u);
    EXPECT_EQ(dspkit::PhaseToUint32(1.25f), 0x40000000u);
    EXPECT_EQ(dspkit::PhaseToUint32(-0.25f), 0xC0000000u);
    // 33 whole cycles vanish and the half cycle leaves 2^31. By the same rule a million whole
    // cycles must give 0, while for NaN and infinity the call just has to return.
    EXPECT_EQ(dspkit::PhaseToUint32(33.5f), 0x80000000u);
    // Far beyond 2^32 units: still a defined phase.
    EXPECT_EQ(dspkit::PhaseToUint32(1.0e6f), 0u);
    (void)dspkit::PhaseToUint32(kNaN);
    (void)dspkit::PhaseToUint32(kInf);
}

TEST(DspkitQuantizer, ChangesStepOnlyPastTheMidpointByTheHysteresis) {
    dspkit::HysteresisQuantizer2 q;
    q.Init(24, 0.05f, true);
    // Rising: from step 11 the next step needs 11.5 + 0.05 in step units.
    q.Process(11.0f / 23.0f);
    EXPECT_EQ(q.quantized_value(), 11);
    // With 24 symmetric steps the input is scaled by 23. The inputs 11.54 and 11.56 straddle the
    // rising threshold 11.55, and 11.46 and 11.44 below straddle the falling one at 11.45. The
    // order matters, since each result depends on the step held before it.
    EXPECT_EQ(q.Process((11.5f + 0.04f) / 23.0f), 11);
    EXPECT_EQ(q.Process((11.5f + 0.06f) / 23.0f), 12);
    // Falling back: the midpoint alone is not enough, 0.05 below it is.
    EXPECT_EQ(q.Process((11.5f - 0.04f) / 23.0f), 12);
    EXPECT_EQ(q.Process((11.5f - 0.06f) / 23.0f), 11);
    // A sweep of 0.5 + k / 23 for rising k lands one step each.
    dspkit::HysteresisQuantizer2 sweep;
    sweep.Init(24, 0.05f, true);
    // For k = 5 the scaled input is 5.5: past 4.55, so step 4 is left, but short of 5.55, so step
    // 6 is not reached.
    for (int k = 0; k < 23; ++k) EXPECT_EQ(sweep.Process((0.5f + k) / 23.0f), k) << k;
    // The ends hold whatever comes in.
    EXPECT_EQ(sweep.Process(1e9f), 23);
    // The step was 23 just before, so a large move lands in one call instead of walking down step
    // by step.
    EXPECT_EQ(sweep.Process(-1e9f), 0);
    EXPECT_EQ(sweep.Process(kNaN), 0);
}

TEST(DspkitQuantizer, AsymmetricStepsAreEqualWidths) {
    dspkit::HysteresisQuantizer2 q;
    q.Init(8, 0.0f, false);
    // Here the input is scaled by 8, not 7, and each probe is the centre of its step: k = 3 gives
    // 0.4375 * 8 = 3.5, inside 3 to 4. With symmetric steps the first and last would be half as
    // wide as the others.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(q.Process((k + 0.5f) / 8.0f), k);
}

TEST(DspkitSvf, FreshFilterSitsAtItsDocumentedCoefficients) {
    dspkit::Svf svf;
    // The three values belong together: r = 0.01 is a Q of 100, and h is 1 / (1 + r g + g^2) = 1 /
    // 1.001302.
    EXPECT_NEAR(svf.g(), 0.0314275f, 1e-7f);
    EXPECT_NEAR(svf.r(), 0.01f, 1e-9f);
    EXPECT_NEAR(svf.h(), 0.9986998f, 1e-7f);
}

// The band-pass and low-pass impulse responses equal the bilinear transforms of s / (s^2 + r s + 1)
// and 1 / (s^2 + r s + 1) with prewarped g, computed as a direct-form difference equation.
TEST(DspkitSvf, ImpulseResponsesMatchTheirTransferFunctions) {
    for (float f : {0.01f, 0.05f, 0.2f}) {
        for (float q : {0.5f, 2.0f, 20.0f}) {
            dspkit::Svf svf;
            svf.set_f_q(f, q);
            // g is read back from the filter, so an error in its tangent approximation does not
            // count here; the test judges the filter structure alone.
            const double g = svf.g(), r = 1.0 / q;
            // Substituting s = (1/g)(1 - z^-1)/(1 + z^-1) and multiplying out gives these
            // coefficients. The low-pass numerator sums to 4 g^2 / a0, as does the denominator
            // with its leading 1, so its gain at DC is 1.
            const double a0 = 1 + r * g + g * g, a1 = 2 * g * g - 2, a2 = 1 - r * g + g * g;
            const double bp[3] = {g / a0, 0.0, -g / a0};
            const double lp[3] = {g * g / a0, 2 * g * g / a0, g * g / a0};
            double ybp[2] = {0, 0}, ylp[2] = {0, 0};
            for (int n = 0; n < 200; ++n) {
                // x0, x1 and x2 are the impulse now, one sample ago and two samples ago, so the
                // reference needs no stored input history.
                const double x0 = n == 0 ? 1.0 : 0.0, x1 = n == 1 ? 1.0 : 0.0, x2 = n == 2 ? 1.0 : 0.0;
                const double eb =
                    bp[0] * x0 + bp[1] * x1 + bp[2] * x2 - (a1 / a0) * ybp[0] - (a2 / a0) * ybp[1];
                const double el =
                    lp[0] * x0 + lp[1] * x1 + lp[2] * x2 - (a1 / a0) * ylp[0] - (a2 / a0) * ylp[1];
                // The older output must be moved before the newer one is overwritten, or both
                // history slots would hold the same sample.
                ybp[1] = ybp[0];
                ybp[0] = eb;
                ylp[1] = ylp[0];
                ylp[0] = el;
                float lpOut, bpOut, hpOut;
                svf.Step(static_cast<float>(x0), lpOut, bpOut, hpOut);
                ASSERT_NEAR(bpOut, eb, 2e-5) << "f " << f << " q " << q << " n " << n;
                ASSERT_NEAR(lpOut, el, 2e-5) << "f " << f << " q " << q << " n " << n;
            }
        }
    }
    dspkit::Svf fresh;
    // With both states at zero the high-pass output is h times the input and the band-pass is g
    // times that, so a unit impulse gives g * h, the same as g / a0 above.
    EXPECT_FLOAT_EQ(fresh.Process<dspkit::FilterMode::kBandPass>(1.0f), fresh.g() * fresh.h());
}

TEST(DspkitSvf, StepWithRampedCoefficientsIsTheSetThenStepArithmetic) {
    // A caller that ramps g, r and h itself gets exactly what setting them every sample gives.
    dspkit::Svf set, ramped;
    for (int n = 0; n < 200; ++n) {
        // The cutoff climbs from 0.01 to 0.209 of the rate while r cycles through seven values
        // between 2 and about 0.91, so the coefficients change on every sample.
        const float g = dspkit::TanQuintic(0.01f + 0.001f * static_cast<float>(n));
        const float r = 1.0f / (0.5f + 0.1f * static_cast<float>(n % 7));
        const float x = n == 0 ? 1.0f : std::sin(0.3f * static_cast<float>(n));
        float lp1, bp1, hp1, lp2, bp2, hp2;
        set.set_g_r(g, r);
        set.Step(x, lp1, bp1, hp1);
        // The caller supplies h as well and must derive it from the same g and r. The outputs are
        // compared for exact equality, so both paths have to perform the same float operations in
        // the same order.
        ramped.Step(x, g, r, dspkit::Svf::H(g, r), lp2, bp2, hp2);
        ASSERT_EQ(lp1, lp2) << n;
        ASSERT_EQ(bp1, bp2) << n;
        ASSERT_EQ(hp1, hp2) << n;
    }
}

TEST(DspkitOnePole, LowPassPassesDcAndHighPassRemovesIt) {
    dspkit::OnePole lp;
    lp.Init();
    lp.set_f(0.05f);
    float y = 0.0f;
    // At a cutoff of 0.05 of the rate the filter settles with a time constant of a few samples, so
    // 2000 samples leave just rounding error around the final value.
    for (int i = 0; i < 2000; ++i) y = lp.LowPass(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-4f);
    dspkit::OnePole hp;
    hp.Init();
    hp.set_f(0.05f);
    for (int i = 0; i < 2000; ++i) y = hp.HighPass(1.0f);
    EXPECT_NEAR(y, 0.0f, 1e-4f);
}

TEST(DspkitTangent, ApproximationsStayCloseToTheTangent) {
    for (float f = 0.001f; f < 0.25f; f += 0.003f) {
        const double truth = std::tan(std::numbers::pi * f);
        // The ratio is compared, not the difference, because the tangent itself is close to 0 at
        // the low end; an absolute tolerance would let a large relative error through there.
        EXPECT_NEAR(dspkit::TanHighOrder(f) / truth, 1.0, 5e-3) << f;
        EXPECT_NEAR(dspkit::TanQuintic(f) / truth, 1.0, 5e-3) << f;
        EXPECT_NEAR(dspkit::TanCubic(f) / truth, 1.0, 0.05) << f;
    }
}

TEST(DspkitMath, SoftLimitAndSixteenBitConversions) {
    EXPECT_EQ(dspkit::SoftLimit(-5.0f), -1.0f);
    EXPECT_EQ(dspkit::SoftLimit(5.0f), 1.0f);
    EXPECT_NEAR(dspkit::SoftLimit(3.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(dspkit::SoftLimit(0.01f), 0.01f, 1e-5f);
    EXPECT_EQ(dspkit::ClampInt16(40000), 32767);
    EXPECT_EQ(dspkit::ClampInt16(-40000), -32768);
    // NaN becomes 0 in this conversion, whereas Clamp and SoftLimit below send it to their lower
    // end. Fractions are cut toward zero: -2.7 gives -2, not the floor, -3.
    EXPECT_EQ(dspkit::TruncateToInt16Range(kNaN), 0);
    EXPECT_EQ(dspkit::TruncateToInt16Range(kInf), 32767);
    EXPECT_EQ(dspkit::TruncateToInt16Range(-kInf), -32768);
    EXPECT_EQ(dspkit::TruncateToInt16Range(-2.7f), -2);
    EXPECT_EQ(dspkit::Clamp(kNaN, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(dspkit::SoftLimit(kNaN), -1.0f);
}

TEST(DspkitMath, OrderedClampGivesWhatClampGives) {
    // NaN compares unequal even to itself, so this entry also demands that both functions turn it
    // into a number.
    for (float x : {-kInf, -7.0f, -1.0f, -0.5f, 0.0f, 0.25f, 1.0f, 3.5f, kInf, kNaN})
        EXPECT_EQ(dspkit::ClampOrdered(x, -1.0f, 1.0f), dspkit::Clamp(x, -1.0f, 1.0f)) << x;
}

TEST(DspkitMath, HermiteReproducesAQuadratic) {
    // Its tangents are exact for a quadratic, so the interpolation is too.
    auto quadratic = [](float x) { return 3.0f * x * x - 2.0f * x + 1.0f; };
    for (float t = 0.0f; t <= 1.0f; t += 0.125f) {
        // The four samples lie at -1, 0, 1 and 2 and t runs between the middle two. Their values
        // are 6, 1, 2 and 9; the central differences (2 - 6) / 2 = -2 and (9 - 1) / 2 = 4 are the
        // true slopes at 0 and 1, and t = 0.5 gives 0.75.
        EXPECT_NEAR(dspkit::Hermite(quadratic(-1), quadratic(0), quadratic(1), quadratic(2), t), quadratic(t),
                    1e-5f);
    }
}

TEST(DspkitRamp, ReachesTheTargetOnTheLastSample) {
    // The increment is (3 - 1) / 4 = 0.5 and is added before the first value is returned, so 1.0
    // itself does not appear and a following block can start its ramp from 3.0.
    dspkit::BlockRamp ramp(1.0f, 3.0f, 4);
    EXPECT_FLOAT_EQ(ramp.Next(), 1.5f);
    EXPECT_FLOAT_EQ(ramp.Next(), 2.0f);
    EXPECT_FLOAT_EQ(ramp.Next(), 2.5f);
    EXPECT_FLOAT_EQ(ramp.Next(), 3.0f);
}

TEST(DspkitPolyBlep, ResidualsOfAStepSumToTheStepsMissingArea) {
    // At t = 0 the step happened exactly at the current sample: half of it is corrected there.
    EXPECT_FLOAT_EQ(dspkit::ThisBlepSample(0.0f), 0.0f);
    // The two residuals differ by 0.5 at either end of t, split as 0 and -0.5 at t = 0 and as 0.5
    // and 0 at t = 1.
    EXPECT_FLOAT_EQ(dspkit::NextBlepSample(0.0f), -0.5f);
    EXPECT_FLOAT_EQ(dspkit::ThisBlepSample(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(dspkit::NextBlepSample(1.0f), 0.0f);
    // The slope residual is symmetric (this at t equals next at 1 - t) and largest on the sample
    // at the event: the current one when t = 0, the delayed one when t = 1.
    for (float t = 0.0f; t <= 1.0f; t += 0.1f)
        EXPECT_FLOAT_EQ(dspkit::ThisIntegratedBlepSample(t), dspkit::NextIntegratedBlepSample(1.0f - t));
    // By the symmetry just checked this also fixes the other ends: the current residual is 0.1875
    // at t = 1 and the delayed one is 0.
    EXPECT_FLOAT_EQ(dspkit::NextIntegratedBlepSample(0.0f), 0.1875f);
    EXPECT_FLOAT_EQ(dspkit::ThisIntegratedBlepSample(0.0f), 0.0f);
}

TEST(DspkitDelayLine, AReadAtDelayOneReturnsTheSampleJustWritten) {
    dspkit::DelayLine<float, 8> line;
    line.Init();
    // Ten writes into eight cells make the write position wrap. A delay of 5 is read from the
    // fifth write on, when it first reaches a written sample: i = 5 gives 1.
    for (int i = 1; i <= 10; ++i) {
        line.Write(static_cast<float>(i));
        EXPECT_EQ(line.Read(std::size_t{1}), static_cast<float>(i));
        if (i > 4) {
            EXPECT_EQ(line.Read(std::size_t{5}), static_cast<float>(i - 4));
        }
    }
    // The argument type picks the overload: a size_t reads one cell, a float interpolates. Delay 1
    // holds 10 and delay 2 holds 9, so 1.5 gives 9.5.
    EXPECT_FLOAT_EQ(line.Read(1.5f), 9.5f);
    EXPECT_FLOAT_EQ(line.ReadHermite(2.0f), 9.0f);
}

TEST(DspkitBufferAllocator, HandsOutAlignedSlicesUntilTheBlockIsFullThenRewinds) {
    alignas(16) std::byte block[256];
    dspkit::BufferAllocator allocator(block, sizeof block);
    // 32 floats take 128 of the 256 bytes. The next request needs 132 and is refused without
    // changing what is left, so a smaller one can still succeed.
    float* a = allocator.Allocate<float>(32);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<void*>(a), static_cast<void*>(block));
    EXPECT_EQ(allocator.free(), 128u);
    EXPECT_EQ(allocator.Allocate<float>(33), nullptr) << "no room: nothing is handed out";
    EXPECT_EQ(allocator.free(), 128u);
    auto* b = allocator.Allocate<uint8_t>(1);
    // The one-byte slice leaves the next free position unaligned for a double, so padding has to
    // be skipped before this slice.
    auto* c = allocator.Allocate<double>(1);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % alignof(double), 0u);
    // Rewinding makes the whole block available again, so a, b and c now point at memory that will
    // be handed out a second time.
    allocator.Rewind();
    EXPECT_EQ(allocator.free(), sizeof block);
    EXPECT_EQ(static_cast<void*>(allocator.Allocate<float>(1)), static_cast<void*>(block));
    // A null block is refused although its stated 100 bytes would hold the float.
    dspkit::BufferAllocator none(nullptr, 100);
    EXPECT_EQ(none.Allocate<float>(1), nullptr);
}

TEST(DspkitFastSine, RunsAtItsFrequencyWithItsAmplitude) {
    dspkit::FastSineOscillator osc;
    osc.Init();
    const float f = 0.01f;
    std::vector<float> x(32 * 200, 0.0f), y(32 * 200, 0.0f);
    for (int b = 0; b < 200; ++b) osc.RenderQuadrature(f, 1.0f, x.data() + 32 * b, y.data() + 32 * b, 32);
    int crossings = 0;
    float top = 0.0f;
    // The first 20 blocks are skipped to let the oscillator settle. The remaining 5760 samples at
    // 0.01 cycles each hold 57.6 cycles, and starting late also keeps i - 1 inside the vector.
    for (std::size_t i = 32 * 20; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) ++crossings;
        top = std::max(top, x[i]);
    }
    const double cycles = f * static_cast<double>(x.size() - 32 * 20);
    EXPECT_NEAR(crossings, cycles, 1.5);
    EXPECT_NEAR(top, 1.0f - 4.0f * f, 0.03f) << "amplitude falls toward a quarter of the rate";
    // At a quarter of the rate and above it is silent.
    std::vector<float> high(32, 0.0f);
    for (int b = 0; b < 4; ++b) osc.Render(0.3f, 1.0f, high.data(), 32);
    for (float s : high) EXPECT_TRUE(std::isfinite(s));
}

TEST(DspkitCosine, IsASlowLfoFromZeroToOne) {
    dspkit::CosineOscillator lfo;
    lfo.Init(0.01f);
    float lo = 1.0f, hi = 0.0f;
    // 200 samples at 0.01 span two cycles, so both extremes are met. lo and hi start at the
    // opposite ends, so they reach the expected values just if the output does.
    for (int i = 0; i < 200; ++i) {
        const float v = lfo.Next();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, 0.0f, 0.01f);
    EXPECT_NEAR(hi, 1.0f, 0.01f);
}

TEST(DspkitSine, TheUnitPhaseFormReadsAsSineInsideACycleAndStaysOnTheTableOutside) {
    for (float phase = 0.0f; phase < 1.0f; phase += 0.000731f)
        ASSERT_EQ(dspkit::SineOfUnitPhase(phase), dspkit::Sine(phase)) << phase;
    // This is the largest float below 1, the phase that reads closest to the end of the table.
    const float last = std::nextafter(1.0f, 0.0f);
    EXPECT_EQ(dspkit::SineOfUnitPhase(last), dspkit::Sine(last));
    for (float phase : {kNaN, kInf, -kInf, -0.3f, 1.0f, 7.5f}) {
        // The bounds are written so that a NaN result fails: both comparisons are false for it.
        const float s = dspkit::SineOfUnitPhase(phase);
        EXPECT_TRUE(s >= -1.0f && s <= 1.0f) << phase;
    }
}
