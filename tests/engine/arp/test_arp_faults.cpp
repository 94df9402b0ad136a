// Faults the arpeggiator guards against: a length changed under the running step, keys gone
// between two counts, a full note-off pool, an arpeggiator that stops being run, and allocation.

#include <malloc.h>

#include "ArpFixture.h"

namespace {
constexpr long kEighthAt120 = 11025;
} // namespace

TEST_F(ArpTest, ALengthShrinkingUnderTheCurrentStepWrapsToTheFirstStep) {
    hold(60);
    arp().iaTranspose[0] = 12; // marks step 0
    start(0);
    run(6 * kEighthAt120 - 100); // steps 0..5 played
    EXPECT_EQ(arp().m_iMasterStep, 6);
    arp().iLength = 3;
    const std::vector<Event> starts = ons(run(2 * kEighthAt120));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].key, 72); // step 0 again
    EXPECT_EQ(arp().m_iMasterStep, 2);
}

TEST_F(ArpTest, ALengthOutsideItsRangeNeverReachesPastTheRows) {
    hold(60);
    start(0);
    for (int16_t len : {int16_t{0}, int16_t{-4}, int16_t{33}, int16_t{32767}}) {
        arp().iLength = len;
        run(3 * kEighthAt120);
        EXPECT_GE(arp().m_iMasterStep, 0);
        EXPECT_LT(arp().m_iMasterStep, 32);
    }
}

TEST_F(ArpTest, NoHeldKeysWhenTheWalkCountsAgainPlaysNothing) {
    for (int mode = 0; mode < 6; ++mode) {
        arp().setValue(kArpMode, 0.25f * static_cast<float>(mode));
        arp().iARP_MODE = static_cast<int16_t>(mode);
        for (int order = -1; order <= 9; ++order) EXPECT_EQ(arp().getNoteNumber(order), 0);
    }
}

TEST_F(ArpTest, TheNoteOffPoolIsFixedAndRefusesWhenFull) {
    CNoteOffQueue queue;
    for (int i = 0; i < CNoteOffQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.add({0, static_cast<int16_t>(i % 128), static_cast<int16_t>(i)}));
    EXPECT_FALSE(queue.add({0, 1, 1}));
    EXPECT_EQ(queue.size(), CNoteOffQueue::kCapacity);
    // Expired records leave in queue order.
    for (int i = 0; i < 3; ++i) queue.countDown();
    std::vector<int> released;
    queue.getNoteOff([&](const CNoteOff& r) { released.push_back(r.countdown); });
    EXPECT_EQ(released, (std::vector<int>{-3, -2, -1}));
    EXPECT_EQ(queue.size(), CNoteOffQueue::kCapacity - 3);
    EXPECT_EQ(queue.at(0).countdown, 0);
}

TEST_F(ArpTest, AFullPoolEndsTheOldestNoteSoNoneSticks) {
    // 128 keys in chords, every step tied (long notes), first at "1/2" and then at "1/32": far
    // more notes pending than the pool holds.
    for (int key = 0; key < 128; ++key) hold(key);
    for (int s = 0; s < 32; ++s) {
        arp().iaOrder[s] = 0;
        arp().baTie[s] = true;
    }
    start(0, 4, 1.0f);
    runQuietly(2 * 4 * kEighthAt120);
    z().setValue(kArpClock, 0.0f);
    runQuietly(4 * kEighthAt120);
    EXPECT_LE(arp().m_Queue.size(), CNoteOffQueue::kCapacity);
    z().setValue(kArp, 0.0f);
    runQuietly(4 * 4 * kEighthAt120);
    EXPECT_EQ(arp().m_Queue.size(), 0);
    EXPECT_EQ(assigned(), 0);
}

TEST_F(ArpTest, PlayingAllocatesNothing) {
    hold(60);
    hold(64);
    hold(67);
    arp().baTie[2] = true;
    runQuietly(1000); // first use of everything
    const std::size_t before = mallinfo2().uordblks;
    start(2);
    ASSERT_TRUE(runUntil([&] { return arp().m_Queue.size() > 0; }, 2 * kEighthAt120)); // a note pending
    EXPECT_EQ(mallinfo2().uordblks, before);
    runQuietly(20 * kEighthAt120);
    EXPECT_EQ(mallinfo2().uordblks, before);
}

TEST_F(ArpTest, AnArpeggiatorNoLongerRunEndsItsNotesAtOnce) {
    hold(60);
    start(0, 4 /* 1/2: long notes */);
    run(100);
    ASSERT_EQ(keysOn(60), 1);
    ASSERT_GT(arp(0).m_Queue.size(), 0);
    z().currentTimbre = 1; // another timbre edited: arpeggiator 0 is no longer run
    const std::vector<Event> events = run(8);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].on);
    EXPECT_EQ(arp(0).m_Queue.size(), 0);

    // The same after a bank flip.
    z().currentTimbre = 0;
    ASSERT_TRUE(runUntil([&] { return keysOn(60) == 1; }, 8 * kEighthAt120));
    z().rrprog = 2;
    run(8);
    EXPECT_EQ(keysOn(60), 0);
    EXPECT_EQ(arp(0).m_Queue.size(), 0);
}

TEST_F(ArpTest, WithoutEngineAndClockNothingHappens) {
    CIPolyArpeggiator lone;
    lone.setValue(kArp, 0.5f);
    lone.GetNextEvent(0);
    lone.triggerNote();
    lone.resetClock();
    lone.startWithClock();
    lone.Stop();
    lone.recordNote(60, 100);
    lone.releasePending();
    EXPECT_TRUE(lone.isOn());
    EXPECT_EQ(lone.countKeys(), 0);
    EXPECT_EQ(lone.getNoteNumber(1), 0);
}
