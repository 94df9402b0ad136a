// The ADSR envelopes: one-pole curves toward a moving target, once per control tick, with an
// optional delay, a punch hold at the peak, LFO-triggered and self-looping modes. Render thread.

#include <cmath>
#include <numbers>

#include "engine/CEngineZOMA.h"
#include "engine/modulation/ModFields.h"
#include "engine/modulation/ModulationSteps.h"
#include "engine/params/RelaxedAccess.h"

namespace zoma::mod {

namespace {

constexpr double kLn10 = std::numbers::ln10;
constexpr double kLn100 = 2.0 * std::numbers::ln10;
constexpr int32_t kLoopMode = 7;
constexpr int32_t kFirstLfoMode = 3, kLastLfoMode = 6;

// One-pole factor that covers the share 1 - 1/10 (attack) or 1 - 1/100 (decay, release) of the
// distance in the setting's time: 10^(5x) / 1320 s, 0.76 ms at x = 0 to 75.8 s at x = 1.
float factor(double x, double logShare, double modrate) {
    const double ticks = std::pow(10.0, 5.0 * x) / 1320.0 * modrate;
    const double f = 1.0 - std::exp(-logShare / (ticks + 1.0));
    return std::isfinite(f) ? static_cast<float>(f) : 1.0f;
}

// A countdown field: true while it is still running (and counts it down).
template <typename T> bool countingDown(T& counter) {
    const T c = counter;
    counter = c - 1;
    return c > 0;
}

} // namespace

void adsrStep(CEngineZOMA& e, int slot, int n, bool held) {
    sVoiceI& v = e.vi[slot];
    const int part = v.cTIMBRE & 3;
    const sPart& pt = e.p[part];
    const AdsrPartFields& pf = kAdsrPart[n];
    const AdsrVoiceFields& f = kAdsrVoice[n];
    const int32_t mode = loadRelaxed(pt.*pf.trigger);

    // A released voice's LFO-triggered and looping envelopes are released too: nothing else
    // would ever end them.
    if (mode >= kFirstLfoMode && !held && v.*f.phase != kPhaseRelease) {
        v.*f.phase = kPhaseRelease;
        v.*f.target = kReleaseTarget;
    }

    const double modrate = MODRATE;
    const double s = v.cEGX_TIME_I + v.*f.timeOffset - 0.01 * e.vcm[part].variation(f.variation, slot);
    float& out = v.*f.out;
    float step;
    switch (v.*f.phase) {
    case kPhaseDelay:
        // A held voice sounds during the delay, so its amplifier's silence count cannot end it
        // (a voice whose key is up is never woken).
        if (held) e.iVSVoiceMuteCounter[slot] = 0;
        if (countingDown(v.*f.delay)) return;
        v.*f.attackFactor = factor(s + v.*f.attackOffset + loadRelaxed(pt.*pf.attack), kLn10, modrate);
        v.*f.decayFactor = factor(s + v.*f.decayOffset + loadRelaxed(pt.*pf.decay), kLn100, modrate);
        v.*f.releaseFactor = factor(s + v.*f.releaseOffset + loadRelaxed(pt.*pf.release), kLn100, modrate);
        v.*f.phase = kPhaseAttack;
        step = v.*f.attackFactor;
        break;
    case kPhaseAttack:
        step = v.*f.attackFactor = factor(s + v.*f.attackOffset + loadRelaxed(pt.*pf.attack), kLn10, modrate);
        break;
    case kPhaseDecay:
        step = v.*f.decayFactor = factor(s + v.*f.decayOffset + loadRelaxed(pt.*pf.decay), kLn100, modrate);
        v.*f.target = v.*f.sustain;
        break;
    case kPhaseRelease:
        step = v.*f.releaseFactor =
                   factor(s + v.*f.releaseOffset + loadRelaxed(pt.*pf.release), kLn100, modrate);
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

    out += step * (v.*f.target - out);
    if (out > 1.0f) {
        out = 1.0f;
        v.*f.phase = loadRelaxed(pt.*pf.punch) == kPunchOn ? kPhasePunch : kPhaseDecay;
        v.*f.target = v.*f.sustain;
    }

    // Looping: a new cycle as soon as the decay nears the sustain, while the key is held and the
    // envelope is routed somewhere.
    if (mode == kLoopMode && held && v.*f.phase == kPhaseDecay) {
        const float threshold = n == 0 ? 0.003f : 0.05f;
        if (out < v.*f.sustain + threshold && e._isActiveADSR(part, 5 + n)) {
            v.*f.punch = kPunchTicks;
            v.*f.target = kAttackTarget;
            v.*f.delay = loadRelaxed(pt.*pf.delay);
            v.cKB_KEYRAND_I = e.m_Random.nextBipolar();
            v.*f.phase = kPhaseDelay;
        }
    }
    v.*f.relative = out - v.*f.sustain;
}

} // namespace zoma::mod
