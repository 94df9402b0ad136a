#pragma once

// What the per-voice passes of the control tick read from a part, taken once per pass. The part
// fields are written by other threads (parameters) and by the smoothing pass; reading each one
// once per pass, instead of once per voice, gives every voice of a part the same view and keeps
// the per-voice work to copies and arithmetic. Render thread.

#include <cstdint>

#include "engine/CEngineZOMA.h"

// The part values a voice copies into its fields of the same name each tick (voice preparation).
// The matrix rows' amounts cMX_AMOUNT1..20 are copied too: only the matrix multiplies them, and
// starting from the part's value each tick keeps those products from running away.
// clang-format off
#define ZOMA_VOICE_COPY_FIELDS(X)                                                                      \
    X(cOSC1_PM) X(cOSC1_FMA) X(cOSC2_PM) X(cOSC2_FMA) X(cOSC3_PM) X(cOSC3_FMA)                         \
    X(cWT1_PM) X(cWT1_FMA) X(cWT1_POS) X(cWT2_PM) X(cWT2_FMA) X(cWT2_POS)                              \
    X(cMIX1_LEVEL) X(cMIX2_LEVEL) X(cMIX3_LEVEL) X(cMIX4_LEVEL) X(cMIX5_LEVEL)                         \
    X(cWG_LEVEL) X(cWG_CUTOFF) X(cWG_FEEDBACK) X(cWS_LEVEL)                                            \
    X(cFLT_CUTOFF) X(cFLT_RESON) X(cFLT_DRIVE) X(cFLT_SHIFT) X(cAMP_VOL) X(cAMP_PAN)                   \
    X(cFF1_FRQ) X(cFF1_RESON) X(cFF1_LEVEL) X(cFF2_FRQ) X(cFF2_RESON) X(cFF2_LEVEL)                    \
    X(cFF3_FRQ) X(cFF3_RESON) X(cFF3_LEVEL) X(cFF_DEPTH)                                               \
    X(cFLT2_CUTOFF) X(cFLT2_RESON) X(cFLT2_DRIVE) X(cFLT2_SHIFT)                                       \
    X(cMX_AMOUNT1) X(cMX_AMOUNT2) X(cMX_AMOUNT3) X(cMX_AMOUNT4) X(cMX_AMOUNT5) X(cMX_AMOUNT6)          \
    X(cMX_AMOUNT7) X(cMX_AMOUNT8) X(cMX_AMOUNT9) X(cMX_AMOUNT10) X(cMX_AMOUNT11) X(cMX_AMOUNT12)       \
    X(cMX_AMOUNT13) X(cMX_AMOUNT14) X(cMX_AMOUNT15) X(cMX_AMOUNT16) X(cMX_AMOUNT17) X(cMX_AMOUNT18)    \
    X(cMX_AMOUNT19) X(cMX_AMOUNT20)                                                                    \
    X(cMODWHEEL) X(cOSC808_PM2) X(cWG_DETUNE) X(cCROSSFADE) X(cOSC808_MORPH) X(cAMP_OVERDRIVE)        \
    X(cOSC808_PM) X(cOSC808_DETUNE)

// Other float settings of the part that the passes read.
#define ZOMA_PART_FLOAT_FIELDS(X)                                                                      \
    X(cOSC1_FRQ) X(cOSC2_FRQ) X(cOSC3_FRQ) X(cWT1_FRQ) X(cWT2_FRQ) X(cWG_FRQ) X(cOSC808_FRQ)          \
    X(cMASTER_FRQ)                                                                                     \
    X(cOSC1_PFOLLOW) X(cOSC2_PFOLLOW) X(cOSC3_PFOLLOW) X(cWT1_PFOLLOW) X(cWT2_PFOLLOW)                 \
    X(cWG_PFOLLOW) X(cOSC808_PFOLLOW) X(cFLT_PFOLLOW) X(cFLT2_PFOLLOW)                                 \
    X(cWG_DRUM) X(cLFO1_FRQ) X(cLFO2_FRQ) X(cLFO3_FRQ) X(cLFO4_FRQ)                                   \
    X(cLFO1_LEVEL) X(cLFO2_LEVEL) X(cLFO3_LEVEL) X(cLFO4_LEVEL)                                       \
    X(cADSR1_SUS) X(cADSR1_CUT) X(cADSR2_SUS) X(cADSR2_CUT) X(cADSR3_SUS) X(cADSR3_CUT)                \
    X(cADSR4_SUS) X(cADSR4_CUT) X(cEG_TIME)                                                            \
    X(cTERRAIN_CUT) X(cTERRAIN_RESON) X(cTERRAIN_MORPH)                                                \
    X(cPORTAMENTO) X(cSMPL_MOD_D) X(cSOSC1_MCURVE) X(cSOSC2_MCURVE) X(cSOSC3_MCURVE)

// Integer settings of the part that the passes read.
#define ZOMA_PART_INT_FIELDS(X)                                                                        \
    X(cMUTEMODUL) X(cPORTAMODE) X(cPORTATYP) X(cSMPL_DIVIDE)                                           \
    X(cFLT_TYP) X(cFLT2_TYP) X(cFF_TYP) X(cTERRAIN_FLT1) X(cTERRAIN_FLT2)                              \
    X(cOSC1_WTBASE) X(cOSC2_WTBASE) X(cOSC3_WTBASE) X(cOSC808_FRASTER) X(cOSC808_PMSYNC)               \
    X(cSOSC1_MOD) X(cSOSC2_MOD) X(cSOSC3_MOD)
// clang-format on

namespace zoma::control {

struct PartView {
#define ZOMA_DECLARE_FLOAT(name) float name;
#define ZOMA_DECLARE_INT(name) int32_t name;
    ZOMA_VOICE_COPY_FIELDS(ZOMA_DECLARE_FLOAT)
    ZOMA_PART_FLOAT_FIELDS(ZOMA_DECLARE_FLOAT)
    ZOMA_PART_INT_FIELDS(ZOMA_DECLARE_INT)
#undef ZOMA_DECLARE_FLOAT
#undef ZOMA_DECLARE_INT
    float cPITCHBEND[zoma::kNumMidiChannels];
    float cMX_AMOUNT[zoma::kNumMatrixSlots];
    float modFactor; // the float ramp factor, validated
    int shift;       // the integer ramps' shift, validated
};

// Render thread: the view of part `part`.
void loadPartView(const sPart& part, PartView& view);

// Render thread: the views of the parts, each loaded when a pass first asks for it. Most ticks
// play one or two parts, so the other views are never loaded (the voice passes run every tick).
class LazyPartViews {
public:
    explicit LazyPartViews(const CEngineZOMA& e) : engine_(e) {}
    const PartView& operator[](int part) {
        if (!loaded_[part]) {
            loadPartView(engine_.p[part], views_[part]);
            loaded_[part] = true;
        }
        return views_[part];
    }

private:
    const CEngineZOMA& engine_;
    bool loaded_[CEngineZOMA::kParts] = {};
    PartView views_[CEngineZOMA::kParts];
};

} // namespace zoma::control
