// The voice engine's per-voice filters after a rate change: re-designed in place for the new
// rate, the filter limiters keeping their look-ahead in samples.

#include "FilterTestUtil.h"
#include "engine/EngineFixture.h"

using namespace filtertest;

namespace {

class VoiceFilterRateTest : public EngineTest, public ::testing::WithParamInterface<float> {};

TEST_P(VoiceFilterRateTest, ShelvesFollowTheRateAndLimitersKeepTheirLookAhead) {
    const float rate = GetParam();
    zoma::setSampleRate(rate);
    engine->m_ZOMA.updateSamplerate();
    render(32, {32}); // applied at the next block

    CEngineZOMA& z = engine->m_ZOMA;
    for (int slot : {0, 77, CEngineZOMA::kVoices - 1}) {
        // The output shelves: +8.5 dB above 2 kHz and -11 dB above 500 Hz, half-way at the corner.
        CBiQuad high, low;
        high.CopyParamFrom(&z.highpass[slot]);
        low.CopyParamFrom(&z.lowpass[slot]);
        const auto hh = impulseResponse([&](float x) { return high.tick(x); }, 1 << 14);
        const auto hl = impulseResponse([&](float x) { return low.tick(x); }, 1 << 14);
        EXPECT_NEAR(dB(magnitudeAt(hh, 2000.0, rate)), 4.25, 0.05);
        EXPECT_NEAR(dB(magnitudeAt(hh, 20.0, rate)), 0.0, 0.05);
        EXPECT_NEAR(dB(magnitudeAt(hh, 0.49 * rate, rate)), 8.5, 0.1);
        EXPECT_NEAR(dB(magnitudeAt(hl, 500.0, rate)), -5.5, 0.05);
        EXPECT_NEAR(dB(magnitudeAt(hl, 0.49 * rate, rate)), -11.0, 0.1);

        // The limiters are never given the engine's rate: 0.5 ms stays 22 samples.
        EXPECT_EQ(z.filter1Limiter[slot].getLatency(), 22u);
        EXPECT_EQ(z.filter2Limiter[slot].getLatency(), 22u);
        EXPECT_EQ(z.limiter[slot].getLatency(), 44u);
        EXPECT_EQ(z.ladder1[slot].m_sampleRate, rate);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, VoiceFilterRateTest, ::testing::Values(44100.0f, 48000.0f, 96000.0f));

} // namespace
