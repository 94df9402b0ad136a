// The ramp pass's rules that the block render relies on: which envelope and LFO outputs jump,
// that a filter switched to another type starts at its new coefficients, that a switched-off
// module's ramp waits where the render left it, and that the phase increments follow a change
// of the sample rate.

#include <cmath>

#include "ControlFixture.h"
#include "core/params/VoiceIds.h"
#include "engine/control/VoicePasses.h"

using namespace zoma::params;

namespace {
constexpr uint32_t kShaperOff = 1u << 7;

} // namespace

TEST_F(ControlTest, EnvelopeOutputsRampToTheirSourcesAndOnlyTheADSRsJump) {
    allModulesOn();
    start(0, 69);
    tick(2);
    sVoiceI& v = z().vi[0];
    sVoiceII& w = z().vii[0];
    // Each output starts at 0; its source moves to 0.9 (a large change) or 0.2 (a small one).
    struct Case {
        int out;
        float sVoiceI::*source;
        float to;
        bool jumps;
    };
    const Case cases[] = {
        {cMEG1_OUT, &sVoiceI::cEG1_V_I, 0.9f, false}, {cMEG4_OUT, &sVoiceI::cEG4_V_I, 0.9f, false},
        {cEG1_OUT, &sVoiceI::cADSR1_I, 0.2f, false},  {cEG2_OUT, &sVoiceI::cADSR2_I, 0.9f, true},
        {cEG3_OUT, &sVoiceI::cADSR3_I, -0.9f, true},  {cEG4_OUT, &sVoiceI::cADSR4_I, 0.45f, false},
        {cLFO1_OUT, &sVoiceI::cLFO1_I, 0.9f, false},  {cLFO3_OUT, &sVoiceI::cLFO3_I, -0.9f, false},
        {cLFO4_OUT, &sVoiceI::cLFO4_I, NAN, true},
    };
    for (const Case& c : cases) {
        w.out[c.out] = 0.0f;
        v.*c.source = c.to;
    }
    // The two passes alone, on the sources as set.
    z()._Modulation3CPP();
    z()._Modulation4CPP();
    for (const Case& c : cases) {
        const float target = std::isfinite(c.to) ? c.to : 0.0f; // a non-number reads 0
        const float current = w.out[c.out], delta = w.out[c.out + 12];
        if (c.jumps) {
            EXPECT_EQ(current, target) << "output " << c.out;
            EXPECT_EQ(delta, 0.0f) << "output " << c.out;
        } else {
            EXPECT_EQ(current, 0.0f) << "output " << c.out;
            EXPECT_NEAR(current + 32.0f * delta, target, 1e-6f) << "output " << c.out;
        }
    }
}

TEST_F(ControlTest, FilterSwitchedToTwoSectionsStartsAtItsCoefficients) {
    set(kFilter1Type, 6.0f); // the one-pole cascade reads no coefficient ramp
    allModulesOn();
    immediate();
    start(0, 69);
    tick(3);
    sVoiceII& w = z().vii[0];
    w.cFLT_IIR_A0_II = w.cFLT_IIR_D1_II = 5.0f; // whatever the ramps held
    for (int type : {0, 5, 2}) {
        set(kFilter1Type, static_cast<float>(type));
        set(kFilter1Cutoff, 0.3f + 0.1f * static_cast<float>(type));
        immediate();
        engine->m_ZOMA.applyPendingVoiceResets();
        tick();
        const sVoiceI& v = z().vi[0];
        EXPECT_EQ(w.cFLT_IIR_A0_II, v.cFLT_IIR_A0_I) << "type " << type;
        EXPECT_EQ(w.cFLT_IIR_C1_II, v.cFLT_IIR_C1_I) << "type " << type;
        EXPECT_EQ(w.cFLT_IIR_D1_II, v.cFLT_IIR_D1_I) << "type " << type;
        EXPECT_EQ(w.cFLT_GAIN_II, v.cFLT_GAIN_I) << "type " << type;
        EXPECT_EQ(w.cFLT_IIR_A0_D, 0.0f) << "type " << type;
        EXPECT_NE(v.cFLT_IIR_A0_I, 0.0f) << "type " << type;
        // The next block ramps to new coefficients.
        set(kFilter1Cutoff, 0.2f);
        immediate();
        tick();
        EXPECT_NEAR(w.cFLT_IIR_A0_II + 32.0f * w.cFLT_IIR_A0_D, z().vi[0].cFLT_IIR_A0_I, 1e-6f)
            << "type " << type;
        set(kFilter1Type, 6.0f);
        immediate();
        engine->m_ZOMA.applyPendingVoiceResets();
        tick(2);
    }
}

TEST_F(ControlTest, SwitchedOffShaperRampsOnFromWhereItStopped) {
    allModulesOn();
    set(kShaperLevel, 0.5f);
    immediate();
    start(0, 69);
    tick(2);
    sVoiceII& w = z().vii[0];
    w.cWS_LEVEL_II += 32.0f * w.cWS_LEVEL_D; // the block the render plays
    const float stopped = w.cWS_LEVEL_II;
    // Off: neither the render nor the ramp pass moves the level, whatever its knob does.
    set(kShaperLevel, 0.6f);
    immediate();
    for (int block = 0; block < 3; ++block) {
        zoma::storeRelaxed(z().p[0].cMUTEMODUL, static_cast<int32_t>(kShaperOff));
        render(32, {32});
        EXPECT_EQ(w.cWS_LEVEL_II, stopped) << "block " << block;
    }
    // On again: it ramps from there to the knob within one block.
    allModulesOn();
    tick();
    EXPECT_EQ(w.cWS_LEVEL_II, stopped);
    EXPECT_NEAR(w.cWS_LEVEL_II + 32.0f * w.cWS_LEVEL_D, z().vi[0].cWS_LEVEL, 1e-6f);
    EXPECT_NE(z().vi[0].cWS_LEVEL, stopped);
}

TEST_F(ControlTest, IncrementsFollowTheSampleRateOfTheSameEngine) {
    start(0, 69);
    tick(2);
    EXPECT_NEAR(osc1Hz(0), 440.01, 0.01);
    const int32_t at44 = z().vi[0].cOSC1_FRQD_I;
    for (float rate : {48000.0f, 96000.0f, 44100.0f}) {
        zoma::setSampleRate(rate);
        z().updateSamplerate();
        tick();
        EXPECT_NEAR(osc1Hz(0), 440.01, 0.01) << "at " << rate << " Hz";
        EXPECT_NEAR(z().vi[0].cOSC1_FRQD_I * rate / 44100.0, at44, 2.0) << "at " << rate << " Hz";
        EXPECT_NEAR(hz(z().vii[0].cMASTER_FRQ_II), 440.01, 0.01)
            << "the key's own increment, at " << rate << " Hz";
    }
}

// The ramp pass finds each oscillator's wave level for its increment's band in its own way
// (once per part and tick it takes the wave's base); it must be the level the wave tables give.
TEST_F(ControlTest, WaveLevelOfTheRampPassIsTheTablesOwn) {
    const sPart& part = z().p[0];
    const CTLWaves& waves = part.TLWaves;
    for (int32_t slot : {0, 5, CTLWaves::kNumSlots - 1, CTLWaves::kNumSlots, -1}) {
        zoma::control::VoicePasses::WaveSlot wave;
        wave.load(part, slot);
        if (slot == 0) {
            ASSERT_NE(wave.base, nullptr) << "the first wave is built";
        }
        for (int32_t increment :
             {0, 1, 65535, 65536, 3 << 16, 300000, 255 << 16, 256 << 16, 0x7fffffff, -1, -(1 << 20)}) {
            const int band = CTLWaves::bandOf(static_cast<uint32_t>(increment));
            EXPECT_EQ(wave.level(increment), waves.waveLevel(slot, band))
                << "slot " << slot << ", increment " << increment;
        }
    }
}

// An oscillator playing the sample wave (65) ramps its modulation toward its source (here the
// voice's velocity) raised to its curve, within one block; the others, and one switched off,
// leave their ramps where they are.
TEST_F(ControlTest, SampleOscillatorsFollowTheirSourceByTheirCurve) {
    struct Osc {
        int32_t sPartValues::*wave;
        int32_t sPartValues::*source;
        float sPartValues::*curve;
        float sVoiceII::*current;
        float sVoiceII::*delta;
        uint32_t offBit;
    };
    const Osc oscs[3] = {
        {&sPartValues::cOSC1_WTBASE, &sPartValues::cSOSC1_MOD, &sPartValues::cSOSC1_MCURVE,
         &sVoiceII::cSOSC1_MOD_II, &sVoiceII::cSOSC1_MOD_D, 1u << 0},
        {&sPartValues::cOSC2_WTBASE, &sPartValues::cSOSC2_MOD, &sPartValues::cSOSC2_MCURVE,
         &sVoiceII::cSOSC2_MOD_II, &sVoiceII::cSOSC2_MOD_D, 1u << 1},
        {&sPartValues::cOSC3_WTBASE, &sPartValues::cSOSC3_MOD, &sPartValues::cSOSC3_MCURVE,
         &sVoiceII::cSOSC3_MOD_II, &sVoiceII::cSOSC3_MOD_D, 1u << 2},
    };
    for (int playing = 0; playing < 3; ++playing) {
        for (bool off : {false, true}) {
            SetUp();
            sPart& part = z().p[0];
            for (int k = 0; k < 3; ++k) {
                zoma::storeRelaxed(part.*oscs[k].wave, k == playing ? int32_t{65} : int32_t{0});
                zoma::storeRelaxed(part.*oscs[k].source, int32_t{0}); // velocity
                zoma::storeRelaxed(part.*oscs[k].curve, 2.0f);
            }
            zoma::storeRelaxed(part.cMUTEMODUL, static_cast<int32_t>(off ? oscs[playing].offBit : 0u));
            start(0, 60, false, 90);
            tick();
            const sVoiceII& w = z().vii[0];
            const float velocity = z().vi[0].cKB_VELOCITY_I;
            ASSERT_GT(velocity, 0.1f);
            ASSERT_LT(velocity, 0.9f);
            for (int k = 0; k < 3; ++k) {
                const float end = w.*oscs[k].current + 32.0f * w.*oscs[k].delta;
                if (k == playing && !off)
                    EXPECT_NEAR(end, velocity * velocity, 1e-5f) << "oscillator " << k + 1;
                else
                    EXPECT_EQ(end, 0.0f) << "oscillator " << k + 1 << (off ? ", switched off" : "");
            }
        }
    }
}
