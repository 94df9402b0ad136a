// Values no control produces, through the engine's parameter calls: every owner of the engine's
// own holds them to its rows, so nothing undefined happens (the sanitizer builds run these too),
// texts stay short and the engine keeps playing.

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "EngineParamsFixture.h"

namespace {

using namespace zoma::params;

constexpr float kTwoTo31 = 2147483648.0f;
const float kHostile[] = {3e38f, -3e38f, kTwoTo31, -kTwoTo31, 1e10f, std::numeric_limits<float>::quiet_NaN()};

// The category is a number: one past the int range was a float-to-int overflow.
TEST_F(EngineParamsTest, ACategoryBeyondTheIntRangeIsTheLastCategory) {
    EXPECT_EQ(engine->setValue(kGlobalCategory, kTwoTo31), 1);
    EXPECT_EQ(engine->presetCategory, 7);
    EXPECT_EQ(engine->getValue(kGlobalCategory), 7.0f);
    EXPECT_EQ(engine->getSelectionValue(kGlobalCategory), 7);
    // Below the range it is kept as "none", which selects nothing.
    engine->setValue(kGlobalCategory, -kTwoTo31);
    EXPECT_EQ(engine->getValue(kGlobalCategory), -1.0f);
    EXPECT_EQ(engine->presetCategory, 7);
    engine->setSelectionValue(kGlobalCategory, INT_MAX);
    EXPECT_EQ(engine->presetCategory, 7);
    engine->setSelectionValue(kGlobalCategory, 2);
    EXPECT_EQ(engine->presetCategory, 2);
    EXPECT_EQ(engine->getValue(kGlobalCategory), 2.0f);
}

// The pitch text converted a huge stored value to an int.
TEST_F(EngineParamsTest, GlobalTextsAfterHugeValuesShowTheEndsOfTheirRanges) {
    struct Case {
        int id;
        float value;
        const char* text;
    } cases[] = {
        {kGlobalPitch, 3e38f, "24 half"},      {kGlobalPitch, -3e38f, "-24 half"},
        {kGlobalPitch, kTwoTo31, "24 half"},   {kGlobalFine, 1e10f, "50  c"},
        {kGlobalMetronome, -3e38f, "-80.0db"}, {kGlobalMetronome, 3e38f, "18.0 db"},
    };
    for (const Case& c : cases) {
        engine->setValue(c.id, c.value);
        EXPECT_EQ(textOf(c.id), c.text) << c.value;
        EXPECT_EQ(engine->getValue(c.id), c.value > 0.0f ? 1.0f : 0.0f);
    }
}

// The tempo in bpm had no upper bound: 1e10 bpm made the clock's steps absurd.
TEST_F(EngineParamsTest, TheTempoThroughSetValueStaysWithinWhatLinkCarries) {
    engine->setValue(kClockTempoBpm, 1e10f);
    EXPECT_EQ(engine->m_Clock.m_fTempo, 999.0f);
    EXPECT_EQ(engine->getValue(kClockTempo), 1.0f) << "the knob shows its end";
    EXPECT_DOUBLE_EQ(engine->m_Clock.ppq_per_sample, 999.0 / (44100.0 * 60.0));
    engine->setValue(kClockTempoBpm, 300.0f); // the fastest MIDI clock the input follows
    EXPECT_EQ(engine->m_Clock.m_fTempo, 300.0f);
    engine->setValue(kClockTempoBpm, -kTwoTo31);
    EXPECT_EQ(engine->m_Clock.m_fTempo, 20.0f);
    engine->setValue(kClockTempo, 3e38f);
    EXPECT_EQ(engine->m_Clock.m_fTempo, 280.0f);
    EXPECT_EQ(engine->getValue(kClockTempo), 1.0f);
}

// The swing kept any number while the clock clamped its shuffle.
TEST_F(EngineParamsTest, TheSwingIsHeldToItsRange) {
    engine->setValue(kSwing, 3e38f);
    EXPECT_EQ(engine->m_fSwing, 1.0f);
    EXPECT_EQ(engine->m_Clock.m_fShuffle, 1.0f);
    engine->setValue(kSwing, -kTwoTo31);
    EXPECT_EQ(engine->m_fSwing, 0.0f);
    EXPECT_EQ(textOf(kSwing), "50%");
}

// Every id of these owners with every hostile value, then its texts, what it reads back, the state
// it drives and a render with the arpeggiator playing.
TEST_F(EngineParamsTest, HostileValuesThroughEveryIdKeepValuesTextsAndOutputSane) {
    engine->m_ZOMA.newInstrument();
    for (float value : kHostile) {
        SCOPED_TRACE(testing::Message() << "value " << value);
        engine->setValue(kArp, 0.5f);
        for (ParamTable table : engineOwnedTables()) {
            for (const ParamRow& row : table) {
                SCOPED_TRACE(row.name);
                const float before = engine->getValue(row.id);
                engine->setValue(row.id, value);
                const float back = engine->getValue(row.id);
                ASSERT_TRUE(std::isfinite(back));
                if (std::isnan(value)) {
                    EXPECT_EQ(back, before) << "the engine takes no value that is no number";
                }
                // The tempo in bpm reads back as the tempo knob.
                const ParamRow& read = row.id == kClockTempoBpm ? *registryRow(kClockTempo) : row;
                EXPECT_GE(back, read.lo);
                EXPECT_LE(back, read.hi);
                const std::string text = textOf(row.id);
                EXPECT_LT(text.size(), 64u);
                EXPECT_EQ(bufferedTextOf(row.id), text);
                ASSERT_NE(engine->getLabelText(row.id), nullptr);
            }
        }
        // What the values drive.
        const CIMasterClock& clock = engine->m_Clock;
        EXPECT_GE(clock.m_fTempo, 20.0f);
        EXPECT_LE(clock.m_fTempo, 999.0f);
        EXPECT_TRUE(clock.m_fShuffle >= 0.0f && clock.m_fShuffle <= 1.0f);
        EXPECT_TRUE(engine->m_fSwing >= 0.0f && engine->m_fSwing <= 1.0f);
        EXPECT_TRUE(clock.m_iTapAmount >= 2 && clock.m_iTapAmount <= 4);
        EXPECT_TRUE(engine->presetCategory >= 0 && engine->presetCategory <= 7);
        EXPECT_TRUE(engine->m_Scale.m_Scale >= 0 && engine->m_Scale.m_Scale < CIScale::kNumScales);
        EXPECT_LT(engine->m_Scale.m_BaseNote, static_cast<uint32_t>(CIScale::kNumNotes));
        const CIPolyArpeggiator& arp = editedArpeggiator();
        EXPECT_TRUE(arp.iARP_TYP >= 0 && arp.iARP_TYP <= 2);
        EXPECT_TRUE(arp.iARP_MODE >= 0 && arp.iARP_MODE <= 4);
        EXPECT_TRUE(arp.iARP_TRIGGER >= 0 && arp.iARP_TRIGGER <= 2);
        EXPECT_TRUE(arp.iARP_CLOCK >= 0 && arp.iARP_CLOCK <= 4);
        EXPECT_TRUE(arp.fGateFactor >= 0.0f && arp.fGateFactor <= 1.0f);

        // Held keys for the arpeggiator (switched on again: -3e38 switches it off) and a render.
        engine->setValue(kArp, 0.5f);
        engine->noteOn(0, 60, 100);
        engine->noteOn(0, 67, 90);
        auto [left, right] = render(8192, {256, 100});
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "frame " << i;
        EXPECT_TRUE(std::isfinite(clock.getPPQPos()));
        engine->noteOff(0, 60, 0);
        engine->noteOff(0, 67, 0);
    }
}

} // namespace
