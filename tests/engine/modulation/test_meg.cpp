// Multi-segment envelopes stepped block by block: point by point, loop and release, curvature,
// tempo sync, free running, free envelopes, bounds on what a file may hold.

#include <cmath>
#include <limits>
#include <vector>

#include "engine/modulation/ModulationFixture.h"

namespace modtest {
namespace {

// Tests write points into part 0, start a voice and then tick it by hand, reading the results from
// the voice's own fields. Segment k runs from point k - 1 to point k, so four points give segments
// 1 to 3, and a segment number equal to the point count means that the last level is held.
class MegTest : public ModulationTest {
protected:
    // Envelope 1 of part 0 with points (time in seconds, level) and all curvatures c.
    static void setPoints(sPart& pt, const std::vector<std::pair<float, float>>& points, float c = 0.0f) {
        // Entries past points.size() stay as they were. The times also drive an envelope that is
        // not free, but the levels and slopes written here belong to envelope 1, so a test that
        // reads envelope 2 or 3 sets those levels itself.
        pt.cENV_SEGMENTS = static_cast<int32_t>(points.size());
        for (size_t k = 0; k < points.size(); ++k) {
            pt.cENV_TIME[k] = points[k].first;
            pt.cENV1_LEVEL[k] = points[k].second;
            pt.cENV1_SLOPE[k] = c;
        }
        pt.cENV_END = -1.0f; // no sustain section unless a test sets one
        pt.cENV_LOOP = 0.0f;
    }

    // A voice of part 0 at its note start.
    static sVoiceI& startVoice(CEngineZOMA& z, int slot = 0) {
        // The reference points into the engine's voice array, so a test can take it once and read
        // the new values after each tick.
        z.noteChannelOn(0, 0, slot, 60, 127, false);
        return z.vi[slot];
    }

    // One tick of the envelope passes; returns the segment envelope 1 is in afterwards.
    static int tick(CEngineZOMA& z, int slot = 0) {
        envelopeTick(z);
        return z.vi[slot].cEG_CURSEG_I;
    }
};

TEST_F(MegTest, StepsPointByPointAndHoldsTheLastLevel) {
    CEngineZOMA& z = makeEngine();
    setPoints(z.p[0], {{0.0f, 0.0f}, {0.1f, 1.0f}, {0.3f, 0.25f}, {0.35f, 0.6f}});
    sVoiceI& v = startVoice(z);
    // Each point is reached at its time, within a tick.
    const double pointTimes[] = {0.1, 0.3, 0.35};
    const float pointLevels[] = {1.0f, 0.25f, 0.6f};
    int previous = 0;
    int reached = 0;
    // t starts at 1 so that it equals the number of ticks run, including the one in the loop body.
    for (int t = 1; t < 1000; ++t) {
        const int segment = tick(z);
        if (segment != previous) {
            // The first change, from 0 to 1, completes no point and is skipped. The change from 1
            // to 2 checks entry 0 of the arrays, and the one from 3 to 4 checks entry 2.
            if (previous >= 1) {
                // The segment just completed: the envelope sits on its point.
                EXPECT_NEAR(ticksToSeconds(t), pointTimes[reached], ticksToSeconds(1.5))
                    << "point " << previous;
                EXPECT_FLOAT_EQ(v.cEG1_V_I, pointLevels[reached]) << "point " << previous;
                ++reached;
            }
            previous = segment;
        }
    }
    EXPECT_EQ(reached, 3);
    EXPECT_EQ(v.cEG_CURSEG_I, 4) << "holds at the point count";
    EXPECT_FLOAT_EQ(v.cEG1_V_I, 0.6f);
}

// A level that overshoots or stops just short of its point would be heard as a step, so both
// directions are checked over the curvature range from -1 to 1, ends included.
TEST_F(MegTest, OutputMovesTowardEachPointWithoutPassingIt) {
    for (float c : {-1.0f, -0.5f, -0.1f, 0.0f, 0.3f, 0.8f, 0.99f, 1.0f}) {
        SCOPED_TRACE(c);
        CEngineZOMA& z = makeEngine();
        // Ten ticks last 32 * 10 / 44100 s, so a tick is about 0.73 ms. The second segment ends at
        // 0.02 s, after some 28 ticks, well within the 200 ticks run below.
        setPoints(z.p[0], {{0.0f, 1.0f}, {32.0f * 10.0f / 44100.0f, 0.0f}, {0.02f, 0.5f}}, c);
        sVoiceI& v = startVoice(z);
        // Read before any tick: the note start alone must already put the envelope on the level of
        // point 0.
        float last = v.cEG1_V_I;
        EXPECT_FLOAT_EQ(last, 1.0f);
        // A 1 to 0 segment over ten ticks falls monotonically and ends on 0.
        while (tick(z) <= 1) {
            EXPECT_LE(v.cEG1_V_I, last);
            EXPECT_GE(v.cEG1_V_I, 0.0f);
            last = v.cEG1_V_I;
        }
        // The tick that ended the loop has left segment 1, and on that tick the output must be
        // exactly 0, with no rounding residue carried into the next segment.
        EXPECT_EQ(v.cEG1_V_I, 0.0f) << "lands on its target";
        // Then it rises to 0.5 and stops there.
        for (int t = 0; t < 200; ++t) {
            tick(z);
            EXPECT_LE(v.cEG1_V_I, 0.5f);
        }
        EXPECT_EQ(v.cEG1_V_I, 0.5f);
    }
}

TEST_F(MegTest, CurvatureShapesTheSegment) {
    // Halfway through a 0 to 1 segment: a positive curvature is still low, a negative one high.
    std::vector<float> halfway;
    for (float c : {-0.6f, 0.0f, 0.6f}) {
        CEngineZOMA& z = makeEngine();
        setPoints(z.p[0], {{0.0f, 0.0f}, {0.5f, 1.0f}}, c);
        sVoiceI& v = startVoice(z);
        // 0.25 s worth of ticks is half of the 0.5 s segment, so the straight line has to be near
        // 0.5 there.
        const int half = static_cast<int>(0.25 * MODRATE);
        for (int t = 0; t < half; ++t) tick(z);
        halfway.push_back(v.cEG1_V_I);
    }
    EXPECT_GT(halfway[0], 0.8f);
    EXPECT_NEAR(halfway[1], 0.5f, 0.02f);
    EXPECT_LT(halfway[2], 0.2f);
}

TEST_F(MegTest, LoopsBetweenLoopAndEndWhileHeldAndReleasesPastTheEnd) {
    CEngineZOMA& z = makeEngine();
    setPoints(z.p[0], {{0.0f, 0.0f}, {0.02f, 1.0f}, {0.04f, 0.3f}, {0.06f, 0.8f}, {0.1f, 0.0f}});
    // With the end at 3 and the loop at 1, reaching point 3 returns to point 1. The next segment
    // is then 2, heading for point 2, which gives the order 1, 2, 3, 2, 3.
    z.p[0].cENV_END = 3.0f;
    z.p[0].cENV_LOOP = 1.0f;
    startVoice(z);
    std::vector<int> order;
    for (int t = 0; t < 400; ++t) {
        const int segment = tick(z);
        // Repeats are folded, so the list holds one entry per segment entered, however many ticks
        // it lasted.
        if (order.empty() || order.back() != segment) order.push_back(segment);
    }
    ASSERT_GE(order.size(), 7u);
    const std::vector<int> expected = {1, 2, 3, 2, 3, 2, 3};
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 7), expected);

    z.noteChannelOff(0, 60, 64);
    // The end point is 3, so the release goes on with segment 4 at the next tick, whichever part
    // of the loop was running.
    EXPECT_EQ(tick(z), 4) << "release jumps past the end point";
    for (int t = 0; t < 300; ++t) tick(z);
    // Segment 4 lasts 0.1 - 0.06 = 0.04 s, about 55 ticks, so after 300 more the envelope holds at
    // the point count.
    EXPECT_EQ(z.vi[0].cEG_CURSEG_I, 5);
    EXPECT_EQ(z.vi[0].cEG1_V_I, 0.0f);
}

TEST_F(MegTest, EndPointOneNeverLoops) {
    CEngineZOMA& z = makeEngine();
    setPoints(z.p[0], {{0.0f, 0.0f}, {0.02f, 1.0f}, {0.04f, 0.3f}, {0.06f, 0.0f}});
    z.p[0].cENV_END = 1.0f;
    z.p[0].cENV_LOOP = 0.0f;
    sVoiceI& v = startVoice(z);
    for (int t = 0; t < 400; ++t) tick(z);
    // The key is still down, yet the envelope has run through to its last point instead of
    // returning to point 0.
    EXPECT_EQ(v.cEG_CURSEG_I, 4);
}

TEST_F(MegTest, TempoSyncScalesTimesByTheTempo) {
    // Point 1 at 0.5 s: at 120 BPM (multiplier 1) half a second, at 60 BPM a second.
    for (float tempo : {120.0f, 60.0f, 240.0f}) {
        CEngineZOMA& z = makeEngine();
        setPoints(z.p[0], {{0.0f, 0.0f}, {0.5f, 1.0f}, {0.6f, 0.0f}});
        z.p[0].cENV_SYNC = 1;
        engine->m_Clock.setTempo(tempo);
        z.modtick();
        startVoice(z);
        // The tick that enters segment 2 ends the loop without raising t, so starting at 1 makes t
        // the full tick count. The limit of 100000 turns an envelope that does not advance into a
        // failure instead of a hang.
        int t = 1;
        while (tick(z) < 2 && t < 100000) ++t;
        // The 0.5 s are meant at 120 BPM: 60 BPM gives 0.5 * 120 / 60 = 1 s and 240 BPM gives 0.25
        // s.
        EXPECT_NEAR(ticksToSeconds(t), 0.5 * 120.0 / tempo, ticksToSeconds(1.5)) << tempo;
    }
}

// The expected total is 0.8 s, not 0.6 s. The 0.2 s already spent count against the new length of
// 0.8 s, so progress falls from a half to a quarter, where keeping the half would leave 0.4 s to
// run. The run without the change is the control.
TEST_F(MegTest, AllTimesReachesARunningUnsyncedSegment) {
    // A 0.4 s segment whose time scale doubles halfway takes the length the new scale gives it.
    for (bool change : {false, true}) {
        CEngineZOMA& z = makeEngine();
        setPoints(z.p[0], {{0.0f, 0.0f}, {0.4f, 1.0f}, {0.5f, 0.0f}});
        sVoiceI& v = startVoice(z);
        int t = 1;
        for (; t < static_cast<int>(0.2 * MODRATE); ++t) tick(z);
        if (change) v.cEGX_TIME_I = -1.0f / 16.0f; // time scale 2^(16 / 16)
        while (tick(z) < 2 && t < 100000) ++t;
        EXPECT_NEAR(ticksToSeconds(t), change ? 0.8 : 0.4, 0.005);
    }
}

TEST_F(MegTest, FreeRunRestartsAllEnvelopesAtTheEnd) {
    CEngineZOMA& z = makeEngine();
    setPoints(z.p[0], {{0.0f, 0.0f}, {0.05f, 1.0f}, {0.1f, 0.0f}});
    z.p[0].cMENV_FREERUN = 1;
    sVoiceI& v = startVoice(z);
    z.noteChannelOff(0, 60, 64); // free running ignores the key
    int cycles = 0;
    int previous = 0;
    for (int t = 0; t < static_cast<int>(1.0 * MODRATE); ++t) {
        const int segment = tick(z);
        // Segment numbers rise within a cycle, so a drop marks a restart. One second holds ten
        // cycles of 0.1 s, and the lower bound leaves room for cycles that round to whole ticks.
        if (segment < previous) ++cycles;
        previous = segment;
    }
    EXPECT_GE(cycles, 8);
    EXPECT_LE(cycles, 10);
    EXPECT_LE(v.cEG1_V_I, 1.0f);
}

TEST_F(MegTest, FreeEnvelopeRunsOnItsOwnPoints) {
    CEngineZOMA& z = makeEngine();
    sPart& pt = z.p[0];
    setPoints(pt, {{0.0f, 0.0f}, {0.2f, 1.0f}});
    pt.cENV2_LEVEL[0] = 0.0f; // envelope 2 follows envelope 1's timing with its own levels
    pt.cENV2_LEVEL[1] = 0.5f;
    pt.cENV3_FREE = 1; // envelope 3 has its own, faster timing
    pt.cENV3_SEGMENTS = 3;
    pt.cENV3_END = -1.0f;
    const float times3[] = {0.0f, 0.05f, 0.1f};
    const float levels3[] = {0.0f, 1.0f, 0.2f};
    for (int k = 0; k < 3; ++k) {
        pt.cENV3_TIME[k] = times3[k];
        pt.cENV3_LEVEL[k] = levels3[k];
    }
    sVoiceI& v = startVoice(z);
    // 0.12 s lies past envelope 3's last point at 0.1 s but before envelope 1's at 0.2 s, which
    // shows that the two count their segments separately.
    for (int t = 0; t < static_cast<int>(0.12 * MODRATE); ++t) tick(z);
    EXPECT_EQ(v.cEG3_CURSEG_I, 3);
    EXPECT_FLOAT_EQ(v.cEG3_V_I, 0.2f);
    EXPECT_EQ(v.cEG_CURSEG_I, 1) << "envelope 1 is still on its first segment";
    // Both envelopes rise from 0 with the same timing, one to 0.5 and the other to 1, so the ratio
    // of a half holds midway too.
    EXPECT_NEAR(v.cEG2_V_I, 0.5f * v.cEG1_V_I, 0.02f);
    for (int t = 0; t < static_cast<int>(0.1 * MODRATE); ++t) tick(z);
    EXPECT_FLOAT_EQ(v.cEG1_V_I, 1.0f);
    EXPECT_FLOAT_EQ(v.cEG2_V_I, 0.5f);
}

TEST_F(MegTest, SettingsFromAFileNeverReachPastThePoints) {
    const float bad = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int segments;
        float loop, end, time, level, slope;
    };
    // The cases cover counts and loop points too large or negative, NaN in every float field,
    // levels and slopes outside their range, and times that run backwards or are huge.
    const Case cases[] = {
        {1000, 500.0f, 900.0f, 0.01f, 0.5f, 0.0f}, {-5, -3.0f, -7.0f, 0.01f, 0.5f, 0.0f},
        {64, 70.0f, 63.0f, bad, bad, bad},         {0, bad, bad, -1.0f, 3.0f, 40.0f},
        {64, 62.0f, 63.0f, 1e30f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        CEngineZOMA& z = makeEngine();
        sPart& pt = z.p[0];
        pt.cENV_SEGMENTS = pt.cENV2_SEGMENTS = c.segments;
        pt.cENV_LOOP = pt.cENV2_LOOP = c.loop;
        pt.cENV_END = pt.cENV2_END = c.end;
        pt.cENV2_FREE = 1;
        for (int k = 0; k < zoma::kNumEnvelopePoints; ++k) {
            // A time of -1 makes each point earlier than the one before, while 1e30 * k is still a
            // finite float, so that first segment practically never ends.
            pt.cENV_TIME[k] = pt.cENV2_TIME[k] = c.time * static_cast<float>(k);
            pt.cENV1_LEVEL[k] = pt.cENV2_LEVEL[k] = c.level;
            pt.cENV1_SLOPE[k] = pt.cENV2_SLOPE[k] = c.slope;
        }
        sVoiceI& v = startVoice(z);
        for (int t = 0; t < 3000; ++t) {
            tick(z);
            ASSERT_GE(v.cEG_CURSEG_I, 0);
            // The point count itself is allowed, since an envelope holding its last level reports
            // it as its segment.
            ASSERT_LE(v.cEG_CURSEG_I, zoma::kNumEnvelopePoints);
            ASSERT_LE(v.cEG2_CURSEG_I, zoma::kNumEnvelopePoints);
            // Comparisons with a NaN are false, so this also fails for a NaN level, not just for
            // one out of range.
            ASSERT_TRUE(v.cEG1_V_I >= 0.0f && v.cEG1_V_I <= 1.0f) << v.cEG1_V_I;
            ASSERT_TRUE(v.cEG2_V_I >= 0.0f && v.cEG2_V_I <= 1.0f) << v.cEG2_V_I;
        }
        z.noteChannelOff(0, 60, 0);
        for (int t = 0; t < 100; ++t) tick(z);
        EXPECT_TRUE(std::isfinite(v.cEG1_V_I));
    }
}

TEST_F(MegTest, PointCountMovedWhileANoteRunsIsFollowed) {
    CEngineZOMA& z = makeEngine();
    setPoints(z.p[0], {{0.0f, 0.0f}, {0.1f, 1.0f}, {0.2f, 0.25f}, {0.3f, 0.6f}});
    sVoiceI& v = startVoice(z);
    for (int t = 0; t < 5; ++t) tick(z);
    ASSERT_EQ(v.cEG_CURSEG_I, 1);
    // Five ticks are under 4 ms of the 0.1 s segment, so the count shrinks before point 1 is
    // reached. An envelope that kept the old count would end at segment 4 on 0.6, and 0.5 s is
    // long enough to show it.
    z.p[0].cENV_SEGMENTS = 2;
    for (int t = 0; t < static_cast<int>(0.5 * MODRATE); ++t) tick(z);
    EXPECT_EQ(v.cEG_CURSEG_I, 2) << "holds at the new point count";
    EXPECT_FLOAT_EQ(v.cEG1_V_I, 1.0f) << "on the new last point";
}

TEST_F(MegTest, EditorSeesLevelSegmentAndProgress) {
    CEngineZOMA& z = makeEngine();
    setPoints(z.p[0], {{0.0f, 0.0f}, {0.2f, 1.0f}, {0.4f, 0.0f}});
    startVoice(z);
    for (int t = 0; t < static_cast<int>(0.3 * MODRATE); ++t) tick(z);
    float value = -1.0f, progress = -1.0f;
    int segment = -1;
    EXPECT_EQ(z.getMEGValue(0, 0, &value, &segment, &progress), 1);
    EXPECT_EQ(segment, 2);
    // 0.3 s is midway between the points at 0.2 s and 0.4 s.
    EXPECT_NEAR(progress, 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(value, z.vi[0].cEG1_V_I);
    for (int t = 0; t < static_cast<int>(0.2 * MODRATE); ++t) tick(z);
    EXPECT_EQ(z.getMEGValue(0, 0, &value, &segment, &progress), 1);
    // The voice itself holds at 3, the point count, but the editor is given the last real segment.
    EXPECT_EQ(segment, 2) << "held on the last point: the last segment, complete";
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(z.getMEGValue(7, 0, &value, &segment, &progress), 1) << "no such envelope";
    EXPECT_EQ(z.getMEGValue(0, 128, &value, &segment, &progress), 0) << "end of the voices";
    // A mute counter that is not zero changes the result to -1 for a voice that returned 1 just
    // before.
    z.iVSVoiceMuteCounter[0] = 5;
    EXPECT_EQ(z.getMEGValue(0, 0, &value, &segment, &progress), -1) << "counting out";
}

} // namespace
} // namespace modtest
