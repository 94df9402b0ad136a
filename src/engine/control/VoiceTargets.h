#pragma once

// The conversion pass of the control tick: each active voice's modulated pitches become phase
// increments, its filter settings coefficient targets for the filter type in use, and its
// formant settings the coefficients of the three formant sections. Everything transcendental is
// a table read here, except the first-order high-pass and the ladder, whose own setters run.
// Included only by the voice pass (VoiceRamps.cpp), which runs it and the ramps as one function
// per voice. Render thread only.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/CEngineZOMA.h"
#include "engine/control/ControlMath.h"
#include "engine/control/IncrementCache.h"
#include "engine/control/PartView.h"
#include "engine/control/RampMath.h"
#include "core/dsp/CTLParameter.h"

namespace zoma::control::conversion {

constexpr int kCutoffSize = CTLParameterTables::kCutoffSize;
constexpr int kResonSize = CTLParameterTables::kSmallSize;
constexpr float kCutoffMax = 0.999f;
constexpr float kCentsToPitch = 1.0f / 19200.0f;
constexpr float kFallSlowdown = 1.0f / 24.0f; // a falling cutoff closes 1/24 of the way per tick
constexpr Int4 kAll = {-1, -1, -1, -1};

// Module-off bits of cMUTEMODUL used here.
constexpr uint32_t kBitOSC2 = 1u << 1, kBitOSC3 = 1u << 2, kBitFLT1 = 1u << 9, kBitTR808 = 1u << 11;
constexpr uint32_t kBitFLT2 = 1u << 12, kBitFormant = 1u << 13, kBitWT1 = 1u << 16, kBitWT2 = 1u << 17;

// The fields of filter 1 and filter 2 of a voice and of its part.
struct Filter1Targets {
    static constexpr float sVoiceI::*CUTOFF = &sVoiceI::cFLT_CUTOFF; // modulated, then in use
    static constexpr float sVoiceI::*RESON = &sVoiceI::cFLT_RESON;
    static constexpr float sVoiceI::*SHIFT = &sVoiceI::cFLT_SHIFT;
    static constexpr float sVoiceI::*CUTOFF_S = &sVoiceI::cFLT_CUTOFF_S; // the slowed falling cutoff
    static constexpr int32_t sVoiceI::*CHANGE = &sVoiceI::cFLT_CHANGE_I;
    static constexpr float sVoiceI::*A0 = &sVoiceI::cFLT_IIR_A0_I;
    static constexpr float sVoiceI::*C0 = &sVoiceI::cFLT_IIR_C0_I;
    static constexpr float sVoiceI::*D0 = &sVoiceI::cFLT_IIR_D0_I;
    static constexpr float sVoiceI::*A1 = &sVoiceI::cFLT_IIR_A1_I;
    static constexpr float sVoiceI::*C1 = &sVoiceI::cFLT_IIR_C1_I;
    static constexpr float sVoiceI::*D1 = &sVoiceI::cFLT_IIR_D1_I;
    static constexpr float sVoiceI::*GAIN = &sVoiceI::cFLT_GAIN_I;
    // The part's section feedback weights and second-section inputs for the type.
    static constexpr float sPartValues::*B0 = &sPartValues::cFLT_IIR_B0;
    static constexpr float sPartValues::*B1 = &sPartValues::cFLT_IIR_B1;
    static constexpr int32_t sPartValues::*INP2 = &sPartValues::cFLT_INP2;
    static constexpr int32_t sPartValues::*INPSUM = &sPartValues::cFLT_INPSUM;
    static constexpr FO_HPF (CEngineZOMA::*HPF)[CEngineZOMA::kVoices] = &CEngineZOMA::hpfilter;
    static constexpr LadderVariationFilter (CEngineZOMA::*LADDER)[CEngineZOMA::kVoices] =
        &CEngineZOMA::ladder1;
    static constexpr int32_t SUBOUT = cFLT_SUBOUT;
    static constexpr float HIGH_PASS_SIGN = 1.0f;
    static constexpr CVCM::Row DETUNE = CVCM::detune_filter1; // the slot's cutoff variation
};

struct Filter2Targets {
    static constexpr float sVoiceI::*CUTOFF = &sVoiceI::cFLT2_CUTOFF;
    static constexpr float sVoiceI::*RESON = &sVoiceI::cFLT2_RESON;
    static constexpr float sVoiceI::*SHIFT = &sVoiceI::cFLT2_SHIFT;
    static constexpr float sVoiceI::*CUTOFF_S = &sVoiceI::cFLT2_CUTOFF_S;
    static constexpr int32_t sVoiceI::*CHANGE = &sVoiceI::cFLT2_CHANGE_I;
    static constexpr float sVoiceI::*A0 = &sVoiceI::cFLT2_IIR_A0_I;
    static constexpr float sVoiceI::*C0 = &sVoiceI::cFLT2_IIR_C0_I;
    static constexpr float sVoiceI::*D0 = &sVoiceI::cFLT2_IIR_D0_I;
    static constexpr float sVoiceI::*A1 = &sVoiceI::cFLT2_IIR_A1_I;
    static constexpr float sVoiceI::*C1 = &sVoiceI::cFLT2_IIR_C1_I;
    static constexpr float sVoiceI::*D1 = &sVoiceI::cFLT2_IIR_D1_I;
    static constexpr float sVoiceI::*GAIN = &sVoiceI::cFLT2_GAIN_I;
    static constexpr float sPartValues::*B0 = &sPartValues::cFLT2_IIR_B0;
    static constexpr float sPartValues::*B1 = &sPartValues::cFLT2_IIR_B1;
    static constexpr int32_t sPartValues::*INP2 = &sPartValues::cFLT2_INP2;
    static constexpr int32_t sPartValues::*INPSUM = &sPartValues::cFLT2_INPSUM;
    static constexpr FO_HPF (CEngineZOMA::*HPF)[CEngineZOMA::kVoices] = &CEngineZOMA::hpfilter2;
    static constexpr LadderVariationFilter (CEngineZOMA::*LADDER)[CEngineZOMA::kVoices] =
        &CEngineZOMA::ladder2;
    static constexpr int32_t SUBOUT = cFLT2_SUBOUT;
    static constexpr float HIGH_PASS_SIGN = -1.0f; // filter 2 inverts the 24 dB high-pass resonance
    static constexpr CVCM::Row DETUNE = CVCM::detune_filter2;
};

// The formant coefficients, as the ramps read them: targets A, B, C of sections 1-3 in one run,
// the ramp pairs in the same order and then the depth's.
static_assert(offsetof(sVoiceI, cFF3_IIR_C_I) == offsetof(sVoiceI, cFF1_IIR_A_I) + 8 * sizeof(float));
static_assert(offsetof(sVoiceII, cFF_DEPTH_II) == offsetof(sVoiceII, cFF1_IIR_A_II) + 18 * sizeof(float));
static_assert(offsetof(sVoiceII, cFF2_IIR_B_II) == offsetof(sVoiceII, cFF1_IIR_A_II) + 8 * sizeof(float));
static_assert(offsetof(sVoiceII, cFF3_IIR_C_II) == offsetof(sVoiceII, cFF1_IIR_A_II) + 16 * sizeof(float));

struct Section {
    const float* a;
    const float* c;
    const float* d;
};

inline void setSection(float& a, float& c, float& d, const Section& s, float u) {
    a = lookup(s.a, kCutoffSize, u);
    c = lookup(s.c, kCutoffSize, u);
    d = lookup(s.d, kCutoffSize, u);
}

// Coefficient targets of filter F of the voice in `slot` for type `type`.
template <typename F>
[[gnu::always_inline]] inline void filterTargets(CEngineZOMA& e, int slot, sVoiceI& v, sPart& pt,
                                                 int32_t type, const CTLParameterTables& tl, int rate) {
    v.*F::GAIN = 1.0f;
    float c = v.*F::CUTOFF;
    const bool sections = type >= 0 && type <= 5;
    if (sections) {
        const float slowed = v.*F::CUTOFF_S;
        if (c < slowed && v.*F::CHANGE == 0) c = slowed + (c - slowed) * kFallSlowdown;
        v.*F::CUTOFF_S = c;
    }
    const float detune = e.vcm[v.cTIMBRE].variation(F::DETUNE, slot) * kCentsToPitch;
    c = std::min(c + detune, kCutoffMax);
    if (!(c == c)) c = 0.0f; // a non-number from a hostile modulation reads the bottom
    v.*F::CUTOFF = c;
    const float r = clampTo(v.*F::RESON, 0.0f, 1.0f);
    v.*F::RESON = r;

    // The one-pole cascades read the cutoff and the resonance themselves (the ramp pass ramps
    // them).
    if (type == 6 || type == 7) return;
    if (type == 8) {
        // First-order high-pass at the cutoff, in whole Hz.
        const float hz = std::floor(20.0f * std::exp2(10.0f * c));
        (e.*F::HPF)[slot].setCutoff(hz, static_cast<float>(rate));
        return;
    }
    if (type == 9) {
        LadderVariationFilter& ladder = (e.*F::LADDER)[slot];
        ladder.A = 0.0;
        ladder.B = 1.0;
        ladder.C = ladder.D = ladder.E = 0.0;
        ladder.stageMode = LadderVariationFilter::kModeOnePole;
        ladder.setCutoffHz(std::clamp(20.0f * std::exp2(10.0f * c), 30.0f, 18000.0f));
        ladder.setResonanceAmount(r);
        return;
    }
    if (!sections) return;

    // The two-section types.
    const float cs = std::min(c + v.*F::SHIFT, kCutoffMax);
    float& a0 = v.*F::A0;
    float& c0 = v.*F::C0;
    float& d0 = v.*F::D0;
    float& a1 = v.*F::A1;
    float& c1 = v.*F::C1;
    float& d1 = v.*F::D1;
    const Section lp24a{tl.BLP24dBCutoffToA0, tl.BLP24dBCutoffToC0, tl.BLP24dBCutoffToD0};
    const Section lp24b{tl.BLP24dBCutoffToA1, tl.BLP24dBCutoffToC1, tl.BLP24dBCutoffToD1};
    const Section hp24a{tl.BHP24dBCutoffToA0, tl.BHP24dBCutoffToC0, tl.BHP24dBCutoffToD0};
    const Section hp24b{tl.BHP24dBCutoffToA1, tl.BHP24dBCutoffToC1, tl.BHP24dBCutoffToD1};
    const Section lp12{tl.BLP12dBCutoffToA0, tl.BLP12dBCutoffToC0, tl.BLP12dBCutoffToD0};
    const Section hp12{tl.BHP12dBCutoffToA0, tl.BHP12dBCutoffToC0, tl.BHP12dBCutoffToD0};
    auto routing = [&](float b0, float b1, int32_t inp2, int32_t inpSum) {
        storeRelaxed(pt.*F::B0, b0);
        storeRelaxed(pt.*F::B1, b1);
        storeRelaxed(pt.*F::INP2, inp2);
        storeRelaxed(pt.*F::INPSUM, inpSum);
    };
    auto noSecond = [&] { a1 = c1 = d1 = 0.0f; };

    float target = 0.0f; // the resonance target
    switch (type) {
    case 0:
        setSection(a0, c0, d0, lp24a, c);
        setSection(a1, c1, d1, lp24b, cs);
        routing(2.0f, 2.0f, F::SUBOUT, cZERO_OUT);
        target = lookup(tl.CutoffToReson24, kResonSize, c) * r * -0.756f * 1024.0f;
        break;
    case 1:
        setSection(a0, c0, d0, hp24a, c);
        setSection(a1, c1, d1, hp24b, cs);
        routing(-2.0f, -2.0f, F::SUBOUT, cZERO_OUT);
        target = r * 1024.0f * F::HIGH_PASS_SIGN;
        break;
    case 2:
        setSection(a0, c0, d0, lp12, cs);
        setSection(a1, c1, d1, hp12, c);
        routing(2.0f, -2.0f, F::SUBOUT, cZERO_OUT);
        target = r * 2048.0f;
        break;
    case 3:
        setSection(a0, c0, d0, lp12, c);
        setSection(a1, c1, d1, hp12, cs);
        routing(2.0f, -2.0f, cWS3_OUT, F::SUBOUT);
        target = r * 1024.0f;
        v.*F::GAIN = 1.0f - 0.7f * r;
        break;
    case 4: {
        setSection(a0, c0, d0, lp12, c);
        noSecond();
        routing(2.0f, 0.0f, cZERO_OUT, F::SUBOUT);
        const float q = -r * lookup(tl.CutoffToReson12, kResonSize, c);
        target = q * 1024.0f;
        v.*F::GAIN = 1.0f - q;
        break;
    }
    default: // 5
        setSection(a0, c0, d0, hp12, c);
        noSecond();
        routing(-2.0f, 0.0f, cZERO_OUT, F::SUBOUT);
        target = r * 1024.0f;
        v.*F::GAIN = 1.0f - 0.7f * r;
        break;
    }
    // The two-section types keep their resonance target in the voice's resonance field, where
    // the ramp pass reads it (and a filter set afresh starts at it).
    v.*F::RESON = target;
}

// One formant section's coefficients: parallel band-pass (type 0) or serial band-stop.
inline void formantTargets(int32_t type, float frq, float reson, float level, const CTLParameterTables& tl,
                           float& a, float& b, float& c) {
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

// The targets of the voice in slot `slot` (records v and w, increment cache entry `cache`) of
// part `pt` (its view `pv`, module-off bits `flags`, ramp factor `m`), with the tick's tables,
// increment table and sample rate.
[[gnu::always_inline]] inline void voiceTargets(CEngineZOMA& e, int slot, sVoiceI& v, sVoiceII& w,
                                                IncrementCache::Entry& cache, const PartView& pv, sPart& pt,
                                                uint32_t flags, float m, const CTLParameterTables& tl,
                                                const float* incr, int rate) {
    auto convert = [incr](float pitch) { return increment(incr, pitch); };
    const float master = v.cMASTER_FRQ_I;
    // Oscillator increments; phase offsets and FM amounts in 2^24 units.
    v.cOSC1_FRQD_I = cache.get(IncrementCache::kOsc1, master + v.cOSC1_FRQ_I, convert);
    if ((flags & kBitOSC2) == 0) {
        v.cOSC2_FRQD_I = cache.get(IncrementCache::kOsc2, master + v.cOSC2_FRQ_I, convert);
        v.cOSC2_PM = v.cOSC2_PM * kTwo24 + kTwo24;
        v.cOSC2_FMA *= kTwo24;
    }
    if ((flags & kBitOSC3) == 0) {
        v.cOSC3_FRQD_I = cache.get(IncrementCache::kOsc3, master + v.cOSC3_FRQ_I, convert);
        v.cOSC3_FMA *= kTwo24; // OSC3 has no phase offset: cOSC3_PM stays as copied
    }
    if ((flags & kBitWT1) == 0) {
        v.cWT1_FRQD_I = cache.get(IncrementCache::kWt1, master + v.cWT1_FRQ_I, convert);
        v.cWT1_PM = v.cWT1_PM * kTwo24 + kTwo24;
        v.cWT1_FMA *= kTwo24;
    }
    if ((flags & kBitWT2) == 0) {
        v.cWT2_FRQD_I = cache.get(IncrementCache::kWt2, master + v.cWT2_FRQ_I, convert);
        v.cWT2_PM = v.cWT2_PM * kTwo24 + kTwo24;
        v.cWT2_FMA *= kTwo24;
    }
    // The key's own frequency as an increment (the terrain filter's fundamental): the part's
    // master pitch and the matrix's master offset at the key, without glide or bend.
    w.cMASTER_FRQ_II =
        cache.get(IncrementCache::kKey,
                  master + pv.cMASTER_FRQ + static_cast<float>(v.cKB_NOTE_I - 69) * kSemitone, convert);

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
    if ((flags & kBitFLT1) == 0) filterTargets<Filter1Targets>(e, slot, v, pt, pv.cFLT_TYP, tl, rate);
    if ((flags & kBitFLT2) == 0) filterTargets<Filter2Targets>(e, slot, v, pt, pv.cFLT2_TYP, tl, rate);

    // Formant filter: three sections, each ramping to its coefficients over the block.
    if ((flags & kBitFormant) == 0) {
        formantTargets(pv.cFF_TYP, v.cFF1_FRQ, v.cFF1_RESON, v.cFF1_LEVEL, tl, v.cFF1_IIR_A_I, v.cFF1_IIR_B_I,
                       v.cFF1_IIR_C_I);
        formantTargets(pv.cFF_TYP, v.cFF2_FRQ, v.cFF2_RESON, v.cFF2_LEVEL, tl, v.cFF2_IIR_A_I, v.cFF2_IIR_B_I,
                       v.cFF2_IIR_C_I);
        formantTargets(pv.cFF_TYP, v.cFF3_FRQ, v.cFF3_RESON, v.cFF3_LEVEL, tl, v.cFF3_IIR_A_I, v.cFF3_IIR_B_I,
                       v.cFF3_IIR_C_I);
        // The nine coefficients and the depth: ten pairs one after another, in three groups.
        Float4 k[2];
        std::memcpy(k, fieldBytes(v, &sVoiceI::cFF1_IIR_A_I), sizeof k);
        const RampLanes lanes{kAll, kAll, Int4{}, Float4{}};
        rampPairs<4>(w, &sVoiceII::cFF1_IIR_A_II, k[0], m, lanes);
        rampPairs<4>(w, &sVoiceII::cFF2_IIR_B_II, k[1], m, lanes);
        rampPairs<2>(w, &sVoiceII::cFF3_IIR_C_II, Float4{v.cFF3_IIR_C_I, v.cFF_DEPTH, 0.0f, 0.0f}, m, lanes);
    }
}

} // namespace zoma::control::conversion
