// Pitch and spectra of the oscillators as they come out of the engine.

#include "VoiceFixture.h"

using namespace voicetest;

namespace {

class VoicePitchTest : public VoiceTest, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        zoma::setSampleRate(GetParam());
        engine = std::make_unique<CEngine>();
        defaultVoice();
    }
};

} // namespace

TEST_P(VoicePitchTest, Key69SoundsAt440HzOverOneSecond) {
    const float rate = GetParam();
    oneOscillator(4); // SINE
    play(69);
    const int settle = static_cast<int>(rate / 20);
    const auto left = renderLeft(settle + static_cast<int>(rate));
    const double f = zeroCrossingFrequency(left, settle, static_cast<size_t>(rate), rate);
    EXPECT_NEAR(f, 440.0, 0.05) << "at " << rate << " Hz";
    EXPECT_GT(rms(left, settle, static_cast<size_t>(rate)), 0.1);
}

TEST_P(VoicePitchTest, AnOctaveUpDoublesTheFrequency) {
    const float rate = GetParam();
    oneOscillator(4);
    play(81);
    const int settle = static_cast<int>(rate / 20);
    const auto left = renderLeft(settle + static_cast<int>(rate));
    EXPECT_NEAR(zeroCrossingFrequency(left, settle, static_cast<size_t>(rate), rate), 880.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Rates, VoicePitchTest, ::testing::Values(44100.0f, 48000.0f));

namespace {

struct WaveCase {
    int wave;
    const char* name;
    // Expected level of harmonics 1..8 relative to the fundamental; < 0: absent (below -50 dB).
    double harmonics[8];
};

// The recipes of the static waves (harmonic h): sawtooth 1/h, parabolic 1/h^2, square odd 1/h,
// triangle odd 1/h^2, sine only the fundamental.
const WaveCase kWaves[] = {
    {0, "SAWTOOTH", {1, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8}},
    {1, "PARABOLIC", {1, 1.0 / 4, 1.0 / 9, 1.0 / 16, 1.0 / 25, 1.0 / 36, 1.0 / 49, 1.0 / 64}},
    {2, "SQUARE", {1, -1, 1.0 / 3, -1, 1.0 / 5, -1, 1.0 / 7, -1}},
    {3, "TRIANGLE", {1, -1, 1.0 / 9, -1, 1.0 / 25, -1, 1.0 / 49, -1}},
    {4, "SINE", {1, -1, -1, -1, -1, -1, -1, -1}},
};

class WaveSpectrumTest : public VoiceTest, public ::testing::WithParamInterface<WaveCase> {};

} // namespace

TEST_P(WaveSpectrumTest, HarmonicsFollowTheWavesRecipe) {
    const WaveCase& wc = GetParam();
    oneOscillator(wc.wave);
    play(57); // 220 Hz: eight harmonics well inside the wave's band
    const int rate = 44100;
    const auto left = renderPartLeft(rate / 10 + rate);
    const double f0 = 220.0;
    const double fundamental = toneLevel(left, rate / 10, rate, f0, rate);
    ASSERT_GT(fundamental, 0.05) << wc.name;
    for (int h = 2; h <= 8; ++h) {
        const double level = toneLevel(left, rate / 10, rate, f0 * h, rate) / fundamental;
        if (wc.harmonics[h - 1] < 0.0) {
            EXPECT_LT(dB(level), -50.0) << wc.name << " harmonic " << h;
        } else {
            EXPECT_NEAR(dB(level), dB(wc.harmonics[h - 1]), 0.5) << wc.name << " harmonic " << h;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StaticWaves, WaveSpectrumTest, ::testing::ValuesIn(kWaves),
                         [](const auto& info) { return std::string(info.param.name); });
