// The shaper runs its curve at four times the rate between two sixth-order low-passes, so the
// harmonics a curve makes above the Nyquist frequency are mostly filtered away instead of folding
// back into the audio band.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "VoiceFixture.h"

using namespace voicetest;

namespace {

constexpr double kRate = 44100.0;
const double kF0 = 440.0 * std::pow(2.0, 31.0 / 12.0); // key 100, about 2637 Hz

struct Levels {
    double harmonic; // the strongest harmonic below the Nyquist frequency
    double alias;    // the strongest folded harmonic (orders up to 60), in dB below it
};

Levels measure(const std::vector<float>& x, size_t from, size_t n) {
    double strongest = 0.0;
    for (int k = 1; k * kF0 < kRate / 2; ++k)
        strongest = std::max(strongest, toneLevel(x, from, n, k * kF0, kRate));
    double alias = -300.0;
    for (int k = 2; k <= 60; ++k) {
        if (k * kF0 < kRate / 2) continue;
        double f = std::fmod(k * kF0, kRate);
        if (f > kRate / 2) f = kRate - f;
        alias = std::max(alias, dB(toneLevel(x, from, n, f, kRate) / strongest));
    }
    return {strongest, alias};
}

class ShaperAliasingTest : public VoiceTest, public ::testing::WithParamInterface<int> {};
class SmoothShaperTest : public ShaperAliasingTest {};

} // namespace

TEST_P(ShaperAliasingTest, OversamplingKeepsFoldedHarmonicsFarBelowTheSameCurveAtTheAudioRate) {
    const int shape = GetParam();
    // OSC1 a sine, the shaper on it at full level, the amplifier on the shaper.
    set({{kOsc1Wave, 4},
         {kShaperShape, static_cast<float>(shape)},
         {kShaperInput, kSelOsc1},
         {kShaperLevel, 1.0f},
         {kAmpInput, kSelShaper}});
    play(100);
    const auto y = renderPartLeft(4410 + 44100);
    const Levels shaped = measure(y, 4410, 44100);
    ASSERT_GT(shaped.harmonic, 1e-3) << "shape " << shape;

    // The same curve applied to the same sine at the audio rate.
    const CTLShapes& tables = z().p[0].TLShapes;
    const float* curve = shape == 0 ? tables.iSHBaseCustom : tables.iSHBase[shape];
    std::vector<float> direct(44100);
    for (size_t i = 0; i < direct.size(); ++i)
        direct[i] = zoma::voice::shapeAt(
            curve, static_cast<float>(std::sin(2.0 * std::numbers::pi * kF0 * i / kRate)));
    const Levels naive = measure(direct, 0, direct.size());

    EXPECT_LT(shaped.alias, naive.alias - 20.0) << "shape " << shape;
    EXPECT_LT(shaped.alias, -20.0) << "shape " << shape;
}

// The saturation curves (not the folders) leave their folded harmonics below -65 dB.
TEST_P(SmoothShaperTest, FoldedHarmonicsStayBelowMinus65dB) {
    const int shape = GetParam();
    set({{kOsc1Wave, 4},
         {kShaperShape, static_cast<float>(shape)},
         {kShaperInput, kSelOsc1},
         {kShaperLevel, 1.0f},
         {kAmpInput, kSelShaper}});
    play(100);
    const auto y = renderPartLeft(4410 + 44100);
    EXPECT_LT(measure(y, 4410, 44100).alias, -65.0) << "shape " << shape;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShaperAliasingTest, ::testing::Range(0, 16));
INSTANTIATE_TEST_SUITE_P(Saturation, SmoothShaperTest, ::testing::Values(1, 13, 14));
