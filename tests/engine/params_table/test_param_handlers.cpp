// The ids with effects beyond one target: envelope and LFO modes, type changes that reset voices,
// the matrix, the sound-model patches, the wavetables, the FM engine and the arpeggiator.

#include <gtest/gtest.h>

#include <cmath>

#include "../EngineFixture.h"
#include "core/params/VoiceIds.h"

using namespace zoma::params;

namespace {

// A raw release of zero means that the release copies the decay. Both write orders matter: a new
// decay has to update the release, and a new zero has to fetch the current decay.
TEST_F(EngineTest, ReleaseOfZeroFollowsTheDecay) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(kAdsr1Release, 0.0f);
    z.setValue(kAdsr1Decay, 0.3f);
    EXPECT_EQ(z.p[0].cADSR1_DCY, 0.3f);
    EXPECT_EQ(z.p[0].cADSR1_RLS, 0.3f);
    z.setValue(kAdsr1Release, 0.6f);
    EXPECT_EQ(z.p[0].cADSR1_RLS, 0.6f);
    z.setValue(kAdsr1Decay, 0.1f); // a release of its own stays
    EXPECT_EQ(z.p[0].cADSR1_RLS, 0.6f);
    z.setValue(kAdsr1Release, 0.0f); // back to following: takes the decay at once
    EXPECT_EQ(z.p[0].cADSR1_RLS, 0.1f);
    // No release is written for this envelope, so this also relies on its raw release starting at
    // zero.
    z.setValue(kAdsr4Decay, 0.7f); // ADSR 4 likewise
    EXPECT_EQ(z.p[0].cADSR4_RLS, 0.7f);
}

TEST_F(EngineTest, TriggerModeChangeReleasesEveryEnvelopeOnce) {
    CEngineZOMA& z = engine->m_ZOMA;
    // Puts envelopes 1 and 4 of every voice into phase 1 at half level, so that a reset shows in
    // both phase and value.
    auto sound = [&] {
        for (sVoiceI& v : z.vi) {
            v.cADSR1_PHASE_I = v.cADSR4_PHASE_I = 1;
            v.cADSR1_ZVAL_I = v.cADSR4_ZVAL_I = 0.5f;
        }
    };
    sound();
    // The write changes the part at once but not the voices; these follow in
    // applyPendingVoiceResets. Envelope 1's mode reaches envelope 4 as well.
    z.setValue(kAdsr1Trigger, 2.0f);
    EXPECT_EQ(z.p[0].cADSR1_TRGMODE, 2);
    z.applyPendingVoiceResets();
    for (const sVoiceI& v : z.vi) {
        EXPECT_EQ(v.cADSR1_PHASE_I, 3);
        EXPECT_EQ(v.cADSR4_PHASE_I, 3);
        // The level drops to a tiny number instead of exact zero, so compare with this constant
        // and not with 0.
        EXPECT_EQ(v.cADSR4_ZVAL_I, 1e-11f);
    }
    sound();
    z.setValue(kAdsr1Trigger, 2.0f); // the same mode again
    z.applyPendingVoiceResets();
    // Phase 1 is still the one set by sound(): without a change of mode nothing was requested.
    EXPECT_EQ(z.vi[7].cADSR1_PHASE_I, 1);
}

TEST_F(EngineTest, LfoSyncResetsPhasesOnlyWhenItChangesToZero) {
    CEngineZOMA& z = engine->m_ZOMA;
    auto phases = [&](uint32_t phase) {
        for (sVoiceI& v : z.vi) v.cLFO2_PHASE_I = phase;
    };
    // Starts from a sync other than zero, since the reset needs a real change to zero.
    EXPECT_EQ(z.setValue(kLfo2Sync, 2.0f), 1);
    phases(5);
    z.setValue(kLfo2Sync, 0.0f);
    z.applyPendingVoiceResets();
    // The reset phase is 2 to the power of 24, not 0. The 5 written before is only a marker that
    // no reset would produce.
    EXPECT_EQ(z.vi[0].cLFO2_PHASE_I, 16777216u);
    EXPECT_EQ(z.vi[127].cLFO2_PHASE_I, 16777216u);
    phases(5);
    EXPECT_EQ(z.setValue(kLfo2Sync, 0.0f), 1); // answers 1 even without a change
    z.applyPendingVoiceResets();
    EXPECT_EQ(z.vi[0].cLFO2_PHASE_I, 5u);
    EXPECT_EQ(z.vi[0].cLFO1_PHASE_I, 0u); // other LFOs keep their phase
}

TEST_F(EngineTest, TempoSyncMakesTheRateANoteValue) {
    CEngineZOMA& z = engine->m_ZOMA;
    // The rate picks one of 24 note values by value * 23, so 10 / 23 is entry 10 and 1.0 is entry
    // 23. While sync is off the same number is used directly.
    z.setValue(kLfo1Rate, 10.0f / 23.0f); // a quarter note
    EXPECT_FLOAT_EQ(z.p[0].cLFO1_FRQ, 10.0f / 23.0f);
    z.setValue(kLfo1Sync, 1.0f);
    // Synced, the rate is one over the length in ticks. A quarter has 96 ticks; a dotted 4/1 lasts
    // 24 quarters, so 24 * 96 = 2304. Changing the sync alone must convert the rate, without a new
    // rate write.
    EXPECT_FLOAT_EQ(z.p[0].cLFO1_FRQ, 1.0f / 96.0f);
    z.setValue(kLfo1Rate, 1.0f); // a dotted 4/1
    EXPECT_FLOAT_EQ(z.p[0].cLFO1_FRQ, 1.0f / 2304.0f);
    z.setValue(kLfo1Sync, 4.0f);
    EXPECT_FLOAT_EQ(z.p[0].cLFO1_FRQ, 1.0f / 2304.0f);
    // The original 1.0 comes back only because the raw rate was never overwritten by the converted
    // one. Modes 1 and 4 follow the tempo, mode 3 does not.
    z.setValue(kLfo1Sync, 3.0f); // free rate again
    EXPECT_FLOAT_EQ(z.p[0].cLFO1_FRQ, 1.0f);
}

TEST_F(EngineTest, LfoWaveOutsideItsItemsIsKeptRawButNotTaken) {
    CEngineZOMA& z = engine->m_ZOMA;
    EXPECT_EQ(z.setValue(kLfo3Wave, 5.0f), 1);
    EXPECT_EQ(z.p[0].cLFO3_WAVE, 5);
    EXPECT_EQ(z.setValue(kLfo3Wave, 7.0f), 1);
    // Raw value and target part ways here: 7 reads back, while the voices keep wave 5. NaN, in
    // contrast, is replaced by the default and does reach the target.
    EXPECT_EQ(z.getValue(kLfo3Wave), 7.0f);
    EXPECT_EQ(z.p[0].cLFO3_WAVE, 5);
    z.setValue(kLfo3Wave, -1.0f);
    EXPECT_EQ(z.p[0].cLFO3_WAVE, 5);
    z.setValue(kLfo3Wave, NAN); // the default: a sine
    EXPECT_EQ(z.p[0].cLFO3_WAVE, 0);
}

// The edited bank's voices (both timbres) lose their filter memories; the other bank's keep them.
TEST_F(EngineTest, FilterTypeChangeResetsTheEditedBanksVoices) {
    CEngineZOMA& z = engine->m_ZOMA;
    auto fill = [&] {
        for (int slot = 0; slot < 4; ++slot) {
            // One voice for each part: slots 0 and 1 belong to bank 0, slots 2 and 3 to bank 2.
            z.vi[slot].cTIMBRE = slot;
            z.vi[slot].cFLT_CHANGE_I = z.vi[slot].cFLT2_CHANGE_I = z.vi[slot].cFF_CHANGE_I = 0;
            sVoiceII& v = z.vii[slot];
            v.cFLT_OLD1 = v.cFLT_OLD4 = v.cFLT_RESOINP = v.out[cFLT_SUBOUT] = v.out[cFLT_OUT] = 0.5f;
            v.cFLT2_OLD1 = v.cFLT2_OLD3 = 0.5f;
            v.cFF1_OLD1 = v.cFF3_XOLD2 = 0.5f;
        }
    };
    fill();
    z.setValue(kFilter1Type, 3.0f);
    z.applyPendingVoiceResets();
    for (int slot : {0, 1}) {
        // The memories restart at 1e-12 rather than zero, and the outputs that other modules may
        // read restart with them.
        EXPECT_EQ(z.vii[slot].cFLT_OLD1, 1e-12f);
        EXPECT_EQ(z.vii[slot].cFLT_OLD4, 1e-12f);
        EXPECT_EQ(z.vii[slot].cFLT_RESOINP, 1e-12f);
        EXPECT_EQ(z.vii[slot].out[cFLT_SUBOUT], 1e-12f);
        EXPECT_EQ(z.vii[slot].out[cFLT_OUT], 1e-12f);
        EXPECT_EQ(z.vi[slot].cFLT_CHANGE_I, 1);
        EXPECT_EQ(z.vii[slot].cFLT2_OLD1, 0.5f); // filter 2 untouched
    }
    for (int slot : {2, 3}) {
        EXPECT_EQ(z.vii[slot].cFLT_OLD1, 0.5f);
        EXPECT_EQ(z.vi[slot].cFLT_CHANGE_I, 0);
    }

    // Refilled so that the values of the first reset cannot be mistaken for a second one.
    fill();
    z.setValue(kFilter1Type, 3.0f); // the same type: no reset
    z.applyPendingVoiceResets();
    EXPECT_EQ(z.vii[0].cFLT_OLD1, 0.5f);

    fill();
    z.rrprog = 2; // bank 2, filter 2 and the formant filter
    // Both type changes are requested before a single apply, so a pending request must not replace
    // the one before it.
    z.setValue(kFilter2Type, 5.0f);
    z.setValue(kFormantType, 1.0f);
    z.applyPendingVoiceResets();
    EXPECT_EQ(z.vii[2].cFLT2_OLD3, 1e-12f);
    EXPECT_EQ(z.vi[3].cFLT2_CHANGE_I, 1);
    EXPECT_EQ(z.vii[3].cFF3_XOLD2, 1e-12f);
    EXPECT_EQ(z.vi[2].cFF_CHANGE_I, 1);
    EXPECT_EQ(z.vii[0].cFLT2_OLD3, 0.5f);
    EXPECT_EQ(z.vii[1].cFF1_OLD1, 0.5f);
    EXPECT_EQ(z.p[2].cFF_TYP, 1);
}

TEST_F(EngineTest, ThreeStringModeStartsStringsTwoAndThreeFromRest) {
    CEngineZOMA& z = engine->m_ZOMA;
    // Voice 9 gets something to lose in strings 2 and 3 and in the shared filter state.
    z.vii[9].cWG2_AP_XOLD = z.vii[9].cWG3_LP_XOLD = z.vii[9].cAC_Z3 = 0.25f;
    z.vii[9].cWG_AP_XOLD = 0.25f; // string 1 keeps ringing
    z.setValue(kWgTripleString, 1.0f);
    EXPECT_EQ(z.p[0].cWG_3X, 1);
    z.applyPendingVoiceResets();
    // Exact zero here, unlike the filter memories, which restart at a tiny value.
    EXPECT_EQ(z.vii[9].cWG2_AP_XOLD, 0.0f);
    EXPECT_EQ(z.vii[9].cWG3_LP_XOLD, 0.0f);
    EXPECT_EQ(z.vii[9].cAC_Z3, 0.0f);
    EXPECT_EQ(z.vii[9].cWG_AP_XOLD, 0.25f);
}

TEST_F(EngineTest, ShapeSelectionTakesBuiltTablesOnly) {
    CEngineZOMA& z = engine->m_ZOMA;
    const CTLShapes& shapes = z.p[0].TLShapes;
    // An assertion, because comparing with this entry proves nothing if the table was never built.
    ASSERT_NE(shapes.iSHBase[3], nullptr);
    z.setValue(kShaperShape, 3.0f);
    EXPECT_EQ(z.p[0].cWS1_SHBASE_PTR, shapes.iSHBase[3]);
    EXPECT_EQ(z.p[0].cWS1_SHBASE, 3);
    z.setValue(kShaperShape, 400.0f); // past the last table: the last
    EXPECT_EQ(z.p[0].cWS1_SHBASE_PTR, shapes.iSHBase[15]);
    // Item 0 is the custom table. If there is none, the pointer must still lead to a built table,
    // here number 15, which was selected just before.
    z.setValue(kShaperShape, 0.0f);
    EXPECT_EQ(z.p[0].cWS1_SHBASE_PTR,
              shapes.iSHBaseCustom != nullptr ? shapes.iSHBaseCustom : shapes.iSHBase[15]);
}

TEST_F(EngineTest, SampleDivideIsBoundedAndResetsTheRampsOfAllParts) {
    CEngineZOMA& z = engine->m_ZOMA;
    // All four parts are filled although only part 0 is edited, so the reset of the others can be
    // seen.
    for (sPart& pt : z.p) pt.cSMPL_MOD_D = pt.cSMPL_PITCH_D = pt.cSMPL_CUTOFF_D = 0.7f;
    z.setValue(kSampleDivide, 40.0f);
    EXPECT_EQ(z.p[0].cSMPL_DIVIDE, 5); // a shift of 5 - divide never goes negative
    z.setValue(kSampleDivide, -3.0f);
    EXPECT_EQ(z.p[0].cSMPL_DIVIDE, 0);
    for (const sPart& pt : z.p) {
        // 0.03125 is 1 / 32, which fits a shift of 5 - 0 for the divide of 0 set last.
        EXPECT_EQ(pt.cSMPL_MOD_D, 0.03125f);
        EXPECT_EQ(pt.cSMPL_PITCH_D, 0.0f);
        EXPECT_EQ(pt.cSMPL_CUTOFF_D, 0.0f);
    }
}

TEST_F(EngineTest, PartialRasterIsNeverNegative) {
    CEngineZOMA& z = engine->m_ZOMA;
    // NaN needs handling before the conversion, since turning it into an integer is undefined in
    // C++. -0.5 checks that a small negative value ends at 0 too.
    for (float v : {-1.0f, -1e9f, NAN, -0.5f}) {
        z.setValue(kSpecRaster, v);
        EXPECT_EQ(z.p[0].cOSC808_PRASTER, 0) << v;
    }
    z.setValue(kSpecRaster, 3.0f);
    EXPECT_EQ(z.p[0].cOSC808_PRASTER, 3);
    z.setValue(kSpecRaster, 1e9f);
    EXPECT_EQ(z.p[0].cOSC808_PRASTER, 127);
}

TEST_F(EngineTest, MatrixSlotSetAtOnceJumpsToItsAmount) {
    CEngineZOMA& z = engine->m_ZOMA;
    // A slot spreads over three ids: the amount at 2505, the source 200 above it and the column
    // 400 above it.
    EXPECT_EQ(z.setMXValue(2505, 0.8f, 3, 13), 1);
    EXPECT_EQ(z.getValue(2505), 0.8f);
    EXPECT_EQ(z.getValue(2705), 3.0f);
    EXPECT_EQ(z.getValue(2905), 13.0f);
    // The slot index counts from 2500, so 2505 is entry 5 of timbre 0.
    CParam& amount = z.m_pMX_AMOUNT[0][5];
    EXPECT_EQ(amount.m_fSetting, 0.8f);
    // The next control tick lands on the amount.
    EXPECT_FLOAT_EQ(amount.modtick(), amount.m_fValue);

    // Out-of-range sources and columns are clamped before the matrix sees them.
    z.setMXValue(2506, NAN, 5000, 1000);
    // A NaN amount falls back to 0.5, while source and column stop at their highest entries, 100
    // and 97.
    EXPECT_EQ(z.getValue(2506), 0.5f);
    EXPECT_EQ(z.getValue(2706), 100.0f);
    EXPECT_EQ(z.getValue(2906), 97.0f);

    // A knob write glides.
    z.setValue(2505, 0.25f);
    EXPECT_EQ(amount.m_fSetting, 0.25f);
    // The target has moved but no tick has run yet, so the current value still lags behind.
    EXPECT_NE(amount.m_fCurrentValue, amount.m_fValue);

    // Any other id only stores its raw value.
    const float cutoff = z.m_pFLT_CUTOFF[0].m_fValue;
    // Id 16 is the filter cutoff. The answer 0 says that it is no matrix slot; the raw value
    // changes, but the smoothed target does not.
    EXPECT_EQ(z.setMXValue(16, 0.7f, 1, 1), 0);
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.7f);
    EXPECT_EQ(z.m_pFLT_CUTOFF[0].m_fValue, cutoff);
}

TEST_F(EngineTest, MistraBlendWritesTheSelectedValue) {
    CEngineZOMA& z = engine->m_ZOMA;
    // The selector decides which value the blend knob stands for: 2 is the feedback, 0 the dry/wet
    // mix.
    z.setValue(kMistraBlendSelect, 2.0f);
    z.setValue(kMistraBlend, 0.7f);
    EXPECT_EQ(z.mistra_parameter[0].feedback, 0.7f);
    EXPECT_EQ(z.mistra_parameter[0].blend, 0.7f);
    EXPECT_EQ(z.getValue(kMistraFeedback), 0.7f);
    EXPECT_EQ(z.getValue(kMistraBlend), 0.7f);
    z.setValue(kMistraBlendSelect, 0.0f);
    // Moving the selector alone changes what the blend id reads, so its value must be looked up
    // through the selector and not from the last write.
    EXPECT_EQ(z.getValue(kMistraBlend), z.mistra_parameter[0].dry_wet);
    z.setValue(kMistraFreeze, 1.0f);
    EXPECT_TRUE(z.mistra_parameter[0].freeze);
    z.setValue(kMistraFreeze, 0.0f);
    EXPECT_FALSE(z.mistra_parameter[0].freeze);
}

TEST_F(EngineTest, WavetableSwitchesAndPosition) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(kWt1Antialias, 0.0f);
    EXPECT_FALSE(z.wavetable[0].antialias);
    EXPECT_EQ(z.getValue(kWt1Antialias), 0.0f);
    // 0.2 is already on, so this switch does not divide its range at one half.
    z.setValue(kWt1Antialias, 0.2f);
    EXPECT_TRUE(z.wavetable[0].antialias);
    z.setValue(kWt2Interpolate, 0.0f);
    // Tables are stored in groups of four parts: the first oscillator has 0 to 3, the second 4 to
    // 7. Part 2 of the second is therefore table 6 further down.
    EXPECT_FALSE(z.wavetable[4].interpolate);
    z.setValue(kWt1Quantize, 1.0f);
    // The stored step count is 128 times the value, and reading divides it out again.
    EXPECT_EQ(z.wavetable[0].quval, 128.0f);
    EXPECT_EQ(z.getValue(kWt1Quantize), 1.0f);
    z.setValue(kWt2Quantize, 0.0f);
    EXPECT_EQ(z.wavetable[4].quval, 0.0f);
    z.rrprog = 2;
    z.setValue(kWt2Position, 0.25f);
    EXPECT_EQ(z.wavetable[6].visiblePOS, 0.25f);
    // The shown position belongs to the part, the smoothed one to the timbre. Bank 2 with timbre 0
    // therefore writes table 6 but entry 0 here.
    EXPECT_EQ(z.m_pWT2_POS[0].m_fValue, 0.25f);
}

TEST_F(EngineTest, FmIdsGoToThePartsFmEngine) {
    CEngineZOMA& z = engine->m_ZOMA;
    EXPECT_EQ(z.setValue(3600, 0.5f), 1);
    EXPECT_EQ(z.iparam[0][3600], 0.5f);
    z.setValue(3521, 400.0f); // bytes of the voice record at most
    // 400 does not fit into a byte, so the raw value is held at 255 rather than wrapping around.
    EXPECT_EQ(z.iparam[0][3521], 255.0f);
    // Answers 1 only for ids that belong to the FM engine and passes them on to it; the two ids
    // below answer 0.
    EXPECT_EQ(z.updateParameter(3600), 1);
    EXPECT_EQ(z.dx7engine[0].lastParameter, 3600);
    EXPECT_EQ(z.updateParameter(kFilter1Cutoff), 0);
    EXPECT_EQ(z.updateParameter(kMistraMode), 0);
}

TEST_F(EngineTest, ArpeggiatorIdsBypassTheRawTable) {
    CEngineZOMA& z = engine->m_ZOMA;
    // Index 1 again, shared with kOsc1Phase, so any path that ignores the owner bits would change
    // the 0.25.
    const int arp = 0x34000 | 1;
    z.setValue(kOsc1Phase, 0.25f);
    z.setValue(arp, 0.9f);
    z.setDefault(arp);
    EXPECT_EQ(z.getValue(kOsc1Phase), 0.25f);
    EXPECT_EQ(z.iparam[0][1], 0.25f);
    EXPECT_EQ(z.getValue(arp), z.m_Arpeggiator[0].getValue(arp));
    EXPECT_EQ(z.incrValue(arp), z.m_Arpeggiator[0].incrValue(arp));
    // The low bits name matrix slot 2505, but the owner is the arpeggiator, so the slot's raw
    // entry must stay at zero.
    EXPECT_EQ(z.setMXValue(0x34000 | 2505, 0.1f, 1, 1), 0);
    EXPECT_EQ(z.iparam[0][2505], 0.0f);
}

} // namespace
