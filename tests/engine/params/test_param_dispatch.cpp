// Parameter dispatch: every owner of the id space reaches its module, values read back, and the
// engine's own globals and the swing do what they stand for.

#include <cmath>
#include <string>

#include "core/ParamId.h"
#include "engine/EngineFixture.h"
#include "core/params/VoiceIds.h"
#include "engine/params/EngineIds.h"

namespace {

using zoma::makeParamId;
using namespace zoma::params;

// A global by its index: the ones without a meaning have no name.
int global(int index) {
    // The middle argument stays 0 for globals, so the index alone tells them apart. 16383, the
    // largest index used below, is 0x3fff and fills all fourteen index bits.
    return makeParamId(zoma::kOwnerGlobals, 0, index);
}
// The globals with a meaning, in index order.
const int kGlobals[] = {kGlobalSpare0,    kGlobalKeyVelocity, kGlobalSpare2,
                        kGlobalMetronome, kGlobalKeyQuantize, kGlobalCategory,
                        kGlobalPitch,     kGlobalFine,        kGlobalHold};

// The tests write through the engine and then look at the state of the module behind the id, so a
// value that is merely stored but never forwarded fails as well.
class ParamTest : public EngineTest {
protected:
    CEngineZOMA& z() { return engine->m_ZOMA; }
    // Reading takes the flags, so a second call without a new request answers false. Call it once
    // per expectation, and once beforehand to drop what is already pending.
    bool takeRedraw() { return (engine->mainQueue.takeFlags() & CEngine::kRequestUpdateView) != 0; }
};

} // namespace

// A global has up to two results, the stored value and a member of the engine derived from it. The
// two can differ, as the negative category shows.
TEST_F(ParamTest, GlobalsStoreTheirValueAndHaveTheirEffects) {
    EXPECT_EQ(engine->setValue(kGlobalKeyVelocity, 0.7f), 1);
    EXPECT_TRUE(engine->m_bKeyVelocity);
    // The switch needs more than one half: 0.7 turns it on, while exactly 0.5 turns it off again.
    engine->setValue(kGlobalKeyVelocity, 0.5f);
    EXPECT_FALSE(engine->m_bKeyVelocity);

    engine->setValue(kGlobalKeyQuantize, 0.0f);
    EXPECT_FALSE(engine->m_bKeyQuantize);
    engine->setValue(kGlobalKeyQuantize, 1.0f);
    EXPECT_TRUE(engine->m_bKeyQuantize);

    // The category is a number, not a fraction; negative values are stored but select nothing.
    engine->setValue(kGlobalCategory, 3.0f);
    EXPECT_EQ(engine->presetCategory, 3);
    engine->setValue(kGlobalCategory, -1.0f);
    // Still 3 from the write before, while the stored value has moved on to -1. Code that needs
    // the active category must therefore read the member and not the raw value.
    EXPECT_EQ(engine->presetCategory, 3);
    EXPECT_FLOAT_EQ(engine->getValue(kGlobalCategory), -1.0f);

    // Globals without a meaning are still stored and read back.
    for (int index : {0, 2, 9, 100, 16383}) {
        // The return value 1 means that the id was accepted. It does not promise an effect, as
        // these indices have none.
        EXPECT_EQ(engine->setValue(global(index), 0.25f), 1);
        EXPECT_FLOAT_EQ(engine->getValue(global(index)), 0.25f) << index;
    }
}

// The second pass writes 0.0 while hold is already off, after 0.4 switched it off in the first.
// The release must therefore hang on the write itself and not on a change of state.
TEST_F(ParamTest, HoldOffReleasesAllNotesEveryTime) {
    CEngineZOMA& v = z();
    v.p[0].cPROG_VOICES = 8;
    engine->setValue(kGlobalHold, 0.9f);
    EXPECT_TRUE(engine->m_bKeyHold);
    // Switching hold on leaves this flag alone; the loop below shows that switching it off raises
    // it.
    EXPECT_FALSE(engine->m_bMIDINoteReceived);
    for (float off : {0.4f, 0.0f}) {
        engine->noteOn(0, 60, 100);
        engine->applyNoteEvents();
        // Cleared after the note has been applied, so that a true value further down can only come
        // from the hold write and the events it caused.
        engine->m_bMIDINoteReceived = false;
        engine->setValue(kGlobalHold, off);
        engine->applyNoteEvents();
        EXPECT_FALSE(engine->m_bKeyHold);
        EXPECT_TRUE(engine->m_bMIDINoteReceived) << off;
        // Checked after the second applyNoteEvents, because the release counts as done only once
        // the events have been applied.
        for (bool on : engine->m_bNoteIsOn) ASSERT_FALSE(on);
    }
}

TEST_F(ParamTest, GlobalTextsAndLabels) {
    // Pitch runs as 48 * value - 24, so 0.0, 0.5 and 1.0 give -24, 0 and 24. Fine runs as 100 *
    // value - 50, so 0.25 gives -25. Padding is part of the text: 18.0 is filled to five
    // characters and 50 to three.
    struct Case {
        int id;
        float value;
        const char* text;
    } cases[] = {
        {kGlobalMetronome, 0.5f, "-31.0db"}, {kGlobalMetronome, 1.0f, "18.0 db"},
        {kGlobalPitch, 0.0f, "-24 half"},    {kGlobalPitch, 1.0f, "24 half"},
        {kGlobalPitch, 0.5f, "0 half"},      {kGlobalFine, 0.25f, "-25 c"},
        {kGlobalFine, 1.0f, "50  c"},        {kGlobalKeyVelocity, 1.0f, ""},
    };
    for (const Case& c : cases) {
        engine->setValue(c.id, c.value);
        EXPECT_STREQ(engine->getValueText(c.id), c.text) << c.id << " " << c.value;
    }
    // The engine formats into its own buffer, not the one of its module base.
    engine->setValue(kGlobalPitch, 0.75f);
    // EXPECT_EQ on character pointers compares addresses, which is the point here; the text itself
    // is checked with EXPECT_STREQ.
    EXPECT_EQ(engine->getValueText(kGlobalPitch), engine->sValueText);
    // The engine's member hides the base member of the same name, so the cast is needed to reach
    // the base buffer. It must still be empty after all the texts formatted above.
    EXPECT_STREQ(static_cast<CIModule&>(*engine).sValueText, "");

    // Same order as kGlobals; a new entry there needs one here, in the defaults table below and in
    // the loop bounds.
    const char* labels[] = {"", "", "", "Metronome", "", "", "PITCH", "FINE", ""};
    for (int index = 0; index < 9; ++index)
        EXPECT_STREQ(engine->getLabelText(kGlobals[index]), labels[index]);
}

TEST_F(ParamTest, DefaultsOfTheGlobals) {
    // None of the fixed defaults is 0.9, so a default that is not applied shows up as a leftover
    // 0.9.
    for (int id : kGlobals) engine->setValue(id, 0.9f);
    // Read before the defaults are set, since the expected value is whatever the write above left
    // behind.
    const float category = engine->getValue(kGlobalCategory);
    for (int id : kGlobals) engine->setDefault(id);
    // The category is never defaulted: it keeps what 0.9 selected.
    const float defaults[] = {0.0f, 0.0f, 1.0f, 0.5f, 1.0f, category, 0.5f, 0.5f, 0.0f};
    for (int index = 0; index < 9; ++index)
        EXPECT_FLOAT_EQ(engine->getValue(kGlobals[index]), defaults[index]) << index;
    // Defaults have to run the same effects as a write: hold was switched on by 0.9 and must be
    // off again, not just read as 0.
    EXPECT_FALSE(engine->m_bKeyHold);
    EXPECT_TRUE(engine->m_bKeyQuantize);
}

// One write has to keep three members in step: the engine's own swing, the clock's shuffle and the
// factor the clock derives from it, which is 1.25 for a swing of 0.4.
TEST_F(ParamTest, SwingIsTheClocksShuffle) {
    EXPECT_EQ(engine->setValue(kSwing, 0.4f), 1);
    EXPECT_FLOAT_EQ(engine->m_fSwing, 0.4f);
    EXPECT_FLOAT_EQ(engine->m_Clock.m_fShuffle, 0.4f);
    EXPECT_FLOAT_EQ(engine->m_Clock.m_fShuffleUp, 1.0f / 0.8f);
    EXPECT_FLOAT_EQ(engine->getValue(kSwing), 0.4f);
    // The text starts at 50% for no swing and adds 25 points over the full range, so 0.4 gives 50
    // + 10 = 60%.
    EXPECT_STREQ(engine->getValueText(kSwing), "60%");
    EXPECT_STREQ(engine->getLabelText(kSwing), "Swing");
    engine->setDefault(kSwing);
    EXPECT_FLOAT_EQ(engine->m_fSwing, 0.0f);
    EXPECT_FLOAT_EQ(engine->m_Clock.m_fShuffle, 0.0f);
    EXPECT_STREQ(engine->getValueText(kSwing), "50%");
}

TEST_F(ParamTest, ScaleOwnerReachesTheQuantizer) {
    // The scale is rounded, not cut off: 2.95 becomes 3, and the rounded number is also what reads
    // back.
    EXPECT_EQ(engine->setValue(kScale, 2.95f), 1);
    EXPECT_EQ(engine->m_Scale.m_Scale, 3);
    EXPECT_FLOAT_EQ(engine->getValue(kScale), 3.0f);
    engine->setValue(kScaleBaseNote, 9.0f);
    EXPECT_STREQ(engine->getValueText(kScale), engine->m_Scale.getValueText(static_cast<long>(kScale)));
    EXPECT_STREQ(engine->getLabelText(kScale), "Scale");
    EXPECT_STREQ(engine->getLabelText(kScaleBaseNote), "Base note");
    // noteOn answers with the key after quantizing, so its result must match the quantizer's for
    // the scale 3 and base note 9 set above.
    EXPECT_EQ(engine->noteOn(0, 61, 100), engine->m_Scale.transform(61));

    EXPECT_EQ(engine->incrValue(kScaleBaseNote), 1);
    EXPECT_EQ(engine->m_Scale.m_BaseNote, 10u);
    engine->setDefault(kScale);
    EXPECT_EQ(engine->m_Scale.m_Scale, 0);
    EXPECT_FLOAT_EQ(engine->getValue(kScale), 0.0f);
}

// Two ids share one tempo. kClockTempoBpm takes beats per minute, kClockTempo a fraction of the
// range from 20 to 280, so 140 reads back as 120 / 260, about 0.4615.
TEST_F(ParamTest, ClockOwnerReachesTheMasterClock) {
    EXPECT_EQ(engine->setValue(kClockTempoBpm, 140.0f), 1);
    EXPECT_FLOAT_EQ(engine->m_Clock.m_fTempo, 140.0f);
    EXPECT_NEAR(engine->getValue(kClockTempo), (140.0f - 20.0f) / 260.0f, 1e-6f);
    EXPECT_STREQ(engine->getValueText(kClockTempo), "140.0 bpm");
    EXPECT_STREQ(engine->getLabelText(kClockTempo), "Tempo");
    engine->setDefault(kClockTempo);
    // The default passes through the fraction, 100 / 260 for 120 bpm, so a small rounding error is
    // allowed.
    EXPECT_NEAR(engine->m_Clock.m_fTempo, 120.0f, 1e-3f);
    EXPECT_EQ(engine->incrValue(kClockTempo), 0); // only the voice engine and the scale step
}

TEST_F(ParamTest, VoiceEngineOwnerReachesTheEditedPart) {
    // The edited part is bank + timbre with banks 0 and 2, so these cases visit parts 0, 1, 2 and
    // 3 in that order.
    struct Case {
        int timbre, bank;
    } cases[] = {{0, 0}, {1, 0}, {0, 2}, {1, 2}};
    const int id = 145; // portamento
    float value = 0.1f;
    for (const Case& c : cases) {
        z().currentTimbre = c.timbre;
        z().rrprog = c.bank;
        // Every part gets a different value, 0.3, 0.5, 0.7 and 0.9, so a write that lands in
        // another part is noticed at the end.
        value += 0.2f;
        EXPECT_EQ(engine->setValue(id, value), z().setValue(id, value));
        EXPECT_FLOAT_EQ(engine->getValue(id), value);
        EXPECT_FLOAT_EQ(z().iparam[c.bank + c.timbre][id], value);
        EXPECT_STREQ(engine->getValueText(id), z().getValueText(id));
        EXPECT_STREQ(engine->getLabelText(id), z().getLabelText(id));
    }
    // Each part kept its own value.
    EXPECT_FLOAT_EQ(z().iparam[0][id], 0.3f);
    EXPECT_FLOAT_EQ(z().iparam[3][id], 0.9f);
}

TEST_F(ParamTest, LayoutSelectorsAndNotifyAskForARedraw) {
    // Drops requests left over from the setup, which would spoil the first expectation.
    takeRedraw();
    engine->setValue(kPortamento, 0.5f, false);
    EXPECT_FALSE(takeRedraw());
    engine->setValue(kPortamento, 0.5f, true);
    EXPECT_TRUE(takeRedraw());
    // These ids ask for a redraw even with notify off, unlike portamento above.
    for (int id : {152, 160, 169, 2425, 2445}) {
        engine->setValue(id, 1.0f, false);
        EXPECT_TRUE(takeRedraw()) << id;
    }
    engine->setValue(kVoiceMode, 2.0f, true);
    EXPECT_TRUE(takeRedraw());
    engine->setValue(kScale, 1.0f, true); // the scale has no notify step
    engine->setValue(kGlobalMetronome, 0.2f, true);
    EXPECT_FALSE(takeRedraw());
}

TEST_F(ParamTest, ArpeggiatorIdsGoToTheEditedPartsArpeggiator) {
    const int arp = kArpTrigger;
    z().currentTimbre = 1;
    z().rrprog = 2;
    // Edited part 2 + 1 = 3. The index bits of this id are 2, so dropping the owner bits would
    // overwrite entry 2 of the voice engine's table.
    const float before = z().iparam[3][2];
    engine->setValue(arp, 0.5f);
    EXPECT_FLOAT_EQ(z().iparam[3][2], before); // not the voice engine's own entry 2
    EXPECT_FLOAT_EQ(engine->getValue(arp), z().m_Arpeggiator[3].getValue(arp));
    EXPECT_EQ(engine->getSelectionValue(arp), z().m_Arpeggiator[3].getSelectionValue(arp));
}

TEST_F(ParamTest, EffectOwnerReachesTheEditedChainOnly) {
    // The low fourteen bits are 1, the index of kOsc1Phase. Only the owner bits above them keep
    // the two apart.
    const int level = 0x664001;     // chain master level
    z().setValue(kOsc1Phase, 0.3f); // a voice-engine parameter with the same index
    for (int bank : {0, 2}) {
        for (int timbre : {0, 1}) {
            z().currentTimbre = timbre;
            z().rrprog = bank;
            CIEffect& chain = z().m_Effects[bank + timbre];
            EXPECT_EQ(engine->setValue(level, 0.6f), chain.setValue(level, 0.6f));
            EXPECT_FLOAT_EQ(engine->getValue(level), chain.getValue(level));
            EXPECT_STREQ(engine->getLabelText(level), chain.getLabelText(level));
            // The selection is the value with its fraction cut off, so a level between 0 and 1
            // reads as 0.
            EXPECT_EQ(engine->getSelectionValue(level), static_cast<int>(chain.getValue(level)));
            engine->setDefault(level);
        }
    }
    z().currentTimbre = 0;
    z().rrprog = 0;
    // Eight level writes and four defaults later, the voice-engine entry with index 1 is
    // unchanged.
    EXPECT_FLOAT_EQ(z().iparam[0][1], 0.3f);
}

TEST_F(ParamTest, SelectionsOfTheCategoryAndTheVoiceEngine) {
    // The answer 0 is no refusal here: the category is taken, as the next lines show.
    EXPECT_EQ(engine->setSelectionValue(kGlobalCategory, 4), 0);
    EXPECT_EQ(engine->presetCategory, 4);
    EXPECT_FLOAT_EQ(engine->getValue(kGlobalCategory), 4.0f);
    EXPECT_EQ(engine->getSelectionValue(kGlobalCategory), 4);
    EXPECT_EQ(engine->getSelectionValue(kGlobalMetronome), 0);

    EXPECT_EQ(engine->getSelectionDialog(kLfo1Wave), z().getSelectionDialog(kLfo1Wave));
    // -1 stands for no dialog.
    EXPECT_EQ(engine->getSelectionDialog(kGlobalCategory), -1);

    engine->setSelectionValue(kLfo1Wave, 3); // LFO 1 wave
    EXPECT_EQ(engine->getSelectionValue(kLfo1Wave), z().getSelectionValue(kLfo1Wave));
    EXPECT_EQ(engine->getSelectionValue(kLfo1Wave), 3);
}

TEST_F(ParamTest, IdsOfNoOwnerAndNonNumbersChangeNothing) {
    // Two owners nobody answers to, an id with only the sign bit above its index, and one with all
    // bits set. Negative ids must not pass as small owners or as table indices.
    for (int id : {makeParamId(3, 0, 5), makeParamId(0xfff, 0, 5), static_cast<int>(0x80000005u), -1}) {
        EXPECT_EQ(engine->setValue(id, 0.7f), 0) << id;
        EXPECT_FLOAT_EQ(engine->getValue(id), 0.0f);
        EXPECT_STREQ(engine->getValueText(id), "");
        EXPECT_STREQ(engine->getLabelText(id), "");
        EXPECT_EQ(engine->incrValue(id), 0);
        EXPECT_EQ(engine->setSelectionValue(id, 2), 0);
        EXPECT_EQ(engine->getSelectionValue(id), 0);
        engine->setDefault(id);
    }
    // A known value first, so that the refused NaN can be seen to leave it in place.
    engine->setValue(kGlobalKeyVelocity, 0.9f);
    EXPECT_EQ(engine->setValue(kGlobalKeyVelocity, std::nanf("")), 0);
    EXPECT_EQ(engine->setValue(kSwing, INFINITY), 0);
    EXPECT_FLOAT_EQ(engine->getValue(kGlobalKeyVelocity), 0.9f);
    EXPECT_FLOAT_EQ(engine->m_Clock.m_fShuffle, 0.0f);
}
