// Settings, modulations and the rate moving while a note is held: the running envelope stage and
// the voice LFOs follow on the next tick, even though the laws behind them are only worked out
// again when their inputs change.

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/modulation/ModulationFixture.h"

namespace modtest {
namespace {

// Seconds of the ADSR time law for a setting: 10^(5x) / 1320.
double lawSeconds(double x) {
    return std::pow(10.0, 5.0 * x) / 1320.0;
}

// 2 % of a time, and never less than the two ticks a count can be off by.
double tolerance(double seconds) {
    return std::max(0.02 * seconds, ticksToSeconds(2.0));
}

// Seconds until ADSR 1 has covered 99 % of its remaining way to `target`.
double secondsToCover(CEngineZOMA& z, const sVoiceI& v, float target) {
    const float from = v.cADSR1_I - target;
    int ticks = 0;
    while (std::fabs(v.cADSR1_I - target) > 0.01f * std::fabs(from) && ticks < 1000000) {
        z._Modulation2CPP();
        ++ticks;
    }
    return ticksToSeconds(ticks);
}

class HeldChangeTest : public ModulationTest {
protected:
    // ADSR 1 of part 0 in a voice of slot 0, held in its decay toward `sustain` with every time
    // setting at `setting`.
    static sVoiceI& decayingVoice(CEngineZOMA& z, float setting, float sustain) {
        sPart& pt = z.p[0];
        pt.cADSR1_DLY = 0.0f;
        pt.cADSR1_ATK = 0.0f; // at the peak within a few ticks
        pt.cADSR1_DCY = setting;
        pt.cADSR1_RLS = setting;
        pt.cADSR1_SUS = sustain;
        pt.cADSR1_TRGMODE = 0;
        pt.cADSR1_PUNCH = 1;
        sVoiceI& v = soundingVoice(z, 0, 0);
        v.cADSR1_I = 0.0f;
        v.cADSR1_PHASE_I = -1;
        v.cADSR1_ZVAL_I = 1.1f;
        v.cADSR1_VAL_I = 0.0f;
        v.cADSR1_SUS_I = sustain;
        for (int tick = 0; tick < 20 && v.cADSR1_PHASE_I != 1; ++tick) z._Modulation2CPP();
        EXPECT_EQ(v.cADSR1_PHASE_I, 1) << "decaying";
        return v;
    }
};

TEST_F(HeldChangeTest, DecayFollowsWhateverMovesItsTimeMidStage) {
    // Each case moves one input of the decay's time from 0.4 to 0.6 after some ticks of decay.
    struct Case {
        const char* what;
        void (*move)(CEngineZOMA&, sVoiceI&);
    };
    const Case cases[] = {
        {"part setting", [](CEngineZOMA& z, sVoiceI&) { z.p[0].cADSR1_DCY = 0.6f; }},
        {"all times", [](CEngineZOMA&, sVoiceI& v) { v.cEGX_TIME_I = 0.2f; }},
        {"envelope time", [](CEngineZOMA&, sVoiceI& v) { v.cEG1_TIME_I = 0.2f; }},
        {"decay offset", [](CEngineZOMA&, sVoiceI& v) { v.cEG1_DECAY_I = 0.2f; }},
        {"voice model", // slot 0's offset of 20 x 0.01 turned on by the vintage amount
         [](CEngineZOMA& z, sVoiceI&) {
             z.vcm[0].model[CVCM::adsr1_time_offset][0] = -20.0f;
             z.vcm[0].vintage = 1.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEngineZOMA& z = makeEngine();
        sVoiceI& v = decayingVoice(z, 0.4f, 0.2f);
        for (int tick = 0; tick < 30; ++tick) z._Modulation2CPP();
        c.move(z, v);
        const double expected = lawSeconds(0.6);
        EXPECT_NEAR(secondsToCover(z, v, 0.2f), expected, tolerance(expected));
    }
}

TEST_F(HeldChangeTest, ReleaseAfterAMovedSettingTakesTheNewTime) {
    // The release's law was last worked out with the old setting at some earlier note; moving the
    // setting while the decay runs must still reach the release.
    CEngineZOMA& z = makeEngine();
    sVoiceI& v = decayingVoice(z, 0.3f, 0.6f);
    for (int tick = 0; tick < 200; ++tick) z._Modulation2CPP();
    z.p[0].cADSR1_RLS = 0.45f;
    v.cKB_GATE_I = 0;
    v.cADSR1_PHASE_I = 3;
    v.cADSR1_ZVAL_I = 1e-12f;
    const double expected = lawSeconds(0.45);
    EXPECT_NEAR(secondsToCover(z, v, 0.0f), expected, tolerance(expected));
}

TEST_F(HeldChangeTest, DecayKeepsItsSecondsWhenTheRateChangesMidStage) {
    CEngineZOMA& z = makeEngine(44100.0f);
    sVoiceI& v = decayingVoice(z, 0.4f, 0.3f);
    for (int tick = 0; tick < 30; ++tick) z._Modulation2CPP();
    zoma::setSampleRate(96000.0f);
    z.updateSamplerate();
    const double expected = lawSeconds(0.4);
    EXPECT_NEAR(secondsToCover(z, v, 0.3f), expected, tolerance(expected));
}

// Period in seconds of voice LFO 1 of slot 0 over `ticks` ticks, from its wraps.
double voiceLfoPeriod(CEngineZOMA& z, const sVoiceI& v, int ticks) {
    uint32_t phase = v.cLFO1_PHASE_I;
    std::vector<int> wraps;
    for (int tick = 0; tick < ticks; ++tick) {
        z._Modulation2CPP();
        if (v.cLFO1_PHASE_I < phase) wraps.push_back(tick);
        phase = v.cLFO1_PHASE_I;
    }
    if (wraps.size() < 3) return 0.0;
    return ticksToSeconds(static_cast<double>(wraps.back() - wraps.front()) / (wraps.size() - 1));
}

// Hz of a free LFO rate: about 0.0105 Hz x 2^(16 rate), the same at every sample rate.
double freeHz(double x) {
    return 128.0 * 44100.0 / 32.0 / 16777216.0 * std::exp2(16.0 * x);
}

TEST_F(HeldChangeTest, VoiceLfoFollowsItsRateAndTheSampleRate) {
    CEngineZOMA& z = makeEngine();
    z.p[0].cLFO1_SYNC = 3; // keysync: one LFO per voice
    z.p[0].cLFO1_WAVE = 0;
    sVoiceI& v = soundingVoice(z, 0, 0);
    v.cLFO1_FRQ_I = 0.5f;
    const int ticks = static_cast<int>(8.0 / freeHz(0.5) * MODRATE);
    EXPECT_NEAR(voiceLfoPeriod(z, v, ticks) * freeHz(0.5), 1.0, 0.01);

    v.cLFO1_FRQ_I = 0.6f; // moved by the matrix
    EXPECT_NEAR(voiceLfoPeriod(z, v, ticks) * freeHz(0.6), 1.0, 0.01);

    zoma::setSampleRate(96000.0f); // same Hz, other increments
    z.updateSamplerate();
    EXPECT_NEAR(voiceLfoPeriod(z, v, 2 * ticks) * freeHz(0.6), 1.0, 0.01);
}

TEST_F(HeldChangeTest, TempoLfoOfAVoiceFollowsTheTempo) {
    CEngineZOMA& z = makeEngine();
    z.p[0].cLFO1_SYNC = 4; // "MIDI R": per voice, in tempo units
    z.p[0].cLFO1_WAVE = 0;
    sVoiceI& v = soundingVoice(z, 0, 0);
    v.cLFO1_FRQ_I = 10.0f;
    z.m_fLFOMultiplier = 2000.0f;
    const double before = voiceLfoPeriod(z, v, 4000);
    ASSERT_GT(before, 0.0);
    z.m_fLFOMultiplier = 4000.0f; // twice the tempo
    const double after = voiceLfoPeriod(z, v, 4000);
    EXPECT_NEAR(after / before, 0.5, 0.01);
}

} // namespace
} // namespace modtest
