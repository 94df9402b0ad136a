// Note entry: routing by timbral mode, split learning, hold, mono and legato, unison, the voice
// limit with its rotating steal, load thinning, releases, panic and program selection.

#include <cmath>
#include <string>

#include "core/ParamId.h"
#include "core/params/VoiceIds.h"
#include "engine/EngineViewController.h"
#include "engine/notes/NoteFixture.h"

using namespace zoma::params;

namespace {

// Index 8 of this owner is the key hold switch in the tests below: 1.0 turns hold on and 0.4 turns
// it off.
int globalId(int index) {
    return zoma::makeParamId(zoma::kOwnerGlobals, 0, index);
}
// Index 0 picks the scale and index 1 the base note. With index 0 at 1.0, key 61 is pulled down to
// 60 and key 66 to 65, which the tests use to tell a played key from a quantized one.
int scaleId(int index) {
    return zoma::makeParamId(zoma::kOwnerScale, 0, index);
}

// Stands in for the view the engine asks whether MPE is active. The remaining overrides are empty,
// so the engine can call them without a user interface.
class FakeViewController : public EngineViewController {
public:
    void updateView() override {}
    void newPresetView() override {}
    bool activeMPE() override { return mpe; }
    void saveRecord() override {}
    bool mpe = false;
};

} // namespace

// A bank is the first of two neighbouring parts and the timbre picks one of them, so bank 2 with
// timbre 1 sounds part 3. play() returns the key that sounded after quantizing, or 0 if nothing
// was played.
TEST_F(NoteTest, SingleModePlaysTheEditedTimbreOfTheSoundingBank) {
    struct Case {
        int timbre, bank;
    } cases[] = {{0, 0}, {1, 0}, {0, 2}, {1, 2}};
    for (const Case& c : cases) {
        // Each case starts with no slot assigned and no key down. A key still marked as down would
        // make the next play(60) a repeat, which is ignored.
        engine->panic();
        apply();
        z().currentTimbre = c.timbre;
        z().rrprog = c.bank;
        EXPECT_EQ(play(60), 60);
        // The slot list is copied while the key is down, because slotsOf(60) is empty after the
        // release and the gate could no longer be looked up.
        const std::vector<int> slots = slotsOf(60);
        ASSERT_EQ(slots.size(), 1u);
        EXPECT_EQ(partOf(slots[0]), c.bank + c.timbre);
        EXPECT_TRUE(engine->m_Keyboard[c.timbre].KeyIsOn(0, 60));
        EXPECT_FALSE(engine->m_Keyboard[1 - c.timbre].KeyIsOn(0, 60));
        release(60);
        EXPECT_TRUE(slotsOf(60).empty());
        EXPECT_FALSE(gateOn(slots[0]));
    }
}

// The second mode runs on the same engine without a panic in between, so it also depends on the
// first release having freed both keyboards.
TEST_F(NoteTest, LayerModesPlayBothTimbresAndReleaseBoth) {
    for (int mode : {1, 3}) {
        z().timbralMode = mode;
        play(64);
        const std::vector<int> slots = slotsOf(64);
        ASSERT_EQ(slots.size(), 2u) << "mode " << mode;
        // Part numbers are not negative, so a sum of 1 can come only from parts 0 and 1. The test
        // accepts them in either slot order.
        EXPECT_EQ(partOf(slots[0]) + partOf(slots[1]), 1); // parts 0 and 1
        EXPECT_TRUE(engine->m_Keyboard[0].KeyIsOn(0, 64));
        EXPECT_TRUE(engine->m_Keyboard[1].KeyIsOn(0, 64));
        release(64);
        EXPECT_TRUE(slotsOf(64).empty());
        for (int slot : slots) EXPECT_FALSE(gateOn(slot));
        // Channel -1 matches a key held on any keyboard channel.
        EXPECT_FALSE(engine->isNoteOn(-1, 64));
    }
}

// The split point itself belongs to the upper timbre: with the split at 60, key 59 goes to part 0
// and key 60 to part 1.
TEST_F(NoteTest, SplitModeDividesAtTheSplitPoint) {
    z().timbralMode = 2;
    z().timbralSplitPoint = 60;
    play(59);
    play(60);
    ASSERT_EQ(slotsOf(59).size(), 1u);
    ASSERT_EQ(slotsOf(60).size(), 1u);
    EXPECT_EQ(partOf(slotsOf(59)[0]), 0);
    EXPECT_EQ(partOf(slotsOf(60)[0]), 1);
    EXPECT_TRUE(engine->m_Keyboard[0].KeyIsOn(0, 59));
    EXPECT_FALSE(engine->m_Keyboard[1].KeyIsOn(0, 59));
    EXPECT_TRUE(engine->m_Keyboard[1].KeyIsOn(0, 60));
    EXPECT_FALSE(engine->m_Keyboard[0].KeyIsOn(0, 60));
}

TEST_F(NoteTest, SplitLearningTakesThePlayedKeyAndStillSounds) {
    engine->setValue(scaleId(0), 1.0f); // diatonic major: 61 plays 60
    apply();
    z().timbralMode = 2;
    // Empties the flags left by the earlier calls, so that a view request found below must come
    // from the learned key.
    engine->mainQueue.takeFlags();
    engine->m_bSetSplitpoint = true;
    EXPECT_EQ(play(61), 60);
    EXPECT_EQ(z().timbralSplitPoint, 61); // the key as played, not as quantized
    // Learning is good for one key; if the flag stayed set, the next note would move the split
    // again.
    EXPECT_FALSE(engine->m_bSetSplitpoint);
    EXPECT_TRUE(engine->mainQueue.takeFlags() & CEngine::kRequestUpdateView);
    // Routing compares the quantized key with the split point. Key 61 against a split of 61 would
    // have gone to part 1, while the quantized 60 goes to part 0.
    ASSERT_EQ(slotsOf(60).size(), 1u);
    EXPECT_EQ(partOf(slotsOf(60)[0]), 0); // 60 lies below the new split point
}

// After learning, the split is 50, so key 59 would now be routed to timbre B. The release has to
// look up the timbre that actually holds the key, or the slot of timbre A would sound on.
TEST_F(NoteTest, SplitKeyIsReleasedWhereItWentDownAfterTheSplitPointMoved) {
    // The arguments are the part, its unison count and its number of voices. A voice count of 1
    // makes the timbre monophonic.
    setPart(0, 1, 1); // timbre A plays one voice
    z().timbralMode = 2;
    z().timbralSplitPoint = 60;
    play(59);
    ASSERT_EQ(slotsOf(59).size(), 1u);
    const int slot = slotsOf(59)[0];
    engine->m_bSetSplitpoint = true;
    // Key 50 is not below the new split of 50, so it goes to timbre B and leaves 59 as the one key
    // of timbre A.
    play(50); // learning moves the split below the held key
    release(59);
    EXPECT_FALSE(gateOn(slot));
    EXPECT_TRUE(slotsOf(59).empty());
    EXPECT_FALSE(engine->isNoteOn(-1, 59));
}

// With hold on, a note-off leaves the slot assigned and the key marked as down. That mark is how a
// second press is recognised as the signal to let go.
TEST_F(NoteTest, HoldKeepsNotesUntilTheKeyIsPressedAgainOrHoldEnds) {
    engine->setValue(globalId(8), 1.0f);
    EXPECT_TRUE(engine->m_bKeyHold);
    play(60);
    play(64);
    release(60);
    release(64);
    EXPECT_EQ(slotsOf(60).size(), 1u);
    EXPECT_EQ(slotsOf(64).size(), 1u);

    // Remembered before the second press, since the key loses its slot there and the gate still
    // has to be checked.
    const int slot = slotsOf(60)[0];
    play(60); // pressing a held key again releases it
    EXPECT_TRUE(slotsOf(60).empty());
    EXPECT_FALSE(gateOn(slot));
    EXPECT_FALSE(engine->isNoteOn(-1, 60));
    EXPECT_EQ(slotsOf(64).size(), 1u);

    // Cleared first, so that finding it set afterwards shows that ending hold raised it.
    engine->m_bMIDINoteReceived = false;
    engine->setValue(globalId(8), 0.4f); // hold off releases everything
    apply();
    EXPECT_FALSE(engine->m_bKeyHold);
    EXPECT_TRUE(engine->m_bMIDINoteReceived);
    EXPECT_EQ(assignedCount(), 0);
    EXPECT_FALSE(engine->isNoteOn(-1, 64));
}

// Without MPE a key that is already down starts nothing. With MPE the same key may sound once more
// from another channel, here channel 3, and takes a second slot.
TEST_F(NoteTest, RepeatedKeyIsIgnoredUnlessMPEIsActive) {
    FakeViewController view;
    engine->viewController = &view;
    play(60);
    play(60);
    EXPECT_EQ(slotsOf(60).size(), 1u);
    view.mpe = true;
    play(60, 100, 3);
    EXPECT_EQ(slotsOf(60).size(), 2u);
    // The view is a local object while the engine belongs to the fixture and outlives this body,
    // so the pointer must be cleared here. The checks above are EXPECTs, which do not return early
    // and skip this line.
    engine->viewController = nullptr;
}

// All three keys share slot 0, the fixed slot of timbre A. The first key starts with legato 0; the
// later ones change the pitch of the running voice with legato 1, so the assigned count stays at
// 1.
TEST_F(NoteTest, MonoVoiceGlidesBackToTheLowestKeyStillDown) {
    setPart(0, 1, 1);
    play(64);
    EXPECT_EQ(z().vi[0].cKB_LEGATO_I, 0);
    play(60);
    play(67);
    EXPECT_EQ(assignedCount(), 1);
    EXPECT_EQ(z().vi[0].cKB_NOTE_I, 67);
    EXPECT_EQ(z().vi[0].cKB_LEGATO_I, 1);

    // Keys 60 and 67 are still down after this, so the voice has a key to return to when 67 goes
    // up.
    release(64); // not the sounding key: nothing moves
    EXPECT_EQ(z().vi[0].cKB_NOTE_I, 67);
    release(67); // the sounding key: legato to the lowest key still down
    EXPECT_EQ(z().vi[0].cKB_NOTE_I, 60);
    EXPECT_EQ(z().vi[0].cKB_LEGATO_I, 1);
    // The gate stays open across the change of key, and closes when the last key goes up.
    EXPECT_TRUE(gateOn(0));
    release(60);
    EXPECT_FALSE(gateOn(0));
    EXPECT_EQ(assignedCount(), 0);
}

// The mono voice owns slots 0 and 1 and loses the first one to timbre B. Its release must not
// depend on slot 0 still carrying its key, or slot 1 would keep sounding after key 50 is let go.
TEST_F(NoteTest, MonoVoiceStaysReleasableWhenTheOtherTimbreStealsItsFirstSlot) {
    engine->setMaxVoices(4);
    apply();
    z().timbralMode = 2;
    z().timbralSplitPoint = 60;
    setPart(0, 2, 1); // A: one voice on slots 0 and 1
    // Key 50 lies below the split and goes to timbre A. This leaves slots 2 and 3 for two keys of
    // timbre B, so with a limit of four the other three keys have to steal.
    play(50);
    // B steals in rotation until it takes slot 0 from A.
    for (int key : {70, 72, 74, 76, 77}) play(key);
    // Both asserts establish the state the test is about: timbre B holds slot 0 and timbre A is
    // left with half of its unison pair.
    ASSERT_EQ(slotsOf(77), std::vector<int>{0});
    ASSERT_EQ(slotsOf(50), std::vector<int>{1});
    release(50);
    EXPECT_FALSE(gateOn(1));
    for (int key : {70, 72, 74, 76, 77}) release(key);
    EXPECT_EQ(assignedCount(), 0);
    for (int slot = 0; slot < 4; ++slot) EXPECT_FALSE(gateOn(slot)) << slot;
}

// The fixed slots of timbre B start at 2 under a limit of 4 and at 8 under a limit of 16. A voice
// that was started under the old limit must still be released on the slots it really occupies.
TEST_F(NoteTest, MonoVoiceFollowsItsKeysAfterTheLimitMovedItsSlots) {
    engine->setMaxVoices(4);
    apply();
    z().timbralMode = 1;
    setPart(0, 2, 1);
    setPart(1, 2, 1);
    play(60);
    play(62); // B sounds 62 on slots 2 and 3
    ASSERT_EQ(slotsOf(62), (std::vector<int>{0, 1, 2, 3}));
    engine->setMaxVoices(16); // B's fixed slots are 8 and 9 from now on
    apply();
    // Key 60 is still down, so letting go of 62 moves both voices back to it. Timbre A stays on
    // slots 0 and 1, while timbre B changes from 2 and 3 to 8 and 9.
    release(62); // back to 60, on the new slots; the old ones let go
    EXPECT_EQ(slotsOf(60), (std::vector<int>{0, 1, 8, 9}));
    // If slots 2 and 3 kept their gates open here, no later note-off would reach them, since
    // timbre B now works with slots 8 and 9.
    EXPECT_FALSE(gateOn(2));
    EXPECT_FALSE(gateOn(3));
    release(60);
    EXPECT_EQ(assignedCount(), 0);
    for (int slot = 0; slot < 16; ++slot) EXPECT_FALSE(gateOn(slot)) << slot;
}

// In polyphonic play the test checks just how many slots a key gets, because they come from the
// rotating search. Monophonic timbres have fixed places, so there the exact slot numbers are
// compared.
TEST_F(NoteTest, UnisonStartsSeveralSlotsPerKey) {
    setPart(0, 3, 8);
    play(60);
    const std::vector<int> poly = slotsOf(60);
    EXPECT_EQ(poly.size(), 3u);
    for (int slot : poly) EXPECT_TRUE(gateOn(slot));
    release(60);
    for (int slot : poly) EXPECT_FALSE(gateOn(slot));

    // Mono timbres own fixed slots: A from 0, B from 8.
    z().timbralMode = 1;
    setPart(0, 3, 1);
    setPart(1, 2, 1);
    play(62);
    // Timbre A takes three slots from 0 and timbre B two slots from 8, five in all for one layered
    // key.
    EXPECT_EQ(slotsOf(62), (std::vector<int>{0, 1, 2, 8, 9}));
    release(62);
    EXPECT_EQ(assignedCount(), 0);
}

// The unison count used is held between 1 and 8, whatever the part stores: 0 and -5 give one slot,
// 1000 and 99 give eight. Eight unison slots of a mono timbre A fill 0 to 7 and end just before
// timbre B's first slot, 8.
TEST_F(NoteTest, UnisonCountIsKeptInItsRange) {
    struct Case {
        int stored, voices;
        size_t slots;
    } cases[] = {{0, 8, 1}, {-5, 8, 1}, {1000, 8, 8}, {0, 1, 1}, {-1, 1, 1}, {99, 1, 8}};
    for (const Case& c : cases) {
        setPart(0, c.stored, c.voices);
        play(70);
        EXPECT_EQ(slotsOf(70).size(), c.slots) << "stored " << c.stored << " voices " << c.voices;
        // 128 is the highest voice limit, so a valid slot number lies between 0 and 127.
        for (int slot : slotsOf(70)) EXPECT_LT(slot, 128);
        release(70);
        EXPECT_EQ(assignedCount(), 0);
    }
}

TEST_F(NoteTest, AFullVoiceLimitStealsInRotation) {
    engine->setMaxVoices(4);
    apply();
    // The slot numbers below hold just for a limit of 4, so the test stops here if the limit was
    // not taken over.
    ASSERT_EQ(z().m_iMaxNumVoices, 4);
    // The cursor starts at 2: the first four keys take slots 3, 0, 1, 2.
    for (int key : {60, 62, 64, 65}) play(key);
    EXPECT_EQ(slotsOf(60), std::vector<int>{3});
    EXPECT_EQ(slotsOf(62), std::vector<int>{0});
    EXPECT_EQ(slotsOf(64), std::vector<int>{1});
    EXPECT_EQ(slotsOf(65), std::vector<int>{2});

    // The first steal takes the most recently started slot, then the walk goes on in order.
    play(67);
    // Slot 2 had been started last, by key 65. From there the walk goes 3, then wraps to 0, taking
    // the slots of keys 60 and 62; key 64 keeps slot 1.
    EXPECT_EQ(slotsOf(67), std::vector<int>{2});
    play(69);
    EXPECT_EQ(slotsOf(69), std::vector<int>{3});
    play(71);
    EXPECT_EQ(slotsOf(71), std::vector<int>{0});
    EXPECT_EQ(assignedCount(), 4);

    // A stolen key's note-off finds no slot and leaves the thief sounding.
    release(65);
    EXPECT_TRUE(gateOn(2));
    // Keys 60 and 62 lost their slots to 69 and 71, so their note-offs find nothing. The other
    // four free one slot each.
    for (int key : {60, 62, 64, 67, 69, 71}) release(key);
    for (int slot = 0; slot < 4; ++slot) EXPECT_FALSE(gateOn(slot));
    EXPECT_EQ(assignedCount(), 0);
}

// With four slots, timbre B has to start at 2. Its usual slots 8 and 9, taken modulo 4, would fall
// on 0 and 1 and overwrite timbre A.
TEST_F(NoteTest, SmallVoiceLimitKeepsTheMonoTimbresApart) {
    engine->setMaxVoices(4);
    apply();
    z().timbralMode = 1;
    setPart(0, 2, 1);
    setPart(1, 2, 1);
    play(60);
    const std::vector<int> slots = slotsOf(60);
    ASSERT_EQ(slots, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(partOf(0), 0);
    EXPECT_EQ(partOf(1), 0);
    EXPECT_EQ(partOf(2), 1);
    EXPECT_EQ(partOf(3), 1);
    release(60);
    for (int slot = 0; slot < 4; ++slot) EXPECT_FALSE(gateOn(slot));
    EXPECT_EQ(assignedCount(), 0);
}

// Keys 61 to 67 sit on slots 4 to 10 and are cut off by the new limit, while key 60 on slot 3
// stays below it and keeps playing.
TEST_F(NoteTest, LoweringTheLimitReleasesTheSlotsAboveIt) {
    const int keys[] = {60, 61, 62, 63, 64, 65, 66, 67};
    for (int key : keys) play(key); // slots 3 .. 10
    engine->setMaxVoices(4);
    apply();
    for (int slot = 4; slot < CEngineZOMA::kVoices; ++slot) {
        EXPECT_FALSE(engine->m_bNoteIsOn[slot]) << slot;
        EXPECT_FALSE(gateOn(slot)) << slot;
        // A mute counter at or above the idle state marks a slot as idle, so the slots over the
        // limit are silenced at once and do not ring out.
        EXPECT_GE(z().iVSVoiceMuteCounter[slot], CEngineZOMA::kIdleState) << slot;
    }
    EXPECT_EQ(slotsOf(60), std::vector<int>{3}); // the slot below the limit plays on

    play(72);
    play(73);
    for (int key : {72, 73})
        for (int slot : slotsOf(key)) EXPECT_LT(slot, 4);
    // Seven of these keys have already lost their slots; their note-offs must leave the new notes
    // and the closed gates as they are.
    for (int key : keys) release(key);
    release(72);
    release(73);
    EXPECT_EQ(assignedCount(), 0);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) EXPECT_FALSE(gateOn(slot)) << slot;
}

// A number outside the range is not pulled to the nearest limit: the limit stays at its initial
// 128. The lower edge, 2, is accepted.
TEST_F(NoteTest, LimitsOutsideTwoTo128AreIgnored) {
    for (int n : {-3, 0, 1, 129, 100000}) {
        engine->setMaxVoices(n);
        apply();
        EXPECT_EQ(z().m_iMaxNumVoices, 128) << n;
    }
    engine->setMaxVoices(2);
    apply();
    EXPECT_EQ(z().m_iMaxNumVoices, 2);
}

// Under high load a new note may take just the slots that were released and still sound. Three are
// available: key 70 takes two, key 71 gets the last one and key 72 none.
TEST_F(NoteTest, HighLoadThinsUnisonAndOnlyReusesReleasedVoices) {
    setPart(0, 1, 8);
    for (int key = 60; key < 65; ++key) play(key);    // five sounding slots
    for (int key = 60; key < 63; ++key) release(key); // three of them released, still sounding
    setPart(0, 4, 8);
    // The load is raised after the set-up notes, since otherwise they would be thinned too. The
    // unison count of 4 also comes late, so that each earlier key used exactly one slot.
    z().cpu_load = 0.8f;

    const int before = assignedCount();
    EXPECT_EQ(engine->_noteOn(0, 0, 70, 100), 70);
    EXPECT_EQ(slotsOf(70).size(), 2u);            // half the unison count
    // The result is 0 although one slot started, because the note did not get all the slots it
    // asked for.
    EXPECT_EQ(engine->_noteOn(0, 0, 71, 100), 0); // one released voice left: the rest is dropped
    EXPECT_EQ(slotsOf(71).size(), 1u);
    EXPECT_EQ(engine->_noteOn(0, 0, 72, 100), 0); // none left
    EXPECT_TRUE(slotsOf(72).empty());
    // Keys 63 and 64 make up the count before, which is 2. The two slots of key 70 and the one of
    // key 71 bring it to 5.
    EXPECT_EQ(assignedCount(), before + 3); // no idle slot was woken
}

// The projected load is load x (sounding + unison) / sounding, compared with 0.75. The third case
// would reach 0.5 x 18 / 10 = 0.9, yet is not thinned because a load of 0.5 or less is exempt.
TEST_F(NoteTest, ThinningProjectsTheLoadOntoTheGrownVoiceCount) {
    struct Case {
        float load;
        int sounding, unison;
        bool thinned;
    } cases[] = {
        {0.6f, 10, 4, true},  // 0.6 x 14 / 10 = 0.84
        {0.6f, 10, 2, false}, // 0.6 x 12 / 10 = 0.72
        {0.5f, 10, 8, false}, // at most 0.5: never
        {0.9f, 2, 4, false},  // fewer than three sounding: never
        {0.76f, 10, 1, true}, // above 0.75: always
    };
    for (const Case& c : cases) {
        engine->panic();
        apply();
        // The load of the previous case is still set at this point and would thin the set-up
        // notes. With one slot per key, the number of sounding slots then equals the number in the
        // table.
        z().cpu_load = 0.0f;
        setPart(0, 1, 8);
        for (int i = 0; i < c.sounding; ++i) play(40 + i);
        setPart(0, c.unison, 8);
        z().cpu_load = c.load;
        // Every sounding slot is held: a thinned note finds no released voice and is dropped.
        const int result = engine->_noteOn(0, 0, 90, 100);
        EXPECT_EQ(result == 0, c.thinned) << c.load << " " << c.sounding << " " << c.unison;
        EXPECT_EQ(slotsOf(90).empty(), c.thinned);
        engine->_noteOff(90, 0);
    }
}

// Two layered keys take four slots. Clearing timbre 1 leaves the two of timbre 0, and its keyboard
// keeps its keys; -1 then clears both timbres.
TEST_F(NoteTest, AllNotesOffReleasesOneTimbreOrAll) {
    z().timbralMode = 1;
    play(60);
    play(64);
    engine->allNotesOff(1);
    apply();
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        if (partOf(slot) == 1) {
            ASSERT_FALSE(engine->m_bNoteIsOn[slot]) << slot;
        }
    }
    EXPECT_EQ(assignedCount(), 2);
    EXPECT_TRUE(engine->m_Keyboard[0].KeyIsOn(0, 60));
    EXPECT_FALSE(engine->m_Keyboard[1].KeyIsOn(0, 60));

    const std::vector<int> slots = slotsOf(60);
    engine->allNotesOff(-1);
    apply();
    EXPECT_EQ(assignedCount(), 0);
    // A remembered key alone does not mean that the slot is in use; m_bNoteIsOn tells that.
    EXPECT_EQ(engine->m_LastNoteOn[slots[0]], 60); // the stored key stays
    EXPECT_FALSE(gateOn(slots[0]));
    EXPECT_FALSE(engine->isNoteOn(-1, 60));
    EXPECT_FALSE(z().sustainPedal);
}

// The pedal is down when the panic comes, and it must not keep anything sounding. Every slot goes
// straight to the idle state, without a release phase.
TEST_F(NoteTest, PanicSilencesEverythingAndAsksForARedraw) {
    engine->setPedal(true);
    play(60);
    play(67);
    engine->m_bMIDINoteReceived = false;
    engine->panic();
    apply();
    EXPECT_TRUE(engine->m_bMIDINoteReceived);
    EXPECT_EQ(assignedCount(), 0);
    EXPECT_FALSE(z().sustainPedal);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot)
        EXPECT_EQ(z().iVSVoiceMuteCounter[slot], CEngineZOMA::kIdleState);
    EXPECT_FALSE(engine->isNoteOn(-1, 60));
    play(60); // the keyboard is free again
    EXPECT_EQ(slotsOf(60).size(), 1u);
}

// With bank 2 sounding and timbre 0 edited, the voice mode change lands on part 2, the one
// playing. The keyboard must be cleared along with the slots, or the second play(64) would count
// as a repeated key and be ignored.
TEST_F(NoteTest, VoiceModeChangeReleasesTheSoundingBank) {
    z().rrprog = 2;
    setPart(2, 1, 8);
    play(60);
    play(64);
    ASSERT_EQ(assignedCount(), 2);
    const int slot = slotsOf(64)[0];
    engine->setValue(kVoiceMode, 0.0f); // the edited part now plays one voice
    apply();
    EXPECT_EQ(assignedCount(), 0);
    EXPECT_FALSE(gateOn(slot));
    EXPECT_FALSE(engine->isNoteOn(-1, 64));
    play(64);
    EXPECT_EQ(slotsOf(64).size(), 1u);
    release(64);
    EXPECT_EQ(assignedCount(), 0);
}

// Note-offs are quantized by the scale in force when they arrive. Key 61 would be looked up as 60
// after the change and its old slots would stay on, so the change itself has to release them.
TEST_F(NoteTest, ScaleChangeReleasesTheSoundingBank) {
    z().timbralMode = 1; // both keyboards hold the key
    play(61);
    const std::vector<int> slots = slotsOf(61);
    ASSERT_EQ(slots.size(), 2u);
    engine->setValue(scaleId(0), 1.0f); // diatonic major: 61 now plays 60
    apply();
    for (int slot : slots) EXPECT_FALSE(gateOn(slot));
    EXPECT_EQ(assignedCount(), 0);
    release(61); // quantized to 60 now: finds nothing, harms nothing
    EXPECT_FALSE(engine->isNoteOn(-1, 61));
    EXPECT_EQ(play(61), 60);
    EXPECT_EQ(slotsOf(60).size(), 2u);

    engine->incrValue(scaleId(1)); // stepping the base note releases too
    apply();
    EXPECT_EQ(assignedCount(), 0);
}

// Both timbres play the same key, so the key alone cannot tell which slot to free. The first
// argument names the timbre, and the slot of timbre 0 stays.
TEST_F(NoteTest, ArpeggiatorNotesReleaseOnlyTheirTimbre) {
    z().timbralMode = 1;
    EXPECT_EQ(engine->arpNoteOn(0, 0, 60, 100), 60);
    EXPECT_EQ(engine->arpNoteOn(1, 0, 60, 100), 60);
    ASSERT_EQ(slotsOf(60).size(), 2u);
    engine->arpNoteOff(1, 0, 60, 0);
    const std::vector<int> left = slotsOf(60);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(partOf(left[0]), 0);
    EXPECT_FALSE(engine->isNoteOn(-1, 60)); // arpeggiator notes never touch the keyboards
}

// Three paths for a played key: a running arpeggiator keeps it on the keyboard, recording takes it
// as a pattern step, and with both off it starts a voice.
TEST_F(NoteTest, ArpeggiatorTakesPlayedKeysWhenItRunsOrRecords) {
    const int arpOnOff = zoma::makeParamId(zoma::kOwnerVoiceEngine, 13, 0);
    CIPolyArpeggiator& arp = z().m_Arpeggiator[0];
    z().setValue(arpOnOff, 0.5f); // on: the key waits on the keyboard for the arpeggiator's clock
    play(60);
    EXPECT_TRUE(engine->m_Keyboard[0].KeyIsOn(0, 60));
    EXPECT_TRUE(slotsOf(60).empty());
    release(60);

    z().setValue(arpOnOff, 0.0f);
    arp.inAutoRecord = true; // recording: the key goes into the pattern, not to the voices
    const int step = arp.recordStep;
    play(67);
    // Recording shows in the step moving on; neither the keyboard nor the slots take part in it.
    EXPECT_NE(arp.recordStep, step);
    EXPECT_FALSE(engine->isNoteOn(-1, 67));
    EXPECT_EQ(assignedCount(), 0);

    arp.inAutoRecord = false;
    play(67);
    EXPECT_EQ(slotsOf(67).size(), 1u);
}

// applyNoteEvent() runs an event without the queue and returns the key that sounded. Key 66 is
// quantized to 65, and the note-off for 66 must go through the same scale to find it.
TEST_F(NoteTest, HostEventsApplyAtOnceOnTheRenderThread) {
    engine->setValue(scaleId(0), 1.0f);
    apply();
    EXPECT_EQ(engine->applyNoteEvent(engine->noteOnEvent(0, 66, 90)), 65);
    EXPECT_EQ(slotsOf(65).size(), 1u);
    engine->applyNoteEvent(engine->noteOffEvent(0, 66, 0));
    EXPECT_EQ(assignedCount(), 0);
}

TEST_F(NoteTest, OutOfRangeInputIsIgnoredOrClamped) {
    for (int key : {-1, 128, 1000, -100000}) EXPECT_EQ(play(key), 0);
    for (int channel : {-1, 16, 300}) play(60, 100, channel);
    EXPECT_EQ(assignedCount(), 0);
    // Bad keys and channels are turned away without being counted as dropped; that counter is
    // about a full queue.
    EXPECT_EQ(engine->droppedNoteEvents(), 0u);

    play(60, 1000); // velocity clamped to 127
    ASSERT_EQ(slotsOf(60).size(), 1u);
    const int slot = slotsOf(60)[0];
    EXPECT_FLOAT_EQ(z().vi[slot].cKB_VELOCITY_I, 1.0f);
    release(60, -50); // release velocity clamped to 0
    EXPECT_FLOAT_EQ(z().vi[slot].cKB_NOTEOFF_I, 0.0f);

    const float wheel = z().m_pMODWHEEL[0].m_fValue.load();
    // Each of these calls breaks one range: controller numbers above 127 and below 0, then channel
    // 16, a bend that is not a number, and further channels or keys out of bounds. The wheel and
    // all bends must stay as they were.
    engine->setController(0, 128, 0.7f, true);
    engine->setController(0, -1, 0.7f, true);
    engine->setController(16, 1, 0.7f, true);
    engine->setPitchbendFromMIDI(0, std::nanf(""));
    engine->setPitchbend(-4, 2.0f);
    engine->setPolyAftertouch(200, 1.0f);
    engine->setChannelAftertouch(99, 1.0f);
    apply();
    EXPECT_EQ(z().m_pMODWHEEL[0].m_fValue.load(), wheel);
    // 32 entries are 16 channels for each of the two timbres.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(z().m_pPITCHBEND[i].m_fValue.load(), 0.0f);
    EXPECT_EQ(engine->arpNoteOn(5, 0, 60, 100), 0);
    EXPECT_EQ(engine->_noteOn(0, 0, 300, 100), 0);
    EXPECT_EQ(assignedCount(), 0);
}

// Nothing runs the queue inside the loop, so it fills up after kNoteEventCapacity events and
// exactly the ten extra ones are lost. The caller does not block.
TEST_F(NoteTest, FullQueueDropsAndCountsInsteadOfWaiting) {
    const int extra = 10;
    for (size_t i = 0; i < zoma::kNoteEventCapacity + extra; ++i) engine->noteOff(0, 60, 0);
    EXPECT_EQ(engine->droppedNoteEvents(), static_cast<uint32_t>(extra));
    apply();
    play(60); // the queue works again
    EXPECT_EQ(slotsOf(60).size(), 1u);
}

// Program numbers count from 0 and file numbers from 1, so program 4 looks for #005 and program 0
// for #001. The first file name in list order that matches wins, even when more digits follow the
// number.
TEST_F(NoteTest, ProgramChangeIsServedOnTheMainThread) {
    engine->presetsAllURLs = {
        "/lib/instruments/Pads #005/Warm.zmi",  // the number sign in a folder name does not count
        "/lib/instruments/Leads/Saw #0051.zmi", // contains #005
        "/lib/instruments/Bass/Sub %23005.zmi", // percent-encoded, later in the list
        "/lib/instruments/Keys/Piano #001.zmi",
    };
    std::vector<std::string> loaded;
    engine->loadMIDIProgramInstrument = [&](const std::string& url) { loaded.push_back(url); };
    // Starts on timbre 1 so that the switch to timbre 0 on loading can be seen.
    z().currentTimbre = 1;

    engine->selectMIDIProgram(4);
    EXPECT_TRUE(loaded.empty()); // nothing happens on the calling thread
    EXPECT_EQ(engine->lastMIDIProgramChange, -1);
    engine->serviceMainThread();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], "/lib/instruments/Leads/Saw #0051.zmi");
    EXPECT_EQ(engine->lastMIDIProgramChange, 4);
    EXPECT_EQ(z().currentTimbre, 0);
    EXPECT_TRUE(engine->m_bMIDIControllerReceived);

    engine->selectMIDIProgram(4); // the same program again does nothing
    engine->serviceMainThread();
    EXPECT_EQ(loaded.size(), 1u);

    engine->m_bMIDIControllerReceived = false;
    engine->selectMIDIProgram(9); // no file: only the number is kept
    engine->serviceMainThread();
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_EQ(engine->lastMIDIProgramChange, 9);
    EXPECT_FALSE(engine->m_bMIDIControllerReceived);

    EXPECT_EQ(engine->findMIDIProgram(0), 3);
    EXPECT_EQ(engine->findMIDIProgram(-1), -1);
    // 128 is outside the MIDI range of 0 to 127, so the last program stays 9.
    engine->selectMIDIProgram(128);
    engine->serviceMainThread();
    EXPECT_EQ(engine->lastMIDIProgramChange, 9);
}

// The category changes when serviceMainThread() runs, not in the call itself. Bank 11 is folded to
// 3, while -3 is kept as it is.
TEST_F(NoteTest, BankSelectPicksACategoryOnTheMainThread) {
    engine->selectMIDIBank(11);
    EXPECT_EQ(engine->presetCategory, 0);
    engine->serviceMainThread();
    EXPECT_EQ(engine->presetCategory, 3);
    engine->selectMIDIBank(-3);
    engine->serviceMainThread();
    EXPECT_EQ(engine->presetCategory, -3);
}

TEST_F(NoteTest, KeyboardQueriesAndTheLiveRange) {
    play(60, 100, 5); // the channel never selects a keyboard channel
    EXPECT_TRUE(engine->isNoteOn(0, 60));
    EXPECT_TRUE(engine->isNoteOn(-1, 60));
    // The key was played on channel 5 but is stored under keyboard channel 0, so asking for
    // channel 5 finds nothing.
    EXPECT_FALSE(engine->isNoteOn(5, 60));
    EXPECT_FALSE(engine->isNoteOn(0, 500));
    EXPECT_TRUE(engine->m_bKeyboardChanged);
    EXPECT_EQ(engine->getLiveKeyboardRange(), (std::pair<float, float>{24.0f, 24.0f}));
    engine->m_iKeyboardSize = 1;
    EXPECT_EQ(engine->getLiveKeyboardRange(), (std::pair<float, float>{36.0f, 24.0f}));
    engine->setValue(scaleId(0), 1.0f);
    // No apply() stands before this query: it already answers with the scale just set.
    EXPECT_EQ(engine->getNoteFromScaled(61), 60);
}
