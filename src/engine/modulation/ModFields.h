/*
 * Lets one piece of envelope or LFO code serve all four instances: it picks row n of a table and
 * applies the row's member pointers to a record. The part tables lead to settings in sPartValues,
 * the voice tables to running state in sVoiceI, so a step usually pairs the same row of both. The
 * tables are constant and hold no state. Where n is a template argument, as in lfoStepOf, the row
 * is a compile-time constant and each access becomes a fixed offset.
 */
#pragma once

// The fields of ADSR n, LFO n and multi-segment envelope n (n = 0..3) as member pointers, so the
// envelope and LFO code is written once for all four.

#include <cstdint>

#include "engine/CVCM.h"
#include "engine/ZomaRecords.h"

namespace zoma::mod {

using V = sVoiceI;
using P = sPartValues;
using EnvelopeArray = float[kNumEnvelopePoints];

struct AdsrPartFields {
    float P::*delay;
    float P::*attack;
    float P::*decay;
    float P::*release;
    // Values 3 to 6 hand the ADSR to a voice LFO: partSettings subtracts 3, so 5 selects LFO index
    // 2, and anything outside that range gives -1, no LFO.
    int32_t P::*trigger;
    int32_t P::*punch;
};
// Rows are filled by position. The four times share one type, so exchanging two of them still
// compiles and silently swaps the stages.
inline constexpr AdsrPartFields kAdsrPart[4] = {
    {&P::cADSR1_DLY, &P::cADSR1_ATK, &P::cADSR1_DCY, &P::cADSR1_RLS, &P::cADSR1_TRGMODE, &P::cADSR1_PUNCH},
    {&P::cADSR2_DLY, &P::cADSR2_ATK, &P::cADSR2_DCY, &P::cADSR2_RLS, &P::cADSR2_TRGMODE, &P::cADSR2_PUNCH},
    {&P::cADSR3_DLY, &P::cADSR3_ATK, &P::cADSR3_DCY, &P::cADSR3_RLS, &P::cADSR3_TRGMODE, &P::cADSR3_PUNCH},
    {&P::cADSR4_DLY, &P::cADSR4_ATK, &P::cADSR4_DCY, &P::cADSR4_RLS, &P::cADSR4_TRGMODE, &P::cADSR4_PUNCH},
};

struct AdsrVoiceFields {
    float V::*out;
    float V::*relative; // output minus sustain
    int32_t V::*phase;
    float V::*target;
    float V::*delay; // delay countdown
    float V::*attackFactor;
    float V::*decayFactor;
    float V::*sustain;
    float V::*releaseFactor;
    float V::*cut;
    int32_t V::*punch; // punch countdown
    float V::*attackOffset;
    float V::*decayOffset;
    float V::*releaseOffset;
    float V::*timeOffset;
    // The voice loop writes this product and the wheel one four envelopes at a time, starting at
    // envelope 1's field, so each set must stay adjacent and in order in sVoiceI.
    float V::*velocity; // products
    float V::*wheel;
    // A row number rather than a member pointer, so it is the same for every voice.
    CVCM::Row variation;
};
// The cEGn fields named here belong to ADSR n, while kMegVoice uses other cEGn fields: cEG1_VELO
// is an ADSR product, cEG1VV_I a multi-segment one.
inline constexpr AdsrVoiceFields kAdsrVoice[4] = {
    {&V::cADSR1_I, &V::cADSR1R_I, &V::cADSR1_PHASE_I, &V::cADSR1_ZVAL_I, &V::cADSR1_VAL_I, &V::cADSR1_ATK_I,
     &V::cADSR1_DCY_I, &V::cADSR1_SUS_I, &V::cADSR1_RLS_I, &V::cADSR1_CUT_I, &V::cADSR1_PUNCH_I,
     &V::cEG1_ATTACK_I, &V::cEG1_DECAY_I, &V::cEG1_RELEASE_I, &V::cEG1_TIME_I, &V::cEG1_VELO, &V::cEG1_MW,
     CVCM::adsr1_time_offset},
    {&V::cADSR2_I, &V::cADSR2R_I, &V::cADSR2_PHASE_I, &V::cADSR2_ZVAL_I, &V::cADSR2_VAL_I, &V::cADSR2_ATK_I,
     &V::cADSR2_DCY_I, &V::cADSR2_SUS_I, &V::cADSR2_RLS_I, &V::cADSR2_CUT_I, &V::cADSR2_PUNCH_I,
     &V::cEG2_ATTACK_I, &V::cEG2_DECAY_I, &V::cEG2_RELEASE_I, &V::cEG2_TIME_I, &V::cEG2_VELO, &V::cEG2_MW,
     CVCM::adsr2_time_offset},
    {&V::cADSR3_I, &V::cADSR3R_I, &V::cADSR3_PHASE_I, &V::cADSR3_ZVAL_I, &V::cADSR3_VAL_I, &V::cADSR3_ATK_I,
     &V::cADSR3_DCY_I, &V::cADSR3_SUS_I, &V::cADSR3_RLS_I, &V::cADSR3_CUT_I, &V::cADSR3_PUNCH_I,
     &V::cEG3_ATTACK_I, &V::cEG3_DECAY_I, &V::cEG3_RELEASE_I, &V::cEG3_TIME_I, &V::cEG3_VELO, &V::cEG3_MW,
     CVCM::adsr3_time_offset},
    {&V::cADSR4_I, &V::cADSR4R_I, &V::cADSR4_PHASE_I, &V::cADSR4_ZVAL_I, &V::cADSR4_VAL_I, &V::cADSR4_ATK_I,
     &V::cADSR4_DCY_I, &V::cADSR4_SUS_I, &V::cADSR4_RLS_I, &V::cADSR4_CUT_I, &V::cADSR4_PUNCH_I,
     &V::cEG4_ATTACK_I, &V::cEG4_DECAY_I, &V::cEG4_RELEASE_I, &V::cEG4_TIME_I, &V::cEG4_VELO, &V::cEG4_MW,
     CVCM::adsr4_time_offset},
};

struct LfoPartFields {
    int32_t P::*wave;
    float P::*rate;
    // Modes 0 and 1 make voices copy the part's raw value and report no wrap; the others step the
    // LFO per voice, and mode 4 also reads the rate in tempo units.
    int32_t P::*sync;
};
inline constexpr LfoPartFields kLfoPart[4] = {
    {&P::cLFO1_WAVE, &P::cLFO1_FRQ, &P::cLFO1_SYNC},
    {&P::cLFO2_WAVE, &P::cLFO2_FRQ, &P::cLFO2_SYNC},
    {&P::cLFO3_WAVE, &P::cLFO3_FRQ, &P::cLFO3_SYNC},
    {&P::cLFO4_WAVE, &P::cLFO4_FRQ, &P::cLFO4_SYNC},
};

struct LfoVoiceFields {
    float V::*out;
    // Wraps at 2^24: 0xFFFFF0 plus an increment of 0x20 gives 0x1000010, which is stored as 0x10
    // and reported as a wrap.
    uint32_t V::*phase;
    // Set at a wrap to the distance to the new point times increment / 2^24. With increment 2^20
    // and a distance of 0.8 it is 0.05 per tick, for 16 ticks.
    float V::*delta; // random-walk step
    // Sample and hold copies the preceding LFO's raw value, so the stepping order matters: LFOs 2
    // to 4 see this tick's value, LFO 1 sees LFO 4's from the tick before.
    float V::*raw;   // wave value -1..1
    float V::*level;
    float V::*rate;
    // Kept within 0 to 2^24 - 1, so one step cannot cross more than one cycle end; 0 stops the
    // LFO.
    int32_t V::*increment;
};
inline constexpr LfoVoiceFields kLfoVoice[4] = {
    {&V::cLFO1_I, &V::cLFO1_PHASE_I, &V::cLFO1_DELTA_I, &V::cLFO1_IR, &V::cLFO1_LEVEL, &V::cLFO1_FRQ_I,
     &V::cLFO1_FRQD_I},
    {&V::cLFO2_I, &V::cLFO2_PHASE_I, &V::cLFO2_DELTA_I, &V::cLFO2_IR, &V::cLFO2_LEVEL, &V::cLFO2_FRQ_I,
     &V::cLFO2_FRQD_I},
    {&V::cLFO3_I, &V::cLFO3_PHASE_I, &V::cLFO3_DELTA_I, &V::cLFO3_IR, &V::cLFO3_LEVEL, &V::cLFO3_FRQ_I,
     &V::cLFO3_FRQD_I},
    {&V::cLFO4_I, &V::cLFO4_PHASE_I, &V::cLFO4_DELTA_I, &V::cLFO4_IR, &V::cLFO4_LEVEL, &V::cLFO4_FRQ_I,
     &V::cLFO4_FRQD_I},
};

// A multi-segment envelope's points and, for envelopes 2-4, its own timing.
struct MegPartFields {
    EnvelopeArray P::*level;
    EnvelopeArray P::*slope;
    float P::*loopSlope;
    EnvelopeArray P::*time; // own timing (envelope 1: the shared one)
    int32_t P::*segments;
    // Loop and end points are stored as floats; MegTiming carries them as bounded integers, which
    // are the ones fit for indexing.
    float P::*loop;
    float P::*end;
    int32_t P::*sync;
    // Test for null before applying it, since using a null member pointer is undefined.
    int32_t P::*free; // null for envelope 1
};
inline constexpr MegPartFields kMegPart[4] = {
    {&P::cENV1_LEVEL, &P::cENV1_SLOPE, &P::cENV1_LSLOPE, &P::cENV_TIME, &P::cENV_SEGMENTS, &P::cENV_LOOP,
     &P::cENV_END, &P::cENV_SYNC, nullptr},
    {&P::cENV2_LEVEL, &P::cENV2_SLOPE, &P::cENV2_LSLOPE, &P::cENV2_TIME, &P::cENV2_SEGMENTS, &P::cENV2_LOOP,
     &P::cENV2_END, &P::cENV2_SYNC, &P::cENV2_FREE},
    {&P::cENV3_LEVEL, &P::cENV3_SLOPE, &P::cENV3_LSLOPE, &P::cENV3_TIME, &P::cENV3_SEGMENTS, &P::cENV3_LOOP,
     &P::cENV3_END, &P::cENV3_SYNC, &P::cENV3_FREE},
    {&P::cENV4_LEVEL, &P::cENV4_SLOPE, &P::cENV4_LSLOPE, &P::cENV4_TIME, &P::cENV4_SEGMENTS, &P::cENV4_LOOP,
     &P::cENV4_END, &P::cENV4_SYNC, &P::cENV4_FREE},
};

struct MegVoiceFields {
    float V::*out;
    float V::*origin;   // O: output = O + A
    // With O = 1, A = -1, C = 0.5 and target 0.75, the output goes from 0 to 0.5, then reaches
    // 0.75 and lands, which clears A and C.
    float V::*amount;   // A: grows by C each tick
    float V::*factor;   // C: 0 while no segment runs
    // The direction is judged by comparing the output with this level each tick. If O + A is NaN,
    // both course tests fail and a running curve lands here.
    float V::*target;   // the level the running segment lands on
    float V::*velocity; // products
    float V::*wheel;
    // Segment counters of this envelope's own timing (envelope 1's for the shared timing).
    int32_t V::*segment;
    int32_t V::*start;
    int32_t V::*endTick;
};
// megCurveSteps does not go through this table but loads the same fields as blocks from cEG1_V_I
// and cEG1_L_I, so a change here must be matched there.
inline constexpr MegVoiceFields kMegVoice[4] = {
    {&V::cEG1_V_I, &V::cEG1_O_I, &V::cEG1_A_I, &V::cEG1_C_I, &V::cEG1_L_I, &V::cEG1VV_I, &V::cMEG1MW_I,
     &V::cEG_CURSEG_I, &V::cEG_MODTICKS_I, &V::cEG_MODTICKE_I},
    {&V::cEG2_V_I, &V::cEG2_O_I, &V::cEG2_A_I, &V::cEG2_C_I, &V::cEG2_L_I, &V::cEG2VV_I, &V::cMEG2MW_I,
     &V::cEG2_CURSEG_I, &V::cEG2_MODTICKS_I, &V::cEG2_MODTICKE_I},
    {&V::cEG3_V_I, &V::cEG3_O_I, &V::cEG3_A_I, &V::cEG3_C_I, &V::cEG3_L_I, &V::cEG3VV_I, &V::cMEG3MW_I,
     &V::cEG3_CURSEG_I, &V::cEG3_MODTICKS_I, &V::cEG3_MODTICKE_I},
    {&V::cEG4_V_I, &V::cEG4_O_I, &V::cEG4_A_I, &V::cEG4_C_I, &V::cEG4_L_I, &V::cEG4VV_I, &V::cMEG4MW_I,
     &V::cEG4_CURSEG_I, &V::cEG4_MODTICKS_I, &V::cEG4_MODTICKE_I},
};

} // namespace zoma::mod
