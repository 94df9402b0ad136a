// ADSR envelopes probed once per block: their time laws, punch, delay, looping and the modes that
// LFOs start and stop.

#include <cmath>
#include <vector>

#include "engine/modulation/ModulationFixture.h"

namespace modtest {
namespace {

// Settings of ADSR 1 of part 0 and a voice at its note start (what note start and the voice
// preparation leave for the envelope step).
struct AdsrSetup {
    // The stage settings are positions on the exponential time law, so 0.3 gives 10^1.5 / 1320,
    // about 24 ms. The delay is counted in control ticks.
    float delayTicks = 0.0f, attack = 0.3f, decay = 0.3f, sustain = 0.5f, release = 0.3f;
    int trigger = 0;
    int punch = 1;
};

// Sets up a note start by hand, with no note event. The delay and the sustain go into both the
// part and the voice, because no voice preparation runs here to carry them over.
sVoiceI& startAdsr(CEngineZOMA& z, int slot, const AdsrSetup& s) {
    sPart& pt = z.p[0];
    pt.cADSR1_DLY = s.delayTicks;
    pt.cADSR1_ATK = s.attack;
    pt.cADSR1_DCY = s.decay;
    pt.cADSR1_SUS = s.sustain;
    pt.cADSR1_RLS = s.release;
    pt.cADSR1_TRGMODE = s.trigger;
    pt.cADSR1_PUNCH = s.punch;
    sVoiceI& v = z.vi[slot];
    z.iVSVoiceMuteCounter[slot] = 0;
    v.cTIMBRE = 0;
    v.cKB_GATE_I = 1;
    v.cADSR1_I = 0.0f;
    v.cADSR1_PHASE_I = -1;
    // The attack aims at 1.1, not 1. An exponential approach never quite arrives at its target, so
    // aiming past 1 lets the output reach the peak in finite time.
    v.cADSR1_ZVAL_I = 1.1f;
    v.cADSR1_VAL_I = s.delayTicks;
    // The ticks left for the peak hold; the punch test counts exactly these ten when the part's
    // punch is 5.
    v.cADSR1_PUNCH_I = 10;
    v.cADSR1_SUS_I = s.sustain;
    return v;
}

// Seconds of the time law for a setting: 10^(5x) / 1320.
double lawSeconds(double x) {
    // For example, 0.25 gives about 13 ms, 0.45 about 135 ms and 0.6 about 758 ms.
    return std::pow(10.0, 5.0 * x) / 1320.0;
}

class AdsrTest : public ModulationTest {};

TEST_F(AdsrTest, StagesFollowTheirTimeLawsAtEveryRate) {
    // The attack covers 90 % of its way to 1.1 in its time, decay and release 99 % of theirs.
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (float setting : {0.25f, 0.45f, 0.6f}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " setting " << setting);
            // Each pass replaces the engine, so references into the previous one dangle and the
            // voice must be fetched again.
            CEngineZOMA& z = makeEngine(rate);
            AdsrSetup s;
            s.attack = s.decay = s.release = setting;
            s.sustain = 0.4f;
            sVoiceI& v = startAdsr(z, 0, s);
            const double expected = lawSeconds(setting);
            // The loops below count whole ticks, so short times can't be resolved to 2 %. Two
            // ticks are the smallest tolerance.
            const double tolerance = std::max(0.02 * expected, ticksToSeconds(2.0));

            int tick = 0;
            // 90 % of the way to 1.1 is 0.99. The tick limit ends the loop if the envelope stalls.
            while (v.cADSR1_I < 0.99f && tick < 1000000) {
                z._Modulation2CPP();
                ++tick;
            }
            EXPECT_NEAR(ticksToSeconds(tick), expected, tolerance) << "attack";

            while (v.cADSR1_PHASE_I != 1) z._Modulation2CPP(); // the peak
            int decayTicks = 0;
            // The decay falls from 1 to 0.4, a distance of 0.6. It has covered 99 % once 0.006 is
            // left, at an output of 0.406.
            while (v.cADSR1_I - 0.4f > 0.01f * 0.6f && decayTicks < 1000000) {
                z._Modulation2CPP();
                ++decayTicks;
            }
            EXPECT_NEAR(ticksToSeconds(decayTicks), expected, tolerance) << "decay";

            // The release is entered by hand: gate down, phase 3 and a target close to zero. Its
            // time is measured from the level the decay had reached, not from 1.
            const float from = v.cADSR1_I;
            v.cKB_GATE_I = 0;
            v.cADSR1_PHASE_I = 3;
            v.cADSR1_ZVAL_I = 1e-12f;
            int releaseTicks = 0;
            while (v.cADSR1_I > 0.01f * from && releaseTicks < 1000000) {
                z._Modulation2CPP();
                ++releaseTicks;
            }
            EXPECT_NEAR(ticksToSeconds(releaseTicks), expected, tolerance) << "release";
        }
    }
}

TEST_F(AdsrTest, ShortestAttackOvershootsTowardOnePointOneAndIsCutAtOne) {
    CEngineZOMA& z = makeEngine();
    AdsrSetup s;
    s.attack = 0.0f;
    sVoiceI& v = startAdsr(z, 0, s);
    // Each tick leaves about 0.3245 of the distance to 1.1: 1.1 * (1 - 0.3245) = 0.743, then
    // 0.984. The third step would give 1.062 and is cut to 1.
    const float expected[] = {0.743f, 0.984f, 1.0f};
    for (float e : expected) {
        z._Modulation2CPP();
        EXPECT_NEAR(v.cADSR1_I, e, 0.002f);
    }
    EXPECT_EQ(v.cADSR1_PHASE_I, 1); // decaying toward the sustain
    z._Modulation2CPP();
    EXPECT_LT(v.cADSR1_I, 1.0f);
    // The second output is the envelope measured from its sustain level.
    EXPECT_FLOAT_EQ(v.cADSR1R_I, v.cADSR1_I - s.sustain);
}

TEST_F(AdsrTest, PunchHoldsThePeakForTenBlocks) {
    for (int punch : {1, 5}) {
        CEngineZOMA& z = makeEngine();
        AdsrSetup s;
        s.attack = 0.0f;
        s.punch = punch;
        sVoiceI& v = startAdsr(z, 0, s);
        while (v.cADSR1_I < 1.0f) z._Modulation2CPP();
        // The tick that reached the peak is already spent, so this counts only further ticks at
        // exactly 1. Without punch the very next tick decays and the count is 0.
        int held = 0;
        for (;;) {
            z._Modulation2CPP();
            if (v.cADSR1_I != 1.0f) break;
            ++held;
        }
        EXPECT_EQ(held, punch == 5 ? 10 : 0);
    }
}

TEST_F(AdsrTest, DelayWaitsItsTicksAndKeepsTheVoiceSounding) {
    for (int delay : {0, 1, 7}) {
        CEngineZOMA& z = makeEngine();
        AdsrSetup s;
        s.delayTicks = static_cast<float>(delay);
        sVoiceI& v = startAdsr(z, 0, s);
        int silent = 0;
        for (int tick = 0; tick < 20 && v.cADSR1_I == 0.0f; ++tick) {
            // The count is set again before each tick, so every tick of the delay has to clear it,
            // not just the first.
            z.iVSVoiceMuteCounter[0] = 40; // the amplifier counting silence
            z._Modulation2CPP();
            EXPECT_EQ(z.iVSVoiceMuteCounter[0], 0) << "a delaying voice is kept sounding";
            if (v.cADSR1_I == 0.0f) ++silent;
        }
        EXPECT_EQ(silent, delay);
    }
}

TEST_F(AdsrTest, LoopingModeRestartsNearTheSustainOnlyWhenRouted) {
    for (bool routed : {false, true}) {
        CEngineZOMA& z = makeEngine();
        AdsrSetup s;
        s.attack = 0.1f;
        s.decay = 0.1f;
        s.trigger = 7;
        sVoiceI& v = startAdsr(z, 0, s);
        if (routed) {
            z.iparam[0][2700] = 5.0f; // a matrix slot reads ADSR 1 with an amount off centre
            z.iparam[0][2500] = 0.8f;
        }
        int peaks = 0;
        for (int tick = 0; tick < 400; ++tick) {
            const int before = v.cADSR1_PHASE_I;
            z._Modulation2CPP();
            // A peak is counted on entering the decay, whichever phase came before. One attack
            // gives one peak, and more than one means the envelope restarted.
            if (before != 1 && v.cADSR1_PHASE_I == 1) ++peaks;
            if (v.cADSR1_PHASE_I == 1) {
                EXPECT_GE(v.cADSR1_I, routed ? 0.5f : 0.49f);
            }
        }
        if (routed)
            EXPECT_GT(peaks, 5);
        else
            EXPECT_EQ(peaks, 1);
    }
}

// ADSR 1 in mode 3 follows LFO 1, which restarts with every key (keysync) at the given rate.
sVoiceI& lfoTriggeredVoice(CEngineZOMA& z, float lfoRate) {
    sPart& pt = z.p[0];
    pt.cLFO1_SYNC = 3;
    pt.cLFO1_WAVE = 0;
    pt.cADSR1_TRGMODE = 3;
    pt.cADSR1_ATK = 0.1f;
    pt.cADSR1_DCY = 0.2f;
    pt.cADSR1_RLS = 0.1f;
    pt.cADSR1_SUS = 0.7f;
    pt.cADSR1_PUNCH = 1;
    z.noteChannelOn(0, 0, 0, 60, 100, false);
    sVoiceI& v = z.vi[0];
    // Note start comes first, then the voice's own sustain and LFO rate are written directly,
    // since these tests run no voice preparation.
    v.cADSR1_SUS_I = 0.7f;
    v.cLFO1_FRQ_I = lfoRate;
    return v;
}

TEST_F(AdsrTest, LfoWrapsStartAndStopTheirEnvelope) {
    CEngineZOMA& z = makeEngine();
    sVoiceI& v = lfoTriggeredVoice(z, 0.5f); // about 2.7 Hz: a wrap every 517 ticks
    EXPECT_EQ(v.cADSR1_PHASE_I, 3) << "waits released for the first wrap";
    std::vector<float> out;
    std::vector<int> wraps;
    uint32_t phase = v.cLFO1_PHASE_I;
    for (int tick = 0; tick < 2200; ++tick) {
        z._Modulation2CPP();
        // A phase lower than on the tick before means the LFO wrapped. The first tick has no
        // earlier tick to compare with and is counted as the first wrap.
        if (v.cLFO1_PHASE_I < phase || tick == 0) wraps.push_back(tick);
        phase = v.cLFO1_PHASE_I;
        out.push_back(v.cADSR1_I);
    }
    ASSERT_GE(wraps.size(), 4u);
    // After odd wraps the envelope is up, after even ones it has fallen back.
    for (size_t w = 0; w + 1 < wraps.size(); ++w) {
        // The level is read on the last tick before the next wrap, when the attack or release has
        // had a whole LFO period to settle. Index 0 is the first wrap, so even indices expect the
        // envelope up.
        const float late = out[wraps[w + 1] - 1];
        if (w % 2 == 0)
            EXPECT_GT(late, 0.6f) << "wrap " << w;
        else
            EXPECT_LT(late, 0.05f) << "wrap " << w;
    }
}

TEST_F(AdsrTest, ReleasedVoiceEndsItsLfoTriggeredAndLoopingEnvelopes) {
    for (int mode : {3, 7}) {
        SCOPED_TRACE(mode);
        CEngineZOMA& z = makeEngine();
        sVoiceI& v = lfoTriggeredVoice(z, 0.5f);
        // The mode is changed after note start, so both cases begin from the same released,
        // waiting envelope.
        z.p[0].cADSR1_TRGMODE = mode;
        z.iparam[0][2700] = 5.0f; // routed, so the looping mode would loop
        z.iparam[0][2500] = 0.8f;
        for (int tick = 0; tick < 800; ++tick) z._Modulation2CPP();
        z.noteChannelOff(0, 60, 64);
        float highest = 0.0f;
        for (int tick = 0; tick < 4000; ++tick) {
            z._Modulation2CPP();
            // The first 300 ticks leave room for the release to fade. The remaining 3700 or so
            // span about seven LFO periods, so a restart at a wrap would show.
            if (tick > 300) highest = std::max(highest, v.cADSR1_I);
        }
        EXPECT_LT(highest, 1e-3f) << "the envelope ended and never restarted";
        EXPECT_EQ(v.cADSR1_PHASE_I, 3);
    }
}

TEST_F(AdsrTest, PedalKeepsLfoTriggeredEnvelopesRunning) {
    CEngineZOMA& z = makeEngine();
    sVoiceI& v = lfoTriggeredVoice(z, 0.5f);
    // The pedal goes down before the key comes up. No tick has run yet, so the level found below
    // can only have risen while the pedal alone holds the note.
    z.setPedal(true);
    z.noteChannelOff(0, 60, 64);
    float highest = 0.0f;
    for (int tick = 600; tick < 2200; ++tick) {
        z._Modulation2CPP();
        highest = std::max(highest, v.cADSR1_I);
    }
    EXPECT_GT(highest, 0.6f);
}

TEST_F(AdsrTest, IdleFollowedVoiceIsNeverWokenByItsLfo) {
    CEngineZOMA& z = makeEngine();
    sVoiceI& v = lfoTriggeredVoice(z, 0.7f);
    for (int tick = 0; tick < 200; ++tick) z._Modulation2CPP();
    z.noteChannelOff(0, 60, 64);
    z.iVSVoiceMuteCounter[0] = 150; // gone idle; still the followed voice
    ASSERT_EQ(z.m_iLastVoice, 0);
    for (int tick = 0; tick < 3000; ++tick) {
        // The whole envelope tick runs here, including the part LFO step, so none of its steps may
        // touch the silence count of the idle voice.
        envelopeTick(z);
        ASSERT_EQ(z.iVSVoiceMuteCounter[0], 150) << "tick " << tick;
    }
    EXPECT_LT(v.cADSR1_I, 1e-3f);
}

TEST_F(AdsrTest, PartLfoTogglesTheEnvelopesOfSoundingVoicesOfItsPart) {
    CEngineZOMA& z = makeEngine();
    sPart& pt = z.p[0];
    pt.cLFO1_SYNC = 0; // part LFO
    pt.cLFO1_FRQ = 0.5f;
    pt.cADSR1_TRGMODE = 3;
    pt.cADSR1_ATK = 0.1f;
    pt.cADSR1_SUS = 0.7f;
    pt.cADSR1_PUNCH = 1;
    for (int slot : {0, 1, 2}) {
        sVoiceI& v = soundingVoice(z, slot, slot == 2 ? 1 : 0);
        v.cADSR1_PHASE_I = 3;
        v.cADSR1_SUS_I = 0.7f;
    }
    z.p[1].cADSR1_TRGMODE = 0;
    // The phase stands 16 below 2^24, so a single step is enough to carry it over.
    z.global_vi[0].cLFO1_PHASE_I = 0xFFFFF0; // wraps at once
    z._GlobalLFO();
    // Only the part LFO step has run, so the move from 3 to -1, the phase a new envelope starts
    // in, comes from the wrap itself.
    EXPECT_EQ(z.vi[0].cADSR1_PHASE_I, -1);
    EXPECT_EQ(z.vi[1].cADSR1_PHASE_I, -1);
    EXPECT_EQ(z.vi[2].cADSR1_PHASE_I, 3) << "another part";
}

} // namespace
} // namespace modtest
