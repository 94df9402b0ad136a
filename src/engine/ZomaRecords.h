#pragma once

// The voice engine's records: per part (sPart, four of them), per bank pedal (sPartII), per voice
// slot at control rate (sVoiceI) and per voice slot at audio rate (sVoiceII).
//
// All four are plain data: int32_t, uint32_t, float, fixed arrays and const pointers to tables owned
// elsewhere. Every member starts at zero, so `record = {}` (or memset to 0) resets a record in place;
// the voice reset clears sVoiceI and sVoiceII of a slot that way.
//
// Module outputs. Every module writes its output into sVoiceII::out, an array indexed by VoiceOutput
// (cZERO_OUT is index 0). A module input selector (0..56, one of the kNumOutputSlots output slots the
// user can pick) is cooked once, by zoma::_getOutputOffset, into a VoiceOutput index; the render path
// then reads `vii.out[sel]` with no further lookup. The same index space also holds the twelve
// envelope/LFO ramps (cMEG1_D ..) and the filters' second-section inputs (cFLT_SUBOUT, cFLT2_SUBOUT),
// which the control tick routes by index but no selector reaches.
//
// Matrix fields. A matrix slot names the voice fields it reads, adds to and multiplies by their
// position in sVoiceI: every sVoiceI member is 4 bytes, so a position is ZOMA_VOICEI_INDEX(field), and
// zoma::getVoiceIField / setVoiceIField read and write a field by position with a bounds check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/Rates.h"
#include "core/dsp/CTLShapes.h"
#include "engine/dsp/CTLWaves.h"

namespace zoma {
static_assert(kNumVoices == 128 && kNumParts == 4);
constexpr int kNumMatrixSlots = 104;     // modulation slots per part
constexpr int kNumEnvelopePoints = 64;   // breakpoints of a multi-segment envelope
constexpr int kNumCustomWaveValues = 80; // values of a custom wave or the custom shape
constexpr int kNumSpectrumValues = 128;  // values of an additive spectrum
constexpr int kNumOutputSlots = 57;      // module input selectors 0..56, module-scope rows
constexpr int kNumMidiChannels = 16;
constexpr int kNumPartials = 6; // partials of the spectral oscillator
} // namespace zoma

// Index of a value in sVoiceII::out.
enum VoiceOutput : int32_t {
    // Noise floor: a tiny random value every sample, read by every unconnected input.
    cZERO_OUT,
    // Sources.
    cOSC1_OUT,
    cOSC2_OUT,
    cOSC3_OUT,
    cWT1_OUT,
    cWT2_OUT,
    cGLYPHO_A_OUT,
    cGLYPHO_B_OUT,
    cDX7_OUT,
    cTOLLA_A_OUT,
    cTOLLA_B_OUT,
    cMISTRA_A_OUT,
    cMISTRA_B_OUT,
    cINPUT_L_OUT,
    cINPUT_R_OUT,
    cPINKNOISE_OUT,
    cNOISE_OUT,
    cRM_OUT,
    cMIX_OUT,
    cMIX13_OUT,
    cMIX45_OUT,
    // Processors.
    cWS1_OUT,
    cWS2_OUT,
    cWS3_OUT,
    cFLT_OUT,
    cFLT2_OUT,
    cFF_OUT,
    cWG_OUT,
    cWG_OUT1,
    cWG_OUT2,
    cWG_OUT3,
    cAMP_L_OUT,
    cAMP_R_OUT,
    cTR808_OUT,
    cMIX_OUT_LP,
    cMIX_OUT_HP,
    cOSC808_OUT,
    cTERRAIN_OUT,
    cVCA_OUT,
    // Envelope and LFO outputs, then their per-sample increments in the same order.
    cMEG1_OUT,
    cMEG2_OUT,
    cMEG3_OUT,
    cMEG4_OUT,
    cEG1_OUT,
    cEG2_OUT,
    cEG3_OUT,
    cEG4_OUT,
    cLFO1_OUT,
    cLFO2_OUT,
    cLFO3_OUT,
    cLFO4_OUT,
    cMEG1_D,
    cMEG2_D,
    cMEG3_D,
    cMEG4_D,
    cEG1_D,
    cEG2_D,
    cEG3_D,
    cEG4_D,
    cLFO1_D,
    cLFO2_D,
    cLFO3_D,
    cLFO4_D,
    // More sources, and the sum of both filters.
    cOSC808_A_OUT,
    cOSC808_B_OUT,
    cOSC1_OUT_L,
    cOSC1_OUT_R,
    cOSC2_OUT_L,
    cOSC2_OUT_R,
    cOSC3_OUT_L,
    cOSC3_OUT_R,
    cFLT12_OUT,
    // Second-section inputs of the filters (reached through cFLT_INP2 / cFLT_INPSUM, not selectable).
    cFLT_SUBOUT,
    cFLT2_SUBOUT,
};

namespace zoma {
constexpr int kNumVoiceOutputs = cFLT2_SUBOUT + 1; // size of sVoiceII::out

// VoiceOutput index of each module input selector 0..56; 0, 29, 48 and 49 are unconnected.
// clang-format off
inline constexpr VoiceOutput kSelectorSlot[kNumOutputSlots] = {
    /*  0 */ cZERO_OUT,      cOSC1_OUT,      cOSC2_OUT,      cOSC3_OUT,      cNOISE_OUT,     cPINKNOISE_OUT,
    /*  6 */ cRM_OUT,        cMIX_OUT,       cWS1_OUT,       cFLT_OUT,       cWG_OUT,        cTR808_OUT,
    /* 12 */ cFF_OUT,        cFLT2_OUT,      cMIX13_OUT,     cMIX45_OUT,     cOSC808_OUT,    cMIX_OUT_LP,
    /* 18 */ cTERRAIN_OUT,   cMIX_OUT_HP,    cOSC808_A_OUT,  cOSC808_B_OUT,  cAMP_L_OUT,     cAMP_R_OUT,
    /* 24 */ cWT1_OUT,       cWT2_OUT,       cGLYPHO_A_OUT,  cGLYPHO_B_OUT,  cDX7_OUT,       cZERO_OUT,
    /* 30 */ cMEG1_OUT,      cMEG2_OUT,      cMEG3_OUT,      cMEG4_OUT,      cEG1_OUT,       cEG2_OUT,
    /* 36 */ cEG3_OUT,       cEG4_OUT,       cLFO1_OUT,      cLFO2_OUT,      cLFO3_OUT,      cLFO4_OUT,
    /* 42 */ cOSC1_OUT_L,    cOSC1_OUT_R,    cOSC2_OUT_L,    cOSC2_OUT_R,    cOSC3_OUT_L,    cOSC3_OUT_R,
    /* 48 */ cZERO_OUT,      cZERO_OUT,      cFLT12_OUT,     cTOLLA_A_OUT,   cTOLLA_B_OUT,   cMISTRA_A_OUT,
    /* 54 */ cMISTRA_B_OUT,  cINPUT_L_OUT,   cINPUT_R_OUT,
};
// clang-format on

// Name of each value of sVoiceII::out, in VoiceOutput order.
inline constexpr const char* kVoiceOutputNames[kNumVoiceOutputs] = {
    "cZERO_OUT",     "cOSC1_OUT",     "cOSC2_OUT",    "cOSC3_OUT",      "cWT1_OUT",      "cWT2_OUT",
    "cGLYPHO_A_OUT", "cGLYPHO_B_OUT", "cDX7_OUT",     "cTOLLA_A_OUT",   "cTOLLA_B_OUT",  "cMISTRA_A_OUT",
    "cMISTRA_B_OUT", "cINPUT_L_OUT",  "cINPUT_R_OUT", "cPINKNOISE_OUT", "cNOISE_OUT",    "cRM_OUT",
    "cMIX_OUT",      "cMIX13_OUT",    "cMIX45_OUT",   "cWS1_OUT",       "cWS2_OUT",      "cWS3_OUT",
    "cFLT_OUT",      "cFLT2_OUT",     "cFF_OUT",      "cWG_OUT",        "cWG_OUT1",      "cWG_OUT2",
    "cWG_OUT3",      "cAMP_L_OUT",    "cAMP_R_OUT",   "cTR808_OUT",     "cMIX_OUT_LP",   "cMIX_OUT_HP",
    "cOSC808_OUT",   "cTERRAIN_OUT",  "cVCA_OUT",     "cMEG1_OUT",      "cMEG2_OUT",     "cMEG3_OUT",
    "cMEG4_OUT",     "cEG1_OUT",      "cEG2_OUT",     "cEG3_OUT",       "cEG4_OUT",      "cLFO1_OUT",
    "cLFO2_OUT",     "cLFO3_OUT",     "cLFO4_OUT",    "cMEG1_D",        "cMEG2_D",       "cMEG3_D",
    "cMEG4_D",       "cEG1_D",        "cEG2_D",       "cEG3_D",         "cEG4_D",        "cLFO1_D",
    "cLFO2_D",       "cLFO3_D",       "cLFO4_D",      "cOSC808_A_OUT",  "cOSC808_B_OUT", "cOSC1_OUT_L",
    "cOSC1_OUT_R",   "cOSC2_OUT_L",   "cOSC2_OUT_R",  "cOSC3_OUT_L",    "cOSC3_OUT_R",   "cFLT12_OUT",
    "cFLT_SUBOUT",   "cFLT2_SUBOUT",
};
static_assert(sizeof(kVoiceOutputNames) / sizeof(kVoiceOutputNames[0]) == kNumVoiceOutputs);

// Cooks a module input selector into its slot index; anything outside 1..56 is unconnected.
// Any thread.
constexpr int _getOutputOffset(int selector) noexcept {
    if (selector < 1 || selector >= kNumOutputSlots) return cZERO_OUT;
    return kSelectorSlot[selector];
}

constexpr std::array<const char*, kNumOutputSlots> makeOutputSlotNames() {
    std::array<const char*, kNumOutputSlots> names{};
    for (int selector = 0; selector < kNumOutputSlots; ++selector)
        names[selector] = kVoiceOutputNames[_getOutputOffset(selector)];
    return names;
}

// Output name of each selector 0..56 (texts, module scope); unconnected selectors name cZERO_OUT.
inline constexpr std::array<const char*, kNumOutputSlots> kOutputSlotNames = makeOutputSlotNames();
} // namespace zoma

// One part (timbre): the cooked values that the parameter table writes and the render path reads.
struct sPartValues {
    // Targets of the smoothed values (written by the smoothing pass); the voice keeps copies
    // of the same names in the same order, with cPITCHBEND reduced to the voice's own channel.
    float cOSC1_PM{}, cOSC1_FMA{}, cOSC2_PM{}, cOSC2_FMA{}, cOSC3_PM{}, cOSC3_FMA{};
    float cWT1_PM{}, cWT1_FMA{}, cWT1_POS{}, cWT2_PM{}, cWT2_FMA{}, cWT2_POS{};
    float cMIX1_LEVEL{}, cMIX2_LEVEL{}, cMIX3_LEVEL{}, cMIX4_LEVEL{}, cMIX5_LEVEL{};
    float cWG_LEVEL{}, cWG_CUTOFF{}, cWG_FEEDBACK{};
    float cWS_LEVEL{};
    float cFLT_CUTOFF{}, cFLT_RESON{}, cFLT_DRIVE{}, cFLT_SHIFT{};
    float cAMP_VOL{}, cAMP_PAN{};
    float cFF1_FRQ{}, cFF1_RESON{}, cFF1_LEVEL{};
    float cFF2_FRQ{}, cFF2_RESON{}, cFF2_LEVEL{};
    float cFF3_FRQ{}, cFF3_RESON{}, cFF3_LEVEL{};
    float cFF_DEPTH{};
    float cFLT2_CUTOFF{}, cFLT2_RESON{}, cFLT2_DRIVE{}, cFLT2_SHIFT{};
    float cMX_AMOUNT1{}, cMX_AMOUNT2{}, cMX_AMOUNT3{}, cMX_AMOUNT4{}, cMX_AMOUNT5{}, cMX_AMOUNT6{};
    float cMX_AMOUNT7{}, cMX_AMOUNT8{}, cMX_AMOUNT9{}, cMX_AMOUNT10{}, cMX_AMOUNT11{}, cMX_AMOUNT12{};
    float cMX_AMOUNT13{}, cMX_AMOUNT14{}, cMX_AMOUNT15{}, cMX_AMOUNT16{}, cMX_AMOUNT17{}, cMX_AMOUNT18{};
    float cMX_AMOUNT19{}, cMX_AMOUNT20{};
    float cMODWHEEL{};
    float cPITCHBEND[zoma::kNumMidiChannels]{}; // per MIDI channel
    float cOSC808_PM2{}, cWG_DETUNE{}, cCROSSFADE{}, cOSC808_MORPH{}, cAMP_OVERDRIVE{}, cOSC808_PM{};
    float cOSC808_DETUNE{};

    // Twenty short matrix rows.
    int32_t cMX_SOURCE1{}, cMX_SOURCE2{}, cMX_SOURCE3{}, cMX_SOURCE4{}, cMX_SOURCE5{}, cMX_SOURCE6{};
    int32_t cMX_SOURCE7{}, cMX_SOURCE8{}, cMX_SOURCE9{}, cMX_SOURCE10{}, cMX_SOURCE11{}, cMX_SOURCE12{};
    int32_t cMX_SOURCE13{}, cMX_SOURCE14{}, cMX_SOURCE15{}, cMX_SOURCE16{}, cMX_SOURCE17{}, cMX_SOURCE18{};
    int32_t cMX_SOURCE19{}, cMX_SOURCE20{};
    int32_t cMX_MDEST1{}, cMX_MDEST2{}, cMX_MDEST3{}, cMX_MDEST4{}, cMX_MDEST5{}, cMX_MDEST6{}, cMX_MDEST7{};
    int32_t cMX_MDEST8{}, cMX_MDEST9{}, cMX_MDEST10{}, cMX_MDEST11{}, cMX_MDEST12{}, cMX_MDEST13{};
    int32_t cMX_MDEST14{}, cMX_MDEST15{}, cMX_MDEST16{}, cMX_MDEST17{}, cMX_MDEST18{}, cMX_MDEST19{};
    int32_t cMX_MDEST20{};
    int32_t cMX_ADEST1{}, cMX_ADEST2{}, cMX_ADEST3{}, cMX_ADEST4{}, cMX_ADEST5{}, cMX_ADEST6{}, cMX_ADEST7{};
    int32_t cMX_ADEST8{}, cMX_ADEST9{}, cMX_ADEST10{}, cMX_ADEST11{}, cMX_ADEST12{}, cMX_ADEST13{};
    int32_t cMX_ADEST14{}, cMX_ADEST15{}, cMX_ADEST16{}, cMX_ADEST17{}, cMX_ADEST18{}, cMX_ADEST19{};
    int32_t cMX_ADEST20{};
    float cMX_OFFSET1{}, cMX_OFFSET2{}, cMX_OFFSET3{}, cMX_OFFSET4{}, cMX_OFFSET5{}, cMX_OFFSET6{};
    float cMX_OFFSET7{}, cMX_OFFSET8{}, cMX_OFFSET9{}, cMX_OFFSET10{}, cMX_OFFSET11{}, cMX_OFFSET12{};
    float cMX_OFFSET13{}, cMX_OFFSET14{}, cMX_OFFSET15{}, cMX_OFFSET16{}, cMX_OFFSET17{}, cMX_OFFSET18{};
    float cMX_OFFSET19{}, cMX_OFFSET20{};

    // The matrix: per slot the amount (smoothed), the source field and the two target fields as
    // positions in sVoiceI (ZOMA_VOICEI_INDEX; a source of 0 skips the slot), and the offset added to
    // the product.
    float cMX_AMOUNT[zoma::kNumMatrixSlots]{};
    int32_t cMX_SOURCE[zoma::kNumMatrixSlots]{}, cMX_ADEST[zoma::kNumMatrixSlots]{};
    int32_t cMX_MDEST[zoma::kNumMatrixSlots]{};
    float cMX_OFFSET[zoma::kNumMatrixSlots]{};

    // Pitch (1.0 = 16 octaves, 1/192 per semitone).
    float cPORTAMENTO{}, cPBEND_AMOUNT{}, cMASTER_FRQ{}, cMASTER_FRQ_C{}, cMASTER_FRQ_F{};
    int32_t cPORTAMODE{}, cPORTATYP{}, cKEYMODE{};
    int32_t cMONOPHONIC{}; // unison count
    float cMONOSPREAD{};   // unison detune spread

    // Tone sources: pitch (cOSC1_FRQ = master + coarse + fine, or + ratio in ratio mode), key follow,
    // frequency mode, wave and phase-modulation modes, hard sync to OSC1.
    float cOSC1_FRQ{}, cOSC1_PFOLLOW{}, cOSC1_FRQ_C{}, cOSC1_FRQ_F{};
    int32_t cOSC1_FRQ_TYP{}, cOSC1_WTBASE{}, cOSC1_PMTYPS{}, cOSC1_PMTYPM{};
    float cOSC2_FRQ{}, cOSC2_PFOLLOW{}, cOSC2_FRQ_C{}, cOSC2_FRQ_F{};
    int32_t cOSC2_FRQ_TYP{}, cOSC2_WTBASE{}, cOSC2_PMTYPS{}, cOSC2_PMTYPM{}, cOSC2_SYNC{};
    float cOSC3_FRQ{}, cOSC3_PFOLLOW{}, cOSC3_FRQ_C{}, cOSC3_FRQ_F{};
    int32_t cOSC3_FRQ_TYP{}, cOSC3_WTBASE{}, cOSC3_PMTYPS{}, cOSC3_PMTYPM{}, cOSC3_SYNC{};
    float cWT1_FRQ{}, cWT1_PFOLLOW{}, cWT1_FRQ_C{}, cWT1_FRQ_F{};
    int32_t cWT1_FRQ_TYP{}, cWT1_PMTYPS{}, cWT1_PMTYPM{}, cWT1_SYNC{};
    float cWT2_FRQ{}, cWT2_PFOLLOW{}, cWT2_FRQ_C{}, cWT2_FRQ_F{};
    int32_t cWT2_FRQ_TYP{}, cWT2_PMTYPS{}, cWT2_PMTYPM{}, cWT2_SYNC{};
    float cWG_FRQ{}, cWG_PFOLLOW{}, cWG_FRQ_C{}, cWG_FRQ_F{};
    int32_t cWG_FRQ_TYP{};
    float cOSC808_FRQ{}, cOSC808_PFOLLOW{}, cOSC808_FRQ_C{};
    // Ratio mode: coarse and fine ratio as pitch offsets.
    float cOSC1_CM_C{}, cOSC1_CM_F{}, cOSC2_CM_C{}, cOSC2_CM_F{}, cOSC3_CM_C{}, cOSC3_CM_F{};
    float cWT1_CM_C{}, cWT1_CM_F{}, cWT2_CM_C{}, cWT2_CM_F{};
    int32_t cOSC_KEYSYNC{};
    int32_t cOSC1_X6MODE{}; // six-phase mode of OSC1
    float cOSC1_SPREAD{};
    float cWG_DRUM{};
    int32_t cWG_DAMPER{}, cWG_3X{};
    // Spectral (six-partial) oscillator settings.
    int32_t cOSC808_WTBASEA{}, cOSC808_WTBASEB{}, cOSC808_PMTYPS{}, cOSC808_PARTIAL{}, cOSC808_PRASTER{};
    int32_t cOSC808_WAVE_A{}, cOSC808_WAVE_B{}, cOSC808_FRASTER{}, cOSC808_PHASE{}, cOSC808_PMSYNC{};
    int32_t cRM_MODE{};
    float cEXTINPUT_GAIN{};

    // Module input selectors, cooked: the slot index into sVoiceII::out (zoma::_getOutputOffset).
    // cFLT_INP2/cFLT_INPSUM (and FLT2) are set per filter type, to a sub-output or to cZERO_OUT.
    int32_t cTERRAIN_INP{}, cOSC2_FM_INP{}, cOSC3_FM_INP{}, cWT1_FM_INP{}, cWT2_FM_INP{}, cRM_1_INP{};
    int32_t cRM_2_INP{};
    int32_t cMIX_1_INP{}, cMIX_2_INP{}, cMIX_3_INP{}, cMIX_4_INP{}, cMIX_5_INP{};
    int32_t cVCA_INP1{}, cWS1_INP{}, cVCA_INP2{}, cFLT_INP{}, cFLT_INP2{}, cFLT_INPSUM{}, cWG_1_INP{};
    int32_t cWG_2_INP{};
    int32_t cAMP_INP{}, cFF_INP{}, cFLT2_INP{}, cFLT2_INP2{}, cFLT2_INPSUM{}, cCROSS_INP{}, cAMP_L_INP{};
    int32_t cAMP_R_INP{};

    // ADSR envelopes: delay in control ticks, time settings 0..1, sustain level, trigger mode,
    // punch (5 on, 1 off).
    float cADSR1_DLY{}, cADSR1_ATK{}, cADSR1_DCY{}, cADSR1_SUS{}, cADSR1_RLS{}, cADSR1_CUT{};
    int32_t cADSR1_TRGMODE{}, cADSR1_PUNCH{};
    float cADSR2_DLY{}, cADSR2_ATK{}, cADSR2_DCY{}, cADSR2_SUS{}, cADSR2_RLS{}, cADSR2_CUT{};
    int32_t cADSR2_TRGMODE{}, cADSR2_PUNCH{};
    float cADSR3_DLY{}, cADSR3_ATK{}, cADSR3_DCY{}, cADSR3_SUS{}, cADSR3_RLS{}, cADSR3_CUT{};
    int32_t cADSR3_TRGMODE{}, cADSR3_PUNCH{};
    float cADSR4_DLY{}, cADSR4_ATK{}, cADSR4_DCY{}, cADSR4_SUS{}, cADSR4_RLS{}, cADSR4_CUT{};
    int32_t cADSR4_TRGMODE{}, cADSR4_PUNCH{};
    // LFOs: wave 0..6, level, rate (free or tempo value), sync mode 0..4.
    int32_t cLFO1_WAVE{};
    float cLFO1_LEVEL{}, cLFO1_FRQ{};
    int32_t cLFO1_SYNC{};
    int32_t cLFO2_WAVE{};
    float cLFO2_LEVEL{}, cLFO2_FRQ{};
    int32_t cLFO2_SYNC{};
    int32_t cLFO3_WAVE{};
    float cLFO3_LEVEL{}, cLFO3_FRQ{};
    int32_t cLFO3_SYNC{};
    int32_t cLFO4_WAVE{};
    float cLFO4_LEVEL{}, cLFO4_FRQ{};
    int32_t cLFO4_SYNC{};
    // Multi-segment envelopes. Loop and end are point numbers held as floats; envelopes 2-4 share
    // envelope 1's timing unless their FREE flag is set.
    int32_t cENV_FIX{}, cENV_SEGMENTS{}, cENV_SYNC{};
    float cENV_LOOP{}, cENV_END{};
    int32_t cENV2_FREE{}, cENV2_FIX{}, cENV2_SEGMENTS{}, cENV2_SYNC{};
    float cENV2_LOOP{}, cENV2_END{};
    int32_t cENV3_FREE{}, cENV3_FIX{}, cENV3_SEGMENTS{}, cENV3_SYNC{};
    float cENV3_LOOP{}, cENV3_END{};
    int32_t cENV4_FREE{}, cENV4_FIX{}, cENV4_SEGMENTS{}, cENV4_SYNC{};
    float cENV4_LOOP{}, cENV4_END{};
    float cENV1_LSLOPE{}, cENV2_LSLOPE{}, cENV3_LSLOPE{}, cENV4_LSLOPE{};
    float cENV_TIME[zoma::kNumEnvelopePoints]{}; // seconds, shared timing
    float cENV1_LEVEL[zoma::kNumEnvelopePoints]{}, cENV1_SLOPE[zoma::kNumEnvelopePoints]{};
    float cENV2_LEVEL[zoma::kNumEnvelopePoints]{}, cENV2_SLOPE[zoma::kNumEnvelopePoints]{};
    float cENV3_LEVEL[zoma::kNumEnvelopePoints]{}, cENV3_SLOPE[zoma::kNumEnvelopePoints]{};
    float cENV4_LEVEL[zoma::kNumEnvelopePoints]{}, cENV4_SLOPE[zoma::kNumEnvelopePoints]{};
    float cENV2_TIME[zoma::kNumEnvelopePoints]{}; // own timing when FREE
    float cENV3_TIME[zoma::kNumEnvelopePoints]{}; // own timing when FREE
    float cENV4_TIME[zoma::kNumEnvelopePoints]{}; // own timing when FREE
    int32_t cMENV_FREERUN{};
    float cEG_TIME{}; // time offset of all envelopes

    // Filters, formant, vocal filter, shaper.
    int32_t cFLT_TYP{};
    float cFLT_PFOLLOW{}, cFLT_IIR_B0{}, cFLT_IIR_B1{};
    int32_t cFLT2_TYP{};
    float cFLT2_PFOLLOW{}, cFLT2_IIR_B0{}, cFLT2_IIR_B1{};
    int32_t cFF_TYP{}; // 0 parallel band-passes, else serial band-stops
    float cTERRAIN_CUT{}, cTERRAIN_RESON{}, cTERRAIN_MORPH{};
    int32_t cTERRAIN_FLT1{}, cTERRAIN_FLT2{};
    int32_t cWS_MODE{}, cWS1_SHBASE{}, cWS2_SHBASE{}, cWS3_SHBASE{};
    // The shapes in use, pointing into the part's shaper tables; null until one is chosen.
    const float* cWS1_SHBASE_PTR{};
    const float* cWS2_SHBASE_PTR{};
    const float* cWS3_SHBASE_PTR{};
    float cMIX_LP{};
    int32_t cAMP_LIMITER{}; // switches the part's analogue stage on

    // Voice variation.
    float cVCM_VINTAGE{}, cVCM_DETUNE{}, cVCM_INTONATION{}, cVCM_JITTER{}, cVCM_DRIFT{};
    // Control-rate ramp settings: cSMPL_MOD_D is the float ramp factor (1/32 by default), cSMPL_IDX_D
    // = 1 << cSMPL_DIVIDE.
    int32_t cSMPL_DIVIDE{};
    float cSMPL_PITCH_D{}, cSMPL_CUTOFF_D{};
    int32_t cSMPL_IDX_D{}, cSMPL_MASK{};
    float cSMPL_MOD_D{};
    // Part effect settings.
    int32_t cPMOD_TYPE{};
    float cPMOD_SPEED{}, cPMOD_SPREAD{}, cPMOD_DELAY{}, cPMOD_DEPTH{}, cPMOD_FEEDBACK{}, cPMOD_LEVEL{};
    int32_t cPMOD_MIDI{};
    int32_t cPDLY_TYPE{};
    float cPDLY_DELAY{}, cPDLY_2DELAY{}, cPDLY_FEEDBACK{}, cPDLY_LEVEL{}, cPDLY_CUTOFF{};
    int32_t cPDLY_MIDI{};
    int32_t cPOVD_TYPE{};
    float cPOVD_CUTOFF{}, cPOVD_TONE{}, cPOVD_LEVEL{}, cPOVD_DRIVE{};
    int32_t cPMOD_ONOFF{}, cPDLY_ONOFF{}, cPOVD_ONOFF{}, cPMOD_STEREO{};
    // Pad points and their interpolated values.
    float cP8DX1{}, cP8DY1{}, cP8DX2{}, cP8DY2{}, cP8DX3{}, cP8DY3{}, cP8DX4{}, cP8DY4{};
    float cP8DX1_IP{}, cP8DY1_IP{}, cP8DX2_IP{}, cP8DY2_IP{}, cP8DX3_IP{}, cP8DY3_IP{}, cP8DX4_IP{};
    float cP8DY4_IP{};
    int32_t cMINIARP_TYP{}, cMINIARP_RANGE{}, cMINIARP_CLOCK{}, cMINIARP_MODE{};
    // Sample-oscillator modulation: source selection (0 velocity, 1 aftertouch, 2 wheel) and curve.
    int32_t cSOSC1_MOD{}, cSOSC2_MOD{}, cSOSC3_MOD{};
    float cSOSC1_MCURVE{}, cSOSC2_MCURVE{}, cSOSC3_MCURVE{};

    // Part control.
    int32_t cMUTEMODUL{};   // module-off bits: a set bit means the module is not computed
    int32_t cPROG_VOICES{}; // voice mode; 1 plays one voice at a time
    int32_t cPARTSPLITLOW{}, cPARTSPLITHIGH{}, cPRESET_CAT{};
    float cPREVLEVEL{};
    int32_t cMUTE_LAYER{};
    float cPEAK_LVL_FLT1{}, cPEAK_LVL_FLT2{}, cPEAK_LVL_AMP{}, cPEAK_LVL_PART{};

    // User data: spectra of the two additive tables, custom waves and the custom shape (0..1 each).
    float cAFSPARAM_A[zoma::kNumSpectrumValues]{}, cAFSPARAM_B[zoma::kNumSpectrumValues]{};
    float cOSC1_CUSTOM[zoma::kNumCustomWaveValues]{}, cOSC2_CUSTOM[zoma::kNumCustomWaveValues]{};
    float cOSC3_CUSTOM[zoma::kNumCustomWaveValues]{}, cOSC808_CUSTOM_A[zoma::kNumCustomWaveValues]{};
    float cOSC808_CUSTOM_B[zoma::kNumCustomWaveValues]{}, cSHAPE_CUSTOM[zoma::kNumCustomWaveValues]{};

    // The part's wave and shaper tables live in sPart (below), so these values stay plain data.
};

// Bank-wide: the sustain pedal as the envelopes see it.
struct sPartII {
    int32_t cPART_SUSTAIN{};
};

// Control-rate state of one voice slot, recomputed once per block by the control tick. The engine
// also keeps one per part for the part LFOs. Only 4-byte members, so a field has a position.
struct sVoiceI {
    float cZERO_I{}; // scratch target: matrix slots without a target write here

    // The part's smoothed values as modulated for this voice, in the part's order. cWG_RCOEFF,
    // cWG_DC_A, cWG_DC_B and cAMP_PAN_SMOOTHED belong to the voice alone and are not copied.
    float cOSC1_PM{}, cOSC1_FMA{}, cOSC2_PM{}, cOSC2_FMA{}, cOSC3_PM{}, cOSC3_FMA{};
    float cWT1_PM{}, cWT1_FMA{}, cWT1_POS{}, cWT2_PM{}, cWT2_FMA{}, cWT2_POS{};
    float cMIX1_LEVEL{}, cMIX2_LEVEL{}, cMIX3_LEVEL{}, cMIX4_LEVEL{}, cMIX5_LEVEL{};
    float cWG_LEVEL{}, cWG_CUTOFF{}, cWG_FEEDBACK{};
    float cWG_RCOEFF{}, cWG_DC_A{}, cWG_DC_B{};
    float cWS_LEVEL{};
    float cFLT_CUTOFF{}, cFLT_RESON{}, cFLT_DRIVE{}, cFLT_SHIFT{};
    float cAMP_VOL{}, cAMP_PAN{};
    float cAMP_PAN_SMOOTHED{};
    float cFF1_FRQ{}, cFF1_RESON{}, cFF1_LEVEL{};
    float cFF2_FRQ{}, cFF2_RESON{}, cFF2_LEVEL{};
    float cFF3_FRQ{}, cFF3_RESON{}, cFF3_LEVEL{};
    float cFF_DEPTH{};
    float cFLT2_CUTOFF{}, cFLT2_RESON{}, cFLT2_DRIVE{}, cFLT2_SHIFT{};
    float cMX_AMOUNT1{}, cMX_AMOUNT2{}, cMX_AMOUNT3{}, cMX_AMOUNT4{}, cMX_AMOUNT5{}, cMX_AMOUNT6{};
    float cMX_AMOUNT7{}, cMX_AMOUNT8{}, cMX_AMOUNT9{}, cMX_AMOUNT10{}, cMX_AMOUNT11{}, cMX_AMOUNT12{};
    float cMX_AMOUNT13{}, cMX_AMOUNT14{}, cMX_AMOUNT15{}, cMX_AMOUNT16{}, cMX_AMOUNT17{}, cMX_AMOUNT18{};
    float cMX_AMOUNT19{}, cMX_AMOUNT20{};
    float cMODWHEEL{};
    float cPITCHBEND{}; // bend of the voice's channel
    float cOSC808_PM2{}, cWG_DETUNE{}, cCROSSFADE{}, cOSC808_MORPH{}, cAMP_OVERDRIVE{}, cOSC808_PM{};
    float cOSC808_DETUNE{};

    // Pitch per tone source and LFO (_FRQ_I, in pitch units) and its phase increment (_FRQD_I).
    float cOSC1_FRQ_I{};
    int32_t cOSC1_FRQD_I{};
    float cOSC2_FRQ_I{};
    int32_t cOSC2_FRQD_I{};
    float cOSC3_FRQ_I{};
    int32_t cOSC3_FRQD_I{};
    float cWT1_FRQ_I{};
    int32_t cWT1_FRQD_I{};
    float cWT2_FRQ_I{};
    int32_t cWT2_FRQD_I{};
    float cWG_FRQ_I{};
    int32_t cWG_FRQD_I{};
    float cOSC808_FRQ_I{};
    int32_t cOSC808_FRQD_I{};
    float cLFO1_FRQ_I{};
    int32_t cLFO1_FRQD_I{};
    float cLFO2_FRQ_I{};
    int32_t cLFO2_FRQD_I{};
    float cLFO3_FRQ_I{};
    int32_t cLFO3_FRQD_I{};
    float cLFO4_FRQ_I{};
    int32_t cLFO4_FRQD_I{};
    int32_t cOSC808_FRQ1_I{}, cOSC808_FRQ2_I{}, cOSC808_FRQ3_I{}, cOSC808_FRQ4_I{}, cOSC808_FRQ5_I{};
    int32_t cOSC808_FRQ6_I{}; // increments of the six partials
    float cWG_FRQ_BASE{};     // key pitch without glide or bend
    float cMASTER_FRQ_I{}, cFLT_PITCH_I{};

    // Key state.
    float cKB_CHANNEL_I{};
    int32_t cKB_NOTE_I{};
    float cKB_TRACK_I{}; // (key - 69) / 192
    float cKB_PITCH_I{}; // gliding pitch
    float cKB_VELOCITY_I{}, cKB_AFTRTOUCH_I{}, cMIDI_CC74_I{}, cKB_NOTEOFF_I{};
    int32_t cKB_GATE_I{}, cKB_TRIGGER_I{}, cKB_LEGATO_I{};
    float cKB_VELOCITY_E{}, cKB_VELOCITY_N{}, cKB_KEYALT_I{}, cKB_KEYRAND_I{};
    float cKB_AFTRTOUCH_E{}, cKB_AFTRTOUCH_N{}, cKB_AFTRTOUCH_RI{}, cKB_AFTRTOUCH_RE{}, cKB_AFTRTOUCH_RN{};
    // Copies taken just before the matrix runs, for the columns that must not see its changes.
    float cKB_TRACK_S{}, cKB_PITCH_S{}, cKB_VELOCITY_S{};
    // Sequencer sources and tempo target: nothing in the engine sets them.
    float cSEQU_MODA{}, cSEQU_MODB{}, cSEQU_MODA_S{}, cSEQU_MODB_S{}, cSEQU_TEMPO_I{};

    // ADSR state: output, output minus sustain, phase (-1 delay, 0 attack, 1 decay, 3 release,
    // 4 ended, 5 punch), target, delay countdown, one-pole factors, modulated sustain and cut,
    // punch countdown.
    float cADSR1_I{}, cADSR1R_I{};
    int32_t cADSR1_PHASE_I{};
    float cADSR1_ZVAL_I{}, cADSR1_VAL_I{}, cADSR1_IVAL_I{};
    float cADSR1_ATK_I{}, cADSR1_DCY_I{}, cADSR1_SUS_I{}, cADSR1_RLS_I{}, cADSR1_CUT_I{};
    int32_t cADSR1_PUNCH_I{};
    float cADSR2_I{}, cADSR2R_I{};
    int32_t cADSR2_PHASE_I{};
    float cADSR2_ZVAL_I{}, cADSR2_VAL_I{}, cADSR2_IVAL_I{};
    float cADSR2_ATK_I{}, cADSR2_DCY_I{}, cADSR2_SUS_I{}, cADSR2_RLS_I{}, cADSR2_CUT_I{};
    int32_t cADSR2_PUNCH_I{};
    float cADSR3_I{}, cADSR3R_I{};
    int32_t cADSR3_PHASE_I{};
    float cADSR3_ZVAL_I{}, cADSR3_VAL_I{}, cADSR3_IVAL_I{};
    float cADSR3_ATK_I{}, cADSR3_DCY_I{}, cADSR3_SUS_I{}, cADSR3_RLS_I{}, cADSR3_CUT_I{};
    int32_t cADSR3_PUNCH_I{};
    float cADSR4_I{}, cADSR4R_I{};
    int32_t cADSR4_PHASE_I{};
    float cADSR4_ZVAL_I{}, cADSR4_VAL_I{}, cADSR4_IVAL_I{};
    float cADSR4_ATK_I{}, cADSR4_DCY_I{}, cADSR4_SUS_I{}, cADSR4_RLS_I{}, cADSR4_CUT_I{};
    int32_t cADSR4_PUNCH_I{};
    // Matrix time offsets of the ADSRs and of all envelopes.
    float cEG1_ATTACK_I{}, cEG1_DECAY_I{}, cEG1_RELEASE_I{}, cEG1_TIME_I{};
    float cEG2_ATTACK_I{}, cEG2_DECAY_I{}, cEG2_RELEASE_I{}, cEG2_TIME_I{};
    float cEG3_ATTACK_I{}, cEG3_DECAY_I{}, cEG3_RELEASE_I{}, cEG3_TIME_I{};
    float cEG4_ATTACK_I{}, cEG4_DECAY_I{}, cEG4_RELEASE_I{}, cEG4_TIME_I{};
    float cEGX_TIME_I{};
    // ADSR products: with velocity and with the modulation wheel.
    float cEG1_VELO{}, cEG2_VELO{}, cEG3_VELO{}, cEG4_VELO{};
    float cEG1_MW{}, cEG2_MW{}, cEG3_MW{}, cEG4_MW{};

    // LFO state: output, 24-bit phase, random-walk step, raw wave value, level after the matrix.
    float cLFO1_I{};
    uint32_t cLFO1_PHASE_I{};
    float cLFO1_DELTA_I{}, cLFO1_IR{}, cLFO1_LEVEL{};
    float cLFO2_I{};
    uint32_t cLFO2_PHASE_I{};
    float cLFO2_DELTA_I{}, cLFO2_IR{}, cLFO2_LEVEL{};
    float cLFO3_I{};
    uint32_t cLFO3_PHASE_I{};
    float cLFO3_DELTA_I{}, cLFO3_IR{}, cLFO3_LEVEL{};
    float cLFO4_I{};
    uint32_t cLFO4_PHASE_I{};
    float cLFO4_DELTA_I{}, cLFO4_IR{}, cLFO4_LEVEL{};
    // LFO products.
    float cLFO1_VELO{}, cLFO2_VELO{}, cLFO1_EG2{}, cLFO2_MWHEEL{}, cLFO3_AFTER{}, cLFO4_CC74{};

    // The 18 level multipliers of the matrix, contiguous: set to 1 before the slots run, then
    // turned into gains on the matching level fields.
    float cMIX1_LEVEL_I{}, cMIX2_LEVEL_I{}, cMIX3_LEVEL_I{}, cMIX4_LEVEL_I{}, cMIX5_LEVEL_I{}, cWS_LEVEL_I{};
    float cWG_LEVEL_I{}, cAMP_VOL_I{}, cAMP_OVERDRIVE_I{};
    float cFF1_LEVEL_I{}, cFF2_LEVEL_I{}, cFF3_LEVEL_I{}, cFLT_DRIVE_I{}, cFLT2_DRIVE_I{}, cLFO1_LEVEL_I{};
    float cLFO2_LEVEL_I{}, cLFO3_LEVEL_I{}, cLFO4_LEVEL_I{};

    // Filter coefficient targets; _CHANGE_I set means the next ramp pass jumps instead of ramping.
    float cFLT_IIR_A0_I{}, cFLT_IIR_C0_I{}, cFLT_IIR_D0_I{}, cFLT_IIR_A1_I{}, cFLT_IIR_C1_I{};
    float cFLT_IIR_D1_I{}, cFLT_GAIN_I{};
    int32_t cFLT_CHANGE_I{};
    float cFLT_CUTOFF_S{}; // slowed falling cutoff
    float cFLT2_IIR_A0_I{}, cFLT2_IIR_C0_I{}, cFLT2_IIR_D0_I{}, cFLT2_IIR_A1_I{}, cFLT2_IIR_C1_I{};
    float cFLT2_IIR_D1_I{}, cFLT2_GAIN_I{};
    int32_t cFLT2_CHANGE_I{};
    float cFLT2_CUTOFF_S{}; // slowed falling cutoff
    float cFF1_IIR_A_I{}, cFF1_IIR_B_I{}, cFF1_IIR_C_I{};
    float cFF2_IIR_A_I{}, cFF2_IIR_B_I{}, cFF2_IIR_C_I{};
    float cFF3_IIR_A_I{}, cFF3_IIR_B_I{}, cFF3_IIR_C_I{};
    int32_t cFF_CHANGE_I{};
    float cTERRAIN_CUT_I{}, cTERRAIN_RESON_I{}, cTERRAIN_MORPH_I{}, cWG_DRUM_I{};

    // Multi-segment envelopes: output and curve state; a clock in 1/16 samples shared by all four;
    // segment number, start and end for envelope 1 (and the envelopes on its timing) and for each
    // free-running envelope 2-4.
    float cEG1_V_I{}, cEG1_O_I{}, cEG1_A_I{}, cEG1_C_I{};
    float cEG2_V_I{}, cEG2_O_I{}, cEG2_A_I{}, cEG2_C_I{};
    float cEG3_V_I{}, cEG3_O_I{}, cEG3_A_I{}, cEG3_C_I{};
    float cEG4_V_I{}, cEG4_O_I{}, cEG4_A_I{}, cEG4_C_I{};
    int32_t cEG_CURSEG_I{}, cEG_MODTICK_I{}, cEG_MODTICKS_I{}, cEG_MODTICKE_I{};
    int32_t cEG2_CURSEG_I{}, cEG2_MODTICKS_I{}, cEG2_MODTICKE_I{};
    int32_t cEG3_CURSEG_I{}, cEG3_MODTICKS_I{}, cEG3_MODTICKE_I{};
    int32_t cEG4_CURSEG_I{}, cEG4_MODTICKS_I{}, cEG4_MODTICKE_I{};
    // Products: with velocity and with the modulation wheel.
    float cEG1VV_I{}, cEG2VV_I{}, cEG3VV_I{}, cEG4VV_I{};
    float cMEG1MW_I{}, cMEG2MW_I{}, cMEG3MW_I{}, cMEG4MW_I{};
    // Level each multi-segment envelope's running segment lands on (the curve never passes it).
    float cEG1_L_I{}, cEG2_L_I{}, cEG3_L_I{}, cEG4_L_I{};

    int32_t cFIRST_I{}; // 1 during the first block of a voice
    float cMEG_TIME_I{};
    int32_t cOSC1_PM_I{};                      // OSC1 phase-offset target
    float cMX_AMOUNT[zoma::kNumMatrixSlots]{}; // the part's amounts, copied each tick
    int32_t cMX_AMOUNT_HELD_I{};               // 1 once copied: a reset of the record clears it
    int32_t cTIMBRE{};                         // the part the voice belongs to
    float cMX_DESTWASTE_I{};                   // scratch target of the matrix
};

// Audio-rate state of one voice slot.
struct sVoiceII {
    // Wave pointers (first, so the record has no padding): the voice's current band of each
    // oscillator wave; per partial the lower/upper level of tables A and B. Null = silent.
    const float* cOSC1_WT{};
    const float* cOSC2_WT{};
    const float* cOSC3_WT{};
    const float* cOSC808_WATO[zoma::kNumPartials]{};
    const float* cOSC808_WATU[zoma::kNumPartials]{};
    const float* cOSC808_WBTO[zoma::kNumPartials]{};
    const float* cOSC808_WBTU[zoma::kNumPartials]{};

    // Ramps: current value _II and per-sample increment _D, set once per block.
    // Phase increments (signed) and phase offsets (unsigned, added modulo 2^32).
    int32_t cOSC1_FRQ_II{}, cOSC1_FRQ_D{};
    int32_t cOSC2_FRQ_II{}, cOSC2_FRQ_D{};
    int32_t cOSC3_FRQ_II{}, cOSC3_FRQ_D{};
    int32_t cWT1_FRQ_II{}, cWT1_FRQ_D{};
    int32_t cWT2_FRQ_II{}, cWT2_FRQ_D{};
    uint32_t cOSC1_PM_II{}, cOSC1_PM_D{};
    uint32_t cOSC2_PM_II{}, cOSC2_PM_D{};
    uint32_t cOSC3_PM_II{}, cOSC3_PM_D{};
    uint32_t cWT1_PM_II{}, cWT1_PM_D{};
    uint32_t cWT2_PM_II{}, cWT2_PM_D{};
    float cOSC2_FMA_II{}, cOSC2_FMA_D{};
    float cOSC3_FMA_II{}, cOSC3_FMA_D{};
    float cWT1_FMA_II{}, cWT1_FMA_D{};
    float cWT2_FMA_II{}, cWT2_FMA_D{};
    float cWT1_POS_II{}, cWT1_POS_D{}, cWT2_POS_II{}, cWT2_POS_D{};
    // Spectral oscillator: morph ramp; per partial the level crossfade W (_PM_II) with its
    // S-curve increment and increment step, increment ramps, lower/upper level and direction.
    float cOSC808_MORPH_II{}, cOSC808_MORPH_D{};
    float cOSC808_PM_II[zoma::kNumPartials]{}, cOSC808_PM_D[zoma::kNumPartials]{};
    float cOSC808_PM_DD[zoma::kNumPartials]{};
    int32_t cOSC808_FRQ_II[zoma::kNumPartials]{}, cOSC808_FRQ_D[zoma::kNumPartials]{};
    int32_t cOSC808_TU[zoma::kNumPartials]{}, cOSC808_TO[zoma::kNumPartials]{};
    int32_t cOSC808_FLAG[zoma::kNumPartials]{};
    int32_t cOSC808_OSCMUTE{}; // bit i set: partial i sounds
    // Mixer, shaper, waveguide.
    float cMIX1_LEVEL_II{}, cMIX1_LEVEL_D{}, cMIX2_LEVEL_II{}, cMIX2_LEVEL_D{}, cMIX3_LEVEL_II{};
    float cMIX3_LEVEL_D{};
    float cMIX4_LEVEL_II{}, cMIX4_LEVEL_D{}, cMIX5_LEVEL_II{}, cMIX5_LEVEL_D{}, cWS_LEVEL_II{}, cWS_LEVEL_D{};
    float cWG_LEVEL_II{}, cWG_LEVEL_D{}, cWG_CUTOFF_II{}, cWG_CUTOFF_D{}, cWG_FEEDBACK_II{}, cWG_FEEDBACK_D{};
    // Per string: whole-sample delay (_FRQ_II) and allpass coefficient of the fraction (_FRQ_D).
    int32_t cWG_FRQ_II{};
    float cWG_FRQ_D{};
    int32_t cWG2_FRQ_II{};
    float cWG2_FRQ_D{};
    int32_t cWG3_FRQ_II{};
    float cWG3_FRQ_D{};
    float cWG_DRUM_II{};
    // Filters 1 and 2.
    float cFLT_DRIVE_II{}, cFLT_DRIVE_D{}, cFLT_CUTOFF_II{}, cFLT_CUTOFF_D{}, cFLT_RESON_II{}, cFLT_RESON_D{};
    float cFLT_SHIFT_II{}, cFLT_SHIFT_D{}, cFLT_GAIN_II{}, cFLT_GAIN_D{};
    float cFLT_IIR_A0_II{}, cFLT_IIR_A0_D{}, cFLT_IIR_C0_II{}, cFLT_IIR_C0_D{};
    float cFLT_IIR_D0_II{}, cFLT_IIR_D0_D{}, cFLT_IIR_A1_II{}, cFLT_IIR_A1_D{};
    float cFLT_IIR_C1_II{}, cFLT_IIR_C1_D{}, cFLT_IIR_D1_II{}, cFLT_IIR_D1_D{};
    float cFLT2_DRIVE_II{}, cFLT2_DRIVE_D{}, cFLT2_CUTOFF_II{}, cFLT2_CUTOFF_D{}, cFLT2_RESON_II{};
    float cFLT2_RESON_D{};
    float cFLT2_SHIFT_II{}, cFLT2_SHIFT_D{}, cFLT2_GAIN_II{}, cFLT2_GAIN_D{};
    float cFLT2_IIR_A0_II{}, cFLT2_IIR_A0_D{}, cFLT2_IIR_C0_II{}, cFLT2_IIR_C0_D{};
    float cFLT2_IIR_D0_II{}, cFLT2_IIR_D0_D{}, cFLT2_IIR_A1_II{}, cFLT2_IIR_A1_D{};
    float cFLT2_IIR_C1_II{}, cFLT2_IIR_C1_D{}, cFLT2_IIR_D1_II{}, cFLT2_IIR_D1_D{};
    // Formant filter.
    float cFF1_IIR_A_II{}, cFF1_IIR_A_D{}, cFF1_IIR_B_II{}, cFF1_IIR_B_D{}, cFF1_IIR_C_II{}, cFF1_IIR_C_D{};
    float cFF2_IIR_A_II{}, cFF2_IIR_A_D{}, cFF2_IIR_B_II{}, cFF2_IIR_B_D{}, cFF2_IIR_C_II{}, cFF2_IIR_C_D{};
    float cFF3_IIR_A_II{}, cFF3_IIR_A_D{}, cFF3_IIR_B_II{}, cFF3_IIR_B_D{}, cFF3_IIR_C_II{}, cFF3_IIR_C_D{};
    float cFF_DEPTH_II{}, cFF_DEPTH_D{};
    // Amplifier.
    float cCROSSFADE_II{}, cCROSSFADE_D{}, cAMP_VOL_II{}, cAMP_VOL_D{}, cAMP_PAN_L_II{}, cAMP_PAN_L_D{};
    float cAMP_PAN_R_II{}, cAMP_PAN_R_D{}, cAMP_OVERDRIVE_II{}, cAMP_OVERDRIVE_D{};
    // Sample-oscillator modulation.
    float cSOSC1_MOD_II{}, cSOSC1_MOD_D{}, cSOSC2_MOD_II{}, cSOSC2_MOD_D{}, cSOSC3_MOD_II{}, cSOSC3_MOD_D{};
    int32_t cMASTER_FRQ_II{}; // increment of the key itself, for the vocal filter

    // Phases: 25-bit for the table oscillators, 24-bit for the partials.
    uint32_t cOSC1_PHASE{}, cOSC2_PHASE{}, cOSC3_PHASE{}, cWT1_PHASE{}, cWT2_PHASE{};
    // Six-phase mode.
    uint32_t cOSC1_PHASE1{}, cOSC1_PHASE2{}, cOSC1_PHASE3{}, cOSC1_PHASE4{}, cOSC1_PHASE5{}, cOSC1_PHASE6{};
    int32_t cOSC1_DETUNE1{}, cOSC1_DETUNE2{}, cOSC1_DETUNE3{}, cOSC1_DETUNE4{}, cOSC1_DETUNE5{};
    int32_t cOSC1_DETUNE6{}; // per-sample offsets of the six phases
    uint32_t cOSC808_PHASE[zoma::kNumPartials]{};

    // Filter and formant memories.
    float cFLT_OLD1{}, cFLT_OLD2{}, cFLT_OLD3{}, cFLT_OLD4{}, cFLT_RESOINP{};
    float cFLT2_OLD1{}, cFLT2_OLD2{}, cFLT2_OLD3{}, cFLT2_OLD4{}, cFLT2_RESOINP{};
    float cFF1_OLD1{}, cFF1_OLD2{}, cFF1_XOLD1{}, cFF1_XOLD2{};
    float cFF2_OLD1{}, cFF2_OLD2{}, cFF2_XOLD1{}, cFF2_XOLD2{};
    float cFF3_OLD1{}, cFF3_OLD2{}, cFF3_XOLD1{}, cFF3_XOLD2{};
    // Waveguide: damper and its DC blocker, input delay, and per string allpass, lowpass and
    // write position.
    float cWG_DL_YOLD{}, cWG_DC_XOLD{}, cWG_INDC_XOLD{}, cWG_INDC_YOLD{};
    int32_t cWG_INDL_WRPOS{};
    float cWG_AP_XOLD{}, cWG_AP_YOLD{}, cWG_LP_XOLD{};
    int32_t cWG_DL_WRPOS{};
    float cWG2_AP_XOLD{}, cWG2_AP_YOLD{}, cWG2_LP_XOLD{};
    int32_t cWG2_DL_WRPOS{};
    float cWG3_AP_XOLD{}, cWG3_AP_YOLD{}, cWG3_LP_XOLD{};
    int32_t cWG3_DL_WRPOS{};
    // DC blockers: amplifier input, shaper, waveguide, filter 1, filter 2; white noise.
    float cAC_Z1{}, cAC_Z2{}, cAC_Z3{}, cAC_Z4{}, cAC_Z5{}, cAC_NOISE{};
    // Sub oscillator: per divider a counter, half period and period; the level offset.
    float cTR808_1{}, cTR808_2{}, cTR808_3{}, cTR808_4{}, cTR808_5{}, cTR808_6{};
    float cTR808_1H{}, cTR808_2H{}, cTR808_3H{}, cTR808_4H{}, cTR808_5H{}, cTR808_6H{};
    float cTR808_1F{}, cTR808_2F{}, cTR808_3F{}, cTR808_4F{}, cTR808_5F{}, cTR808_6F{};
    float cTR808_OFFSET{};
    int32_t cMUTE_II{}; // control ticks left with cleared filters
    float cLEAKAGE_II{}, cMIX_LP_P{}, cMIX_LP_OLD{}, cSQR_AMPOUT{};
    float cVOICE_ENVELOPE{}, cVOICE_DECAY{}; // envelope *= decay each sample
    float cGARBAGE{};

    // Module outputs, indexed by VoiceOutput; cooked module input selectors index them.
    float out[zoma::kNumVoiceOutputs]{};

    // Slot by index, for indices that did not come from _getOutputOffset; a bad index reads and
    // writes the noise floor. Render thread.
    float slot(int32_t index) const noexcept { return out[inRange(index) ? index : cZERO_OUT]; }
    float& slotRef(int32_t index) noexcept { return out[inRange(index) ? index : cZERO_OUT]; }

private:
    static constexpr bool inRange(int32_t index) noexcept {
        return static_cast<uint32_t>(index) < static_cast<uint32_t>(zoma::kNumVoiceOutputs);
    }
};

static_assert(std::is_trivially_copyable_v<sPartValues> && std::is_standard_layout_v<sPartValues>);
static_assert(std::is_trivially_copyable_v<sPartII>);
static_assert(std::is_trivially_copyable_v<sVoiceI> && std::is_standard_layout_v<sVoiceI>);
static_assert(std::is_trivially_copyable_v<sVoiceII> && std::is_standard_layout_v<sVoiceII>);
// Positions in sVoiceI are counted in 4-byte words: no member may be wider or narrower.
static_assert(alignof(sVoiceI) == 4 && sizeof(sVoiceI) % 4 == 0);
// The level multipliers are reset as one run of 18.
static_assert(offsetof(sVoiceI, cLFO4_LEVEL_I) - offsetof(sVoiceI, cMIX1_LEVEL_I) == 17 * sizeof(float));
// The twelve envelope/LFO outputs and their ramps run in parallel: out[cMEG1_OUT + k] += out[cMEG1_D + k].
static_assert(cMEG1_D == cMEG1_OUT + 12 && cLFO4_D == cLFO4_OUT + 12);

// Position of an sVoiceI field, as the matrix stores it.
#define ZOMA_VOICEI_INDEX(field) static_cast<int32_t>(offsetof(sVoiceI, field) / sizeof(float))

namespace zoma {
constexpr int32_t kVoiceIFieldCount = static_cast<int32_t>(sizeof(sVoiceI) / sizeof(float));

// Float field of a voice by position; 0 for a position outside the record. Render thread.
inline float getVoiceIField(const sVoiceI& voice, int32_t index) noexcept {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kVoiceIFieldCount)) return 0.0f;
    float value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&voice) + index * sizeof(float), sizeof value);
    return value;
}

// Writes a float field of a voice by position; a position outside the record is ignored.
// Render thread.
inline void setVoiceIField(sVoiceI& voice, int32_t index, float value) noexcept {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kVoiceIFieldCount)) return;
    std::memcpy(reinterpret_cast<unsigned char*>(&voice) + index * sizeof(float), &value, sizeof value);
}
} // namespace zoma

// One part: its cooked values and its own oscillator waves and shaper tables.
struct sPart : sPartValues {
    CTLWaves TLWaves;
    CTLShapes TLShapes;
};
