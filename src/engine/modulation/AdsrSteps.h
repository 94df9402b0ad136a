#pragma once

// One control tick of a voice's four ADSRs, inline in the voice loop of the LFO and ADSR pass so
// that a voice pays no call and no second look-up of its part and memo. Render thread.

#include <cmath>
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
        pm.valid = true;
    }
    const double* drift = pm.drift[slot & (CVCM::kSlots - 1)];
    return {e, v, e.p[part], drift, memo.voice[slot], slot, part, memo.adsrRate, held};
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

} // namespace adsr

// The four ADSRs of a voice slot in order, for one tick (the part is the voice's cTIMBRE).
[[gnu::always_inline]] inline void adsrSteps(CEngineZOMA& e, int slot, bool held) {
    const adsr::VoiceContext c = adsr::contextOf(e, slot, held);
    adsr::adsrStepOf<0>(c);
    adsr::adsrStepOf<1>(c);
    adsr::adsrStepOf<2>(c);
    adsr::adsrStepOf<3>(c);
}

} // namespace zoma::mod
