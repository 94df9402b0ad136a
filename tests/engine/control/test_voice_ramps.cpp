// The ramp pass's rules that the block render relies on: which envelope and LFO outputs jump,
// that a filter switched to another type starts at its new coefficients, that a switched-off
// module's ramp waits where the render left it, and that the phase increments follow a change
// of the sample rate.

#include <cmath>

#include "ControlFixture.h"

namespace {

constexpr int kFilter1Type = 229;
constexpr int kFilter1Cutoff = 16;
constexpr int kShaperLevel = 15;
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
