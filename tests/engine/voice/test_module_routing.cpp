// Module routing: which modules run, what a switched-off module does, how voices reach the part
// busses and the output, and how a voice falls silent.

#include <algorithm>

#include "VoiceFixture.h"
#include "core/RelaxedAccess.h"

using namespace voicetest;
using namespace zoma::voice;

namespace {

class RoutingTest : public VoiceTest {
protected:
    uint32_t word() { return static_cast<uint32_t>(z().p[0].cMUTEMODUL); }
    // Every amplifier input off, then the amplifier on filter 1 and filter 1 on OSC2.
    void ampFilterOsc2() {
        set({{kAmpInput, kSelFilter1},
             {339, 0},
             {384, 0},
             {385, 0},
             {kFilter1Input, kSelOsc2},
             {kOsc2FmInput, 0}});
        z()._ProcessModules();
    }
    void forceOff(uint32_t bits) {
        zoma::storeRelaxed(z().p[0].cMUTEMODUL, static_cast<int32_t>(word() | bits));
    }
};

} // namespace

TEST_F(RoutingTest, AmplifierOnFilterOnOsc2OpensExactlyThoseModules) {
    ampFilterOsc2();
    EXPECT_EQ(word(), ~(kBitOSC2 | kBitFLT1));
}

TEST_F(RoutingTest, SideConditionsOpenTheirModules) {
    struct Case {
        int id;
        float value;
        uint32_t extra;
    };
    const Case cases[] = {
        {166, 1.0f, kBitOSC1},     // OSC2 synced to OSC1
        {213, 6.0f, kBitPink},     // an LFO on the random wave
        {62, 0.8f, kBitOverdrive}, // overdrive setting above 0.7
        {62, 0.7f, 0u},            // ... but not at 0.7
    };
    for (const Case& c : cases) {
        SetUp();
        set(c.id, c.value);
        ampFilterOsc2();
        EXPECT_EQ(word(), ~(kBitOSC2 | kBitFLT1 | c.extra)) << "id " << c.id << " = " << c.value;
        TearDown();
    }
}

TEST_F(RoutingTest, SelectorFiftyOpensBothFiltersAndTheSubOscillatorNeedsOsc1) {
    set({{kAmpInput, kSelBothFilters},
         {339, 0},
         {384, 0},
         {385, 0},
         {kFilter1Input, kSelSub},
         {kFilter2Input, 0}});
    z()._ProcessModules();
    EXPECT_EQ(word(), ~(kBitFLT1 | kBitFLT2 | kBitTR808 | kBitOSC1));
}

TEST_F(RoutingTest, CyclicRoutingEndsAndOpensTheCycle) {
    set({{kAmpInput, kSelFilter1},
         {339, 0},
         {384, 0},
         {385, 0},
         {kFilter1Input, kSelFilter2},
         {kFilter2Input, kSelFilter1}});
    z()._ProcessModules();
    EXPECT_EQ(word(), ~(kBitFLT1 | kBitFLT2));
}

TEST_F(RoutingTest, EveryInputOfTheAmplifierCounts) {
    for (int id : {255, 339, 384, 385}) {
        SetUp();
        set({{255, 0}, {339, 0}, {384, 0}, {385, 0}});
        set(id, kSelFormant);
        set(kFormantInput, kSelNoise);
        z()._ProcessModules();
        EXPECT_EQ(word(), ~(kBitFormant | kBitPink)) << "amplifier input id " << id;
        TearDown();
    }
}

TEST_F(RoutingTest, SwitchedOffModuleContributesNothingAndCostsNothing) {
    // Mixer on OSC1 and OSC2 (a square), amplifier on the mixer.
    set({{kAmpInput, kSelMixer},
         {kMix1Input, kSelOsc1},
         {kMix2Input, kSelOsc2},
         {244, 0},
         {245, 0},
         {246, 0}});
    set({{kOsc2Wave, 2}});
    z()._ProcessModules();
    ASSERT_EQ(word() & kBitOSC2, 0u);
    play(60);
    renderPartLeft(4410);
    const int slot = soundingSlots().at(0);
    ASSERT_NE(z().vii[slot].out[cOSC2_OUT], 0.0f);

    // Switched off while the mixer still reads it: it is not computed and adds nothing.
    forceOff(kBitOSC2);
    const sVoiceII before = z().vii[slot];
    for (int block = 0; block < 50; ++block) {
        const auto bus = renderPartLeft(zoma::kBlockSize);
        const sVoiceII& v = z().vii[slot];
        ASSERT_EQ(v.cOSC2_PHASE, before.cOSC2_PHASE);
        ASSERT_EQ(v.cOSC2_FRQ_II, before.cOSC2_FRQ_II);
        ASSERT_EQ(v.out[cOSC2_OUT], 0.0f);
        // The mixer's last sample holds OSC1 alone (input 3 reads the noise floor).
        ASSERT_NEAR(v.out[cMIX13_OUT], v.cMIX1_LEVEL_II * v.out[cOSC1_OUT], 1e-6f);
        ASSERT_GT(rms(bus, 0, bus.size()), 0.0);
    }
    EXPECT_NE(z().vii[slot].cOSC1_PHASE, before.cOSC1_PHASE);
}

TEST_F(RoutingTest, PartBussesSumIntoTheOutput) {
    // Layered: timbre A plays a saw, timbre B a square, each on its own slot.
    z().timbralMode = 1;
    z().currentTimbre = 1;
    set({{kOsc1Wave, 2}, {kAmpInput, kSelOsc1}});
    z()._ProcessModules();
    z().currentTimbre = 0;
    oneOscillator(0);
    z().noteChannelOn(0, 0, 0, 60, 100, false);
    z().noteChannelOn(1, 0, 1, 64, 100, false);
    float l[zoma::kBlockSize], r[zoma::kBlockSize];
    float* out[2] = {l, r};
    double energy[2] = {};
    for (int block = 0; block < 20; ++block) {
        z().processZOMA(nullptr, out);
        for (int j = 0; j < zoma::kBlockSize; ++j) {
            float sumL = 0.0f, sumR = 0.0f;
            for (int part = 0; part < CEngineZOMA::kParts; ++part) {
                sumL += z().faLROut[part][0][j];
                sumR += z().faLROut[part][1][j];
            }
            ASSERT_EQ(l[j], sumL);
            ASSERT_EQ(r[j], sumR);
            energy[0] += z().faLROut[0][0][j] * z().faLROut[0][0][j];
            energy[1] += z().faLROut[1][0][j] * z().faLROut[1][0][j];
            ASSERT_EQ(z().faLROut[2][0][j], 0.0f);
            ASSERT_EQ(z().faLROut[3][0][j], 0.0f);
        }
    }
    EXPECT_GT(energy[0], 1.0);
    EXPECT_GT(energy[1], 1.0);
}

TEST_F(RoutingTest, ReleasedVoiceFallsIdleAfterItsTail) {
    oneOscillator(0);
    play(60);
    renderPartLeft(4410);
    const std::vector<int> slots = soundingSlots();
    ASSERT_EQ(slots.size(), 1u);
    const int slot = slots[0];
    release(60);
    // While the envelope's release sounds the voice stays at 0; then it counts its silent
    // samples one by one and stops at the idle state.
    int last = 0;
    int blocks = 0;
    bool counted = false;
    while (last < CEngineZOMA::kIdleState && blocks < 44100 * 10 / zoma::kBlockSize) {
        renderPartLeft(zoma::kBlockSize);
        ++blocks;
        const int state = z().iVSVoiceMuteCounter[slot];
        if (last > 0) {
            ASSERT_GE(state, last);
            ASSERT_LE(state - last, zoma::kBlockSize);
        }
        counted |= state > 0 && state < 101;
        last = state;
    }
    EXPECT_TRUE(counted);
    ASSERT_EQ(last, CEngineZOMA::kIdleState);
    // An idle voice is not rendered: its oscillator stands still and the bus is silent.
    const uint32_t phase = z().vii[slot].cOSC1_PHASE;
    const auto after = renderPartLeft(512);
    EXPECT_EQ(z().vii[slot].cOSC1_PHASE, phase);
    EXPECT_EQ(z().iVSVoiceMuteCounter[slot], CEngineZOMA::kIdleState);
    EXPECT_EQ(rms(after, 0, after.size()), 0.0);
}

TEST_F(RoutingTest, SilentVoiceIsIdleExactly101SamplesAfterItsGate) {
    oneOscillator(0);
    set(kAmpVolume, 0.0f); // the amplifier's level is 1e-12: the voice never sounds
    play(60);
    renderPartLeft(zoma::kBlockSize * 2);
    const int slot = soundingSlots().at(0);
    release(60); // takes effect at the next block's start
    const int expected[] = {32, 64, 96, 101, 101};
    for (int state : expected) {
        renderPartLeft(zoma::kBlockSize);
        EXPECT_EQ(z().iVSVoiceMuteCounter[slot], state);
    }
}

TEST_F(RoutingTest, OneVoicePartNeverFallsIdle) {
    oneOscillator(0);
    set(kProgVoices, 0.0f); // cooked as 1: one voice at a time
    ASSERT_EQ(z().p[0].cPROG_VOICES, 1);
    play(60);
    renderPartLeft(1024);
    std::vector<int> slots = soundingSlots();
    ASSERT_FALSE(slots.empty());
    release(60);
    for (int block = 0; block < 400; ++block) {
        renderPartLeft(zoma::kBlockSize);
        for (int slot : slots) ASSERT_LT(z().iVSVoiceMuteCounter[slot], 101);
    }
}

TEST_F(RoutingTest, WithoutInputTheInputSlotsKeepTheirValues) {
    // The left direct input of the amplifier reads the audio input (the main input would pass
    // the amplifier's DC blocker, which rewrites the slot it reads).
    set({{kAmpInput, 0}, {339, 0}, {384, 55}, {385, 0}, {4400, 0.5f}});
    z()._ProcessModules();
    ASSERT_EQ(word() & kBitInput, 0u);
    z().noteChannelOn(0, 0, 0, 60, 100, false);
    float inL[zoma::kBlockSize], inR[zoma::kBlockSize], l[zoma::kBlockSize], r[zoma::kBlockSize];
    for (int j = 0; j < zoma::kBlockSize; ++j) {
        inL[j] = 0.25f;
        inR[j] = -0.25f;
    }
    float* in[2] = {inL, inR};
    float* out[2] = {l, r};
    z().processZOMA(in, out);
    const float gain = 2.0f * z().p[0].cEXTINPUT_GAIN;
    EXPECT_FLOAT_EQ(z().vii[0].out[cINPUT_L_OUT], 0.25f * gain);
    EXPECT_FLOAT_EQ(z().vii[0].out[cINPUT_R_OUT], -0.25f * gain);
    z().processZOMA(nullptr, out);
    EXPECT_FLOAT_EQ(z().vii[0].out[cINPUT_L_OUT], 0.25f * gain);
    // Switched off, the module ignores the input.
    forceOff(kBitInput);
    for (float& x : inL) x = 0.5f;
    z().processZOMA(in, out);
    EXPECT_FLOAT_EQ(z().vii[0].out[cINPUT_L_OUT], 0.25f * gain);
}
