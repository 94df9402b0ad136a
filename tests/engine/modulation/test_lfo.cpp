// LFOs measured block by block: periods at free and tempo rates at several sample rates, start
// phases of part and voice LFOs, sample-and-hold, the random walk.

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/dsp/CTLLFOWaves.h"
#include "core/params/VoiceIds.h"
#include "engine/modulation/ModulationFixture.h"

using namespace zoma::params;

namespace modtest {
namespace {

// Drives the LFO code one control tick at a time and judges it by its phase counters and outputs.
// _GlobalLFO advances the LFO a part shares, kept in global_vi, and _Modulation2CPP advances the
// per-voice ones, so tests that look at both call them in that order. Periods come from phase
// wraps: a 24-bit phase smaller than on the tick before means a new cycle. The last test needs no
// engine and reads the wave tables directly.
class LfoTest : public ModulationTest {};

// Period in seconds of part 0's LFO 1, from its wraps over `ticks` control ticks.
double partLfoPeriod(CEngineZOMA& z, int ticks) {
    // The phase has to be read before the first tick, since a wrap is only seen as a drop from the
    // previous reading.
    uint32_t phase = z.global_vi[0].cLFO1_PHASE_I;
    int first = -1, last = -1, wraps = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        z._GlobalLFO();
        const uint32_t now = z.global_vi[0].cLFO1_PHASE_I;
        if (now < phase) {
            if (first < 0) first = tick;
            last = tick;
            ++wraps;
        }
        phase = now;
    }
    // One wrap gives no interval and would divide by zero; the 0.0 returned instead fails the
    // callers' period checks.
    if (wraps < 2) return 0.0;
    // Averaging over whole cycles spreads the one-tick error of a wrap: wraps at ticks 100, 300
    // and 500 give 400 / 2 = 200 ticks.
    return ticksToSeconds(static_cast<double>(last - first) / (wraps - 1));
}

TEST_F(LfoTest, FreeRatesGiveTheSameFrequencyAtEverySampleRate) {
    // About 0.0105 Hz x 2^(16 x rate): from 95 s at rate 0 to tens of Hz.
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (float x : {0.25f, 0.5f, 0.7f}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " x " << x);
            CEngineZOMA& z = makeEngine(rate);
            z.p[0].cLFO1_FRQ = x;
            // The factor before exp2 is about 0.0105 Hz, so x = 0.25 gives 0.17 Hz, 0.5 gives 2.7
            // Hz and 0.7 gives 24.7 Hz.
            const double expectedHz = 128.0 * 44100.0 / 32.0 / 16777216.0 * std::exp2(16.0 * x);
            // Twelve expected cycles at any speed, so that slow and fast rates are averaged over
            // equally many wraps.
            const int ticks = static_cast<int>(12.0 / expectedHz * MODRATE) + 10;
            const double period = partLfoPeriod(z, ticks);
            EXPECT_NEAR(period * expectedHz, 1.0, 0.005);
        }
    }
}

TEST_F(LfoTest, SlowestRateTakesNinetyFiveSeconds) {
    CEngineZOMA& z = makeEngine();
    z.p[0].cLFO1_FRQ = 0.0f;
    // A step of 128 per tick crosses the 2^24 phase in 131072 ticks. Three cycles are needed
    // because two wraps are the least that yields a period.
    const double period = partLfoPeriod(z, 3 * 131072 + 10);
    EXPECT_NEAR(period, 131072.0 * 32.0 / 44100.0, 0.05); // 95.1 s
}

TEST_F(LfoTest, QuarterNoteAt120BpmLastsHalfASecondAtEveryRate) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        CEngineZOMA& z = makeEngine(rate);
        engine->m_Clock.setTempo(120.0f);
        z.modtick();                          // takes the tempo
        z.setValue(kLfo1Sync, 1.0f);          // LFO 1 sync: "Tempo"
        z.setValue(kLfo1Rate, 10.0f / 23.0f); // rate: a quarter note
        const double period = partLfoPeriod(z, static_cast<int>(5.0 * MODRATE));
        EXPECT_NEAR(period, 0.5, 0.001);

        // The per-voice tempo mode ("MIDI R") counts the same note values.
        z.p[0].cLFO1_SYNC = 4;
        sVoiceI& v = soundingVoice(z, 0, 0);
        // No preparation runs here, so the voice is given the part's rate by hand; the voice LFO
        // reads its own copy.
        v.cLFO1_FRQ_I = z.p[0].cLFO1_FRQ;
        uint32_t phase = v.cLFO1_PHASE_I;
        std::vector<int> wraps;
        for (int tick = 0; tick < static_cast<int>(3.0 * MODRATE); ++tick) {
            z._Modulation2CPP();
            if (v.cLFO1_PHASE_I < phase) wraps.push_back(tick);
            phase = v.cLFO1_PHASE_I;
        }
        // Guards front() and back() on an empty vector and the division below; three seconds of
        // half-second cycles should give about six wraps.
        ASSERT_GE(wraps.size(), 4u);
        const double perVoice =
            ticksToSeconds(static_cast<double>(wraps.back() - wraps.front()) / (wraps.size() - 1));
        EXPECT_NEAR(perVoice, 0.5, 0.001);
    }
}

TEST_F(LfoTest, VoiceSquareStartsHighAndPartSquareStartsLow) {
    CEngineZOMA& z = makeEngine();
    sPart& pt = z.p[0];
    pt.cLFO1_WAVE = 2; // square on the part LFO
    pt.cLFO1_SYNC = 0;
    pt.cLFO2_WAVE = 2; // square on a key-synced voice LFO
    pt.cLFO2_SYNC = 3;
    pt.cLFO1_LEVEL = pt.cLFO2_LEVEL = 1.0f;
    z.noteChannelOn(0, 0, 0, 60, 100, false);
    sVoiceI& v = z.vi[0];
    v.cLFO1_LEVEL = v.cLFO2_LEVEL = 1.0f;
    // 16777216 is 2^24, one past the last phase of a cycle, so the very next tick wraps.
    EXPECT_EQ(v.cLFO2_PHASE_I, 16777216u) << "a key restarts the LFO at the end of its cycle";
    z._GlobalLFO();
    z._Modulation2CPP();
    EXPECT_FLOAT_EQ(v.cLFO1_I, -1.0f);
    EXPECT_FLOAT_EQ(v.cLFO2_I, 1.0f);
    // 65536 is 1/256 of a cycle. The output above is still high although the phase has already
    // moved into the half where the square table is low.
    EXPECT_LT(v.cLFO2_PHASE_I, 65536u) << "the first tick wraps to the start";
}

TEST_F(LfoTest, PartLfoIsSharedAndRandomModeGivesEachVoiceItsPhase) {
    CEngineZOMA& z = makeEngine();
    sPart& pt = z.p[0];
    pt.cLFO1_SYNC = 0;
    pt.cLFO1_FRQ = 0.4f;
    pt.cLFO2_SYNC = 2;
    z.noteChannelOn(0, 0, 0, 60, 100, false);
    z.noteChannelOn(0, 0, 1, 64, 100, false);
    EXPECT_NE(z.vi[0].cLFO2_PHASE_I, z.vi[1].cLFO2_PHASE_I);
    for (int tick = 0; tick < 50; ++tick) {
        z._GlobalLFO();
        z._Modulation2CPP();
        // Exact equality is right here: both voices take the one value computed for the part.
        ASSERT_EQ(z.vi[0].cLFO1_IR, z.vi[1].cLFO1_IR);
    }
    EXPECT_NE(z.vi[0].cLFO2_IR, z.vi[1].cLFO2_IR);
}

TEST_F(LfoTest, PartLfoFollowsTheRatesOfAPlayingVoiceOnly) {
    CEngineZOMA& z = makeEngine();
    z.p[0].cLFO1_FRQ = 0.3f;
    sVoiceI& playing = soundingVoice(z, 5, 0);
    playing.cLFO1_FRQ_I = 0.6f;
    // Three different rates, 0.3, 0.6 and 0.9, show which source was used. The last voice is
    // passed over when its timbre is 0, and voice 5 is found instead.
    sVoiceI& idle = z.vi[7]; // followed, but idle: its rates are stale
    idle.cTIMBRE = 0;
    idle.cLFO1_FRQ_I = 0.9f;
    z.m_iLastVoice = 7;
    z._GlobalLFO();
    EXPECT_FLOAT_EQ(z.global_vi[0].cLFO1_FRQ_I, 0.6f);
    // A running mute counter also disqualifies a voice, although its timbre is still set.
    z.iVSVoiceMuteCounter[5] = 120;
    z._GlobalLFO();
    EXPECT_FLOAT_EQ(z.global_vi[0].cLFO1_FRQ_I, 0.3f) << "no playing voice: the part's own rate";
}

TEST_F(LfoTest, SampleAndHoldHoldsThePreviousLfoBetweenItsWraps) {
    CEngineZOMA& z = makeEngine();
    sPart& pt = z.p[0];
    pt.cLFO1_WAVE = 5; // S&H of LFO 4
    pt.cLFO1_SYNC = 3;
    pt.cLFO4_WAVE = 0; // a faster sine
    pt.cLFO4_SYNC = 3;
    z.noteChannelOn(0, 0, 0, 60, 100, false);
    sVoiceI& v = z.vi[0];
    // At 32 / 44100 s per tick, 3000 ticks last 2.18 s. Rate 0.45 is about 1.55 Hz, hence three
    // wraps plus the first tick, the four expected below; LFO 4 at about 10 Hz moves well between
    // them.
    v.cLFO1_FRQ_I = 0.45f;
    v.cLFO4_FRQ_I = 0.62f;
    float lfo4Before = v.cLFO4_IR;
    float held = v.cLFO1_IR;
    uint32_t phase = v.cLFO1_PHASE_I;
    int wraps = 0, changes = 0;
    for (int tick = 0; tick < 3000; ++tick) {
        z._Modulation2CPP();
        // Tick 0 counts as a wrap because the key leaves the phase at the end of its cycle.
        const bool wrapped = v.cLFO1_PHASE_I < phase || tick == 0;
        phase = v.cLFO1_PHASE_I;
        if (wrapped) {
            ++wraps;
            EXPECT_FLOAT_EQ(v.cLFO1_IR, lfo4Before) << "takes LFO 4 as it stood";
            // Counts real changes, so that an output stuck at one value cannot pass.
            if (v.cLFO1_IR != held) ++changes;
        } else {
            ASSERT_EQ(v.cLFO1_IR, held) << "holds between wraps, tick " << tick;
        }
        held = v.cLFO1_IR;
        // Saved after the checks: LFO 1 samples what LFO 4 held before this tick, not the value it
        // gets within it.
        lfo4Before = v.cLFO4_IR;
    }
    EXPECT_GE(wraps, 4);
    EXPECT_GE(changes, 3);
}

// The random LFO's values over `ticks` ticks of a fresh engine.
std::vector<float> randomWalk(CEngineZOMA& z, int ticks) {
    z.p[0].cLFO1_WAVE = 6;
    z.p[0].cLFO1_SYNC = 0;
    z.p[0].cLFO1_FRQ = 0.55f;
    std::vector<float> values;
    for (int tick = 0; tick < ticks; ++tick) {
        z._GlobalLFO();
        values.push_back(z.global_vi[0].cLFO1_IR);
    }
    return values;
}

TEST_F(LfoTest, RandomWaveWalksInRangeFromTheEnginesOwnGenerator) {
    std::srand(1);
    // The two C library seeds differ on purpose; equal walks then show that each fresh engine
    // starts its own generator from the same state.
    const std::vector<float> a = randomWalk(makeEngine(), 5000);
    std::srand(12345);
    const std::vector<float> b = randomWalk(makeEngine(), 5000);
    EXPECT_EQ(a, b) << "the C library's generator plays no part";
    float lo = 0.0f, hi = 0.0f;
    int turns = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        lo = std::min(lo, a[k]);
        hi = std::max(hi, a[k]);
        // Two successive steps of opposite sign make a turn: 0.1, 0.3, 0.2 gives -0.1 x 0.2 < 0. A
        // flat step gives zero and is not counted.
        if (k >= 2 && (a[k] - a[k - 1]) * (a[k - 1] - a[k - 2]) < 0.0f) ++turns;
    }
    EXPECT_GE(lo, -1.01f);
    EXPECT_LE(hi, 1.01f);
    EXPECT_GT(hi - lo, 0.8f);
    EXPECT_GT(turns, 5) << "walks to new points";
}

TEST_F(LfoTest, DirectionCheckTurnsAWalkThatLeftTheRange) {
    CEngineZOMA& z = makeEngine();
    z.p[0].cLFO2_WAVE = 6;
    sVoiceI& v = soundingVoice(z, 3, 0);
    // Just above the upper end and still rising, the state in which the check has to reverse the
    // step.
    v.cLFO2_IR = 1.02f;
    v.cLFO2_DELTA_I = 0.01f;
    z._RandomLFOCheck(3);
    EXPECT_FLOAT_EQ(v.cLFO2_DELTA_I, -0.01f);
    // A second call must not flip the sign again, or a walk outside the range would jitter there
    // instead of returning.
    z._RandomLFOCheck(3);
    EXPECT_FLOAT_EQ(v.cLFO2_DELTA_I, -0.01f) << "already heading back";
    v.cLFO2_IR = 0.5f;
    v.cLFO2_DELTA_I = 0.01f;
    z._RandomLFOCheck(3);
    EXPECT_FLOAT_EQ(v.cLFO2_DELTA_I, 0.01f) << "in range: left alone";
}

TEST(LfoWaves, TablesHaveTheirShapesOverA24BitPhase) {
    // No fixture builds an engine for this test, so the tables are filled here before they are
    // read.
    TLLFOWaves.InitLFOWTables();
    const CTLLFOWaves& w = TLLFOWaves;
    struct Point {
        int wave;
        uint32_t phase;
        float value;
    };
    // Phases are fractions of 2^24: 1u << 22 is a quarter, 1u << 23 a half and 7u << 21 seven
    // eighths, where the triangle is midway from -1 back to 0. The square is read 1000 past its
    // edges, clear of the jump.
    const Point points[] = {
        {CTLLFOWaves::kSine, 0, 0.0f},
        {CTLLFOWaves::kSine, 1u << 22, 1.0f},
        {CTLLFOWaves::kSine, 3u << 22, -1.0f},
        {CTLLFOWaves::kTriangle, 0, 0.0f},
        {CTLLFOWaves::kTriangle, 1u << 22, 1.0f},
        {CTLLFOWaves::kTriangle, 1u << 23, 0.0f},
        {CTLLFOWaves::kTriangle, 3u << 22, -1.0f},
        {CTLLFOWaves::kTriangle, 7u << 21, -0.5f},
        {CTLLFOWaves::kSquare, 1000, -1.0f},
        {CTLLFOWaves::kSquare, (1u << 23) + 1000, 1.0f},
        {CTLLFOWaves::kRampUp, 0, -1.0f},
        {CTLLFOWaves::kRampUp, 1u << 23, 0.0f},
        {CTLLFOWaves::kRampDown, 0, 1.0f},
        {CTLLFOWaves::kRampDown, 3u << 22, -0.5f},
    };
    for (const Point& p : points)
        EXPECT_NEAR(w.value(p.wave, p.phase), p.value, 1e-5f) << p.wave << " " << p.phase;
    // Between points the sine is linear, close to the true sine everywhere.
    for (uint32_t phase = 0; phase < (1u << 24); phase += 4099) {
        // The odd stride of 4099 lands at varying distances from the table's points, so the
        // interpolation is tested too.
        const double exact = std::sin(2.0 * 3.14159265358979 * phase / 16777216.0);
        ASSERT_NEAR(w.value(CTLLFOWaves::kSine, phase), exact, 1e-4);
    }
    // The ensemble wave: a bounded, non-repeating movement.
    float peak = 0.0f;
    // The ensemble takes a longer phase: 2048 samples span 128 cycles of 24 bits. The bound also
    // ends the loop before the unsigned counter could overflow.
    for (uint32_t phase = 0; phase < 0x7FFFFFFFu; phase += 1u << 20)
        peak = std::max(peak, std::fabs(w.ensemble(phase)));
    // The lower limit catches an empty or nearly flat table, which the upper one alone would
    // accept.
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 1.13f);
}

} // namespace
} // namespace modtest
