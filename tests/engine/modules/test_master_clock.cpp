#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/CUFile.h"
#include "core/Rates.h"
#include "engine/modules/CIMasterClock.h"
#include "engine/params/EngineIds.h"

namespace {

using namespace zoma::params;

// Every test runs at its own rate and leaves the process-wide rate as it found it.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { zoma::setSampleRate(44100.0f); }
    std::unique_ptr<CIMasterClock> makeClock(float rate) {
        zoma::setSampleRate(rate);
        return std::make_unique<CIMasterClock>();
    }
};

// Drives a clock like the engine does: run every 4th sample of a free-running counter.
struct Driver {
    explicit Driver(CIMasterClock& c) : clock(c) {}
    CIMasterClock& clock;
    uint64_t sample = 0;
    struct Tick {
        uint64_t sample;
        int32_t index;
    };
    std::vector<Tick> ticks;
    std::vector<double> positions;

    void advance(uint64_t samples) {
        const uint64_t end = sample + samples;
        for (; sample < end; ++sample) {
            if (sample % 4 != 0) continue;
            if (clock.run(static_cast<unsigned long>(sample))) ticks.push_back({sample, clock.m_Curr384th});
            positions.push_back(clock.getPPQPos());
        }
    }
};

TEST_F(ClockTest, ConstructionGivesTheDefaultTempoAndPosition) {
    auto clock = makeClock(48000.0f);
    EXPECT_EQ(clock->m_fTempo, 120.0f);
    EXPECT_DOUBLE_EQ(clock->ppq_per_sample, 120.0 / (48000.0 * 60.0));
    EXPECT_NEAR(clock->getValue(kClockTempo), 0.3846154f, 1e-6f);
    EXPECT_EQ(clock->m_iTapAmount, 2);
    EXPECT_EQ(clock->shuffleNotePPQ, 24);
    EXPECT_EQ(clock->getPPQPos(), 0.0);
    EXPECT_EQ(clock->m_Last384th, -1);
    for (CIMasterClock* sub : clock->m_SubClock) EXPECT_EQ(sub, nullptr);
}

TEST_F(ClockTest, ParametersSetTempoShuffleAndTaps) {
    auto clock = makeClock(48000.0f);
    clock->setTempo(0.5f);
    EXPECT_EQ(clock->m_fTempo, 120.0f) << "below 1 bpm keeps the tempo";
    clock->setValue(kClockTempo, 1.0f);
    EXPECT_EQ(clock->m_fTempo, 280.0f);
    EXPECT_DOUBLE_EQ(clock->ppq_per_sample, 280.0 / (48000.0 * 60.0));
    EXPECT_STREQ(clock->getValueText(kClockTempo), "280.0 bpm");
    clock->setValue(kClockTempoBpm, 140.0f);
    EXPECT_EQ(clock->m_fTempo, 140.0f);
    EXPECT_FLOAT_EQ(clock->getValue(kClockTempo), 120.0f / 260.0f);
    EXPECT_STREQ(clock->getValueText(kClockTempoBpm), " 140");

    clock->setValue(kClockTapAmount, 0.3f);
    EXPECT_EQ(clock->m_iTapAmount, 3);
    EXPECT_EQ(clock->getValue(kClockTapAmount), 0.5f);
    clock->setValue(kClockTapAmount, 1.0f);
    EXPECT_EQ(clock->m_iTapAmount, 4);
    EXPECT_STREQ(clock->getValueText(kClockTapAmount), "4");

    clock->setTempoFromTap(300.0f);
    EXPECT_EQ(clock->m_fTempo, 280.0f);
    EXPECT_EQ(clock->getValue(kClockTempo), 1.0f);
    clock->setTempoFromTap(5.0f);
    EXPECT_EQ(clock->m_fTempo, 20.0f);

    clock->setValue(kClockShuffle, 0.5f);
    EXPECT_EQ(clock->m_fShuffle, 0.5f);
    EXPECT_FLOAT_EQ(clock->m_fShuffleUp, 1.0f / 0.75f);
    EXPECT_FLOAT_EQ(clock->m_fShuffleDown, 1.0f / 1.25f);
    EXPECT_STREQ(clock->getValueText(kClockShuffle), "62%");
    EXPECT_STREQ(clock->getLabelText(kClockShuffle), "Shuffle");
    EXPECT_STREQ(clock->getLabelText(kClockTapAmount), "Tap Amount");
    EXPECT_STREQ(clock->getLabelText(kClockPosition), "");

    // Shuffle from outside data stays where the rates are finite and positive.
    for (float s : {2.0f, 5.0f, -1.0f, std::nanf("")}) {
        clock->setShuffle(s);
        EXPECT_GE(clock->m_fShuffle, 0.0f);
        EXPECT_LE(clock->m_fShuffle, 1.0f);
        EXPECT_TRUE(std::isfinite(clock->m_fShuffleUp));
    }

    clock->setDefault(kClockTempo);
    clock->setDefault(kClockShuffle);
    clock->setDefault(kClockTapAmount);
    EXPECT_NEAR(clock->m_fTempo, 120.0f, 1e-4f);
    EXPECT_EQ(clock->m_fShuffle, 0.0f);
    EXPECT_EQ(clock->m_iTapAmount, 2);
}

// Values no knob produces are held to the clock's rows; a value that is no number gives the row's
// default. The tempo in bpm reaches past the knob (a MIDI clock runs up to 300 bpm) but not past
// what Link carries.
TEST_F(ClockTest, ValuesAreHeldToTheirRows) {
    struct Case {
        int id;
        float value;
        float tempo, knob, shuffle;
        int taps;
    };
    const float nan = std::nanf("");
    const float def = (120.0f - 20.0f) / 260.0f;
    const Case cases[] = {
        {kClockTempo, 3e38f, 280.0f, 1.0f, 0.0f, 2},
        {kClockTempo, -3e38f, 20.0f, 0.0f, 0.0f, 2},
        {kClockTempo, nan, 120.0f, def, 0.0f, 2},
        {kClockTempoBpm, 1e10f, 999.0f, 1.0f, 0.0f, 2},
        {kClockTempoBpm, 300.0f, 300.0f, 1.0f, 0.0f, 2},
        {kClockTempoBpm, -2147483648.0f, 20.0f, 0.0f, 0.0f, 2},
        {kClockTempoBpm, nan, 120.0f, def, 0.0f, 2},
        {kClockShuffle, 1e10f, 120.0f, def, 1.0f, 2},
        {kClockShuffle, nan, 120.0f, def, 0.0f, 2},
        {kClockTapAmount, 2147483648.0f, 120.0f, def, 0.0f, 4},
        {kClockTapAmount, -3e38f, 120.0f, def, 0.0f, 2},
        {kClockTapAmount, nan, 120.0f, def, 0.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
        auto clock = makeClock(48000.0f);
        EXPECT_EQ(clock->setValue(c.id, c.value), 1);
        EXPECT_NEAR(clock->m_fTempo, c.tempo, 1e-3f);
        EXPECT_NEAR(clock->getValue(kClockTempo), c.knob, 1e-6f);
        EXPECT_EQ(clock->m_fShuffle, c.shuffle);
        EXPECT_EQ(clock->m_iTapAmount, c.taps);
        EXPECT_DOUBLE_EQ(clock->ppq_per_sample, static_cast<double>(clock->m_fTempo) / (48000.0 * 60.0));
    }
    // The position is a text only, and the tempo in bpm is defaulted through the tempo knob.
    auto clock = makeClock(48000.0f);
    clock->setValue(kClockTempoBpm, 90.0f);
    EXPECT_EQ(clock->setValue(kClockPosition, 5.0f), 0);
    EXPECT_EQ(clock->getValue(kClockPosition), 0.0f);
    clock->setDefault(kClockTempoBpm);
    EXPECT_EQ(clock->m_fTempo, 90.0f);
}

TEST_F(ClockTest, PositionAdvancesOneQuarterPerBeat) {
    auto clock = makeClock(48000.0f);
    Driver d(*clock);
    d.advance(24000); // half a second at 120 bpm
    EXPECT_NEAR(clock->getPPQPos(), 1.0 - 4.0 * clock->ppq_per_sample, 1e-9) << "last run at sample 23996";
    d.advance(4);
    EXPECT_NEAR(clock->getPPQPos(), 1.0, 1e-9);
    EXPECT_EQ(clock->m_Curr384th, 96);
    EXPECT_EQ(clock->m_Curr64th, 16);
    EXPECT_EQ(clock->m_ShufflePPQ, 0.0) << "no shuffle, no offset";
}

TEST_F(ClockTest, TicksFireOnceEachOnTheFirstRunAtOrAfterTheirTime) {
    // 87.890625 bpm at 48000 Hz is exactly 2^-15 quarters per sample, so the expected sample of
    // every tick is exact: tick k is due at k * 32768 / 96 samples.
    auto clock = makeClock(48000.0f);
    clock->setTempo(87.890625f);
    ASSERT_EQ(clock->ppq_per_sample, std::ldexp(1.0, -15));
    Driver d(*clock);
    d.advance(200000);
    ASSERT_FALSE(d.ticks.empty());
    for (size_t k = 0; k < d.ticks.size(); ++k) {
        const uint64_t due = (k * 32768 + 95) / 96; // first sample at or after the tick
        const uint64_t firstRun = (due + 3) / 4 * 4;
        ASSERT_EQ(d.ticks[k].index, static_cast<int32_t>(k));
        ASSERT_EQ(d.ticks[k].sample, firstRun) << "tick " << k;
    }
    EXPECT_EQ(d.ticks.size(), 200000u * 96 / 32768 + 1);
}

TEST_F(ClockTest, ShuffleSwingsTheOddSixteenthsAndKeepsThePositionMonotonic) {
    for (float s : {0.25f, 0.5f, 0.8f, 1.0f}) {
        SCOPED_TRACE(s);
        auto clock = makeClock(44100.0f);
        clock->setShuffle(s);
        Driver d(*clock);
        const uint64_t samplesPerQuarter = 22050; // 120 bpm
        d.advance(16 * samplesPerQuarter);

        for (size_t i = 1; i < d.positions.size(); ++i) ASSERT_GE(d.positions[i], d.positions[i - 1]) << i;
        // Every tick index once, in order: no step is played twice or skipped.
        for (size_t k = 0; k < d.ticks.size(); ++k) ASSERT_EQ(d.ticks[k].index, static_cast<int32_t>(k));
        ASSERT_GE(d.ticks.size(), 16u * 96u);

        // Eighths stay on the straight grid; the odd sixteenth comes at 50 + 25 s percent of the
        // eighth, as the shuffle text says.
        const double samplesPerTick = samplesPerQuarter / 96.0;
        const double run = 4.0;
        for (int32_t k = 0; k + 48 < static_cast<int32_t>(d.ticks.size()); k += 48) {
            const double eighth = static_cast<double>(d.ticks[static_cast<size_t>(k)].sample);
            EXPECT_NEAR(eighth, k * samplesPerTick, 2 * run) << "eighth at tick " << k;
            const double offbeat = static_cast<double>(d.ticks[static_cast<size_t>(k + 24)].sample);
            const double swing = (0.5 + 0.25 * s) * 48 * samplesPerTick;
            EXPECT_NEAR(offbeat - k * samplesPerTick, swing, 2 * run) << "sixteenth at tick " << k + 24;
        }
        // In the long run the shuffled position keeps the straight tempo: the last run falls in
        // an odd sixteenth, which runs at the faster rate.
        EXPECT_NEAR(clock->getPPQPos(), 16.0, 3 * run * clock->m_fShuffleUp * clock->ppq_per_sample);
    }
}

TEST_F(ClockTest, ShuffleNoteLengthChangeMidPairNeverStepsBack) {
    auto clock = makeClock(44100.0f);
    clock->setShuffle(1.0f);
    Driver d(*clock);
    for (int32_t note : {24, 48, 12, 96, 24, 18}) {
        clock->shuffleNotePPQ = note;
        clock->setTempo(note == 12 ? 280.0f : 60.0f);
        d.advance(7777);
    }
    for (size_t i = 1; i < d.positions.size(); ++i) ASSERT_GE(d.positions[i], d.positions[i - 1]) << i;
    for (size_t k = 1; k < d.ticks.size(); ++k) ASSERT_GT(d.ticks[k].index, d.ticks[k - 1].index);
}

TEST_F(ClockTest, KeySyncResetRestartsAtZeroWhereverTheSampleCounterIs) {
    auto clock = makeClock(48000.0f);
    Driver d(*clock);
    d.advance(1000000); // the engine's counter runs on
    ASSERT_GT(clock->getPPQPos(), 40.0);
    clock->reset();
    EXPECT_EQ(clock->getPPQPos(), 0.0);
    EXPECT_EQ(clock->m_iSampleTick, 0);
    d.ticks.clear();
    d.advance(4);
    ASSERT_EQ(d.ticks.size(), 1u) << "the first run after a reset plays tick 0";
    EXPECT_EQ(d.ticks[0].index, 0);
    EXPECT_LT(clock->getPPQPos(), 8.0 * clock->ppq_per_sample);
    d.advance(24000 - 4);
    EXPECT_NEAR(clock->getPPQPos(), 1.0 - 4.0 * clock->ppq_per_sample, 1e-9);

    // The same when the engine restarts its counter with the clock (MIDI start).
    clock->reset();
    d.sample = 0;
    d.advance(24000);
    EXPECT_NEAR(clock->getPPQPos(), 1.0 - 4.0 * clock->ppq_per_sample, 1e-9);
}

TEST_F(ClockTest, ResetFromAnotherThreadBetweenRunsIsCompletedByTheNextRun) {
    auto clock = makeClock(48000.0f);
    Driver d(*clock);
    d.advance(400000);
    // Simulates a reset whose stores a concurrent run overwrote: the run finishes the job.
    clock->reset();
    clock->m_MasterPPQ = 17.0;
    d.advance(4);
    EXPECT_LT(clock->getPPQPos(), 1e-6);
}

TEST_F(ClockTest, HostPositionMayJumpBackwards) {
    auto clock = makeClock(48000.0f);
    clock->setShuffle(0.5f);
    Driver d(*clock);
    d.advance(100000);
    ASSERT_GT(clock->getPPQPos(), 4.0);
    clock->setPPQ(1.0f);
    d.advance(4);
    EXPECT_LT(clock->getPPQPos(), 1.1) << "the host's loop is followed, not held";
}

TEST_F(ClockTest, SubClocksFollowTheMaster) {
    auto clock = makeClock(48000.0f);
    auto sub = std::make_unique<CIMasterClock>();
    sub->subtempo = 2.0;
    clock->m_SubClock[1] = sub.get();
    clock->setTempo(100.0f);
    EXPECT_EQ(sub->m_fTempo, 100.0f);
    EXPECT_DOUBLE_EQ(sub->ppq_per_sample, 2.0 * 100.0 / (48000.0 * 60.0));
    clock->setShuffle(0.5f);
    EXPECT_EQ(sub->m_fShuffle, 0.5f);
    clock->setLinkEnabled(true);
    EXPECT_TRUE(sub->m_bLinkEnabled);
    sub->m_MasterPPQ = 3.0;
    clock->setPPQ(2.0f);
    EXPECT_EQ(sub->m_MasterPPQ, 5.0) << "a faster sub-clock moves by the same change";
    clock->reset();
    EXPECT_EQ(sub->getPPQPos(), 0.0);
}

TEST_F(ClockTest, PositionTextAndSavedItem) {
    auto clock = makeClock(48000.0f);
    clock->setPPQ(9.5f);
    EXPECT_STREQ(clock->getValueText(kClockPosition), "002:02:03");
    clock->setValue(kClockShuffle, 0.25f);
    std::vector<std::uint8_t> block(32);
    CUFile w;
    w.setMemory(block.data(), 32);
    EXPECT_EQ(clock->save(&w), 1);
    EXPECT_EQ(w.getPosition(), 16u);
    CUFile r;
    r.setMemory(block.data(), 16);
    r.readItem();
    EXPECT_TRUE(r.isItem("CLCK"));
    EXPECT_NEAR(r.readFloat(), 0.3846154f, 1e-6f);
    EXPECT_EQ(r.readFloat(), 0.25f);
    EXPECT_EQ(r.readFloat(), 0.0f);
}

} // namespace

namespace {

// Parameters, tempo, shuffle, host position and resets from another thread while the render
// thread runs the clock: values stay sane (and a ThreadSanitizer build sees no race).
TEST_F(ClockTest, ControlFromAnotherThreadWhileRunning) {
    auto clock = makeClock(44100.0f);
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; !done; ++i) {
            clock->setValue(kClockTempo, static_cast<float>(i % 100) / 100.0f);
            clock->setShuffle(static_cast<float>(i % 7) / 6.0f);
            if (i % 50 == 0) clock->reset();
            if (i % 70 == 0) clock->setPPQ(static_cast<float>(i % 13));
            std::this_thread::yield();
        }
    });
    unsigned long sample = 0;
    for (int i = 0; i < 400000; ++i, sample += 4) {
        clock->run(sample);
        const double pos = clock->getPPQPos();
        ASSERT_TRUE(std::isfinite(pos));
        ASSERT_LT(pos, 1e4);
    }
    done = true;
    control.join();
}

} // namespace
