#include "engine/params/VoiceParamHandlers.h"

#include <algorithm>
#include <cmath>

#include "engine/params/ParamLaws.h"
#include "core/RelaxedAccess.h"

namespace zoma::params {
namespace {

using P = sPartValues;

// ADSR n (0..3) has ids 185 + 7n .. 191 + 7n; LFO n has ids 213 + 4n .. 216 + 4n.
constexpr int kAdsrBase = 185, kAdsrStride = 7;
constexpr int kLfoBase = 213, kLfoStride = 4;
constexpr float P::*kAdsrDecay[4] = {&P::cADSR1_DCY, &P::cADSR2_DCY, &P::cADSR3_DCY, &P::cADSR4_DCY};
constexpr float P::*kAdsrRelease[4] = {&P::cADSR1_RLS, &P::cADSR2_RLS, &P::cADSR3_RLS, &P::cADSR4_RLS};
constexpr int32_t P::*kAdsrTrigger[4] = {&P::cADSR1_TRGMODE, &P::cADSR2_TRGMODE, &P::cADSR3_TRGMODE,
                                         &P::cADSR4_TRGMODE};
constexpr int32_t P::*kLfoWave[4] = {&P::cLFO1_WAVE, &P::cLFO2_WAVE, &P::cLFO3_WAVE, &P::cLFO4_WAVE};
constexpr float P::*kLfoRate[4] = {&P::cLFO1_FRQ, &P::cLFO2_FRQ, &P::cLFO3_FRQ, &P::cLFO4_FRQ};
constexpr int32_t P::*kLfoSync[4] = {&P::cLFO1_SYNC, &P::cLFO2_SYNC, &P::cLFO3_SYNC, &P::cLFO4_SYNC};
constexpr int kLastLfoWave = 6;

int adsrOf(int index) {
    return std::clamp((index - kAdsrBase) / kAdsrStride, 0, 3);
}
int lfoOf(int index) {
    return std::clamp((index - kLfoBase) / kLfoStride, 0, 3);
}
// The bank-shifted reset bit of the edited part's bank (parts 0, 1: bank 0; parts 2, 3: bank 2).
uint32_t bankReset(int part, uint32_t reset) {
    return (part & 2) != 0 ? reset << 3 : reset;
}
float raw(const CEngineZOMA& e, int part, int index) {
    return loadRelaxed(e.iparam[part][index]);
}
// A selection's item: the raw value was clamped to the row's items, so this is in range.
int itemOf(float v) {
    return static_cast<int>(v);
}

// A type change clears the memories of the filter it switches, so no state of the old type
// rings into the new one; rewriting the same type changes nothing.
void setTypeAndReset(CEngineZOMA& e, int part, int32_t P::*field, float v, uint32_t reset) {
    int32_t& type = e.p[part].*field;
    const int n = itemOf(v);
    if (loadRelaxed(type) == n) return;
    storeRelaxed(type, static_cast<int32_t>(n));
    e.requestVoiceReset(bankReset(part, reset));
}

} // namespace

void setPitchbendParam(CEngineZOMA& e, const VoiceParam&, int, int, float v) {
    e.m_pPITCHBEND[0].set(v, v, false);
}

void setShapeSelection(CEngineZOMA& e, const VoiceParam&, int part, int, float v) {
    const int n = itemOf(v);
    const CTLShapes& shapes = e.p[part].TLShapes;
    const float* table = n == 0 ? shapes.iSHBaseCustom : shapes.iSHBase[n];
    storeRelaxed(e.p[part].cWS1_SHBASE, static_cast<int32_t>(n));
    // A table that is not built yet leaves the shaper on its old table.
    if (table != nullptr) storeRelaxed(e.p[part].cWS1_SHBASE_PTR, table);
}

void setFilterType(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    if (index == 229)
        setTypeAndReset(e, part, &P::cFLT_TYP, v, CEngineZOMA::kResetFilter1);
    else
        setTypeAndReset(e, part, &P::cFLT2_TYP, v, CEngineZOMA::kResetFilter2);
}

void setFormantType(CEngineZOMA& e, const VoiceParam&, int part, int, float v) {
    setTypeAndReset(e, part, &P::cFF_TYP, v, CEngineZOMA::kResetFormant);
}

void setAdsrDecay(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    const int n = adsrOf(index);
    storeRelaxed(e.p[part].*kAdsrDecay[n], v);
    // A release of 0 follows the decay.
    if (raw(e, part, index + 2) == 0.0f) storeRelaxed(e.p[part].*kAdsrRelease[n], v);
}

void setAdsrRelease(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    const int n = adsrOf(index);
    const float release = v != 0.0f ? v : loadRelaxed(e.p[part].*kAdsrDecay[n]);
    storeRelaxed(e.p[part].*kAdsrRelease[n], release);
}

void setAdsrTriggerMode(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    int32_t& mode = e.p[part].*kAdsrTrigger[adsrOf(index)];
    const int n = itemOf(v);
    if (loadRelaxed(mode) == n) return;
    storeRelaxed(mode, static_cast<int32_t>(n));
    // A voice left in an LFO-triggered or looping phase would never finish otherwise.
    e.requestVoiceReset(CEngineZOMA::kResetAdsrPhases);
}

void setLfoWave(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    if (!(v >= 0.0f && v <= static_cast<float>(kLastLfoWave))) return; // kept raw, not taken
    storeRelaxed(e.p[part].*kLfoWave[lfoOf(index)], static_cast<int32_t>(itemOf(v)));
    e.paramRoutingChanged(); // the random wave needs the noise module
}

void setLfoRate(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    const int n = lfoOf(index);
    const int sync = loadRelaxed(e.p[part].*kLfoSync[n]);
    // Tempo modes: the rate is one cycle per note value (96 clock ticks per quarter note).
    const float rate = sync == 1 || sync == 4 ? 1.0f / ppqTicks(23.0f * v) : v;
    storeRelaxed(e.p[part].*kLfoRate[n], rate);
}

void setLfoSync(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    const int n = lfoOf(index);
    int32_t& sync = e.p[part].*kLfoSync[n];
    const int mode = itemOf(v);
    if (loadRelaxed(sync) != mode) {
        storeRelaxed(sync, static_cast<int32_t>(mode));
        if (mode == 0) e.requestVoiceReset(CEngineZOMA::kResetLfo1Phase << n);
    }
    // The rate follows the new mode.
    const int rateId = index - 1;
    e.setValue(rateId, raw(e, part, rateId));
}

void setMatrixAmount(CEngineZOMA& e, const VoiceParam&, int, int index, float v) {
    const int slot = index - 2500;
    e.m_pMX_AMOUNT[e.currentTimbre & 1][slot].set(v, e.mmx.MXSetAmount(&e, slot, v), false);
}

namespace {
// A new source or column can change the slot's amount law, so the amount is cooked again.
void recookMatrixAmount(CEngineZOMA& e, int part, int slot) {
    const float amount = raw(e, part, 2500 + slot);
    e.m_pMX_AMOUNT[e.currentTimbre & 1][slot].set(amount, e.mmx.MXSetAmount(&e, slot, amount), false);
}
} // namespace

void setMatrixSource(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    const int slot = index - 2700;
    e.mmx.MXSelectSource(&e, slot, static_cast<unsigned>(itemOf(v)));
    recookMatrixAmount(e, part, slot);
}

void setMatrixDestination(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    const int slot = index - 2900;
    e.mmx.MXSelectDestination(&e, slot, static_cast<unsigned>(itemOf(v)));
    recookMatrixAmount(e, part, slot);
}

void setMistraBlend(CEngineZOMA& e, const VoiceParam&, int part, int, float v) {
    mistra::Parameters& m = e.mistra_parameter[part];
    const int selected = loadRelaxed(m.blend_parameter);
    if (selected > 3) return;
    e.setValue(4309 + selected, v); // dry/wet, stereo spread, feedback or reverb
    storeRelaxed(m.blend, v);
}

void setMistraFreeze(CEngineZOMA& e, const VoiceParam&, int part, int, float v) {
    mistra::Parameters& m = e.mistra_parameter[part];
    if (v > 0.0f && !loadRelaxed(m.freeze)) {
        // Freezing captures the granular buffer of the voice played last, when it still sounds.
        const int last = loadRelaxed(e.m_iLastVoice);
        if (last >= 0 && last < e.m_iMaxNumVoices && last < CEngineZOMA::kVoices &&
            loadRelaxed(e.iVSVoiceMuteCounter[last]) == 0)
            e.mistra_voice[last].saveAudioBuffer(e.mistra_flash_storage[part]);
    }
    storeRelaxed(m.freeze, v != 0.0f);
}

void setFmParam(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    e.dx7engine[part].setValue(index, v);
}

float readFmParam(CEngineZOMA& e, int part, int index) {
    return e.dx7engine[part].getValue(index);
}

float readMistraBlend(CEngineZOMA& e, int part, int) {
    const mistra::Parameters& m = e.mistra_parameter[part];
    switch (loadRelaxed(m.blend_parameter)) {
    case 0:
        return loadRelaxed(m.dry_wet);
    case 1:
        return loadRelaxed(m.stereo_spread);
    case 2:
        return loadRelaxed(m.feedback);
    case 3:
        return loadRelaxed(m.reverb);
    default:
        return 0.0f;
    }
}

void afterOsc1Spread(CEngineZOMA& e, const VoiceParam&, int, int, float) {
    e.requestVoiceReset(CEngineZOMA::kRespreadOsc1);
}

void afterVintage(CEngineZOMA& e, const VoiceParam&, int part, int, float v) {
    e.vcm[part].vintage = v;
}

void afterSpectrumRaster(CEngineZOMA& e, const VoiceParam&, int, int, float) {
    e.paramSpectrumRasterChanged();
}

void afterWaveguide3x(CEngineZOMA& e, const VoiceParam&, int, int, float) {
    e.requestVoiceReset(CEngineZOMA::kClearWaveguide);
}

void afterSampleDivide(CEngineZOMA& e, const VoiceParam&, int, int, float) {
    for (sPart& pt : e.p) {
        storeRelaxed(pt.cSMPL_MOD_D, 0.03125f);
        storeRelaxed(pt.cSMPL_PITCH_D, 0.0f);
        storeRelaxed(pt.cSMPL_CUTOFF_D, 0.0f);
    }
}

// --- wavetable oscillators: the wavetable object of oscillator o (0, 1) of a part is o * 4 + part.

namespace {
CWavetable& wavetableOf(CEngineZOMA& e, int part, int index, int firstOfOsc2) {
    const int osc = index >= firstOfOsc2 ? 1 : 0;
    return e.wavetable[osc * 4 + part];
}
} // namespace

// 2433 / 2453 antialias, 2434 / 2454 interpolate, 2435 / 2455 quantisation to 1/128 steps.
void setWavetableSwitch(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    CWavetable& table = wavetableOf(e, part, index, 2453);
    switch ((index - 2433) % 20) {
    case 0:
        table.antialias = v > 0.0f;
        break;
    case 1:
        table.interpolate = v > 0.0f;
        break;
    default:
        table.quval = lawQuantizeSteps(v);
        break;
    }
}

float readWavetableSwitch(CEngineZOMA& e, int part, int index) {
    CWavetable& table = wavetableOf(e, part, index, 2453);
    switch ((index - 2433) % 20) {
    case 0:
        return table.antialias ? 1.0f : 0.0f;
    case 1:
        return table.interpolate ? 1.0f : 0.0f;
    default:
        return table.quval > 0.0f ? 1.0f : 0.0f;
    }
}

void afterWavetablePosition(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    wavetableOf(e, part, index, 2442).setVisibleWT(v);
}

} // namespace zoma::params
