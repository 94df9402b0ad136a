// The voice engine's LFOs: part LFOs (modes "Sync'd" and "Tempo", one per part, shared by its
// voices) and per-voice LFOs ("Random", "Keysync", "MIDI R"). Render thread, control tick.

#include <algorithm>
#include <cmath>

#include "engine/CEngineZOMA.h"
#include "core/dsp/CTLParameter.h"
#include "core/dsp/CTLLFOWaves.h"
#include "engine/modulation/ModFields.h"
#include "engine/modulation/ModulationSteps.h"
#include "core/RelaxedAccess.h"

namespace zoma::mod {

bool lfoStep(sVoiceI& record, int n, int32_t wave, int32_t increment, bool partLfo, zoma::Random& random) {
    switch (n & 3) {
    case 0:
        return lfoStepOf<0>(record, wave, increment, partLfo, random);
    case 1:
        return lfoStepOf<1>(record, wave, increment, partLfo, random);
    case 2:
        return lfoStepOf<2>(record, wave, increment, partLfo, random);
    default:
        return lfoStepOf<3>(record, wave, increment, partLfo, random);
    }
}

void toggleADSR(sVoiceI& voice, const sPartValues& part, int n, bool held) {
    const AdsrVoiceFields& f = kAdsrVoice[n];
    if (voice.*f.phase == kPhaseRelease && held) {
        voice.*f.phase = kPhaseDelay;
        voice.*f.target = kAttackTarget;
        voice.*f.punch = kPunchTicks;
        voice.*f.delay = loadRelaxed(part.*kAdsrPart[n].delay);
    } else {
        voice.*f.phase = kPhaseRelease;
        voice.*f.target = 0.0f;
    }
}

bool isHeld(const CEngineZOMA& engine, int slot) {
    return isHeld(engine.vi[slot], engine.pii);
}

} // namespace zoma::mod

using namespace zoma::mod;

namespace {

// partLFORateSlot for all parts in one walk instead of one walk per part, and over the tick's
// active slots (every slot that is not idle is one) instead of every slot: an engine without
// voices would otherwise cost a walk over every slot each tick. The walk goes down from the
// followed slot and wraps to the top, as partLFORateSlot's does.
void partLFORateSlots(const CEngineZOMA& e, const CEngineZOMA::TickSlots& active,
                      int (&slots)[CEngineZOMA::kParts]) {
    const int limit = std::clamp<int>(e.m_iMaxNumVoices, 1, CEngineZOMA::kVoices);
    const int start = std::clamp<int>(e.m_iLastVoice, 0, limit - 1);
    for (int& s : slots) s = -1;
    int below = active.first; // the entries at or below the start end here
    while (below < active.count && active.slot[below] <= start) ++below;
    int found = 0;
    const auto visit = [&](int slot) {
        const int32_t state = e.iVSVoiceMuteCounter[slot];
        // The followed slot is active even when idle; an idle slot's rates are stale.
        if (state >= 101 && state <= 199) return;
        const int part = e.vi[slot].cTIMBRE;
        if (part >= 0 && part < CEngineZOMA::kParts && slots[part] < 0) {
            slots[part] = slot;
            ++found;
        }
    };
    for (int k = below - 1; k >= active.first && found < CEngineZOMA::kParts; --k) visit(active.slot[k]);
    for (int k = active.count - 1; k >= below && found < CEngineZOMA::kParts; --k) visit(active.slot[k]);
}

// A random walk of LFO n that left the range heads back.
template <int n> void turnWalk(sVoiceI& v, const sPart& pt) {
    if (zoma::loadRelaxed(pt.*kLfoPart[n].wave) != kRandom) return;
    const float value = v.*kLfoVoice[n].raw;
    float& delta = v.*kLfoVoice[n].delta;
    if ((value > 1.0f && delta > 0.0f) || (value < -1.0f && delta < 0.0f)) delta = -delta;
}

} // namespace

// Render thread, step 4 of the tick.
void CEngineZOMA::_GlobalLFO() {
    TickSlots slots;
    scanTickSlots(slots);
    _GlobalLFO(slots);
}

void CEngineZOMA::_GlobalLFO(const TickSlots& slots) {
    const CTLParameterTables& tables = TLParameter.tables();
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    int sources[kParts];
    partLFORateSlots(*this, slots, sources);
    for (int part = 0; part < kParts; ++part) {
        sVoiceI& g = global_vi[part];
        const sPart& pt = p[part];

        // Rates: the part's, or the modulated rates of the part's most recently prepared voice
        // that still plays (an idle slot's rates are stale).
        const int source = sources[part];
        for (int n = 0; n < 4; ++n)
            g.*kLfoVoice[n].rate =
                source >= 0 ? vi[source].*kLfoVoice[n].rate : zoma::loadRelaxed(pt.*kLfoPart[n].rate);

        bool wrapped[4];
        int32_t sync[4];
        for (int n = 0; n < 4; ++n) {
            sync[n] = zoma::loadRelaxed(pt.*kLfoPart[n].sync);
            const int32_t inc =
                lfoIncrement(g.*kLfoVoice[n].rate, sync[n] == kSyncTempo, m_fLFOMultiplier, tables);
            g.*kLfoVoice[n].increment = inc;
            wrapped[n] = lfoStep(g, n, zoma::loadRelaxed(pt.*kLfoPart[n].wave), inc, true, m_Random);
        }

        // ADSRs started and stopped by a part LFO's wraps, in every sounding voice of the part.
        for (int a = 0; a < 4; ++a) {
            const int lfo = zoma::loadRelaxed(pt.*kAdsrPart[a].trigger) - 3;
            if (lfo < 0 || lfo > 3 || !wrapped[lfo] || !isPartLfo(sync[lfo])) continue;
            for (int slot = 0; slot < limit; ++slot)
                if (iVSVoiceMuteCounter[slot] == 0 && vi[slot].cTIMBRE == part)
                    toggleADSR(vi[slot], pt, a, isHeld(*this, slot));
        }
    }
}

// Render thread: whether turnWalk can act on a voice of the part.
bool CEngineZOMA::randomWalkWork(int part) const {
    const sPart& pt = p[part];
    for (const LfoPartFields& f : kLfoPart)
        if (zoma::loadRelaxed(pt.*f.wave) == kRandom) return true;
    return false;
}

// Render thread, end of step 8 of the tick, for one active voice.
void CEngineZOMA::_RandomLFOCheck(int slot) {
    if (slot < 0 || slot >= kVoices) return;
    sVoiceI& v = vi[slot];
    const int part = v.cTIMBRE;
    if (part < 0 || part >= kParts) return;
    const sPart& pt = p[part];
    turnWalk<0>(v, pt);
    turnWalk<1>(v, pt);
    turnWalk<2>(v, pt);
    turnWalk<3>(v, pt);
}
