// The smoothed parameter and the voice variation model.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "../EngineFixture.h"
#include "core/CParam.h"
#include "core/Rates.h"
#include "core/params/VoiceIds.h"
#include "engine/CVCM.h"

using namespace zoma::params;

namespace {

class SmoothedParam : public ::testing::Test {
protected:
    void SetUp() override { zoma::setSampleRate(44100.0f); }
    void TearDown() override { zoma::setSampleRate(44100.0f); }
};

// Ticks until a unit step from 0 is covered to the given fraction.
int ticksToReach(CParam& param, float fraction) {
    param.set(1.0f, 1.0f, false);
    for (int tick = 1; tick < 100000; ++tick)
        if (param.modtick() >= fraction) return tick;
    return -1;
}

TEST_F(SmoothedParam, GlidesEightyPercentOfAStepInFiftyMilliseconds) {
    CParam param;
    EXPECT_NEAR(param.m_fSetFactor, 0.0231f, 0.0001f);
    // 0.05 s at 44100 Hz are 68.9 control ticks of 32 frames.
    EXPECT_EQ(ticksToReach(param, 0.8f), 69);
    CParam again;
    EXPECT_EQ(ticksToReach(again, 0.96f), 138);
}

TEST_F(SmoothedParam, FactorIsTakenAtTheRateOfConstruction) {
    zoma::setSampleRate(48000.0f);
    CParam param;
    EXPECT_NEAR(param.m_fSetFactor, 0.0212f, 0.0001f);
    zoma::setSampleRate(44100.0f);
    EXPECT_NEAR(param.m_fSetFactor, 0.0212f, 0.0001f);
}

TEST_F(SmoothedParam, ImmediateSetJumpsAndLeavesTheDeltaAlone) {
    CParam param;
    param.m_bAltInterpolation = true;
    param.set(0.3f, 0.3f, false);
    const float delta = param.m_fDelta;
    EXPECT_FLOAT_EQ(delta, 0.3f / (0.05f * 44100.0f));
    EXPECT_FLOAT_EQ(param.m_fCurrentValue, 0.0f);

    param.set(0.9f, 0.9f, true);
    EXPECT_FLOAT_EQ(param.modtick(), 0.9f);
    EXPECT_FLOAT_EQ(param.m_fDelta, delta);
    EXPECT_FLOAT_EQ(param.m_fSetting, 0.9f);
}

TEST_F(SmoothedParam, MarkedImmediateLandsEveryTickUntilTheNextSet) {
    CParam param;
    param.set(0.5f, 0.5f, false);
    param.nextImmediate = true;
    for (int tick = 0; tick < 3; ++tick) EXPECT_FLOAT_EQ(param.modtick(), 0.5f);
    EXPECT_TRUE(param.nextImmediate); // only set clears it

    param.set(0.8f, 0.8f, false); // jumps, and clears the mark
    EXPECT_FALSE(param.nextImmediate);
    param.set(0.2f, 0.2f, false); // glides again, from where the jump landed
    const float next = param.modtick();
    EXPECT_LT(next, 0.8f);
    EXPECT_GT(next, 0.5f);
}

// The render thread is the only writer of the current value: jumps asked for by another thread
// are handed over and taken by the next tick, and none is lost however the two interleave.
TEST(SmoothedParamConcurrency, JumpsFromAnotherThreadAreNeverLost) {
    CParam param;
    std::atomic<bool> done{false};
    std::thread render([&] {
        while (!done.load(std::memory_order_acquire)) param.modtick();
    });
    constexpr int kJumps = 20000;
    for (int k = 1; k <= kJumps; ++k) param.set(0.0f, static_cast<float>(k), true);
    done.store(true, std::memory_order_release);
    render.join();
    // The last jump lands on the next tick, whenever the render thread last ran.
    EXPECT_FLOAT_EQ(param.modtick(), static_cast<float>(kJumps));
}

TEST_F(SmoothedParam, TimeWithoutLengthJumpsInsteadOfDiverging) {
    EXPECT_FLOAT_EQ(CParam::time2Factor(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(CParam::time2Factor(-1.0f), 1.0f);
    EXPECT_FLOAT_EQ(CParam::time2Factor(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_GT(CParam::time2Factor(1.0f), 0.0f);
    EXPECT_LT(CParam::time2Factor(1.0f), CParam::time2Factor(0.01f));
}

TEST_F(SmoothedParam, LogarithmicInterpolation) {
    EXPECT_NEAR(CParam::timeLog2Lin(1.0f, 100.0f, 0.5f), 10.0f, 1e-4f);
    EXPECT_NEAR(CParam::timeLog2Lin(0.1f, 10.0f, 0.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(CParam::timeLog2Lin(0.1f, 10.0f, 1.0f), 10.0f, 1e-4f);
}

TEST(VoiceVariation, VintageZeroGivesNoVariation) {
    CVCM model;
    model.initVoice(5, 24, 0.0f);
    for (int row = 0; row < CVCM::kRows; ++row)
        for (int slot = 0; slot < 128; ++slot) EXPECT_EQ(model.variation(CVCM::Row(row), slot), 0.0f);
}

TEST(VoiceVariation, SlotsRepeatEverySixteenAndScaleWithVintage) {
    CVCM model;
    model.initVoice(0, 24, 1.0f);
    EXPECT_EQ(model.rel_note, 24);
    EXPECT_FLOAT_EQ(model.variation(CVCM::detune_osc1, 1), 17.5f);
    EXPECT_FLOAT_EQ(model.variation(CVCM::detune_filter2, 2), 30.0f);
    EXPECT_FLOAT_EQ(model.variation(CVCM::adsr4_time_offset, 15), 0.3f);
    for (int row = 0; row < CVCM::kRows; ++row)
        for (int slot = 0; slot < 16; ++slot)
            EXPECT_EQ(model.variation(CVCM::Row(row), slot), model.variation(CVCM::Row(row), slot + 16));
    model.initVoice(0, 24, 0.5f);
    EXPECT_FLOAT_EQ(model.variation(CVCM::detune_osc1, 17), 8.75f);
}

// After setAllImmediate the next block lands on every target; the first write afterwards
// jumps, later writes glide again.
TEST_F(EngineTest, SetAllImmediateLandsOnTargetsAndTheNextWriteJumps) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(kFilter1Cutoff, 0.1f); // clears any earlier immediate mark
    z.setValue(kFilter1Cutoff, 0.9f);
    z.setValue(2550, 0.4f);
    CParam& cutoff = z.m_pFLT_CUTOFF[0];
    EXPECT_FLOAT_EQ(cutoff.m_fValue, 0.9f);
    EXPECT_LT(cutoff.m_fCurrentValue, 0.9f);

    z.setAllImmediate();
    EXPECT_FLOAT_EQ(cutoff.modtick(), 0.9f);
    CParam& amount = z.m_pMX_AMOUNT[0][50];
    EXPECT_NE(amount.m_fValue, 0.0f);
    EXPECT_FLOAT_EQ(amount.modtick(), amount.m_fValue);

    // The write after it jumps to 0.2 (at the next tick); the one after that glides from there:
    // without the jump the tick would start near 0.9 and stay above 0.6.
    z.setValue(kFilter1Cutoff, 0.2f);
    EXPECT_FALSE(cutoff.nextImmediate);
    z.setValue(kFilter1Cutoff, 0.6f);
    const float next = cutoff.modtick();
    EXPECT_GT(next, 0.2f);
    EXPECT_LT(next, 0.6f);
}

TEST_F(EngineTest, VintageParameterSetsThePartsVariationAmount) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(kVintage, 0.4f);
    EXPECT_FLOAT_EQ(z.p[0].cVCM_DETUNE, 0.4f);
    EXPECT_FLOAT_EQ(z.vcm[0].vintage, 0.4f);
    EXPECT_FLOAT_EQ(z.vcm[1].vintage, 0.0f);
}

} // namespace
