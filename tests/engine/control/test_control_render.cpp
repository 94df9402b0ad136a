// The control tick inside the block render: what the default voice sounds like, measured from
// the engine's output.

#include <cmath>
#include <memory>
#include <vector>

#include "ControlFixture.h"

namespace {

class RenderRateTest : public ControlTest, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        zoma::setSampleRate(GetParam());
        engine = std::make_unique<CEngine>();
        z().newInstrument();
    }
};

double rms(const std::vector<float>& x, size_t from, size_t n) {
    double sum = 0.0;
    for (size_t i = from; i < from + n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(n));
}

} // namespace

TEST_P(RenderRateTest, DefaultVoiceSoundsAtA4AndA5) {
    const float rate = GetParam();
    const size_t second = static_cast<size_t>(rate);
    const size_t settle = second / 10;
    for (int key : {69, 81}) {
        z().noteChannelOn(0, 0, 0, key, 100, false); // slot 0: its voice card detunes least
        const auto [left, right] = render(static_cast<int>(settle + second), {256});
        ASSERT_GT(rms(left, settle, second), 0.01) << "key " << key << " is silent";
        const double expected = key == 69 ? 440.01 : 880.03;
        EXPECT_NEAR(zeroCrossingHz(left, settle, second, rate), expected, 0.01)
            << "key " << key << " at " << rate;
        z().noteChannelOff(0, key, 0);
        render(static_cast<int>(rate), {256});
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderRateTest, ::testing::Values(44100.0f, 48000.0f));

TEST_F(ControlTest, RenderedPortamentoGlidesLegatoNotesAndJumpsDetachedOnes) {
    set(344, 1.0f);  // one voice at a time
    set(267, 1.0f);  // portamento for legato notes only
    set(145, 0.45f); // about 180 ms for 80 % of the way
    set(155, 4.0f);  // OSC1: sine
    set(255, 1.0f);  // the amplifier listens to OSC1 alone
    z()._ProcessModules();
    constexpr size_t kWindow = 2048;
    auto windowHz = [&](const std::vector<float>& x, size_t k) {
        return zeroCrossingHz(x, k * kWindow, kWindow, 44100.0);
    };

    engine->noteOn(0, 57, 100);
    render(8192, {256});
    engine->noteOn(0, 69, 100); // 57 still held: legato
    const auto glide = render(static_cast<int>(kWindow * 40), {256}).first;
    const double f0 = windowHz(glide, 0), f3 = windowHz(glide, 3), fEnd = windowHz(glide, 39);
    EXPECT_GT(f0, 225.0);
    EXPECT_LT(f0, 330.0) << "the legato note starts near the old key";
    EXPECT_GT(f3, f0 + 5.0) << "and glides up";
    EXPECT_NEAR(fEnd, 440.01, 0.5);

    engine->noteOff(0, 69, 0);
    engine->noteOff(0, 57, 0);
    render(2048, {256});
    engine->noteOn(0, 57, 100); // detached
    const auto jump = render(static_cast<int>(kWindow * 2), {256}).first;
    EXPECT_NEAR(windowHz(jump, 0), 220.0, 0.5) << "a detached note starts on its key";
}
