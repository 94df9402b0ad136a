#include "engine/params/VoiceParamTable.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/params/VoiceParamHandlers.h"

namespace zoma::params {
namespace {

using E = CEngineZOMA;
using P = sPartValues;

// --- row builders: each says what kind of target a row has; the table below reads like a list.

constexpr VoiceParam row(uint16_t id, Law law, float def, float lo = 0.0f, float hi = 1.0f,
                         uint8_t flags = 0) {
    VoiceParam r;
    r.first = r.last = id;
    r.law = law;
    r.def = def;
    r.lo = lo;
    r.hi = hi;
    r.flags = flags;
    return r;
}
// A smoothed value of the edited timbre (continuous, 0..1).
constexpr VoiceParam smooth(uint16_t id, CParam (E::*m)[2], Law law, float def, uint8_t flags = 0) {
    VoiceParam r = row(id, law, def, 0.0f, 1.0f, flags);
    r.kind = DestKind::Smoothed;
    r.dest.smoothed = m;
    return r;
}
constexpr VoiceParam partF(uint16_t id, float P::*m, Law law, float def, uint8_t flags = 0) {
    VoiceParam r = row(id, law, def, 0.0f, 1.0f, flags);
    r.kind = DestKind::PartFloat;
    r.dest.partFloat = m;
    return r;
}
// An int field cooked by a two-state or mode law (flags, punch).
constexpr VoiceParam partI(uint16_t id, int32_t P::*m, Law law, float def, uint8_t flags = 0) {
    VoiceParam r = row(id, law, def, 0.0f, 1.0f, flags);
    r.kind = DestKind::PartInt;
    r.dest.partInt = m;
    return r;
}
// A selection of items 0..last.
constexpr VoiceParam item(uint16_t id, int32_t P::*m, int last, float def = 0.0f, uint8_t flags = 0) {
    VoiceParam r = row(id, Law::Int, def, 0.0f, static_cast<float>(last), flags | kSelection);
    r.kind = DestKind::PartInt;
    r.dest.partInt = m;
    return r;
}
constexpr float kLastSelector = zoma::kNumOutputSlots - 1;
// A module input selector 0..56.
constexpr VoiceParam input(uint16_t id, int32_t P::*m) {
    VoiceParam r = row(id, Law::Input, 0.0f, 0.0f, kLastSelector, kSelection);
    r.kind = DestKind::PartInt;
    r.dest.partInt = m;
    return r;
}
constexpr VoiceParam gain(VoiceParam r, float lowDb, float highDb) {
    r.law = Law::Gain;
    r.a = lowDb;
    r.b = highDb;
    return r;
}
constexpr VoiceParam withLaw(VoiceParam r, Law law) {
    r.law = law;
    return r;
}
constexpr VoiceParam then(VoiceParam r, ParamFunction after) {
    r.after = after;
    return r;
}
constexpr VoiceParam readBy(VoiceParam r, ParamReader read) {
    r.read = read;
    return r;
}
constexpr VoiceParam special(uint16_t first, uint16_t last, ParamFunction fn, float def, float lo, float hi,
                             uint8_t flags = 0) {
    VoiceParam r = row(first, Law::Special, def, lo, hi, flags);
    r.last = last;
    r.special = fn;
    return r;
}
constexpr VoiceParam stored(uint16_t first, uint16_t last, float def, float lo, float hi) {
    VoiceParam r = row(first, Law::Store, def, lo, hi);
    r.last = last;
    return r;
}
constexpr VoiceParam ratioFine(uint16_t id, float P::*m, uint16_t ratioId) {
    VoiceParam r = partF(id, m, Law::RatioFine, 0.0f);
    r.a = ratioId;
    return r;
}

constexpr VoiceParam glyphoF(uint16_t id, float glypho::Patch::*m, Law law, float def) {
    VoiceParam r = row(id, law, def);
    r.kind = DestKind::GlyphoFloat;
    r.dest.glyphoFloat = m;
    return r;
}
constexpr VoiceParam glyphoItem(uint16_t id, int32_t glypho::Patch::*m, int last) {
    VoiceParam r = row(id, Law::Int, 0.0f, 0.0f, static_cast<float>(last), kSelection);
    r.kind = DestKind::GlyphoInt;
    r.dest.glyphoInt = m;
    return r;
}
constexpr VoiceParam tollaF(uint16_t id, float tolla::Patch::*m, float def) {
    VoiceParam r = row(id, Law::Linear, def);
    r.kind = DestKind::TollaFloat;
    r.dest.tollaFloat = m;
    return r;
}
constexpr VoiceParam tollaItem(uint16_t id, int32_t tolla::Patch::*m, int first, int last, float def) {
    VoiceParam r = row(id, Law::Int, def, static_cast<float>(first), static_cast<float>(last), kSelection);
    r.kind = DestKind::TollaInt;
    r.dest.tollaInt = m;
    return r;
}
constexpr VoiceParam tollaU16(uint16_t id, uint16_t tolla::Patch::*m, Law law, int last) {
    VoiceParam r = row(id, law, 0.0f, 0.0f, static_cast<float>(last), kSelection);
    r.kind = DestKind::TollaU16;
    r.dest.tollaU16 = m;
    return r;
}
constexpr VoiceParam mistraF(uint16_t id, float mistra::Parameters::*m, float def) {
    VoiceParam r = row(id, Law::Linear, def);
    r.kind = DestKind::MistraFloat;
    r.dest.mistraFloat = m;
    return r;
}
constexpr VoiceParam mistraU16(uint16_t id, uint16_t mistra::Parameters::*m, Law law, int last) {
    VoiceParam r = row(id, law, 0.0f, 0.0f, static_cast<float>(last), kSelection);
    r.kind = DestKind::MistraU16;
    r.dest.mistraU16 = m;
    return r;
}

// Modulation sources run 0..46 plus the key gate (99) and key trigger (100); the matrix and the
// sound models read any other number as no source.
constexpr int kLastSource = 100;
constexpr int kLastColumn = 97;
constexpr uint8_t R1 = kReturnsOne;

// clang-format off
constexpr VoiceParam kRows[] = {
    // --- oscillators 1-3 (id 5, oscillator 3's phase, has no target)
    smooth(1, &E::m_pOSC1_PM, Law::Phase, 0.5f),
    smooth(3, &E::m_pOSC2_PM, Law::Phase, 0.5f),
    stored(5, 5, 0.5f, 0.0f, 1.0f),
    smooth(2, &E::m_pOSC1_FMA, Law::Linear, 0.0f),
    smooth(4, &E::m_pOSC2_FMA, Law::Linear, 0.0f),
    smooth(6, &E::m_pOSC3_FMA, Law::Linear, 0.0f),
    partF(151, &P::cOSC1_PFOLLOW, Law::Flag, 1.0f),
    partF(159, &P::cOSC2_PFOLLOW, Law::Flag, 1.0f),
    partF(168, &P::cOSC3_PFOLLOW, Law::Flag, 1.0f),
    item(152, &P::cOSC1_FRQ_TYP, 1),
    item(160, &P::cOSC2_FRQ_TYP, 1),
    item(169, &P::cOSC3_FRQ_TYP, 1),
    smooth(153, &E::m_pOSC1_FRQ_C, Law::CoarseSmooth, 0.5f),
    smooth(161, &E::m_pOSC2_FRQ_C, Law::CoarseSmooth, 0.5f),
    smooth(170, &E::m_pOSC3_FRQ_C, Law::CoarseSmooth, 0.5f),
    partF(154, &P::cOSC1_FRQ_F, Law::Fine, 0.5f),
    partF(162, &P::cOSC2_FRQ_F, Law::Fine, 0.5f),
    partF(171, &P::cOSC3_FRQ_F, Law::Fine, 0.5f),
    item(155, &P::cOSC1_WTBASE, 64), // 64: the oscillator's custom wave
    item(163, &P::cOSC2_WTBASE, 64),
    item(172, &P::cOSC3_WTBASE, 64),
    item(156, &P::cOSC1_PMTYPS, 1),
    item(164, &P::cOSC2_PMTYPS, 1),
    item(173, &P::cOSC3_PMTYPS, 1),
    item(166, &P::cOSC2_SYNC, 2), // 1 hard, 2 weak sync
    item(175, &P::cOSC3_SYNC, 2),
    partF(261, &P::cOSC1_CM_C, Law::Ratio, 0.0f),
    partF(263, &P::cOSC2_CM_C, Law::Ratio, 0.0f),
    partF(265, &P::cOSC3_CM_C, Law::Ratio, 0.0f),
    ratioFine(262, &P::cOSC1_CM_F, 261),
    ratioFine(264, &P::cOSC2_CM_F, 263),
    ratioFine(266, &P::cOSC3_CM_F, 265),
    input(238, &P::cOSC2_FM_INP),
    input(239, &P::cOSC3_FM_INP),
    partI(260, &P::cOSC_KEYSYNC, Law::HalfUp, 0.0f, R1),
    item(356, &P::cOSC1_X6MODE, 1),
    then(partF(357, &P::cOSC1_SPREAD, Law::Linear, 0.0f), afterOsc1Spread),
    then(partF(2311, &P::cVCM_DETUNE, Law::Linear, 0.0f), afterVintage),

    // --- wavetable oscillators 1 and 2
    smooth(2420, &E::m_pWT1_PM, Law::Phase, 0.5f),
    smooth(2440, &E::m_pWT2_PM, Law::Phase, 0.5f),
    smooth(2421, &E::m_pWT1_FMA, Law::Linear, 0.0f),
    smooth(2441, &E::m_pWT2_FMA, Law::Linear, 0.0f),
    then(smooth(2422, &E::m_pWT1_POS, Law::Linear, 0.5f), afterWavetablePosition),
    then(smooth(2442, &E::m_pWT2_POS, Law::Linear, 0.5f), afterWavetablePosition),
    partF(2424, &P::cWT1_PFOLLOW, Law::Flag, 1.0f),
    partF(2444, &P::cWT2_PFOLLOW, Law::Flag, 1.0f),
    item(2425, &P::cWT1_FRQ_TYP, 1),
    item(2445, &P::cWT2_FRQ_TYP, 1),
    smooth(2426, &E::m_pWT1_FRQ_C, Law::CoarseSmooth, 0.5f),
    smooth(2446, &E::m_pWT2_FRQ_C, Law::CoarseSmooth, 0.5f),
    partF(2427, &P::cWT1_FRQ_F, Law::Fine, 0.5f),
    partF(2447, &P::cWT2_FRQ_F, Law::Fine, 0.5f),
    item(2428, &P::cWT1_PMTYPS, 1),
    item(2448, &P::cWT2_PMTYPS, 1),
    item(2429, &P::cWT1_SYNC, 2),
    item(2449, &P::cWT2_SYNC, 2),
    input(2430, &P::cWT1_FM_INP),
    input(2450, &P::cWT2_FM_INP),
    partF(2431, &P::cWT1_CM_C, Law::Ratio, 0.0f),
    partF(2451, &P::cWT2_CM_C, Law::Ratio, 0.0f),
    ratioFine(2432, &P::cWT1_CM_F, 2431),
    ratioFine(2452, &P::cWT2_CM_F, 2451),
    readBy(special(2433, 2435, setWavetableSwitch, 0.0f, 0.0f, 1.0f), readWavetableSwitch),
    readBy(special(2453, 2455, setWavetableSwitch, 0.0f, 0.0f, 1.0f), readWavetableSwitch),

    // --- spectral oscillator
    partF(58, &P::cOSC808_PM2, Law::Linear, 0.0f),
    partF(61, &P::cOSC808_MORPH, Law::Linear, 0.0f),
    partF(63, &P::cOSC808_PM, Law::Linear, 1.0f),
    partF(64, &P::cOSC808_DETUNE, Law::SquareOver16, 0.0f),
    partF(323, &P::cOSC808_PFOLLOW, Law::Positive, 0.0f),
    partF(324, &P::cOSC808_FRQ_C, Law::CoarseStepped, 0.5f),
    partI(326, &P::cOSC808_PMTYPS, Law::Positive, 0.0f),
    partI(332, &P::cOSC808_PMTYPS, Law::Positive, 0.0f),
    then(item(329, &P::cOSC808_PRASTER, 127), afterSpectrumRaster), // harmonics 1, 2 + r, ..
    item(330, &P::cOSC808_WAVE_A, 3), // additive, Walsh, wavelet, operator
    item(331, &P::cOSC808_FRASTER, 10),
    item(342, &P::cOSC808_WAVE_B, 3),
    partI(343, &P::cOSC808_PMSYNC, Law::Positive, 0.0f),

    // --- waveguide
    smooth(12, &E::m_pWG_LEVEL, Law::Linear, 1.0f),
    smooth(13, &E::m_pWG_CUTOFF, Law::WaveguideCutoff, 0.0f),
    smooth(14, &E::m_pWG_FEEDBACK, Law::WaveguideFeedback, 0.5f),
    smooth(59, &E::m_pWG_DETUNE, Law::SquareOver16, 0.0f),
    partF(177, &P::cWG_PFOLLOW, Law::Flag, 0.0f),
    item(178, &P::cWG_FRQ_TYP, 1),
    smooth(179, &E::m_pWG_DRUM, Law::Cube, 0.0f),
    partF(180, &P::cWG_FRQ_C, Law::CoarseStepped, 0.5f),
    partF(181, &P::cWG_FRQ_F, Law::Fine, 0.5f),
    input(253, &P::cWG_1_INP),
    input(254, &P::cWG_2_INP),
    partI(2300, &P::cWG_DAMPER, Law::Flag, 0.0f),
    then(partI(2301, &P::cWG_3X, Law::Flag, 0.0f), afterWaveguide3x),

    // --- ring modulator, mixer, shaper
    input(240, &P::cRM_1_INP),
    input(241, &P::cRM_2_INP),
    item(345, &P::cRM_MODE, 1),
    smooth(7, &E::m_pMIX1_LEVEL, Law::Linear, 0.5f),
    smooth(8, &E::m_pMIX2_LEVEL, Law::Linear, 0.5f),
    smooth(9, &E::m_pMIX3_LEVEL, Law::Linear, 0.5f),
    smooth(10, &E::m_pMIX4_LEVEL, Law::Linear, 0.5f),
    smooth(11, &E::m_pMIX5_LEVEL, Law::Linear, 0.5f),
    input(242, &P::cMIX_1_INP),
    input(243, &P::cMIX_2_INP),
    input(244, &P::cMIX_3_INP),
    input(245, &P::cMIX_4_INP),
    input(246, &P::cMIX_5_INP),
    smooth(15, &E::m_pWS_LEVEL, Law::Linear, 0.5f),
    input(248, &P::cWS1_INP),
    item(355, &P::cWS_MODE, 2), // harmonic, FM, function
    special(182, 182, setShapeSelection, 0.0f, 0.0f, 15.0f, kSelection), // 0 custom, 1..15 tables

    // --- filters 1 and 2
    smooth(16, &E::m_pFLT_CUTOFF, Law::Linear, 0.5f),
    smooth(32, &E::m_pFLT2_CUTOFF, Law::Linear, 0.5f),
    smooth(17, &E::m_pFLT_RESON, Law::Linear, 0.0f),
    smooth(33, &E::m_pFLT2_RESON, Law::Linear, 0.0f),
    gain(smooth(18, &E::m_pFLT_DRIVE, Law::Gain, 0.25f), -10.0f, 30.0f),
    gain(smooth(34, &E::m_pFLT2_DRIVE, Law::Gain, 0.25f), -10.0f, 30.0f),
    smooth(19, &E::m_pFLT_SHIFT, Law::Linear, 0.0f),
    smooth(35, &E::m_pFLT2_SHIFT, Law::Linear, 0.0f),
    special(229, 229, setFilterType, 0.0f, 0.0f, 9.0f, kSelection),
    special(233, 233, setFilterType, 0.0f, 0.0f, 9.0f, kSelection),
    partF(230, &P::cFLT_PFOLLOW, Law::Linear, 0.5f),
    partF(234, &P::cFLT2_PFOLLOW, Law::Linear, 0.5f),
    input(250, &P::cFLT_INP),
    input(257, &P::cFLT2_INP),

    // --- formant filter
    smooth(22, &E::m_pFF1_FRQ, Law::Linear, 0.5f),
    smooth(25, &E::m_pFF2_FRQ, Law::Linear, 0.5f),
    smooth(28, &E::m_pFF3_FRQ, Law::Linear, 0.5f),
    smooth(23, &E::m_pFF1_RESON, Law::FormantReson, 0.5f),
    smooth(26, &E::m_pFF2_RESON, Law::FormantReson, 0.5f),
    smooth(29, &E::m_pFF3_RESON, Law::FormantReson, 0.5f),
    gain(smooth(24, &E::m_pFF1_LEVEL, Law::Gain, 0.71428573f), -50.0f, 20.0f), // 0 dB
    gain(smooth(27, &E::m_pFF2_LEVEL, Law::Gain, 0.71428573f), -50.0f, 20.0f),
    gain(smooth(30, &E::m_pFF3_LEVEL, Law::Gain, 0.71428573f), -50.0f, 20.0f),
    smooth(31, &E::m_pFF_DEPTH, Law::Linear, 1.0f),
    input(256, &P::cFF_INP),
    special(327, 327, setFormantType, 0.0f, 0.0f, 1.0f, kSelection), // peak, notch

    // --- vocal filter
    input(237, &P::cTERRAIN_INP),
    smooth(361, &E::m_pTERRAIN_CUT, Law::Linear, 0.0f),
    smooth(362, &E::m_pTERRAIN_RESON, Law::Linear, 0.0f),
    smooth(363, &E::m_pTERRAIN_MORPH, Law::Linear, 0.0f),
    item(364, &P::cTERRAIN_FLT1, 15), // the terrain table's 16 kinds
    item(365, &P::cTERRAIN_FLT2, 15),

    // --- amplifier
    smooth(20, &E::m_pAMP_VOL, Law::Volume, 0.5f, R1),
    smooth(21, &E::m_pAMP_PAN, Law::Pan, 0.5f, R1),
    smooth(60, &E::m_pCROSSFADE, Law::Linear, 0.0f),
    smooth(62, &E::m_pAMP_OVERDRIVE, Law::Overdrive, 0.0f),
    input(247, &P::cVCA_INP1),
    input(249, &P::cVCA_INP2),
    input(255, &P::cAMP_INP),
    input(339, &P::cCROSS_INP),
    input(384, &P::cAMP_L_INP),
    input(385, &P::cAMP_R_INP),
    item(271, &P::cAMP_LIMITER, 1),
    gain(partF(4400, &P::cEXTINPUT_GAIN, Law::Gain, 0.0f, R1), -20.0f, 40.0f),

    // --- part controls
    smooth(56, &E::m_pMODWHEEL, Law::Linear, 0.0f, R1),
    special(57, 57, setPitchbendParam, 0.0f, 0.0f, 1.0f, R1),
    partF(145, &P::cPORTAMENTO, Law::Portamento, 0.0f, R1),
    partF(146, &P::cPBEND_AMOUNT, Law::BendRange, 0.0f, R1),
    partF(148, &P::cMASTER_FRQ_C, Law::MasterCoarse, 0.5f, R1),
    partF(149, &P::cMASTER_FRQ_F, Law::Fine, 0.5f, R1),
    partI(267, &P::cPORTAMODE, Law::HalfUp, 0.0f, R1),
    partI(268, &P::cPORTATYP, Law::HalfUp, 0.0f, R1),
    then(item(272, &P::cSMPL_DIVIDE, 5), afterSampleDivide), // a shift of the 32-sample ramps
    partF(296, &P::cPOVD_DRIVE, Law::DriveCurve, 0.0f, R1),
    partF(338, &P::cEG_TIME, Law::EnvelopeTime, 0.5f, R1),
    item(340, &P::cMONOPHONIC, 8), // unison: slots a key starts
    partF(341, &P::cMONOSPREAD, Law::SquareOver16, 0.0f),
    withLaw(item(344, &P::cPROG_VOICES, zoma::kNumVoices, 0.0f, R1), Law::VoiceMode), // 1 mono, 2 poly

    // --- ADSR envelopes 1-4: delay, attack, decay, sustain, release, trigger mode, punch
    partF(185, &P::cADSR1_DLY, Law::AdsrDelay, 0.0f),
    partF(192, &P::cADSR2_DLY, Law::AdsrDelay, 0.0f),
    partF(199, &P::cADSR3_DLY, Law::AdsrDelay, 0.0f),
    partF(206, &P::cADSR4_DLY, Law::AdsrDelay, 0.0f),
    partF(186, &P::cADSR1_ATK, Law::Linear, 0.0f),
    partF(193, &P::cADSR2_ATK, Law::Linear, 0.0f),
    partF(200, &P::cADSR3_ATK, Law::Linear, 0.0f),
    partF(207, &P::cADSR4_ATK, Law::Linear, 0.0f),
    special(187, 187, setAdsrDecay, 0.0f, 0.0f, 1.0f),
    special(194, 194, setAdsrDecay, 0.0f, 0.0f, 1.0f),
    special(201, 201, setAdsrDecay, 0.0f, 0.0f, 1.0f),
    special(208, 208, setAdsrDecay, 0.0f, 0.0f, 1.0f),
    partF(188, &P::cADSR1_SUS, Law::Linear, 0.0f),
    partF(195, &P::cADSR2_SUS, Law::Linear, 0.0f),
    partF(202, &P::cADSR3_SUS, Law::Linear, 0.0f),
    partF(209, &P::cADSR4_SUS, Law::Linear, 0.0f),
    special(189, 189, setAdsrRelease, 0.0f, 0.0f, 1.0f),
    special(196, 196, setAdsrRelease, 0.0f, 0.0f, 1.0f),
    special(203, 203, setAdsrRelease, 0.0f, 0.0f, 1.0f),
    special(210, 210, setAdsrRelease, 0.0f, 0.0f, 1.0f),
    special(191, 191, setAdsrTriggerMode, 0.0f, 0.0f, 7.0f, kSelection | kItemAccess),
    special(198, 198, setAdsrTriggerMode, 0.0f, 0.0f, 7.0f, kSelection | kItemAccess),
    special(205, 205, setAdsrTriggerMode, 0.0f, 0.0f, 7.0f, kSelection | kItemAccess),
    special(212, 212, setAdsrTriggerMode, 0.0f, 0.0f, 7.0f, kSelection | kItemAccess),
    partI(318, &P::cADSR1_PUNCH, Law::Punch, 0.0f),
    partI(319, &P::cADSR2_PUNCH, Law::Punch, 0.0f),
    partI(320, &P::cADSR3_PUNCH, Law::Punch, 0.0f),
    partI(321, &P::cADSR4_PUNCH, Law::Punch, 0.0f),

    // --- LFOs 1-4: wave (a wave outside 0..6 is kept raw and not taken), level, rate, sync
    special(213, 213, setLfoWave, 0.0f, -kRawLimit, kRawLimit, R1 | kSelection | kItemAccess),
    special(217, 217, setLfoWave, 0.0f, -kRawLimit, kRawLimit, R1 | kSelection | kItemAccess),
    special(221, 221, setLfoWave, 0.0f, -kRawLimit, kRawLimit, R1 | kSelection | kItemAccess),
    special(225, 225, setLfoWave, 0.0f, -kRawLimit, kRawLimit, R1 | kSelection | kItemAccess),
    partF(214, &P::cLFO1_LEVEL, Law::Linear, 1.0f),
    partF(218, &P::cLFO2_LEVEL, Law::Linear, 1.0f),
    partF(222, &P::cLFO3_LEVEL, Law::Linear, 0.0f),
    partF(226, &P::cLFO4_LEVEL, Law::Linear, 0.0f),
    special(215, 215, setLfoRate, 0.5f, 0.0f, 1.0f),
    special(219, 219, setLfoRate, 0.5f, 0.0f, 1.0f),
    special(223, 223, setLfoRate, 0.5f, 0.0f, 1.0f),
    special(227, 227, setLfoRate, 0.5f, 0.0f, 1.0f),
    special(216, 216, setLfoSync, 0.0f, 0.0f, 4.0f, R1 | kSelection | kItemAccess),
    special(220, 220, setLfoSync, 0.0f, 0.0f, 4.0f, R1 | kSelection | kItemAccess),
    special(224, 224, setLfoSync, 0.0f, 0.0f, 4.0f, R1 | kSelection | kItemAccess),
    special(228, 228, setLfoSync, 0.0f, 0.0f, 4.0f, R1 | kSelection | kItemAccess),

    // --- modulation matrix, 104 slots: amount, source, destination column
    special(2500, 2603, setMatrixAmount, 0.5f, 0.0f, 1.0f, R1),
    special(2700, 2803, setMatrixSource, 0.0f, 0.0f, kLastSource, R1 | kSelection),
    special(2900, 3003, setMatrixDestination, 0.0f, 0.0f, kLastColumn, R1 | kSelection),

    // --- GLYPHO
    glyphoF(2400, &glypho::Patch::note, Law::Semitones96, 0.5f),
    glyphoItem(2401, &glypho::Patch::engine, 23),
    glyphoF(2402, &glypho::Patch::timbre, Law::Linear, 0.5f),
    glyphoF(2403, &glypho::Patch::harmonics, Law::Linear, 0.5f),
    glyphoF(2404, &glypho::Patch::morph, Law::Linear, 0.5f),
    glyphoF(2405, &glypho::Patch::decay, Law::Linear, 0.5f),
    glyphoF(2406, &glypho::Patch::lpg_colour, Law::Linear, 0.5f),
    glyphoF(2407, &glypho::Patch::frequency_modulation_amount, Law::Bipolar, 0.5f),
    glyphoF(2408, &glypho::Patch::morph_modulation_amount, Law::Bipolar, 0.5f),
    glyphoF(2409, &glypho::Patch::timbre_modulation_amount, Law::Bipolar, 0.5f),
    glyphoItem(2410, &glypho::Patch::engine_msource, kLastSource),
    glyphoItem(2411, &glypho::Patch::timbre_msource, kLastSource),
    glyphoItem(2412, &glypho::Patch::fm_msource, kLastSource),
    glyphoItem(2413, &glypho::Patch::morph_msource, kLastSource),
    glyphoItem(2414, &glypho::Patch::harmonics_msource, kLastSource),
    glyphoItem(2415, &glypho::Patch::trigger_msource, kLastSource),
    glyphoItem(2416, &glypho::Patch::level_msource, kLastSource),
    glyphoItem(2417, &glypho::Patch::cvinp_msource, kLastSource),

    // --- TOLLA (polyphony 1..4: its setting 0 is no legal item, so the default is 1)
    tollaItem(2456, &tolla::Patch::poly, 1, 4, 1.0f),
    tollaItem(2457, &tolla::Patch::engine, 0, 6, 0.0f),
    tollaItem(2458, &tolla::Patch::fxtype, 0, 6, 0.0f),
    tollaF(2459, &tolla::Patch::frequency, 0.5f),
    tollaF(2460, &tolla::Patch::structure, 0.5f),
    tollaF(2461, &tolla::Patch::brightness, 0.5f),
    tollaF(2462, &tolla::Patch::damping, 0.5f),
    tollaF(2463, &tolla::Patch::position, 0.5f),
    tollaF(2464, &tolla::Patch::frequency_mod, 0.5f),
    tollaF(2465, &tolla::Patch::structure_mod, 0.5f),
    tollaF(2466, &tolla::Patch::brightness_mod, 0.5f),
    tollaF(2467, &tolla::Patch::damping_mod, 0.5f),
    tollaF(2468, &tolla::Patch::position_mod, 0.5f),
    tollaU16(2469, &tolla::Patch::frequency_msource, Law::Int, kLastSource),
    tollaU16(2470, &tolla::Patch::structure_msource, Law::Int, kLastSource),
    tollaU16(2471, &tolla::Patch::brightness_msource, Law::Int, kLastSource),
    tollaU16(2472, &tolla::Patch::damping_msource, Law::Int, kLastSource),
    tollaU16(2473, &tolla::Patch::position_msource, Law::Int, kLastSource),
    tollaU16(2474, &tolla::Patch::trigger_msource, Law::Int, kLastSource),
    tollaU16(2475, &tolla::Patch::input_source, Law::Input, static_cast<int>(kLastSelector)),
    tollaU16(2476, &tolla::Patch::pitch_msource, Law::Int, kLastSource),
    tollaU16(2477, &tolla::Patch::input_msource, Law::Int, kLastSource),

    // --- MISTRA
    mistraU16(4300, &mistra::Parameters::playback_mode, Law::Int, 3), // granular .. spectral
    mistraU16(4301, &mistra::Parameters::quality, Law::Int, 3),
    mistraU16(4302, &mistra::Parameters::blend_parameter, Law::Int, 3), // dry/wet .. reverb
    mistraF(4303, &mistra::Parameters::position, 0.0f),
    mistraF(4304, &mistra::Parameters::size, 1.0f),
    mistraF(4305, &mistra::Parameters::pitch, 0.5f),
    mistraF(4306, &mistra::Parameters::density, 0.25f),
    mistraF(4307, &mistra::Parameters::texture, 0.5f),
    readBy(special(4308, 4308, setMistraBlend, 0.0f, 0.0f, 1.0f), readMistraBlend),
    mistraF(4309, &mistra::Parameters::dry_wet, 0.0f),
    mistraF(4310, &mistra::Parameters::stereo_spread, 0.0f),
    mistraF(4311, &mistra::Parameters::feedback, 0.0f),
    mistraF(4312, &mistra::Parameters::reverb, 0.0f),
    gain(mistraF(4313, &mistra::Parameters::gain, 0.5f), -18.0f, 24.0f),
    special(4314, 4314, setMistraFreeze, 0.0f, 0.0f, 1.0f),
    mistraU16(4315, &mistra::Parameters::trigger_msource, Law::Int, kLastSource),
    mistraU16(4316, &mistra::Parameters::freeze_msource, Law::Int, kLastSource),
    mistraU16(4317, &mistra::Parameters::position_msource, Law::Int, kLastSource),
    mistraU16(4318, &mistra::Parameters::size_msource, Law::Int, kLastSource),
    mistraU16(4319, &mistra::Parameters::pitch_msource, Law::Int, kLastSource),
    mistraU16(4320, &mistra::Parameters::density_msource, Law::Int, kLastSource),
    mistraU16(4321, &mistra::Parameters::texture_msource, Law::Int, kLastSource),
    mistraU16(4322, &mistra::Parameters::blend_msource, Law::Int, kLastSource),
    mistraU16(4323, &mistra::Parameters::input_l_source, Law::Input, static_cast<int>(kLastSelector)),
    mistraU16(4324, &mistra::Parameters::input_r_source, Law::Input, static_cast<int>(kLastSelector)),

    // --- FM engine: its own laws; its values are bytes of the voice record or 0..1 knobs
    readBy(special(3520, 4299, setFmParam, 0.0f, 0.0f, 255.0f, R1), readFmParam),

    // --- stored only, with a default of their own
    stored(36, 55, 0.5f, -kRawLimit, kRawLimit),
};
// clang-format on

constexpr VoiceParam kStoredOnly = stored(0, 0, 0.0f, -kRawLimit, kRawLimit);

// Row number of every id index, -1 for stored-only ids; built once at compile time.
constexpr std::array<int16_t, CIModule::kParamCount> makeIndex() {
    std::array<int16_t, CIModule::kParamCount> index{};
    for (auto& i : index) i = -1;
    for (size_t r = 0; r < std::size(kRows); ++r)
        for (int id = kRows[r].first; id <= kRows[r].last; ++id) index[id] = static_cast<int16_t>(r);
    return index;
}
constexpr auto kIndex = makeIndex();

// Every id has at most one row.
constexpr bool rowsAreDisjoint() {
    std::array<bool, CIModule::kParamCount> seen{};
    for (const VoiceParam& r : kRows) {
        if (r.first > r.last || r.last >= CIModule::kParamCount) return false;
        for (int id = r.first; id <= r.last; ++id) {
            if (seen[id]) return false;
            seen[id] = true;
        }
    }
    return true;
}
static_assert(rowsAreDisjoint(), "two rows claim the same id");

} // namespace

const VoiceParam& voiceParam(int index) noexcept {
    if (index < 0 || index >= CIModule::kParamCount) return kStoredOnly;
    const int r = kIndex[index];
    return r < 0 ? kStoredOnly : kRows[r];
}

std::span<const VoiceParam> voiceParamRows() noexcept {
    return {kRows, std::size(kRows)};
}

float checkedValue(const VoiceParam& row, float v) noexcept {
    if (!std::isfinite(v)) v = row.def;
    return std::clamp(v, row.lo, row.hi);
}

} // namespace zoma::params
