// What the arpeggiator plays: steps on the clock, key walks, note lengths, ties, accents,
// transposes, octaves and swing.

#include <cstdlib>

#include "ArpFixture.h"

namespace {
constexpr long kEighthAt120 = 11025; // samples per 1/8 step at 120 bpm and 44100 Hz
constexpr long kGrid = 4;            // the arpeggiator runs every 4th sample
} // namespace

TEST_F(ArpTest, UpDownAtOneEighthStepsEvery11025SamplesAndReleasesHalfAStepLater) {
    hold(60);
    hold(64);
    hold(67);
    start(2 /* Excl: up and down without repeating the ends */, 2 /* 1/8 */, 0.5f);

    const std::vector<Event> events = run(9 * kEighthAt120 + 100);
    const std::vector<Event> starts = ons(events);
    ASSERT_EQ(starts.size(), 10u);
    EXPECT_EQ(keysOf(starts), (std::vector<int>{60, 64, 67, 64, 60, 64, 67, 64, 60, 64}));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_NEAR(starts[i].sample, static_cast<double>(i) * kEighthAt120, kGrid) << "step " << i;
        const long end = endOf(events, starts[i]);
        if (i + 1 < starts.size()) {
            ASSERT_GE(end, 0) << "step " << i;
            EXPECT_NEAR(end - starts[i].sample, kEighthAt120 / 2.0, kGrid) << "step " << i;
        }
    }
}

struct WalkCase {
    int mode;
    std::vector<int> keys; // played with 60, 64, 67 held and orders 1..8
};

class ArpWalkTest : public ArpTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ArpWalkTest, KeyWalkOfTheMode) {
    hold(60);
    hold(64);
    hold(67);
    start(GetParam().mode);
    const std::vector<Event> starts = ons(run(8 * kEighthAt120 - 100));
    EXPECT_EQ(keysOf(starts), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Modes, ArpWalkTest,
                         ::testing::Values(WalkCase{0, {60, 64, 67, 60, 64, 67, 60, 64}},
                                           WalkCase{1, {67, 64, 60, 67, 64, 60, 67, 64}},
                                           WalkCase{2, {60, 64, 67, 64, 60, 64, 67, 64}},
                                           WalkCase{3, {60, 64, 67, 67, 64, 60, 60, 64}}));

TEST_F(ArpTest, RandomModePlaysOnlyHeldKeys) {
    hold(60);
    hold(64);
    hold(67);
    start(4);
    const std::vector<Event> starts = ons(run(32 * kEighthAt120));
    ASSERT_GE(starts.size(), 31u);
    bool seen[3] = {};
    for (const Event& e : starts) {
        ASSERT_TRUE(e.key == 60 || e.key == 64 || e.key == 67) << e.key;
        seen[e.key == 60 ? 0 : e.key == 64 ? 1 : 2] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(ArpTest, AnOrderBeyondTheHeldKeysWrapsInTheWalk) {
    hold(60);
    hold(64);
    arp().iaOrder[0] = 5;
    arp().iLength = 1;
    start(0);
    EXPECT_EQ(ons(run(100)).at(0).key, 60); // Up: order 5 of two keys is the first
    z().setValue(kArp, 0.0f);
    runQuietly(kEighthAt120);
    start(1);
    EXPECT_EQ(ons(run(kEighthAt120 + 100)).at(0).key, 64); // Down: the second
}

struct GateCase {
    float gate;
    double ticks; // note length in clock ticks at 1/8 (48 ticks per step)
};

class ArpGateTest : public ArpTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(ArpGateTest, NoteLengthFollowsTheGate) {
    hold(60);
    arp().iLength = 1;
    start(0, 2, GetParam().gate);
    const std::vector<Event> events = run(2 * kEighthAt120);
    const std::vector<Event> starts = ons(events);
    ASSERT_FALSE(starts.empty());
    const long end = endOf(events, starts[0]);
    ASSERT_GE(end, 0);
    EXPECT_NEAR(ticks(end - starts[0].sample), GetParam().ticks, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Gates, ArpGateTest,
                         ::testing::Values(GateCase{0.5f, 24}, GateCase{1.0f, 47}, GateCase{0.0f, 1},
                                           GateCase{0.25f, 12}));

TEST_F(ArpTest, AStepBeforeATiedStepLasts72TicksAtHalfGate) {
    hold(60);
    hold(64);
    arp().iLength = 2;
    arp().baTie[1] = true; // the step after step 0 is tied
    start(0);
    const std::vector<Event> events = run(3 * kEighthAt120);
    const std::vector<Event> starts = ons(events);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0].key, 60);
    EXPECT_NEAR(ticks(endOf(events, starts[0]) - starts[0].sample), 72, 0.05);
    // The tied step itself is followed by an untied one: half a step.
    EXPECT_EQ(starts[1].key, 64);
    EXPECT_NEAR(ticks(endOf(events, starts[1]) - starts[1].sample), 24, 0.05);
}

TEST_F(ArpTest, ATiedStepOnTheSoundingNoteHoldsItInsteadOfStartingItAgain) {
    hold(60);
    arp().iLength = 3;
    for (int s = 0; s < 3; ++s) arp().iaOrder[s] = 1;
    arp().baTie[1] = true;
    arp().baTie[2] = true;
    start(0);
    const std::vector<Event> events = run(3 * kEighthAt120 + 100);
    const std::vector<Event> starts = ons(events);
    // Step 0 (held over into tied step 1), step 1 (same note: extended, not restarted), step 2
    // (tied, same note: extended again, no new start); the next round starts anew.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[1].sample, 3.0 * kEighthAt120, kGrid);
    // 72 ticks from step 0, + (24 + 2) at step 1, + 24 + 2 ... minus what passed: it lasts past
    // step 2 and ends before the next round.
    const long end = endOf(events, starts[0]);
    EXPECT_GT(ticks(end - starts[0].sample), 2 * 48);
    EXPECT_LT(ticks(end - starts[0].sample), 3 * 48);
}

TEST_F(ArpTest, AChordStepPlaysEveryHeldKeyAndHoldsOnlyTheLowestIntoATiedSingleStep) {
    hold(60);
    hold(64);
    hold(67);
    arp().iLength = 2;
    arp().iaOrder[0] = 0; // chord
    arp().iaOrder[1] = 1;
    arp().baTie[1] = true;
    start(0);
    const std::vector<Event> events = run(kEighthAt120 - 100);
    const std::vector<Event> starts = ons(events);
    ASSERT_EQ(keysOf(starts), (std::vector<int>{60, 64, 67}));
    for (const Event& e : starts) EXPECT_EQ(e.sample, 0);
    const std::vector<Event> all = [&] {
        std::vector<Event> v = events;
        const std::vector<Event> more = run(2 * kEighthAt120);
        v.insert(v.end(), more.begin(), more.end());
        return v;
    }();
    EXPECT_NEAR(ticks(endOf(all, starts[0])), 72, 0.05); // held over
    EXPECT_NEAR(ticks(endOf(all, starts[1])), 47, 0.05); // ends within the step
    EXPECT_NEAR(ticks(endOf(all, starts[2])), 47, 0.05);
}

TEST_F(ArpTest, AccentsAndVelocityChooseTheNoteVelocity) {
    hold(60, 40);
    arp().iLength = 2;
    arp().iaOrder[1] = 1;
    arp().baAccent[1] = true;
    z().setValue(kArpAccent, 1.0f);
    start(0);
    std::vector<Event> starts = ons(run(2 * kEighthAt120 - 100));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].velocity, 40);  // key velocity
    EXPECT_EQ(starts[1].velocity, 127); // accent 1.0

    z().setValue(kArpKeyVelocity, 0.0f); // fixed velocity 0.7 instead of the key's
    z().setValue(kArpAccent, 0.5f);
    starts = ons(run(2 * kEighthAt120));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].velocity, 88); // int(0.7 * 127)
    EXPECT_EQ(starts[1].velocity, 63); // int(0.5 * 127)
}

TEST_F(ArpTest, TransposesOctavesAndRestsChangeTheNotes) {
    hold(60);
    arp().iLength = 5;
    for (int s = 0; s < 5; ++s) arp().iaOrder[s] = 1;
    arp().iaTranspose[1] = 5;
    arp().iaOctave[2] = -1;
    arp().iaTranspose[3] = -200; // rest: nothing plays, the step still passes
    arp().iaTranspose[4] = -3;
    arp().iaOctave[4] = 2;
    start(0);
    const std::vector<Event> starts = ons(run(6 * kEighthAt120 - 100));
    EXPECT_EQ(keysOf(starts), (std::vector<int>{60, 65, 48, 81, 60}));
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_NEAR(starts[3].sample, 4.0 * kEighthAt120, kGrid);
}

TEST_F(ArpTest, NotesAboveTheKeyboardFoldDownByWholeOctaves) {
    struct Case {
        int key, transpose, octave, played;
    };
    for (const Case c :
         {Case{120, 0, 2, 120}, Case{127, 1, 0, 116}, Case{127, 6, 2, 121}, Case{100, 0, 2, 124}}) {
        SetUp(); // a fresh engine
        hold(c.key);
        arp().iLength = 1;
        arp().iaOrder[0] = 1;
        arp().iaTranspose[0] = static_cast<int16_t>(c.transpose);
        arp().iaOctave[0] = static_cast<int16_t>(c.octave);
        start(0);
        const std::vector<Event> starts = ons(run(100));
        ASSERT_EQ(starts.size(), 1u) << c.key;
        EXPECT_EQ(starts[0].key, c.played) << c.key << " " << c.transpose << " " << c.octave;
    }
}

TEST_F(ArpTest, SwingMakesStepPairsLongShortAndKeepsTheGrid) {
    hold(60);
    engine->m_Clock.setShuffle(0.5f);
    start(0);
    const std::vector<Event> starts = ons(run(8 * kEighthAt120 + 100));
    ASSERT_GE(starts.size(), 8u);
    for (std::size_t i = 0; i + 1 < 8; ++i) {
        const long step = starts[i + 1].sample - starts[i].sample;
        // The first step of a pair lasts 1 + s/2 of a straight one, the second 1 - s/2.
        const double expected = (i % 2 == 0 ? 1.25 : 0.75) * kEighthAt120;
        EXPECT_NEAR(step, expected, 2 * kGrid) << "step " << i;
    }
    // Each pair ends on the straight grid.
    EXPECT_NEAR(starts[2].sample, 2.0 * kEighthAt120, 2 * kGrid);
    EXPECT_NEAR(starts[6].sample, 6.0 * kEighthAt120, 2 * kGrid);
}

TEST_F(ArpTest, ClockSelectionsSetTheStepLength) {
    const long expected[] = {kEighthAt120 / 4, kEighthAt120 / 2, kEighthAt120, 2 * kEighthAt120,
                             4 * kEighthAt120};
    for (int clock = 0; clock < 5; ++clock) {
        SetUp(); // a fresh engine
        hold(60);
        start(0, clock);
        const std::vector<Event> starts = ons(run(3 * expected[clock] + 100));
        ASSERT_GE(starts.size(), 3u) << clock;
        EXPECT_NEAR(starts[2].sample - starts[1].sample, expected[clock], kGrid) << clock;
    }
}

TEST_F(ArpTest, OffStandsStillAndStillEndsItsNotesOnTime) {
    hold(60);
    start(0);
    const std::vector<Event> first = run(100);
    ASSERT_EQ(ons(first).size(), 1u);
    z().setValue(kArp, 0.0f);
    const int step = arp().m_iMasterStep;
    const std::vector<Event> later = run(3 * kEighthAt120);
    EXPECT_TRUE(ons(later).empty());
    ASSERT_EQ(later.size(), 1u); // the pending note ended
    EXPECT_NEAR(ticks(later[0].sample), 24, 0.05);
    EXPECT_EQ(arp().m_iMasterStep, step);
}

TEST_F(ArpTest, OnWithoutKeysTheStepMarkerKeepsMoving) {
    start(0);
    run(3 * kEighthAt120 - 100);
    EXPECT_EQ(arp().m_iCurrStep, 2);
    EXPECT_EQ(arp().m_iMasterStep, 3);
    EXPECT_EQ(assigned(), 0);
}

TEST_F(ArpTest, SwitchingOnRestartsThePatternAndDropsLatchedKeys) {
    hold(60);
    start(0);
    run(3 * kEighthAt120 - 100);
    EXPECT_EQ(arp().m_iMasterStep, 3);
    z().setValue(kArp, 0.0f);
    // A key released while off stays latched on the keyboard.
    release(60);
    engine->m_Keyboard[0].iaKeyboard[0][72] = CKeyboard::kKeyHeld;
    z().setValue(kArp, 0.5f);
    EXPECT_EQ(arp().m_iMasterStep, 0);
    EXPECT_EQ(engine->m_Keyboard[0].countKeysHold(-1), 0);
}

TEST_F(ArpTest, HoldKeepsReleasedKeysPlayingAndStandardDoesNot) {
    z().setValue(kArpTrigger, 0.5f); // Hold
    hold(60);
    start(0);
    run(100);
    release(60); // latched by the keyboard
    EXPECT_EQ(ons(run(2 * kEighthAt120)).size(), 2u);
    z().setValue(kArpTrigger, 0.0f); // Standard: latched keys are dropped at the next step
    run(kEighthAt120);
    EXPECT_TRUE(ons(run(2 * kEighthAt120)).empty());
}

TEST_F(ArpTest, KeySyncRestartsClockAndPatternOnTheFirstKeyOfAChordOnly) {
    z().setValue(kArpTrigger, 1.0f); // Key sync
    start(0);
    run(5000);
    hold(60);
    arp().triggerNote();
    EXPECT_EQ(arp().m_iMasterStep, 0);
    std::vector<Event> starts = ons(run(100));
    ASSERT_EQ(starts.size(), 1u); // the restarted clock steps at once
    run(3000);
    const int step = arp().m_iMasterStep;
    hold(64);
    arp().triggerNote(); // a second key of the chord: no restart
    EXPECT_EQ(arp().m_iMasterStep, step);
    EXPECT_TRUE(ons(run(100)).empty());
}
