// Step 5 of the control tick: per active voice the per-voice LFOs (or the part LFO's value), the
// ADSRs they restart, the four ADSRs, the curve step of the multi-segment envelopes and the
// product sources the matrix reads. Render thread.

#include <algorithm>

#include "engine/CEngineZOMA.h"
#include "engine/dsp/CTLParameter.h"
#include "engine/modulation/ModFields.h"
#include "engine/modulation/ModulationSteps.h"
#include "engine/params/RelaxedAccess.h"

using namespace zoma::mod;

void CEngineZOMA::_Modulation2CPP() {
    const CTLParameterTables& tables = TLParameter.tables();
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    for (int slot = 0; slot < limit; ++slot) {
        if (!isTickActive(slot)) continue;
        sVoiceI& v = vi[slot];
        const int part = v.cTIMBRE & 3;
        const sPart& pt = p[part];
        const bool held = isHeld(*this, slot);

        // LFOs: the part's shared value, or this voice's own step ("MIDI R" counts in tempo units).
        bool wrapped[4] = {};
        for (int n = 0; n < 4; ++n) {
            const LfoVoiceFields& f = kLfoVoice[n];
            const int32_t sync = zoma::loadRelaxed(pt.*kLfoPart[n].sync);
            if (isPartLfo(sync)) {
                v.*f.raw = global_vi[part].*f.raw;
                continue;
            }
            const int32_t inc = lfoIncrement(v.*f.rate, sync == kSyncMidi, m_fLFOMultiplier, tables);
            v.*f.increment = inc;
            wrapped[n] = lfoStep(v, n, zoma::loadRelaxed(pt.*kLfoPart[n].wave), inc, false, m_Random);
        }
        for (const LfoVoiceFields& f : kLfoVoice) v.*f.out = v.*f.level * v.*f.raw;

        // ADSRs started and stopped by this voice's own LFOs.
        for (int a = 0; a < 4; ++a) {
            const int lfo = zoma::loadRelaxed(pt.*kAdsrPart[a].trigger) - 3;
            if (lfo >= 0 && lfo <= 3 && wrapped[lfo]) toggleADSR(v, pt, a, held);
        }
        for (int a = 0; a < 4; ++a) adsrStep(*this, slot, a, held);
        for (int m = 0; m < 4; ++m) megCurveStep(v, m);

        // Products.
        const float velocity = v.cKB_VELOCITY_I;
        const float wheel = v.cMODWHEEL;
        for (const AdsrVoiceFields& f : kAdsrVoice) {
            v.*f.velocity = v.*f.out * velocity;
            v.*f.wheel = v.*f.out * wheel;
        }
        for (const MegVoiceFields& f : kMegVoice) {
            v.*f.velocity = v.*f.out * velocity;
            v.*f.wheel = v.*f.out * wheel;
        }
        v.cLFO1_VELO = v.cLFO1_I * velocity;
        v.cLFO2_VELO = v.cLFO2_I * velocity;
        v.cLFO1_EG2 = v.cLFO1_I * v.cADSR2_I;
        v.cLFO2_MWHEEL = v.cLFO2_I * wheel;
        v.cLFO3_AFTER = v.cLFO3_I * v.cKB_AFTRTOUCH_I;
        v.cLFO4_CC74 = v.cLFO4_I * v.cMIDI_CC74_I;
    }
}
