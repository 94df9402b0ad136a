// What a voice plays: the default voice's tuning at two rates, the glide between notes, stepped
// glides, and the key frequency the terrain filter is tuned to.

#include <cmath>
#include <memory>
#include <set>

#include "ControlFixture.h"
#include "core/params/VoiceIds.h"

using namespace zoma::params;

namespace {
constexpr double kA3 = 220.00694, kA4 = 440.01387, kA5 = 880.02774; // the default voice's tuning

class ControlRateTest : public ControlTest, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        zoma::setSampleRate(GetParam());
        engine = std::make_unique<CEngine>();
        z().newInstrument();
    }
};

} // namespace

TEST_P(ControlRateTest, DefaultVoicePlaysA4AndA5AtEveryRate) {
    const float rate = GetParam();
    start(0, 69);
    tick();
    EXPECT_NEAR(osc1Hz(0), 440.01, 0.01) << "at " << rate << " Hz";
    // The first block starts at the target, so the increment is steady from the first sample.
    EXPECT_EQ(z().vii[0].cOSC1_FRQ_II, z().vi[0].cOSC1_FRQD_I);
    EXPECT_EQ(z().vii[0].cOSC1_FRQ_D, 0);
    start(0, 81);
    tick();
    EXPECT_NEAR(osc1Hz(0), 880.03, 0.01) << "at " << rate << " Hz";
    // The increment scales with the rate, the frequency does not.
    EXPECT_NEAR(z().vi[0].cOSC1_FRQD_I * rate / 44100.0, 669588.0, 2.0);
}

TEST_P(ControlRateTest, TerrainFilterIsTunedToTheKey) {
    allModulesOn();
    start(0, 69);
    tick();
    const double step = hz(z().vii[0].cMASTER_FRQ_II);
    EXPECT_NEAR(step, 440.01, 0.01);
    start(0, 57);
    tick();
    EXPECT_NEAR(hz(z().vii[0].cMASTER_FRQ_II), 220.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, ControlRateTest, ::testing::Values(44100.0f, 48000.0f));

TEST_F(ControlTest, LegatoNotesGlideAndDetachedNotesJump) {
    set(kPortamentoMode, 1);
    set(kPortamento, 0.5f); // about 0.3 s for 80 % of the way
    start(0, 57);
    tick(3);
    EXPECT_NEAR(osc1Hz(0), kA3, 0.01) << "a note from silence starts on its key";

    start(0, 69, true); // legato
    tick();
    EXPECT_GT(osc1Hz(0), kA3 + 0.05);
    EXPECT_LT(osc1Hz(0), 225.0);
    tick(430); // 0.31 s
    const double semitones = semitonesFromA4(osc1Hz(0));
    EXPECT_GT(semitones, -12.0 * 0.3);
    EXPECT_LT(semitones, -12.0 * 0.1);
    tick(4000);
    EXPECT_NEAR(osc1Hz(0), kA4, 0.01);

    start(0, 57, false); // detached
    tick();
    EXPECT_NEAR(osc1Hz(0), kA3, 0.01);
}

TEST_F(ControlTest, WithThePortamentoModeOffEveryNoteGlides) {
    set(kPortamentoMode, 0);
    set(kPortamento, 0.5f);
    start(0, 57);
    tick(4000);
    EXPECT_NEAR(osc1Hz(0), kA3, 0.01);
    start(0, 69, false);
    tick();
    EXPECT_GT(osc1Hz(0), kA3 + 0.05);
    EXPECT_LT(osc1Hz(0), 225.0);
}

TEST_F(ControlTest, SteppedGlideMovesInSemitonesAndArrives) {
    set(kPortamentoMode, 0);
    set(kPortamentoType, 1);
    set(kPortamento, 0.5f);
    start(0, 57);
    tick(4000);
    EXPECT_NEAR(osc1Hz(0), kA3, 0.01);

    start(0, 81);
    std::set<long> visited;
    double last = -12.0;
    for (int k = 0; k < 6000; ++k) {
        tick();
        const double s = semitonesFromA4(osc1Hz(0));
        ASSERT_NEAR(s, std::round(s), 0.001) << "tick " << k;
        ASSERT_GE(s, last - 1e-6) << "tick " << k;
        last = s;
        visited.insert(std::lround(s));
    }
    EXPECT_NEAR(osc1Hz(0), kA5, 0.01) << "the glide arrives";
    EXPECT_EQ(visited.size(), 25u) << "every semitone from A3 to A5";
}

TEST_F(ControlTest, SteppedGlideKeepsEveryKeyInTune) {
    set(kPortamentoType, 1);
    for (int key : {33, 45, 57, 69, 81, 93, 105}) {
        start(0, key);
        tick(2);
        EXPECT_NEAR(semitonesFromA4(osc1Hz(0)), key - 69, 0.001) << "key " << key;
    }
    start(0, 81);
    tick(2);
    EXPECT_NEAR(osc1Hz(0), kA5, 0.01);
}

TEST_F(ControlTest, PitchBendMovesTheVoiceByItsChannelsBend) {
    start(0, 69);
    z().setPitchbend(0, 0, 2.0f); // both timbre A's bend and its bend source, every channel
    tick(2);
    EXPECT_NEAR(semitonesFromA4(osc1Hz(0)), 2.0, 0.001);
    EXPECT_NEAR(z().getModSource(0, 14), 2.0f * 0.00520833f, 1e-6f);
}
