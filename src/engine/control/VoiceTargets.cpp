// The conversion pass of the control tick: each active voice's modulated pitches become phase
// increments, its filter settings coefficient targets for the filter type in use, and its
// formant settings the coefficients of the three formant sections. Everything transcendental is
// a table read here, except the first-order high-pass and the ladder, whose own setters run.

#include <algorithm>
#include <cmath>

#include "engine/CEngineZOMA.h"
#include "engine/control/ControlMath.h"
#include "engine/control/PartView.h"
#include "engine/dsp/CTLParameter.h"

using namespace zoma::control;

namespace {

constexpr int kCutoffSize = CTLParameterTables::kCutoffSize;
constexpr int kResonSize = CTLParameterTables::kSmallSize;
constexpr float kCutoffMax = 0.999f;
constexpr float kCentsToPitch = 1.0f / 19200.0f;
constexpr float kFallSlowdown = 1.0f / 24.0f; // a falling cutoff closes 1/24 of the way per tick

// Module-off bits of cMUTEMODUL used here.
constexpr uint32_t kBitOSC2 = 1u << 1, kBitOSC3 = 1u << 2, kBitFLT1 = 1u << 9, kBitTR808 = 1u << 11;
constexpr uint32_t kBitFLT2 = 1u << 12, kBitFormant = 1u << 13, kBitWT1 = 1u << 16, kBitWT2 = 1u << 17;

// The fields of filter 1 or filter 2 of one voice.
struct FilterFields {
    float& cutoff; // the voice's modulated cutoff, then the cutoff in use
    float& reson;
    float& shift;
    float& cutoffS; // the slowed falling cutoff
    int32_t& change;
    float& a0;
    float& c0;
    float& d0;
    float& a1;
    float& c1;
    float& d1;
    float& gain;
    float& cutoffII;
    float& cutoffD;
    float& resonII;
    float& resonD;
    // The part's section feedback weights and second-section inputs for the type.
    float& b0;
    float& b1;
    int32_t& inp2;
    int32_t& inpSum;
    FO_HPF& hpf;
    LadderVariationFilter& ladder;
    int32_t subout;
    float highPassSign; // filter 2 inverts the 24 dB high-pass resonance
    float detune;       // the slot's cutoff variation
};

struct Section {
    const float* a;
    const float* c;
    const float* d;
};

void setSection(float& a, float& c, float& d, const Section& s, float u) {
    a = lookup(s.a, kCutoffSize, u);
    c = lookup(s.c, kCutoffSize, u);
    d = lookup(s.d, kCutoffSize, u);
}

// Coefficient targets of one filter for type `type`; m is the part's float ramp factor.
void filterTargets(FilterFields& f, int32_t type, float m, const CTLParameterTables& tl, int rate) {
    f.gain = 1.0f;
    float c = f.cutoff;
    const bool cascade = type >= 0 && type <= 5;
    if (cascade) {
        if (c < f.cutoffS && f.change == 0) c = f.cutoffS + (c - f.cutoffS) * kFallSlowdown;
        f.cutoffS = c;
    }
    c = std::min(c + f.detune, kCutoffMax);
    if (!(c == c)) c = 0.0f; // a non-number from a hostile modulation reads the bottom
    f.cutoff = c;
    const float cs = cascade ? std::min(c + f.shift, kCutoffMax) : c;
    const float r = clampTo(f.reson, 0.0f, 1.0f);
    f.reson = r;

    const Section lp24a{tl.BLP24dBCutoffToA0, tl.BLP24dBCutoffToC0, tl.BLP24dBCutoffToD0};
    const Section lp24b{tl.BLP24dBCutoffToA1, tl.BLP24dBCutoffToC1, tl.BLP24dBCutoffToD1};
    const Section hp24a{tl.BHP24dBCutoffToA0, tl.BHP24dBCutoffToC0, tl.BHP24dBCutoffToD0};
    const Section hp24b{tl.BHP24dBCutoffToA1, tl.BHP24dBCutoffToC1, tl.BHP24dBCutoffToD1};
    const Section lp12{tl.BLP12dBCutoffToA0, tl.BLP12dBCutoffToC0, tl.BLP12dBCutoffToD0};
    const Section hp12{tl.BHP12dBCutoffToA0, tl.BHP12dBCutoffToC0, tl.BHP12dBCutoffToD0};
    auto routing = [&](float b0, float b1, int32_t inp2, int32_t inpSum) {
        storeRelaxed(f.b0, b0);
        storeRelaxed(f.b1, b1);
        storeRelaxed(f.inp2, inp2);
        storeRelaxed(f.inpSum, inpSum);
    };
    auto noSecond = [&] { f.a1 = f.c1 = f.d1 = 0.0f; };

    float target = 0.0f; // the resonance target of the cascade types
    switch (type) {
    case 0:
        setSection(f.a0, f.c0, f.d0, lp24a, c);
        setSection(f.a1, f.c1, f.d1, lp24b, cs);
        routing(2.0f, 2.0f, f.subout, cZERO_OUT);
        target = lookup(tl.CutoffToReson24, kResonSize, c) * r * -0.756f * 1024.0f;
        break;
    case 1:
        setSection(f.a0, f.c0, f.d0, hp24a, c);
        setSection(f.a1, f.c1, f.d1, hp24b, cs);
        routing(-2.0f, -2.0f, f.subout, cZERO_OUT);
        target = r * 1024.0f * f.highPassSign;
        break;
    case 2:
        setSection(f.a0, f.c0, f.d0, lp12, cs);
        setSection(f.a1, f.c1, f.d1, hp12, c);
        routing(2.0f, -2.0f, f.subout, cZERO_OUT);
        target = r * 2048.0f;
        break;
    case 3:
        setSection(f.a0, f.c0, f.d0, lp12, c);
        setSection(f.a1, f.c1, f.d1, hp12, cs);
        routing(2.0f, -2.0f, cWS3_OUT, f.subout);
        target = r * 1024.0f;
        f.gain = 1.0f - 0.7f * r;
        break;
    case 4: {
        setSection(f.a0, f.c0, f.d0, lp12, c);
        noSecond();
        routing(2.0f, 0.0f, cZERO_OUT, f.subout);
        const float q = -r * lookup(tl.CutoffToReson12, kResonSize, c);
        target = q * 1024.0f;
        f.gain = 1.0f - q;
        break;
    }
    case 5:
        setSection(f.a0, f.c0, f.d0, hp12, c);
        noSecond();
        routing(-2.0f, 0.0f, cZERO_OUT, f.subout);
        target = r * 1024.0f;
        f.gain = 1.0f - 0.7f * r;
        break;
    case 6:
    case 7:
        target = r;
        floatRamp(f.cutoffII, f.cutoffD, c, m);
        break;
    case 8: {
        // First-order high-pass at the cutoff, in whole Hz.
        const float hz = std::floor(20.0f * std::exp2(10.0f * c));
        f.hpf.setCutoff(hz, static_cast<float>(rate));
        return;
    }
    case 9:
        f.ladder.A = 0.0;
        f.ladder.B = 1.0;
        f.ladder.C = f.ladder.D = f.ladder.E = 0.0;
        f.ladder.stageMode = LadderVariationFilter::kModeOnePole;
        f.ladder.setCutoffHz(std::clamp(20.0f * std::exp2(10.0f * c), 30.0f, 18000.0f));
        f.ladder.setResonanceAmount(r);
        return;
    default:
        return;
    }
    // The cascade types keep their resonance target in the voice's resonance field, so that a
    // filter set afresh starts at it (the ramp pass jumps there).
    if (cascade) f.reson = target;
    floatRamp(f.resonII, f.resonD, target, m);
}

// One formant section's coefficients: parallel band-pass (type 0) or serial band-stop.
void formantTargets(int32_t type, float frq, float reson, float level, const CTLParameterTables& tl, float& a,
                    float& b, float& c) {
    if (type == 0) {
        const float x = lookup(tl.FFCutoffToFX, kCutoffSize, frq);
        const float bx = lookup(tl.FFBandwidthToBX, kCutoffSize, frq - reson);
        const float ax = lookup(tl.FFCutoffToAX, kCutoffSize, frq);
        b = 2.0f * x * bx;
        c = bx * bx;
        a = (c + 1.0f - b) * ax * level;
    } else {
        c = lookup(tl.FFBSCutoffToD, kCutoffSize, frq);
        a = lookup(tl.FFBSBandwidthToA0, kCutoffSize, frq - reson);
        b = lookup(tl.FFBSBandwidthToB2, kCutoffSize, frq - reson);
    }
}

} // namespace

// Render thread, step 6 of the control tick.
void CEngineZOMA::_Modulation3CPP() {
    zoma::control::LazyPartViews views(*this);
    const CTLParameterTables& tl = TLParameter.tables(); // once per block: one rate's tables
    const float* incr = tl.FrqLogtoIncr;
    const int rate = static_cast<int>(float(SAMPLERATE));
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);

    for (int slot = 0; slot < limit; ++slot) {
        if (!isTickActive(slot)) continue;
        sVoiceI& v = vi[slot];
        sVoiceII& w = vii[slot];
        const int part = v.cTIMBRE;
        if (part < 0 || part >= kParts) continue;
        const PartView& pv = views[part];
        sPart& pt = p[part];
        const uint32_t flags = static_cast<uint32_t>(pv.cMUTEMODUL);
        const float m = pv.modFactor;
        const float master = v.cMASTER_FRQ_I;

        // Oscillator increments; phase offsets and FM amounts in 2^24 units.
        v.cOSC1_FRQD_I = increment(incr, master + v.cOSC1_FRQ_I);
        if ((flags & kBitOSC2) == 0) {
            v.cOSC2_FRQD_I = increment(incr, master + v.cOSC2_FRQ_I);
            v.cOSC2_PM = v.cOSC2_PM * kTwo24 + kTwo24;
            v.cOSC2_FMA *= kTwo24;
        }
        if ((flags & kBitOSC3) == 0) {
            v.cOSC3_FRQD_I = increment(incr, master + v.cOSC3_FRQ_I);
            v.cOSC3_FMA *= kTwo24; // OSC3 has no phase offset: cOSC3_PM stays as copied
        }
        if ((flags & kBitWT1) == 0) {
            v.cWT1_FRQD_I = increment(incr, master + v.cWT1_FRQ_I);
            v.cWT1_PM = v.cWT1_PM * kTwo24 + kTwo24;
            v.cWT1_FMA *= kTwo24;
        }
        if ((flags & kBitWT2) == 0) {
            v.cWT2_FRQD_I = increment(incr, master + v.cWT2_FRQ_I);
            v.cWT2_PM = v.cWT2_PM * kTwo24 + kTwo24;
            v.cWT2_FMA *= kTwo24;
        }
        // The key's own frequency as an increment (the terrain filter's fundamental): the part's
        // master pitch and the matrix's master offset at the key, without glide or bend.
        w.cMASTER_FRQ_II =
            increment(incr, master + pv.cMASTER_FRQ + static_cast<float>(v.cKB_NOTE_I - 69) * kSemitone);

        // Sub oscillator: six dividers of the period that OSC1's increment gives.
        if ((flags & kBitTR808) == 0 && v.cOSC1_FRQD_I > 0) {
            const float f = static_cast<float>(16777216.0 / static_cast<double>(v.cOSC1_FRQD_I));
            const float h = f * 0.5f * (v.cOSC1_PM + 1.0f);
            w.cTR808_1F = f;
            w.cTR808_2F = 2.0f * f;
            w.cTR808_3F = 3.0f * f;
            w.cTR808_4F = 4.0f * f;
            w.cTR808_5F = 5.0f * f;
            w.cTR808_6F = 6.0f * f;
            w.cTR808_OFFSET = v.cOSC1_PM;
            w.cTR808_1H = h;
            w.cTR808_2H = 2.0f * h;
            w.cTR808_3H = 3.0f * h;
            w.cTR808_4H = 4.0f * h;
            w.cTR808_5H = 5.0f * h;
            w.cTR808_6H = 6.0f * h;
        }
        v.cOSC1_PM_I = toInt(v.cOSC1_PM * kTwo24 + kTwo24);

        // Filters 1 and 2.
        if ((flags & kBitFLT1) == 0) {
            FilterFields f{v.cFLT_CUTOFF,
                           v.cFLT_RESON,
                           v.cFLT_SHIFT,
                           v.cFLT_CUTOFF_S,
                           v.cFLT_CHANGE_I,
                           v.cFLT_IIR_A0_I,
                           v.cFLT_IIR_C0_I,
                           v.cFLT_IIR_D0_I,
                           v.cFLT_IIR_A1_I,
                           v.cFLT_IIR_C1_I,
                           v.cFLT_IIR_D1_I,
                           v.cFLT_GAIN_I,
                           w.cFLT_CUTOFF_II,
                           w.cFLT_CUTOFF_D,
                           w.cFLT_RESON_II,
                           w.cFLT_RESON_D,
                           pt.cFLT_IIR_B0,
                           pt.cFLT_IIR_B1,
                           pt.cFLT_INP2,
                           pt.cFLT_INPSUM,
                           hpfilter[slot],
                           ladder1[slot],
                           cFLT_SUBOUT,
                           1.0f,
                           vcm[part].variation(CVCM::detune_filter1, slot) * kCentsToPitch};
            filterTargets(f, pv.cFLT_TYP, m, tl, rate);
        }
        if ((flags & kBitFLT2) == 0) {
            FilterFields f{v.cFLT2_CUTOFF,
                           v.cFLT2_RESON,
                           v.cFLT2_SHIFT,
                           v.cFLT2_CUTOFF_S,
                           v.cFLT2_CHANGE_I,
                           v.cFLT2_IIR_A0_I,
                           v.cFLT2_IIR_C0_I,
                           v.cFLT2_IIR_D0_I,
                           v.cFLT2_IIR_A1_I,
                           v.cFLT2_IIR_C1_I,
                           v.cFLT2_IIR_D1_I,
                           v.cFLT2_GAIN_I,
                           w.cFLT2_CUTOFF_II,
                           w.cFLT2_CUTOFF_D,
                           w.cFLT2_RESON_II,
                           w.cFLT2_RESON_D,
                           pt.cFLT2_IIR_B0,
                           pt.cFLT2_IIR_B1,
                           pt.cFLT2_INP2,
                           pt.cFLT2_INPSUM,
                           hpfilter2[slot],
                           ladder2[slot],
                           cFLT2_SUBOUT,
                           -1.0f,
                           vcm[part].variation(CVCM::detune_filter2, slot) * kCentsToPitch};
            filterTargets(f, pv.cFLT2_TYP, m, tl, rate);
        }

        // Formant filter: three sections, each ramping to its coefficients over the block.
        if ((flags & kBitFormant) == 0) {
            formantTargets(pv.cFF_TYP, v.cFF1_FRQ, v.cFF1_RESON, v.cFF1_LEVEL, tl, v.cFF1_IIR_A_I,
                           v.cFF1_IIR_B_I, v.cFF1_IIR_C_I);
            formantTargets(pv.cFF_TYP, v.cFF2_FRQ, v.cFF2_RESON, v.cFF2_LEVEL, tl, v.cFF2_IIR_A_I,
                           v.cFF2_IIR_B_I, v.cFF2_IIR_C_I);
            formantTargets(pv.cFF_TYP, v.cFF3_FRQ, v.cFF3_RESON, v.cFF3_LEVEL, tl, v.cFF3_IIR_A_I,
                           v.cFF3_IIR_B_I, v.cFF3_IIR_C_I);
            floatRamp(w.cFF1_IIR_A_II, w.cFF1_IIR_A_D, v.cFF1_IIR_A_I, m);
            floatRamp(w.cFF1_IIR_B_II, w.cFF1_IIR_B_D, v.cFF1_IIR_B_I, m);
            floatRamp(w.cFF1_IIR_C_II, w.cFF1_IIR_C_D, v.cFF1_IIR_C_I, m);
            floatRamp(w.cFF2_IIR_A_II, w.cFF2_IIR_A_D, v.cFF2_IIR_A_I, m);
            floatRamp(w.cFF2_IIR_B_II, w.cFF2_IIR_B_D, v.cFF2_IIR_B_I, m);
            floatRamp(w.cFF2_IIR_C_II, w.cFF2_IIR_C_D, v.cFF2_IIR_C_I, m);
            floatRamp(w.cFF3_IIR_A_II, w.cFF3_IIR_A_D, v.cFF3_IIR_A_I, m);
            floatRamp(w.cFF3_IIR_B_II, w.cFF3_IIR_B_D, v.cFF3_IIR_B_I, m);
            floatRamp(w.cFF3_IIR_C_II, w.cFF3_IIR_C_D, v.cFF3_IIR_C_I, m);
            floatRamp(w.cFF_DEPTH_II, w.cFF_DEPTH_D, v.cFF_DEPTH, m);
        }
    }
}
