// The ramp pass of the control tick: for every value the modules read per sample, the increment
// that carries it from where it is to its new target within the next block, and jumps where a
// ramp would be wrong (a voice's first block, filters set afresh, large level changes). Also the
// end of step 8: the terrain filter's update and the sample oscillators' modulation ramps.

#include <algorithm>
#include <cmath>

#include "engine/CEngineZOMA.h"
#include "engine/control/ControlMath.h"
#include "engine/control/PartView.h"
#include "engine/dsp/CFastMath.h"
#include "engine/dsp/CTLParameter.h"

using namespace zoma::control;

namespace {

constexpr int kPitchSize = CTLParameterTables::kPitchSize;
constexpr int kTimeSize = CTLParameterTables::kTimeSize;
constexpr float kFmScale = 5.092958f;      // FM amount to phase units of the FM product
constexpr float kDriveScale = 1024.0f;     // drive in units of the saturation curve
constexpr float kOverdriveScale = 2048.0f; // amplifier overdrive likewise
constexpr float kMixerJump = 0.3f;         // a larger mixer level change jumps
constexpr float kPositionJump = 0.5f;      // a larger wavetable position change jumps
constexpr float kEnvelopeJump = 0.5f;      // a larger ADSR output change jumps
constexpr float kPanGlide = 0.025f;        // per tick, toward the pan setting
constexpr float kMutedVolume = 1e-8f;
constexpr float kEpsilon = 1e-12f;
constexpr float kHalfPi = 1.57079632679f;

constexpr uint32_t kBitOSC1 = 1u << 0, kBitOSC2 = 1u << 1, kBitOSC3 = 1u << 2, kBitWG = 1u << 8;
constexpr uint32_t kBitFLT1 = 1u << 9, kBitFLT2 = 1u << 12, kBitFormant = 1u << 13, kBitMulti = 1u << 14;
constexpr uint32_t kBitTerrain = 1u << 15, kBitWT1 = 1u << 16, kBitWT2 = 1u << 17;

// The six partials of the spectral oscillator: detune weights, and per raster (1..8) the
// sounding partials (bit k - 1 = partial k) and their pitch offsets (0.0625 is one octave).
constexpr float kPartialDetune[zoma::kNumPartials] = {0.51f, -0.51f, 0.0f, -1.01f, 0.71f, 0.3f};
constexpr int32_t kRasterMask[9] = {63, 63, 63, 63, 27, 11, 9, 9, 1};
constexpr float kRasterOffset[9][zoma::kNumPartials] = {
    {0, 0, 0, 0, 0, 0},
    {0, -0.0625f, 0, -0.0625f, 0, -0.0625f},
    {0, -0.0625f, -0.125f, 0, -0.0625f, -0.125f},
    {0, -0.125f, -0.25f, -0.0625f, -0.09906016f, -0.1451205f},
    {0, -0.0625f, 0, -0.0625f, 0, 0},
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, -0.0625f, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

// The wave level oscillator `slot` plays for increment `inc` (null when none is built).
const float* waveFor(const sPart& pt, int32_t slot, int32_t inc) {
    return pt.TLWaves.waveLevel(slot, CTLWaves::bandOf(static_cast<uint32_t>(inc)));
}

// A float ramp, or a jump when the change is larger than `limit`.
void rampOrJump(float& current, float& delta, float target, float m, float limit) {
    if (std::fabs(target - current) <= limit) // not for a non-number on either side: that jumps
        floatRamp(current, delta, target, m);
    else
        jump(current, delta, target);
}

// A wavetable position ramps, unless it moves by half the table or more.
void positionRamp(float& current, float& delta, float target, float m) {
    if (std::fabs(target - current) < kPositionJump)
        floatRamp(current, delta, target, m);
    else
        jump(current, delta, target);
}

// The fields of filter 1 or filter 2 that the ramp pass moves.
struct FilterRamp {
    int32_t& change;
    float drive, shift, reson, cutoff; // the voice's values
    float targets[7];                  // A0, C0, D0, A1, C1, D1, gain
    float* coefII[7];
    float* coefD[7];
    float& driveII;
    float& driveD;
    float& shiftII;
    float& shiftD;
    float& resonII;
    float& resonD;
    float& cutoffII;
    float& cutoffD;
    float* memories[6]; // OLD1..OLD4, RESOINP, the DC blocker
    float& out;
    float& subout;
    chunkware_simple::SimpleLimit& limiter;
};

void filterRamp(FilterRamp& f, bool first, float m) {
    floatRamp(f.driveII, f.driveD, f.drive * kDriveScale, m);
    floatRamp(f.shiftII, f.shiftD, f.shift, m);
    if (f.change == 1 || first) {
        // Coefficients set afresh: start at them, with clean memories.
        f.change = 0;
        for (int k = 0; k < 7; ++k) jump(*f.coefII[k], *f.coefD[k], f.targets[k]);
        jump(f.driveII, f.driveD, f.drive * kDriveScale);
        jump(f.resonII, f.resonD, f.reson);
        jump(f.cutoffII, f.cutoffD, f.cutoff);
        for (float* memory : f.memories) *memory = 0.0f;
        f.out = f.subout = 0.0f;
        f.limiter.restart();
    } else {
        for (int k = 0; k < 7; ++k) floatRamp(*f.coefII[k], *f.coefD[k], f.targets[k], m);
    }
}

// The whole-sample delay and the allpass coefficient of the fraction of one waveguide string.
void waveguideString(const CTLParameterTables& tl, float pitch, float cutoff, int32_t& whole,
                     float& allpass) {
    const float delay = clampTo(lookup(tl.FrqLogtoDelay, kPitchSize, pitch) - cutoff, 1.0f, 8190.0f);
    whole = static_cast<int32_t>(delay);
    const float phi = delay + 0.5f - static_cast<float>(whole);
    allpass = (1.0f - phi) / (1.0f + phi);
}

} // namespace

// Render thread, step 7 of the control tick.
void CEngineZOMA::_Modulation4CPP() {
    zoma::control::LazyPartViews views(*this);
    const CTLParameterTables& tl = TLParameter.tables();
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);

    for (int slot = 0; slot < limit; ++slot) {
        if (!isTickActive(slot)) continue;
        sVoiceI& v = vi[slot];
        sVoiceII& w = vii[slot];
        const int part = v.cTIMBRE;
        if (part < 0 || part >= kParts) continue;
        const PartView& pv = views[part];
        const sPart& pt = p[part];
        const uint32_t flags = static_cast<uint32_t>(pv.cMUTEMODUL);
        const float m = pv.modFactor;
        const int s = pv.shift;
        const bool first = v.cFIRST_I != 0;
        const float master = v.cMASTER_FRQ_I;

        // 1. A voice's first block starts its oscillators at their increments.
        if (first) {
            w.cOSC1_FRQ_II = v.cOSC1_FRQD_I;
            w.cOSC2_FRQ_II = v.cOSC2_FRQD_I;
            w.cOSC3_FRQ_II = v.cOSC3_FRQD_I;
            w.cWT1_FRQ_II = v.cWT1_FRQD_I;
            w.cWT2_FRQ_II = v.cWT2_FRQD_I;
        }

        // 2. OSC1: increment, the wave band for it, phase offset.
        incrementRamp(w.cOSC1_FRQ_II, w.cOSC1_FRQ_D, v.cOSC1_FRQD_I, s);
        w.cOSC1_WT = waveFor(pt, pv.cOSC1_WTBASE, v.cOSC1_FRQD_I);
        offsetRamp(w.cOSC1_PM_II, w.cOSC1_PM_D, offsetTarget(static_cast<float>(v.cOSC1_PM_I)), s);

        // 3. OSC2 and OSC3 (wave 64 is each oscillator's own custom wave).
        if ((flags & kBitOSC2) == 0) {
            incrementRamp(w.cOSC2_FRQ_II, w.cOSC2_FRQ_D, v.cOSC2_FRQD_I, s);
            w.cOSC2_WT = waveFor(pt, pv.cOSC2_WTBASE == 64 ? 65 : pv.cOSC2_WTBASE, v.cOSC2_FRQD_I);
            offsetRamp(w.cOSC2_PM_II, w.cOSC2_PM_D, offsetTarget(v.cOSC2_PM), s);
            v.cOSC2_FMA = std::max(v.cOSC2_FMA, 0.0f);
            floatRamp(w.cOSC2_FMA_II, w.cOSC2_FMA_D, v.cOSC2_FMA * kFmScale, m);
        }
        if ((flags & kBitOSC3) == 0) {
            incrementRamp(w.cOSC3_FRQ_II, w.cOSC3_FRQ_D, v.cOSC3_FRQD_I, s);
            w.cOSC3_WT = waveFor(pt, pv.cOSC3_WTBASE == 64 ? 66 : pv.cOSC3_WTBASE, v.cOSC3_FRQD_I);
            offsetRamp(w.cOSC3_PM_II, w.cOSC3_PM_D, offsetTarget(v.cOSC3_PM), s);
            v.cOSC3_FMA = std::max(v.cOSC3_FMA, 0.0f);
            floatRamp(w.cOSC3_FMA_II, w.cOSC3_FMA_D, v.cOSC3_FMA * kFmScale, m);
        }

        // 4. Wavetable oscillators.
        if ((flags & kBitWT1) == 0) {
            incrementRamp(w.cWT1_FRQ_II, w.cWT1_FRQ_D, v.cWT1_FRQD_I, s);
            offsetRamp(w.cWT1_PM_II, w.cWT1_PM_D, offsetTarget(v.cWT1_PM), s);
            positionRamp(w.cWT1_POS_II, w.cWT1_POS_D, v.cWT1_POS, m);
            v.cWT1_FMA = std::max(v.cWT1_FMA, 0.0f);
            floatRamp(w.cWT1_FMA_II, w.cWT1_FMA_D, v.cWT1_FMA * kFmScale, m);
        }
        if ((flags & kBitWT2) == 0) {
            incrementRamp(w.cWT2_FRQ_II, w.cWT2_FRQ_D, v.cWT2_FRQD_I, s);
            offsetRamp(w.cWT2_PM_II, w.cWT2_PM_D, offsetTarget(v.cWT2_PM), s);
            positionRamp(w.cWT2_POS_II, w.cWT2_POS_D, v.cWT2_POS, m);
            v.cWT2_FMA = std::max(v.cWT2_FMA, 0.0f);
            floatRamp(w.cWT2_FMA_II, w.cWT2_FMA_D, v.cWT2_FMA * kFmScale, m);
        }

        // 5. Spectral oscillator: six partials on the raster's octaves.
        if ((flags & kBitMulti) == 0) {
            floatRamp(w.cOSC808_MORPH_II, w.cOSC808_MORPH_D, v.cOSC808_MORPH, m);
            v.cOSC808_PM = clampTo(v.cOSC808_PM, 0.0f, 1.0f);
            v.cOSC808_PM2 = clampTo(v.cOSC808_PM2, 0.0f, 1.0f);
            if (pv.cOSC808_PMSYNC != 0) v.cOSC808_PM2 = v.cOSC808_PM;
            const float base = master + v.cOSC808_FRQ_I;
            v.cOSC808_FRQ_I = base;
            const int raster = pv.cOSC808_FRASTER >= 1 && pv.cOSC808_FRASTER <= 8 ? pv.cOSC808_FRASTER : 0;
            const int32_t mask = kRasterMask[raster];
            int32_t* targets[zoma::kNumPartials] = {&v.cOSC808_FRQ1_I, &v.cOSC808_FRQ2_I, &v.cOSC808_FRQ3_I,
                                                    &v.cOSC808_FRQ4_I, &v.cOSC808_FRQ5_I, &v.cOSC808_FRQ6_I};
            w.cOSC808_OSCMUTE = mask;
            for (int k = 0; k < zoma::kNumPartials; ++k) {
                const float pitch =
                    finiteOrZero(base + v.cOSC808_DETUNE * kPartialDetune[k] + kRasterOffset[raster][k]);
                *targets[k] = toInt(lookup(tl.FrqLogtoIncrAFX, kPitchSize, pitch));
                incrementRamp(w.cOSC808_FRQ_II[k], w.cOSC808_FRQ_D[k], *targets[k], s);
                if ((mask >> k) & 1)
                    _OSC808_OneOsc(part, &w, k, pitch, k % 2 == 0 ? v.cOSC808_PM : v.cOSC808_PM2);
            }
        }

        // 6. Mixer and shaper levels.
        rampOrJump(w.cMIX1_LEVEL_II, w.cMIX1_LEVEL_D, v.cMIX1_LEVEL, m, kMixerJump);
        rampOrJump(w.cMIX2_LEVEL_II, w.cMIX2_LEVEL_D, v.cMIX2_LEVEL, m, kMixerJump);
        rampOrJump(w.cMIX3_LEVEL_II, w.cMIX3_LEVEL_D, v.cMIX3_LEVEL, m, kMixerJump);
        rampOrJump(w.cMIX4_LEVEL_II, w.cMIX4_LEVEL_D, v.cMIX4_LEVEL, m, kMixerJump);
        rampOrJump(w.cMIX5_LEVEL_II, w.cMIX5_LEVEL_D, v.cMIX5_LEVEL, m, kMixerJump);
        floatRamp(w.cWS_LEVEL_II, w.cWS_LEVEL_D, v.cWS_LEVEL, m);

        // 7. Waveguide: level, damping, the three strings' delays, drum, feedback.
        if ((flags & kBitWG) == 0) {
            const float e = static_cast<float>(pv.cSMPL_DIVIDE) / 24.0f;
            floatRamp(w.cWG_LEVEL_II, w.cWG_LEVEL_D, v.cWG_LEVEL, m);
            v.cWG_CUTOFF = 1.0f - lookup(tl.WDResonToFactor, kTimeSize, v.cWG_CUTOFF + e) + kEpsilon;
            floatRamp(w.cWG_CUTOFF_II, w.cWG_CUTOFF_D, v.cWG_CUTOFF, m);
            // Whole delay and fraction both at the string's pitch with the master offset.
            const float spread = 0.51f * v.cWG_DETUNE;
            waveguideString(tl, v.cWG_FRQ_I + spread + master, v.cWG_CUTOFF, w.cWG_FRQ_II, w.cWG_FRQ_D);
            waveguideString(tl, v.cWG_FRQ_I - spread + master, v.cWG_CUTOFF, w.cWG2_FRQ_II, w.cWG2_FRQ_D);
            waveguideString(tl, v.cWG_FRQ_I + master, v.cWG_CUTOFF, w.cWG3_FRQ_II, w.cWG3_FRQ_D);
            w.cWG_DRUM_II = static_cast<float>(toInt(v.cWG_DRUM_I * 8388608.0f));
            const float f = v.cWG_FEEDBACK;
            const float sign = f >= 0.0f ? 1.0f : -1.0f;
            const float factor = lookup(tl.WDResonToFactor, kTimeSize, f >= 0.0f ? f + e : e - f);
            v.cWG_FEEDBACK = factor > 1.0f ? sign : sign * factor;
            floatRamp(w.cWG_FEEDBACK_II, w.cWG_FEEDBACK_D, v.cWG_FEEDBACK, m);
        }

        // 8. Formant filter set afresh: start at its coefficients.
        if ((flags & kBitFormant) == 0 && v.cFF_CHANGE_I == 1) {
            jump(w.cFF1_IIR_A_II, w.cFF1_IIR_A_D, v.cFF1_IIR_A_I);
            jump(w.cFF1_IIR_B_II, w.cFF1_IIR_B_D, v.cFF1_IIR_B_I);
            jump(w.cFF1_IIR_C_II, w.cFF1_IIR_C_D, v.cFF1_IIR_C_I);
            jump(w.cFF2_IIR_A_II, w.cFF2_IIR_A_D, v.cFF2_IIR_A_I);
            jump(w.cFF2_IIR_B_II, w.cFF2_IIR_B_D, v.cFF2_IIR_B_I);
            jump(w.cFF2_IIR_C_II, w.cFF2_IIR_C_D, v.cFF2_IIR_C_I);
            jump(w.cFF3_IIR_A_II, w.cFF3_IIR_A_D, v.cFF3_IIR_A_I);
            jump(w.cFF3_IIR_B_II, w.cFF3_IIR_B_D, v.cFF3_IIR_B_I);
            jump(w.cFF3_IIR_C_II, w.cFF3_IIR_C_D, v.cFF3_IIR_C_I);
            jump(w.cFF_DEPTH_II, w.cFF_DEPTH_D, v.cFF_DEPTH);
            v.cFF_CHANGE_I = 0;
        }

        // 9. Filters 1 and 2.
        if ((flags & kBitFLT1) == 0) {
            FilterRamp f{v.cFLT_CHANGE_I,
                         v.cFLT_DRIVE,
                         v.cFLT_SHIFT,
                         v.cFLT_RESON,
                         v.cFLT_CUTOFF,
                         {v.cFLT_IIR_A0_I, v.cFLT_IIR_C0_I, v.cFLT_IIR_D0_I, v.cFLT_IIR_A1_I, v.cFLT_IIR_C1_I,
                          v.cFLT_IIR_D1_I, v.cFLT_GAIN_I},
                         {&w.cFLT_IIR_A0_II, &w.cFLT_IIR_C0_II, &w.cFLT_IIR_D0_II, &w.cFLT_IIR_A1_II,
                          &w.cFLT_IIR_C1_II, &w.cFLT_IIR_D1_II, &w.cFLT_GAIN_II},
                         {&w.cFLT_IIR_A0_D, &w.cFLT_IIR_C0_D, &w.cFLT_IIR_D0_D, &w.cFLT_IIR_A1_D,
                          &w.cFLT_IIR_C1_D, &w.cFLT_IIR_D1_D, &w.cFLT_GAIN_D},
                         w.cFLT_DRIVE_II,
                         w.cFLT_DRIVE_D,
                         w.cFLT_SHIFT_II,
                         w.cFLT_SHIFT_D,
                         w.cFLT_RESON_II,
                         w.cFLT_RESON_D,
                         w.cFLT_CUTOFF_II,
                         w.cFLT_CUTOFF_D,
                         {&w.cFLT_OLD1, &w.cFLT_OLD2, &w.cFLT_OLD3, &w.cFLT_OLD4, &w.cFLT_RESOINP, &w.cAC_Z4},
                         w.out[cFLT_OUT],
                         w.out[cFLT_SUBOUT],
                         filter1Limiter[slot]};
            filterRamp(f, first, m);
        }
        if ((flags & kBitFLT2) == 0) {
            FilterRamp f{
                v.cFLT2_CHANGE_I,
                v.cFLT2_DRIVE,
                v.cFLT2_SHIFT,
                v.cFLT2_RESON,
                v.cFLT2_CUTOFF,
                {v.cFLT2_IIR_A0_I, v.cFLT2_IIR_C0_I, v.cFLT2_IIR_D0_I, v.cFLT2_IIR_A1_I, v.cFLT2_IIR_C1_I,
                 v.cFLT2_IIR_D1_I, v.cFLT2_GAIN_I},
                {&w.cFLT2_IIR_A0_II, &w.cFLT2_IIR_C0_II, &w.cFLT2_IIR_D0_II, &w.cFLT2_IIR_A1_II,
                 &w.cFLT2_IIR_C1_II, &w.cFLT2_IIR_D1_II, &w.cFLT2_GAIN_II},
                {&w.cFLT2_IIR_A0_D, &w.cFLT2_IIR_C0_D, &w.cFLT2_IIR_D0_D, &w.cFLT2_IIR_A1_D,
                 &w.cFLT2_IIR_C1_D, &w.cFLT2_IIR_D1_D, &w.cFLT2_GAIN_D},
                w.cFLT2_DRIVE_II,
                w.cFLT2_DRIVE_D,
                w.cFLT2_SHIFT_II,
                w.cFLT2_SHIFT_D,
                w.cFLT2_RESON_II,
                w.cFLT2_RESON_D,
                w.cFLT2_CUTOFF_II,
                w.cFLT2_CUTOFF_D,
                {&w.cFLT2_OLD1, &w.cFLT2_OLD2, &w.cFLT2_OLD3, &w.cFLT2_OLD4, &w.cFLT2_RESOINP, &w.cAC_Z5},
                w.out[cFLT2_OUT],
                w.out[cFLT2_SUBOUT],
                filter2Limiter[slot]};
            filterRamp(f, first, m);
        }

        // 10. A muted voice keeps its filters clear for its count of ticks, and is silent.
        if (w.cMUTE_II > 0) {
            if (--w.cMUTE_II != 0) {
                w.out[cFLT_OUT] = w.out[cFLT2_OUT] = 0.0f;
                w.cAC_Z1 = w.cAC_Z2 = w.cAC_Z3 = w.cAC_Z4 = 0.0f;
                w.cFLT_OLD1 = w.cFLT_OLD2 = w.cFLT_OLD3 = w.cFLT_OLD4 = 0.0f;
                w.cFLT2_OLD1 = w.cFLT2_OLD2 = w.cFLT2_OLD3 = w.cFLT2_OLD4 = 0.0f;
                w.out[cFLT_SUBOUT] = w.cFLT_RESOINP = 0.0f;
                w.out[cFLT2_SUBOUT] = w.cFLT2_RESOINP = 0.0f;
            }
            v.cAMP_VOL = kMutedVolume;
        }

        // 11. Amplifier: pan, overdrive, blend, volume and the pan gains. A voice's first block
        // starts at its own pan (its modulated value of this tick), not gliding in from wherever
        // the slot's last note was or from a part value not smoothed yet.
        v.cAMP_PAN = clampTo(v.cAMP_PAN, 0.0f, 1.0f);
        if (first)
            v.cAMP_PAN_SMOOTHED = v.cAMP_PAN;
        else
            v.cAMP_PAN_SMOOTHED += kPanGlide * (v.cAMP_PAN - v.cAMP_PAN_SMOOTHED);
        floatRamp(w.cAMP_OVERDRIVE_II, w.cAMP_OVERDRIVE_D, v.cAMP_OVERDRIVE * kOverdriveScale, m);
        floatRamp(w.cCROSSFADE_II, w.cCROSSFADE_D, v.cCROSSFADE, m);
        rampOrJump(w.cAMP_VOL_II, w.cAMP_VOL_D, v.cAMP_VOL, m, 0.5f * pv.cAMP_VOL);
        const float angle = clampTo(v.cAMP_PAN_SMOOTHED, 0.0f, 1.0f) * kHalfPi;
        if (first) {
            jump(w.cAMP_PAN_L_II, w.cAMP_PAN_L_D, CFastMath::fastSin(angle));
            jump(w.cAMP_PAN_R_II, w.cAMP_PAN_R_D, CFastMath::fastCos(angle));
        } else {
            floatRamp(w.cAMP_PAN_L_II, w.cAMP_PAN_L_D, CFastMath::fastSin(angle), m);
            floatRamp(w.cAMP_PAN_R_II, w.cAMP_PAN_R_D, CFastMath::fastCos(angle), m);
        }

        // 12. The noise floor slot starts the block at 0.
        w.out[cZERO_OUT] = 0.0f;

        // 13. Envelope and LFO outputs for the modules that read them per sample.
        const float meg[4] = {v.cEG1_V_I, v.cEG2_V_I, v.cEG3_V_I, v.cEG4_V_I};
        const float adsr[4] = {v.cADSR1_I, v.cADSR2_I, v.cADSR3_I, v.cADSR4_I};
        const float lfo[4] = {v.cLFO1_I, v.cLFO2_I, v.cLFO3_I, v.cLFO4_I};
        for (int k = 0; k < 4; ++k) {
            floatRamp(w.out[cMEG1_OUT + k], w.out[cMEG1_D + k], meg[k], m);
            rampOrJump(w.out[cEG1_OUT + k], w.out[cEG1_D + k], adsr[k], m, kEnvelopeJump);
            floatRamp(w.out[cLFO1_OUT + k], w.out[cLFO1_D + k], lfo[k], m);
        }
    }
}

// Render thread, end of step 8: the terrain filter and the sample oscillators' modulation.
void CEngineZOMA::_ModulationTerrainSample(int slot) {
    if (slot < 0 || slot >= kVoices) return;
    const sVoiceI& v = vi[slot];
    sVoiceII& w = vii[slot];
    const int part = v.cTIMBRE;
    if (part < 0 || part >= kParts) return;
    const sPart& pt = p[part];
    const uint32_t flags = static_cast<uint32_t>(loadRelaxed(pt.cMUTEMODUL));
    const float m = modFactor(loadRelaxed(pt.cSMPL_MOD_D));

    if ((flags & kBitTerrain) == 0) {
        const float rate = SAMPLERATE;
        const float step = rate * static_cast<float>(w.cMASTER_FRQ_II) * (1.0f / 33554432.0f); // Hz
        pTerrain[slot].setFilter(loadRelaxed(pt.cTERRAIN_FLT1), loadRelaxed(pt.cTERRAIN_FLT2), step,
                                 1.0f / rate, 20.0f * std::exp2(9.5f * v.cTERRAIN_CUT_I) / 2000.0f,
                                 1.0f - 1.0f / std::exp2(12.0f * v.cTERRAIN_RESON_I), v.cTERRAIN_MORPH_I);
    }

    // Oscillators playing wave 65 follow velocity, pressure or the wheel by their curve.
    struct SampleOsc {
        uint32_t bit;
        const int32_t& wave;
        const int32_t& source;
        const float& curve;
        float& current;
        float& delta;
    };
    const SampleOsc oscillators[3] = {
        {kBitOSC1, pt.cOSC1_WTBASE, pt.cSOSC1_MOD, pt.cSOSC1_MCURVE, w.cSOSC1_MOD_II, w.cSOSC1_MOD_D},
        {kBitOSC2, pt.cOSC2_WTBASE, pt.cSOSC2_MOD, pt.cSOSC2_MCURVE, w.cSOSC2_MOD_II, w.cSOSC2_MOD_D},
        {kBitOSC3, pt.cOSC3_WTBASE, pt.cSOSC3_MOD, pt.cSOSC3_MCURVE, w.cSOSC3_MOD_II, w.cSOSC3_MOD_D},
    };
    for (const SampleOsc& o : oscillators) {
        if ((flags & o.bit) != 0 || loadRelaxed(o.wave) != 65) continue;
        float x;
        switch (loadRelaxed(o.source)) {
        case 0:
            x = v.cKB_VELOCITY_I;
            break;
        case 1:
            x = v.cKB_AFTRTOUCH_RI;
            break;
        case 2:
            x = loadRelaxed(pt.cMODWHEEL);
            break;
        default:
            x = 0.0f;
            break;
        }
        float target = std::pow(clampTo(x, 0.0f, 1.0f), loadRelaxed(o.curve));
        if (!std::isfinite(target)) target = 0.0f; // a curve below 0 at x = 0
        floatRamp(o.current, o.delta, target, m);
    }
}
