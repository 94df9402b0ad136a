// Step 5 of the control tick: per active voice the per-voice LFOs (or the part LFO's value), the
// ADSRs they restart, the four ADSRs, the curve step of the multi-segment envelopes and the
// product sources the matrix reads. Render thread.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "engine/CEngineZOMA.h"
#include "core/dsp/CTLParameter.h"
#include "engine/control/VoicePasses.h"
#include "engine/modulation/AdsrSteps.h"
#include "engine/modulation/MegCurves.h"
#include "engine/modulation/ModFields.h"
#include "engine/modulation/ModulationMemo.h"
#include "engine/modulation/ModulationSteps.h"
#include "core/RelaxedAccess.h"

using namespace zoma::mod;

namespace {

// A part's LFO and trigger settings, read once per tick for all of its voices.
struct PartLfoSettings {
    bool partLfo[4];  // the voices copy the part LFO's value
    int32_t tempo[4]; // "MIDI R": the rate counts in tempo units
    int32_t wave[4];
    int lfoOfAdsr[4];        // the LFO whose wraps toggle ADSR a, -1 for none
    bool anyVoiceLfoTrigger; // an ADSR follows one of this part's voice LFOs
};

PartLfoSettings partSettings(const sPart& pt) {
    PartLfoSettings s{};
    for (int n = 0; n < 4; ++n) {
        const int32_t sync = zoma::loadRelaxed(pt.*kLfoPart[n].sync);
        s.partLfo[n] = isPartLfo(sync);
        s.tempo[n] = sync == kSyncMidi;
        s.wave[n] = zoma::loadRelaxed(pt.*kLfoPart[n].wave);
    }
    for (int a = 0; a < 4; ++a) {
        const int lfo = zoma::loadRelaxed(pt.*kAdsrPart[a].trigger) - 3;
        s.lfoOfAdsr[a] = lfo >= 0 && lfo <= 3 ? lfo : -1;
        s.anyVoiceLfoTrigger |= s.lfoOfAdsr[a] >= 0;
    }
    return s;
}

// LFO n of one voice: the part's shared value, or this voice's own step ("MIDI R" counts in tempo
// units). The increment is looked up only when the voice's rate moved.
template <int n>
bool voiceLfo(sVoiceI& v, const sVoiceI& partRecord, const PartLfoSettings& s, IncrementMemo& memo,
              float multiplier, const CTLParameterTables& tables, zoma::Random& random) {
    constexpr LfoVoiceFields f = kLfoVoice[n];
    if (s.partLfo[n]) {
        v.*f.raw = partRecord.*f.raw;
        return false;
    }
    const float rate = v.*f.rate;
    const int32_t tempo = s.tempo[n];
    if (!(rate == memo.rate && tempo == memo.tempo)) {
        memo.rate = rate;
        memo.tempo = tempo;
        memo.increment = lfoIncrement(rate, tempo != 0, multiplier, tables);
    }
    const int32_t inc = memo.increment;
    v.*f.increment = inc;
    return lfoStepOf<n>(v, s.wave[n], inc, false, random);
}

// The ADSR products are four floats each, in envelope order.
static_assert(offsetof(sVoiceI, cEG4_VELO) - offsetof(sVoiceI, cEG1_VELO) == 3 * sizeof(float));
static_assert(offsetof(sVoiceI, cEG4_MW) - offsetof(sVoiceI, cEG1_MW) == 3 * sizeof(float));

// The voices' LFOs, ADSRs, curves and products, in slot order.
[[gnu::always_inline]] inline void voiceLoop(CEngineZOMA& e, const CEngineZOMA::TickSlots& slots,
                                             const PartLfoSettings* settings, float multiplier,
                                             const CTLParameterTables& tables) {
    ModulationMemo& memo = e.m_ModulationMemo;
    for (int k = slots.first; k < slots.count; ++k) {
        const int slot = slots.slot[k];
        sVoiceI& v = e.vi[slot];
        const int part = v.cTIMBRE & 3;
        const PartLfoSettings& s = settings[part];
        const sVoiceI& g = e.global_vi[part];
        IncrementMemo* im = memo.voice[slot].lfo;
        const bool held = isHeld(v, e.pii);

        const bool wrapped[4] = {
            voiceLfo<0>(v, g, s, im[0], multiplier, tables, e.m_Random),
            voiceLfo<1>(v, g, s, im[1], multiplier, tables, e.m_Random),
            voiceLfo<2>(v, g, s, im[2], multiplier, tables, e.m_Random),
            voiceLfo<3>(v, g, s, im[3], multiplier, tables, e.m_Random),
        };
        v.cLFO1_I = v.cLFO1_LEVEL * v.cLFO1_IR;
        v.cLFO2_I = v.cLFO2_LEVEL * v.cLFO2_IR;
        v.cLFO3_I = v.cLFO3_LEVEL * v.cLFO3_IR;
        v.cLFO4_I = v.cLFO4_LEVEL * v.cLFO4_IR;

        // ADSRs started and stopped by this voice's own LFOs.
        if (s.anyVoiceLfoTrigger)
            for (int a = 0; a < 4; ++a)
                if (s.lfoOfAdsr[a] >= 0 && wrapped[s.lfoOfAdsr[a]]) toggleADSR(v, e.p[part], a, held);
        adsrSteps(e, slot, held);

        // Products (the multi-segment ones with the curve step).
        const float velocity = v.cKB_VELOCITY_I;
        const float wheel = v.cMODWHEEL;
        megCurveSteps(v, velocity, wheel);
        const megcurve::f4 adsrOut = {v.cADSR1_I, v.cADSR2_I, v.cADSR3_I, v.cADSR4_I};
        megcurve::store4(&v.cEG1_VELO, adsrOut * velocity);
        megcurve::store4(&v.cEG1_MW, adsrOut * wheel);
        v.cLFO1_VELO = v.cLFO1_I * velocity;
        v.cLFO2_VELO = v.cLFO2_I * velocity;
        v.cLFO1_EG2 = v.cLFO1_I * v.cADSR2_I;
        v.cLFO2_MWHEEL = v.cLFO2_I * wheel;
        v.cLFO3_AFTER = v.cLFO3_I * v.cKB_AFTRTOUCH_I;
        v.cLFO4_CC74 = v.cLFO4_I * v.cMIDI_CC74_I;
    }
}

// The loop compiled for AVX2 (without FMA, so every value is the one of the build's own target):
// the curve and product vectors and their selects take three-operand forms. Render thread.
__attribute__((target("avx2"))) void voiceLoopWide(CEngineZOMA& e, const CEngineZOMA::TickSlots& slots,
                                                   const PartLfoSettings* settings, float multiplier,
                                                   const CTLParameterTables& tables) {
    voiceLoop(e, slots, settings, multiplier, tables);
}

// Render thread.
void voiceLoopBase(CEngineZOMA& e, const CEngineZOMA::TickSlots& slots, const PartLfoSettings* settings,
                   float multiplier, const CTLParameterTables& tables) {
    voiceLoop(e, slots, settings, multiplier, tables);
}

} // namespace

void CEngineZOMA::_Modulation2CPP() {
    TickSlots slots;
    scanTickSlots(slots);
    _Modulation2CPP(slots);
}

void CEngineZOMA::_Modulation2CPP(const TickSlots& slots) {
    const CTLParameterTables& tables = TLParameter.tables();
    const float multiplier = m_fLFOMultiplier;
    // The increment memos hold for one tempo multiplier and one set of rate tables (compared by
    // their bits, so a multiplier that is not a number does not drop them every tick).
    ModulationMemo& memo = m_ModulationMemo;
    if (std::bit_cast<uint32_t>(multiplier) != std::bit_cast<uint32_t>(memo.lfoMultiplier) ||
        &tables != memo.lfoTables) {
        memo.lfoMultiplier = multiplier;
        memo.lfoTables = &tables;
        for (VoiceModulationMemo& vm : memo.voice)
            for (IncrementMemo& m : vm.lfo) m = IncrementMemo{};
    }
    // The ADSR laws hold for one control rate.
    const float rate = MODRATE;
    if (std::bit_cast<uint32_t>(rate) != std::bit_cast<uint32_t>(memo.adsrRate)) {
        memo.adsrRate = rate;
        for (VoiceModulationMemo& vm : memo.voice)
            for (auto& stage : vm.adsr)
                for (LawMemo& m : stage) m = LawMemo{};
    }
    // A new tick: the envelopes read their parts' settings afresh.
    for (MegPartMemo& m : memo.megPart) m.valid = false;
    for (AdsrPartMemo& m : memo.adsrPart) m.valid = false;
    PartLfoSettings settings[kParts];
    for (int part = 0; part < kParts; ++part) settings[part] = partSettings(p[part]);

    if (zoma::control::widePasses())
        voiceLoopWide(*this, slots, settings, multiplier, tables);
    else
        voiceLoopBase(*this, slots, settings, multiplier, tables);
}
