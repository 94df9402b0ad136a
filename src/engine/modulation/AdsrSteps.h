#pragma once

// One control tick of a voice's four ADSRs, inline in the voice loop of the LFO and ADSR pass so
// that a voice pays no call and no second look-up of its part and memo. Render thread.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "engine/CEngineZOMA.h"
#include "engine/modulation/ModFields.h"
#include "engine/modulation/ModulationMemo.h"
#include "engine/modulation/ModulationSteps.h"
#include "core/RelaxedAccess.h"

namespace zoma::mod {

namespace adsr {

constexpr double kLn10 = std::numbers::ln10;
constexpr double kLn100 = 2.0 * std::numbers::ln10;
constexpr int32_t kLoopMode = 7;

// One-pole factor that covers the share 1 - 1/10 (attack) or 1 - 1/100 (decay, release) of the
// distance in the setting's time (Adsr.cpp). Out of line: it only runs when a memo misses.
[[gnu::noinline]] float adsrFactor(double x, double logShare, double modrate);

// A countdown field: true while it is still running (and counts it down).
template <typename T> inline bool countingDown(T& counter) {
    const T c = counter;
    counter = c - 1;
    return c > 0;
}

// What the four envelopes of one voice share in a tick.
struct VoiceContext {
    CEngineZOMA& e;
    sVoiceI& v;
    const sPart& pt;
    const double* drift; // the voice model's time offsets of the four ADSRs
    VoiceModulationMemo& memo;
    const AdsrPartMemo& partMemo;
    int slot;
    int part;
    float rate; // MODRATE, as the memos hold it
    bool held;
};

inline VoiceContext contextOf(CEngineZOMA& e, int slot, bool held) {
    sVoiceI& v = e.vi[slot];
    const int part = v.cTIMBRE & 3;
    ModulationMemo& memo = e.m_ModulationMemo;
    AdsrPartMemo& pm = memo.adsrPart[part];
    if (!pm.valid) {
        const CVCM& vcm = e.vcm[part];
        for (int k = 0; k < CVCM::kSlots; ++k)
            for (int n = 0; n < 4; ++n) pm.drift[k][n] = 0.01 * vcm.variation(kAdsrVoice[n].variation, k);
        const sPart& pt = e.p[part];
        pm.quietReleased = pm.quietHeld = true;
        for (int n = 0; n < 4; ++n) {
            pm.decay[n] = loadRelaxed(pt.*kAdsrPart[n].decay);
            const int32_t mode = loadRelaxed(pt.*kAdsrPart[n].trigger);
            pm.quietReleased &= mode < kFirstLfoMode;
            pm.quietHeld &= mode != kLoopMode;
        }
        pm.valid = true;
    }
    const double* drift = pm.drift[slot & (CVCM::kSlots - 1)];
    return {e, v, e.p[part], drift, memo.voice[slot], pm, slot, part, memo.adsrRate, held};
}

// One tick of ADSR n; n is a template argument so every field is a fixed offset in the record.
template <int n> [[gnu::always_inline]] inline void adsrStepOf(const VoiceContext& c) {
    sVoiceI& v = c.v;
    const sPart& pt = c.pt;
    constexpr AdsrPartFields pf = kAdsrPart[n];
    constexpr AdsrVoiceFields f = kAdsrVoice[n];
    const int32_t mode = loadRelaxed(pt.*pf.trigger);

    // A released voice's LFO-triggered and looping envelopes are released too: nothing else
    // would ever end them.
    if (mode >= kFirstLfoMode && !c.held && v.*f.phase != kPhaseRelease) {
        v.*f.phase = kPhaseRelease;
        v.*f.target = kReleaseTarget;
    }

    // The time laws cost a pow and an exp each; their inputs mostly rest while a note is held.
    const float rate = c.rate;
    const auto law = [&](AdsrStage stage, double x, double logShare) {
        return c.memo.adsr[stage][n].get(x, [&] { return adsrFactor(x, logShare, rate); });
    };

    const double s = v.cEGX_TIME_I + v.*f.timeOffset - c.drift[n];
    float& out = v.*f.out;
    float step;
    const int32_t phase = v.*f.phase;
    if (phase == kPhaseDecay) {
        // Where a held note spends its time: tested first, ahead of the other phases.
        step = v.*f.decayFactor = law(kStageDecay, s + v.*f.decayOffset + loadRelaxed(pt.*pf.decay), kLn100);
        v.*f.target = v.*f.sustain;
    } else {
        switch (phase) {
        case kPhaseDelay:
            // A held voice sounds during the delay, so its amplifier's silence count cannot end it
            // (a voice whose key is up is never woken).
            if (c.held) c.e.iVSVoiceMuteCounter[c.slot] = 0;
            if (countingDown(v.*f.delay)) return;
            v.*f.attackFactor = law(kStageAttack, s + v.*f.attackOffset + loadRelaxed(pt.*pf.attack), kLn10);
            v.*f.decayFactor = law(kStageDecay, s + v.*f.decayOffset + loadRelaxed(pt.*pf.decay), kLn100);
            v.*f.releaseFactor =
                law(kStageRelease, s + v.*f.releaseOffset + loadRelaxed(pt.*pf.release), kLn100);
            v.*f.phase = kPhaseAttack;
            step = v.*f.attackFactor;
            break;
        case kPhaseAttack:
            step = v.*f.attackFactor =
                       law(kStageAttack, s + v.*f.attackOffset + loadRelaxed(pt.*pf.attack), kLn10);
            break;
        case kPhaseRelease:
            step = v.*f.releaseFactor =
                       law(kStageRelease, s + v.*f.releaseOffset + loadRelaxed(pt.*pf.release), kLn100);
            break;
        case kPhasePunch:
            if (countingDown(v.*f.punch)) return; // held at the peak
            v.*f.phase = kPhaseDecay;
            step = v.*f.decayFactor;
            break;
        default:
            step = v.*f.cut;
            break;
        }
    }

    out += step * (v.*f.target - out);
    if (out > 1.0f) {
        out = 1.0f;
        v.*f.phase = loadRelaxed(pt.*pf.punch) == kPunchOn ? kPhasePunch : kPhaseDecay;
        v.*f.target = v.*f.sustain;
    }

    // Looping: a new cycle as soon as the decay nears the sustain, while the key is held and the
    // envelope is routed somewhere.
    if (mode == kLoopMode && c.held && v.*f.phase == kPhaseDecay) {
        const float threshold = n == 0 ? 0.003f : 0.05f;
        if (out < v.*f.sustain + threshold && c.e._isActiveADSR(c.part, 5 + n)) {
            v.*f.punch = kPunchTicks;
            v.*f.target = kAttackTarget;
            v.*f.delay = loadRelaxed(pt.*pf.delay);
            v.cKB_KEYRAND_I = c.e.m_Random.nextBipolar();
            v.*f.phase = kPhaseDelay;
        }
    }
    v.*f.relative = out - v.*f.sustain;
}

using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));
using d4 = double __attribute__((vector_size(32)));
using l4 = int64_t __attribute__((vector_size(32)));

// Field `field` of ADSRs 1-4, one envelope per lane.
template <auto field> [[gnu::always_inline]] inline f4 lanesOf(const sVoiceI& v) {
    return f4{v.*(kAdsrVoice[0].*field), v.*(kAdsrVoice[1].*field), v.*(kAdsrVoice[2].*field),
              v.*(kAdsrVoice[3].*field)};
}

template <auto field> [[gnu::always_inline]] inline void storeLanes(sVoiceI& v, f4 x) {
    v.*(kAdsrVoice[0].*field) = x[0];
    v.*(kAdsrVoice[1].*field) = x[1];
    v.*(kAdsrVoice[2].*field) = x[2];
    v.*(kAdsrVoice[3].*field) = x[3];
}

inline bool anyLane(const l4& mask) {
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
}

// A held note's usual tick of its four ADSRs at once, one envelope per lane: each in its decay,
// its trigger mode leaving it there, its law memo holding the law of this tick's time (the exact
// time, so no pow and no exp), and none passing 1. Each lane does the arithmetic of adsrStepOf in
// the same order, so the values are the same to the bit. False, with nothing written, when any
// envelope needs more: the caller then steps the four one by one.
[[gnu::always_inline]] inline bool decayLanes(const VoiceContext& c) {
    sVoiceI& v = c.v;
    const int32_t notDecay = (v.cADSR1_PHASE_I ^ kPhaseDecay) | (v.cADSR2_PHASE_I ^ kPhaseDecay) |
                             (v.cADSR3_PHASE_I ^ kPhaseDecay) | (v.cADSR4_PHASE_I ^ kPhaseDecay);
    if (notDecay != 0 || !(c.held ? c.partMemo.quietHeld : c.partMemo.quietReleased)) return false;

    // The decay time as adsrStepOf sums it: the two float offsets in float, the rest in double.
    const f4 time = v.cEGX_TIME_I + lanesOf<&AdsrVoiceFields::timeOffset>(v);
    d4 drift, setting;
    std::memcpy(&drift, c.drift, sizeof drift);
    std::memcpy(&setting, c.partMemo.decay, sizeof setting);
    const d4 s = __builtin_convertvector(time, d4) - drift;
    const d4 x = s + __builtin_convertvector(lanesOf<&AdsrVoiceFields::decayOffset>(v), d4) + setting;
    const LawMemo* law = c.memo.adsr[kStageDecay];
    const d4 key = {law[0].key, law[1].key, law[2].key, law[3].key};
    if (anyLane(x != key)) return false; // a NaN never matches, as in LawMemo::get

    const f4 step = {law[0].value, law[1].value, law[2].value, law[3].value};
    const f4 sustain = lanesOf<&AdsrVoiceFields::sustain>(v);
    f4 out = lanesOf<&AdsrVoiceFields::out>(v);
    out += step * (sustain - out);
    const i4 over = out > 1.0f;
    if ((over[0] | over[1] | over[2] | over[3]) != 0) return false;
    storeLanes<&AdsrVoiceFields::decayFactor>(v, step);
    storeLanes<&AdsrVoiceFields::target>(v, sustain);
    storeLanes<&AdsrVoiceFields::out>(v, out);
    storeLanes<&AdsrVoiceFields::relative>(v, out - sustain);
    return true;
}

} // namespace adsr

// The four ADSRs of a voice slot in order, for one tick (the part is the voice's cTIMBRE).
[[gnu::always_inline]] inline void adsrSteps(CEngineZOMA& e, int slot, bool held) {
    const adsr::VoiceContext c = adsr::contextOf(e, slot, held);
    if (adsr::decayLanes(c)) return;
    adsr::adsrStepOf<0>(c);
    adsr::adsrStepOf<1>(c);
    adsr::adsrStepOf<2>(c);
    adsr::adsrStepOf<3>(c);
}

} // namespace zoma::mod
