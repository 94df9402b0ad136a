// The control tick: which timbres glide, which voices take part, the modulation sources and the
// source probe, the part-LFO rate voice, and its use of the engine's own random generator.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ControlFixture.h"
#include "core/params/VoiceIds.h"

using namespace zoma::params;

namespace {
constexpr float kSemitone = 0.00520833f;
} // namespace

TEST_F(ControlTest, SingleModeGlidesOnlyTheEditedTimbre) {
    z().timbralMode = 0;
    z().currentTimbre = 0;
    tick(400); // both parts settle on the default patch
    const float before = z().p[0].cFLT_CUTOFF;
    set(kFilter1Cutoff, 0.2f); // timbre A's knob
    z().currentTimbre = 1;
    tick(400);
    EXPECT_EQ(z().p[0].cFLT_CUTOFF, before) << "timbre A must not glide while B is edited";

    z().timbralMode = 1; // layered: both timbres glide
    tick(400);
    EXPECT_NEAR(z().p[0].cFLT_CUTOFF, 0.2f, 1e-4f);
}

TEST_F(ControlTest, LayerWithoutWheelHoldsTheWheelAtZero) {
    z().setController(0, 1, 1.0f, true);
    start(0, 60);
    z().timbralMode = 3;
    tick(50);
    EXPECT_EQ(z().p[0].cMODWHEEL, 0.0f);
    EXPECT_EQ(z().p[1].cMODWHEEL, 0.0f);
    EXPECT_EQ(z().getModSource(0, 13), 0.0f);

    z().timbralMode = 1;
    tick(50);
    EXPECT_NEAR(z().getModSource(0, 13), 1.0f, 1e-4f);
    EXPECT_NEAR(z().vi[0].cMODWHEEL, 1.0f, 1e-4f); // the voice's copy, which the matrix reads
}

TEST_F(ControlTest, WheelAndBendSourcesReadTheEditedPart) {
    z().timbralMode = 1;
    z().m_pMODWHEEL[0].set(0.8f, 0.8f, true);
    z().m_pMODWHEEL[1].set(0.2f, 0.2f, true);
    z().setPitchbend(0, 0, 2.0f);               // timbre A, every channel: two semitones
    z().setPitchbend(1, 0, -1.0f);              // timbre B
    z().noteChannelOn(1, 0, 3, 60, 100, false); // a voice of timbre B
    z().currentTimbre = 0;
    tick(2);
    EXPECT_NEAR(z().getModSource(3, 13), 0.8f, 1e-4f);
    EXPECT_NEAR(z().getModSource(3, 14), 2.0f * kSemitone, 1e-6f);
    z().currentTimbre = 1;
    tick(2);
    EXPECT_NEAR(z().getModSource(3, 13), 0.2f, 1e-4f);
    EXPECT_NEAR(z().getModSource(3, 14), -kSemitone, 1e-6f);
}

TEST_F(ControlTest, KeyGateFollowsTheKeyAndUnknownSourcesAreZero) {
    start(2, 64);
    tick();
    EXPECT_EQ(z().getModSource(2, 99), 1.0f);
    EXPECT_EQ(z().getModSource(2, 100), 1.0f);
    stop(2, 64);
    tick();
    EXPECT_EQ(z().getModSource(2, 99), 0.0f);
    for (int source : {-1, 19, 20, 47, 98, 101, 1000}) EXPECT_EQ(z().getModSource(2, source), 0.0f) << source;
    EXPECT_EQ(z().getModSource(-1, 3), 0.0f);
    EXPECT_EQ(z().getModSource(CEngineZOMA::kVoices, 3), 0.0f);
}

TEST_F(ControlTest, ProbeShowsTheFollowedVoice) {
    start(4, 60, false, 127);
    start(5, 72, false, 64); // followed from now on
    tick();
    ASSERT_EQ(z().m_iLastVoice, 5);
    EXPECT_FLOAT_EQ(z().modSourceProbe[1], 72.0f / 128.0f);
    EXPECT_NEAR(z().modSourceProbe[2], 3.0f * kSemitone, 1e-6f);
    EXPECT_FLOAT_EQ(z().modSourceProbe[3], 64.0f / 127.0f);
    EXPECT_EQ(z().modSourceProbe[0], 0.0f);
    EXPECT_EQ(z().modSourceProbe[19], 0.0f);
    EXPECT_EQ(z().modSourceProbe[20], 0.0f);
    for (int k = 0; k < 47; ++k) EXPECT_EQ(z().modSourceProbe[k], z().getModSource(5, k)) << k;
}

TEST_F(ControlTest, MarkedSlotSoundsAfterTheNextTick) {
    z().iVSVoiceMuteCounter[7] = 250;
    tick();
    EXPECT_EQ(z().iVSVoiceMuteCounter[7], 0);
}

TEST_F(ControlTest, IdleSlotsAreSkippedExceptTheFollowedOne) {
    // Every slot is idle after the default patch. Slot 0 is always prepared, but not converted.
    z().m_iLastVoice = 9;
    tick();
    EXPECT_NE(z().vi[0].cOSC1_FRQ_I, 0.0f) << "slot 0 is prepared";
    EXPECT_EQ(z().vi[0].cOSC1_FRQD_I, 0) << "an idle slot 0 gets no increments";
    EXPECT_EQ(z().vi[8].cOSC1_FRQ_I, 0.0f);
    EXPECT_EQ(z().vi[8].cOSC1_FRQD_I, 0);
    EXPECT_GT(z().vi[9].cOSC1_FRQD_I, 0) << "the followed slot is prepared even when idle";

    // A releasing slot still takes part until its state reaches 101.
    start(8, 69);
    z().m_iLastVoice = 9;
    stop(8, 69);
    z().iVSVoiceMuteCounter[8] = 100;
    tick();
    EXPECT_GT(z().vii[8].cOSC1_FRQ_II, 0);
    EXPECT_GT(z().vi[8].cOSC1_FRQD_I, 0);
}

TEST_F(ControlTest, PartLFOsFollowAnActiveVoiceOfThePart) {
    // The followed slot went idle; the part LFOs must not take its stale rates.
    start(7, 60);
    start(10, 64);
    z().noteChannelOn(1, 0, 9, 62, 100, false); // part 1
    z().m_iLastVoice = 10;
    z().iVSVoiceMuteCounter[10] = 150;
    EXPECT_EQ(z().partLFORateSlot(0), 7);
    EXPECT_EQ(z().partLFORateSlot(1), 9);
    EXPECT_EQ(z().partLFORateSlot(2), -1);

    // The walk wraps from slot 0 to the top of the slots in use.
    z().m_iLastVoice = 3;
    z().noteChannelOn(1, 0, 120, 62, 100, false);
    z().iVSVoiceMuteCounter[9] = 101;
    EXPECT_EQ(z().partLFORateSlot(1), 120);
}

TEST_F(ControlTest, AHeldKeyWakesSlotZeroForTheRestOfItsTick) {
    // Slot 0 is prepared while idle; a held key there makes it sound, and the steps after the
    // preparation take it in the same tick.
    z().m_iLastVoice = 9;
    z().vi[0].cKB_GATE_I = 1;
    tick();
    EXPECT_EQ(z().iVSVoiceMuteCounter[0], 0);
    EXPECT_GT(z().vi[0].cOSC1_FRQD_I, 0) << "converted in the tick that woke it";
}

TEST_F(ControlTest, PartLFOsTakeTheRatesOfTheSlotTheWalkFinds) {
    set(216, 0.0f);       // LFO 1 runs once per part
    set(2700 + 72, 3.0f); // LFO 1 rate modulator: velocity
    set(2500 + 72, 1.0f); // ten octaves at full velocity
    immediate();
    // Voices of part 0 whose velocities, and so LFO rates, all differ; slot 0 stays idle.
    const int playing[] = {2, 40, 77, 120};
    for (int k = 0; k < 4; ++k) start(playing[k], 60 + k, false, 20 + 30 * k);
    // Followed slots below, on and above the playing ones, idle or not: the walk goes down from
    // the followed slot and wraps to the top.
    for (int followed : {0, 1, 2, 39, 40, 100, 127}) {
        z().m_iLastVoice = followed;
        tick();
        const int source = z().partLFORateSlot(0);
        ASSERT_GE(source, 0) << followed;
        EXPECT_EQ(z().global_vi[0].cLFO1_FRQ_I, z().vi[source].cLFO1_FRQ_I) << "followed " << followed;
    }
    EXPECT_NE(z().vi[2].cLFO1_FRQ_I, z().vi[120].cLFO1_FRQ_I) << "the rates tell the slots apart";
}

TEST_F(ControlTest, StepEightTurnsRandomWalksOnlyInPartsThatPlayThem) {
    for (bool random : {false, true}) {
        SetUp();
        zoma::storeRelaxed(z().p[0].cLFO2_WAVE, random ? int32_t{6} : int32_t{0}); // random walk or sine
        start(3, 60);
        sVoiceI& v = z().vi[3];
        v.cLFO2_IR = 1.02f; // out of range, heading further out
        v.cLFO2_DELTA_I = 0.01f;
        z()._Modulation5CPP();
        EXPECT_EQ(v.cLFO2_DELTA_I, random ? -0.01f : 0.01f)
            << (random ? "a walk heads back" : "a sine is left be");
    }
}

TEST_F(ControlTest, PartLFORateFollowsAPlayingVoiceNotTheIdleFollowedOne) {
    set(216, 0.0f);       // LFO 1 runs once per part
    set(2700 + 72, 3.0f); // LFO 1 rate modulator: velocity
    set(2500 + 72, 1.0f); // ten octaves at full velocity
    immediate();
    start(6, 60, false, 1);   // a soft voice keeps playing
    start(5, 64, false, 127); // a loud one, followed, then falls idle
    tick();
    ASSERT_GT(z().vi[5].cLFO1_FRQ_I, z().vi[6].cLFO1_FRQ_I + 0.5f);
    EXPECT_EQ(z().global_vi[0].cLFO1_FRQ_I, z().vi[5].cLFO1_FRQ_I);
    stop(5, 64);
    z().iVSVoiceMuteCounter[5] = 150; // its release has ended
    ASSERT_EQ(z().m_iLastVoice, 5);
    tick();
    EXPECT_EQ(z().global_vi[0].cLFO1_FRQ_I, z().vi[6].cLFO1_FRQ_I);
    stop(6, 60);
    z().iVSVoiceMuteCounter[6] = 150;
    tick();
    EXPECT_EQ(z().global_vi[0].cLFO1_FRQ_I, z().p[0].cLFO1_FRQ) << "no voice plays: the part's own rate";
}

TEST_F(ControlTest, PressureSourceReachesTheFullPressure) {
    start(1, 60);
    z().setChannelAftertouch(0, 1.0f);
    tick(400);
    EXPECT_NEAR(z().getModSource(1, 4), 1.0f, 1e-3f);
    z().setChannelAftertouch(0, 0.25f);
    tick(400);
    EXPECT_NEAR(z().getModSource(1, 4), 0.25f, 1e-3f);
}

TEST_F(ControlTest, TickNeverTouchesTheCLibraryGenerator) {
    // Random and sample-and-hold LFOs, looping envelopes and random start phases.
    for (int id : {213, 217, 221, 225}) set(id, 6.0f); // LFO waves: random
    for (int id : {216, 220, 224, 228}) set(id, 2.0f); // LFO sync: random per voice
    for (int id : {191, 198, 205, 212}) set(id, 7.0f); // ADSR trigger: looping
    for (int k = 0; k < 8; ++k) start(k, 48 + 5 * k, false, 30 + 10 * k);

    std::srand(12345);
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    std::srand(12345);
    tick(2000);
    for (int k = 0; k < 8; ++k) stop(k, 48 + 5 * k);
    tick(500);
    for (int e : expected) EXPECT_EQ(std::rand(), e);
}

TEST_F(ControlTest, TwoEnginesTickIdentically) {
    auto other = std::make_unique<CEngine>();
    other->m_ZOMA.newInstrument();
    for (CEngine* e : {engine.get(), other.get()}) {
        for (int k = 0; k < 6; ++k) e->m_ZOMA.noteChannelOn(0, 0, k, 50 + 3 * k, 90, false);
        for (int n = 0; n < 300; ++n) e->m_ZOMA._modtick();
    }
    EXPECT_EQ(std::memcmp(z().vi, other->m_ZOMA.vi, sizeof z().vi), 0);
}
