// Voice start and release, and the performance controls of the voice engine.

#include <cmath>
#include <limits>

#include "core/params/VoiceIds.h"
#include "engine/notes/NoteFixture.h"

using namespace zoma::params;

namespace {
// One semitone in the engine's pitch unit, equal to 1/192, so an octave is 0.0625.
constexpr float kSemitone = 0.00520833f;
} // namespace

// The arguments are timbre, channel, slot, key, velocity and legato. Slot 20 with a limit of 16
// becomes slot 4, and bank 2 plus timbre 1 gives part 3.
TEST_F(NoteTest, StartTakesTheSlotModuloTheLimitAndSetsTheKeyState) {
    z().m_iMaxNumVoices = 16;
    z().rrprog = 2;
    z().currentTimbre = 1;
    z().noteChannelOn(1, 3, 20, 81, 127, false);
    const sVoiceI& v = z().vi[4];
    EXPECT_EQ(z().iVSVoiceMuteCounter[4], 0);
    // The slot number as passed in must stay untouched; the start happens on the wrapped slot
    // alone.
    EXPECT_EQ(z().iVSVoiceMuteCounter[20], CEngineZOMA::kIdleState);
    EXPECT_EQ(v.cTIMBRE, 3);
    EXPECT_EQ(v.cKB_NOTE_I, 81);
    EXPECT_FLOAT_EQ(v.cKB_CHANNEL_I, 3.0f);
    EXPECT_NEAR(v.cKB_TRACK_I, 12 * kSemitone, 1e-6f); // an octave above key 69
    EXPECT_EQ(v.cKB_GATE_I, 1);
    EXPECT_EQ(v.cKB_TRIGGER_I, 1);
    EXPECT_FLOAT_EQ(v.cKB_VELOCITY_I, 1.0f);
    EXPECT_FLOAT_EQ(v.cKB_VELOCITY_N, 0.0f);
    EXPECT_NEAR(v.cKB_VELOCITY_E, 0.0f, 1e-6f);
    EXPECT_EQ(v.cFIRST_I, 1); // the slot was idle
    EXPECT_EQ(z().m_iNewVoice, 4);
    EXPECT_EQ(z().m_iLastVoice, 4);

    z().noteChannelOn(0, 0, 5, 69, 0, false); // velocity 0 is the softest note
    EXPECT_FLOAT_EQ(z().vi[5].cKB_VELOCITY_I, 0.0f);
    EXPECT_NEAR(z().vi[5].cKB_VELOCITY_E, 1.0f - 0.001f, 1e-6f);
    EXPECT_EQ(z().m_iNewVoice, 4); // timbre 0 is not the edited one
}

// Two idle slots started alike must differ in phase, with the random values staying within 25
// bits. With key sync on, every oscillator phase checked here begins at 0.
TEST_F(NoteTest, IdleStartsGetRandomPhasesUnlessKeySynced) {
    z().noteChannelOn(0, 0, 1, 60, 100, false);
    z().noteChannelOn(0, 0, 2, 60, 100, false);
    EXPECT_NE(z().vii[1].cOSC1_PHASE, z().vii[2].cOSC1_PHASE);
    for (uint32_t phase : {z().vii[1].cOSC1_PHASE, z().vii[1].cWT2_PHASE, z().vii[1].cOSC1_PHASE6})
        EXPECT_LE(phase, 0x1ffffffu);

    z().p[0].cOSC_KEYSYNC = 1;
    z().noteChannelOn(0, 0, 1, 62, 100, false);
    const sVoiceII& w = z().vii[1];
    for (uint32_t phase : {w.cOSC1_PHASE, w.cOSC2_PHASE, w.cOSC3_PHASE, w.cWT1_PHASE, w.cWT2_PHASE,
                           w.cOSC1_PHASE1, w.cOSC1_PHASE6, w.cOSC808_PHASE[0], w.cOSC808_PHASE[5]})
        EXPECT_EQ(phase, 0u);
}

TEST_F(NoteTest, LegatoStartKeepsPhasesEnvelopesAndModeTwoADSRs) {
    sPart& pt = z().p[0];
    pt.cPROG_VOICES = 1;
    pt.cPORTAMODE = 1;
    pt.cADSR1_TRGMODE = 2;
    z().noteChannelOn(0, 0, 0, 60, 100, false);
    // A reference, so the checks after the later starts see the new state. The values planted here
    // are in mid-envelope, unlike those of a fresh start, which makes it visible whether a start
    // wrote over them.
    sVoiceI& v = z().vi[0];
    v.cADSR1_PHASE_I = 1; // in decay
    v.cADSR1_I = 0.7f;
    v.cEG_CURSEG_I = 3;
    v.cEG_MODTICK_I = 1234;
    const uint32_t phase = z().vii[0].cOSC1_PHASE;

    // The last argument asks for legato: the key and the legato mark change, but the phases, the
    // envelope position and the ADSR in trigger mode 2 run on.
    z().noteChannelOn(0, 0, 0, 64, 100, true);
    EXPECT_EQ(z().vii[0].cOSC1_PHASE, phase);
    EXPECT_EQ(v.cADSR1_PHASE_I, 1);
    EXPECT_FLOAT_EQ(v.cADSR1_I, 0.7f);
    EXPECT_EQ(v.cEG_CURSEG_I, 3);
    EXPECT_EQ(v.cEG_MODTICK_I, 1234);
    EXPECT_EQ(v.cFIRST_I, 0);
    EXPECT_EQ(v.cKB_NOTE_I, 64);
    EXPECT_EQ(v.cKB_LEGATO_I, 1);

    z().noteChannelOn(0, 0, 0, 67, 100, false); // a fresh start retriggers
    EXPECT_EQ(v.cADSR1_PHASE_I, -1);
    EXPECT_FLOAT_EQ(v.cADSR1_ZVAL_I, 1.1f);
}

// Modes 3 and 6 tie an ADSR to LFO 1 and LFO 4. With a synced LFO it is parked at phase 3 with
// value 0 until the LFO starts it; with a free-running one it starts with the note, at phase -1.
TEST_F(NoteTest, TriggerModesDecideHowEachADSRStarts) {
    sPart& pt = z().p[0];
    pt.cADSR1_TRGMODE = 0;
    pt.cADSR1_DLY = 3.0f;
    pt.cADSR2_TRGMODE = 1;
    pt.cADSR3_TRGMODE = 3; // follows LFO 1
    pt.cLFO1_SYNC = 1;
    pt.cADSR4_TRGMODE = 6; // follows LFO 4, which runs freely
    pt.cLFO4_SYNC = 0;
    z().noteChannelOn(0, 0, 7, 60, 100, false);
    const sVoiceI& v = z().vi[7];
    EXPECT_EQ(v.cADSR1_PHASE_I, -1);
    EXPECT_FLOAT_EQ(v.cADSR1_ZVAL_I, 1.1f);
    // The delay time is loaded as the starting value, so the 3.0 set above comes back here.
    EXPECT_FLOAT_EQ(v.cADSR1_VAL_I, 3.0f);
    EXPECT_EQ(v.cADSR1_PUNCH_I, 10);
    EXPECT_EQ(v.cADSR2_PHASE_I, -1);
    EXPECT_EQ(v.cADSR3_PHASE_I, 3); // waits for its LFO
    EXPECT_FLOAT_EQ(v.cADSR3_ZVAL_I, 0.0f);
    EXPECT_EQ(v.cADSR4_PHASE_I, -1);
    EXPECT_TRUE(z()._restartADSRFromLFO(0, 3));
    EXPECT_FALSE(z()._restartADSRFromLFO(0, 4));
    EXPECT_FALSE(z()._restartADSRFromLFO(0, 9));
    EXPECT_FALSE(z()._restartADSRFromLFO(7, 1));

    // Release reaches the ADSRs of modes up to 2 only.
    z().noteChannelOff(7, 60, 127);
    EXPECT_EQ(v.cKB_GATE_I, 0);
    EXPECT_FLOAT_EQ(v.cKB_NOTEOFF_I, 1.0f);
    EXPECT_EQ(v.cADSR1_PHASE_I, 3);
    EXPECT_FLOAT_EQ(v.cADSR1_ZVAL_I, 1e-12f);
    EXPECT_EQ(v.cADSR2_PHASE_I, 3);
    // ADSR 4 is in mode 6, so the note-off leaves it at its start phase while ADSR 1 and 2 go to
    // phase 3, the release.
    EXPECT_EQ(v.cADSR4_PHASE_I, -1);
}

// The gate closes with the key, but the move to the release phase is put off while the pedal is
// down. Lifting the pedal then releases the voices whose gate is already closed.
TEST_F(NoteTest, PedalHoldsTheEnvelopesUntilItIsLifted) {
    z().setPedal(true);
    EXPECT_EQ(z().pii.cPART_SUSTAIN, 1);
    z().noteChannelOn(0, 0, 3, 60, 100, false);
    z().noteChannelOff(3, 60, 0);
    EXPECT_EQ(z().vi[3].cKB_GATE_I, 0);
    EXPECT_EQ(z().vi[3].cADSR1_PHASE_I, -1); // still playing its envelope
    z().setPedal(false);
    EXPECT_EQ(z().pii.cPART_SUSTAIN, 0);
    EXPECT_EQ(z().vi[3].cADSR1_PHASE_I, 3);

    // Through note entry: the pedal is an event like the notes.
    engine->setPedal(true);
    play(64);
    const int slot = slotsOf(64)[0];
    release(64);
    EXPECT_EQ(z().vi[slot].cADSR1_PHASE_I, -1);
    engine->setPedal(false);
    apply();
    EXPECT_EQ(z().vi[slot].cADSR1_PHASE_I, 3);
}

// Bends are stored at timbre x 16 + channel, so timbre 1 on channel 5 is entry 21. Channel 0
// writes all 16 entries of its timbre, and m_fValue is the target that m_fCurrentValue moves
// towards.
TEST_F(NoteTest, PitchBendJumpsOnTheMainChannelAndGlidesOnMemberChannels) {
    z().setPitchbend(0, 0, 2.0f);
    for (int c = 0; c < 16; ++c) {
        EXPECT_FLOAT_EQ(z().m_pPITCHBEND[c].m_fCurrentValue.load(), 2.0f * kSemitone);
        EXPECT_FLOAT_EQ(z().m_pPITCHBEND[16 + c].m_fCurrentValue.load(), 0.0f);
    }
    z().setPitchbend(1, 5, -1.0f);
    EXPECT_FLOAT_EQ(z().m_pPITCHBEND[21].m_fValue.load(), -kSemitone);
    EXPECT_FLOAT_EQ(z().m_pPITCHBEND[21].m_fCurrentValue.load(), 0.0f); // glides there

    // MIDI bend: each timbre by its own range on the main channel, the MPE range elsewhere.
    z().p[0].cPBEND_AMOUNT = 2 * kSemitone;
    z().p[1].cPBEND_AMOUNT = 12 * kSemitone;
    // Half a bend gives 1 semitone in timbre 0, with its range of 2, and 6 semitones in timbre 1,
    // with its range of 12. The modulation entry keeps the plain 0.5 without any range.
    engine->setPitchbendFromMIDI(0, 0.5f);
    apply();
    EXPECT_NEAR(z().m_pPITCHBEND[3].m_fValue.load(), 1.0f * kSemitone, 1e-6f);
    EXPECT_NEAR(z().m_pPITCHBEND[16 + 3].m_fValue.load(), 6.0f * kSemitone, 1e-6f);
    EXPECT_FLOAT_EQ(z().m_pPITCHBENDMOD[7].m_fValue.load(), 0.5f);
    engine->setPitchbendFromMIDI(2, -0.25f);
    apply();
    EXPECT_NEAR(z().m_pPITCHBEND[2].m_fValue.load(), -12.0f * kSemitone, 1e-5f); // 48 x -0.25
    EXPECT_FLOAT_EQ(z().m_pPITCHBENDMOD[18].m_fCurrentValue.load(), -0.25f);     // member channel jumps
}

// The mod wheel is kept once per timbre, and one message sets both. Breath and expression are
// checked at their target value, as they need not have arrived there yet.
TEST_F(NoteTest, ControllersReachTheirSmoothedValues) {
    engine->setController(0, 1, 0.6f, true);
    engine->setController(0, 2, 0.3f, false);
    engine->setController(0, 11, 0.9f, false);
    apply();
    EXPECT_FLOAT_EQ(z().m_pMODWHEEL[0].m_fCurrentValue.load(), 0.6f);
    EXPECT_FLOAT_EQ(z().m_pMODWHEEL[1].m_fCurrentValue.load(), 0.6f);
    EXPECT_FLOAT_EQ(z().m_pBREATH.m_fValue.load(), 0.3f);
    EXPECT_FLOAT_EQ(z().m_pEXPRESSION.m_fValue.load(), 0.9f);

    // Controller 7 changes nothing.
    engine->setController(0, 7, 0.2f, true);
    apply();
    EXPECT_FLOAT_EQ(z().m_pMODWHEEL[0].m_fValue.load(), 0.6f);
    EXPECT_FLOAT_EQ(z().m_pBREATH.m_fValue.load(), 0.3f);

    // Controller 74 and pressure reach the sounding bank's voices on the channel (0: all).
    play(60, 100, 2);
    play(62, 100, 3);
    const int on2 = slotsOf(60)[0], on3 = slotsOf(62)[0];
    engine->setController(3, 74, 0.8f, false);
    engine->setChannelAftertouch(2, 0.4f);
    engine->setPolyAftertouch(62, 0.25f);
    apply();
    EXPECT_FLOAT_EQ(z().m_pCC74[on3].m_fValue.load(), 0.8f);
    EXPECT_FLOAT_EQ(z().m_pCC74[on2].m_fValue.load(), 0.0f);
    EXPECT_FLOAT_EQ(z().m_pAFTERTOUCH[on2].m_fValue.load(), 0.4f);
    EXPECT_FLOAT_EQ(z().m_pAFTERTOUCH[on3].m_fValue.load(), 0.25f);
    engine->setChannelAftertouch(0, 1.0f);
    apply();
    EXPECT_FLOAT_EQ(z().m_pAFTERTOUCH[on2].m_fValue.load(), 1.0f);
    EXPECT_FLOAT_EQ(z().m_pAFTERTOUCH[on3].m_fValue.load(), 1.0f);

    // A voice of the other bank is not the bank in use.
    z().rrprog = 2;
    engine->setChannelAftertouch(0, 0.1f);
    apply();
    // The voices still belong to bank 0 while bank 2 is now in use, so the pressure of 0.1 passes
    // them by and the earlier 1.0 remains.
    EXPECT_FLOAT_EQ(z().m_pAFTERTOUCH[on2].m_fValue.load(), 1.0f);
}

// Each detune is the spread times a common scale and its own factor, cut to an integer. A spread
// of 0.5 gives 6768 for the first phase and -7032 for the sixth.
TEST_F(NoteTest, SixPhaseSpreadFollowsTheKeyWhenAsked) {
    sPart& pt = z().p[0];
    pt.cOSC1_SPREAD = 0.5f;
    z().noteChannelOn(0, 0, 9, 60, 100, false);
    const sVoiceII& w = z().vii[9];
    EXPECT_EQ(w.cOSC1_DETUNE1, static_cast<int32_t>(0.5f * 5.0213842f * 2696.0f));
    EXPECT_EQ(w.cOSC1_DETUNE6, static_cast<int32_t>(0.5f * 5.0213842f * -2801.0f));
    // The six detunes straddle the pitch: three up, three down.
    EXPECT_GT(w.cOSC1_DETUNE3, 0);
    EXPECT_LT(w.cOSC1_DETUNE4, 0);

    pt.cOSC1_PFOLLOW = 1.0f; // higher keys spread wider
    z().noteChannelOn(0, 0, 9, 40, 100, false);
    // Copied by value, because w refers to slot 9 and the next start there writes over the detune.
    const int32_t low = w.cOSC1_DETUNE1;
    z().noteChannelOn(0, 0, 9, 100, 100, false);
    EXPECT_GT(w.cOSC1_DETUNE1, low * 10);
}

TEST_F(NoteTest, WaveguideCoefficientsStayStableForEveryKeyAndVelocity) {
    for (int key = 0; key < 128; key += 7) {
        for (int velocity : {0, 64, 127}) {
            z().noteChannelOn(0, 0, 11, key, velocity, false);
            const sVoiceI& v = z().vi[11];
            ASSERT_TRUE(std::isfinite(v.cWG_RCOEFF));
            // A recursive coefficient of 1 or more in size would let the signal in the loop build
            // up instead of dying away.
            ASSERT_LT(std::fabs(v.cWG_RCOEFF), 1.0f) << key << " " << velocity;
            ASSERT_GT(v.cWG_DC_B, 0.0f);
            ASSERT_LT(v.cWG_DC_B, 1.0f);
            // The gain matching a one-pole DC blocker: a coefficient of 0.9 gives 0.95, which
            // keeps the level of high frequencies unchanged.
            ASSERT_FLOAT_EQ(v.cWG_DC_A, (v.cWG_DC_B + 1.0f) / 2.0f);
        }
    }
    // A fresh start clears the strings.
    z().WG2DelayLine[11][100] = 0.5f;
    z().vii[11].cWG3_AP_XOLD = 0.5f;
    z().noteChannelOn(0, 0, 11, 60, 100, false);
    EXPECT_EQ(z().WG2DelayLine[11][100], 0.0f);
    EXPECT_EQ(z().vii[11].cWG3_AP_XOLD, 0.0f);
}

// The spread is the full width, so each slot may lie at most half of 0.01 to either side of the
// key.
TEST_F(NoteTest, UnisonSpreadDetunesAroundTheKey) {
    setPart(0, 4, 8);
    z().p[0].cMONOSPREAD = 0.01f;
    play(60);
    const std::vector<int> slots = slotsOf(60);
    ASSERT_EQ(slots.size(), 4u);
    float lowest = 1.0f, highest = -1.0f;
    for (int slot : slots) {
        // Taking away the pitch of key 60, nine semitones below key 69, leaves just the detune of
        // the slot.
        const float offset = z().vi[slot].cKB_TRACK_I - (60 - 69) * kSemitone;
        EXPECT_LE(std::fabs(offset), 0.005f + 1e-6f);
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset);
    }
    EXPECT_GT(highest - lowest, 0.0f);
}

// The conditions are tested one after the other: without unison the answer is no, with it yes, and
// an ADSR on the amplifier volume turns it back to no.
TEST_F(NoteTest, AutoStartNeedsUnisonAndNoEnvelopeOnTheAmplifier) {
    z().setValue(kUnison, 0.0f);
    EXPECT_FALSE(z().checkForAutoStartInstrument());
    z().setValue(kUnison, 1.0f);
    EXPECT_TRUE(z().checkForAutoStartInstrument());
    z().setValue(2746, 6.0f); // an ADSR drives the amplifier volume
    EXPECT_FALSE(z().checkForAutoStartInstrument());
}

// A recursive filter feeds its memory back into its output, so a single NaN would stay in the slot
// for good. A fresh start has to clear the memories before the first sample.
TEST_F(NoteTest, ANewNoteStartsFromCleanFiltersAfterPoisonedOnes) {
    engine->m_ZOMA.newInstrument();
    for (int part = 0; part < CEngineZOMA::kParts; ++part) setPart(part, 1, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every slot is poisoned, so the test does not depend on which one the search gives to the
    // note.
    for (sVoiceII& w : z().vii) {
        w.cFLT_OLD1 = w.cFLT_OLD2 = w.cFLT2_OLD1 = nan;
        w.cFF1_OLD1 = w.cFF2_XOLD1 = w.cFF3_OLD2 = nan;
    }
    play(69);
    const std::vector<int> slots = slotsOf(69);
    ASSERT_FALSE(slots.empty());
    const sVoiceII& w = z().vii[slots.front()];
    for (float memory : {w.cFLT_OLD1, w.cFLT_OLD2, w.cFLT2_OLD1, w.cFF1_OLD1, w.cFF2_XOLD1, w.cFF3_OLD2})
        EXPECT_EQ(memory, 0.0f);

    const auto [left, right] = render(44100 / 4, {256});
    double energy = 0.0;
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
        energy += left[i] * left[i];
    }
    // Silence is finite too and would pass the check in the loop, so the energy over the quarter
    // second must show that there is real sound.
    EXPECT_GT(energy, 1e-3); // the slot sounds instead of staying silent
}
