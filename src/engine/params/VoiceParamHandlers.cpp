#include "engine/params/VoiceParamHandlers.h"

#include <algorithm>
#include <cmath>

#include "engine/params/ParamLaws.h"
#include "core/RelaxedAccess.h"
#include "core/params/VoiceIds.h"

namespace zoma::params {
namespace {

using P = sPartValues;

// The ids a handler reaches beside its own: an ADSR's decay and release, an LFO's rate and sync.
constexpr int kDecayToRelease = kAdsr1Release - kAdsr1Decay;
constexpr int kRateToSync = kLfo1Sync - kLfo1Rate;
static_assert(kAdsr4Release - kAdsr4Decay == kDecayToRelease && kLfo4Sync - kLfo4Rate == kRateToSync);
constexpr int kLastLfoWave = 6;

// The part field a Special row's function writes (the row names it).
float& floatField(CEngineZOMA& e, int part, const VoiceParam& row) {
    return e.p[part].*row.dest.partFloat;
}
int32_t& intField(CEngineZOMA& e, int part, const VoiceParam& row) {
    return e.p[part].*row.dest.partInt;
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
void setTypeAndReset(CEngineZOMA& e, int part, const VoiceParam& row, float v, uint32_t reset) {
    int32_t& type = intField(e, part, row);
    const int n = itemOf(v);
    if (loadRelaxed(type) == n) return;
    storeRelaxed(type, static_cast<int32_t>(n));
    e.requestVoiceReset(bankReset(part, reset));
}

} // namespace

void setPitchbendParam(CEngineZOMA& e, const VoiceParam&, int, int, float v) {
    e.m_pPITCHBEND[0].set(v, v, false);
}

void setShapeSelection(CEngineZOMA& e, const VoiceParam& row, int part, int, float v) {
    const int n = itemOf(v);
    const CTLShapes& shapes = e.p[part].TLShapes;
    const float* table = n == 0 ? shapes.iSHBaseCustom : shapes.iSHBase[n];
    storeRelaxed(intField(e, part, row), static_cast<int32_t>(n));
    // A table that is not built yet leaves the shaper on its old table.
    if (table != nullptr) storeRelaxed(e.p[part].cWS1_SHBASE_PTR, table);
}

void setFilterType(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v) {
    const uint32_t reset = index == kFilter1Type ? CEngineZOMA::kResetFilter1 : CEngineZOMA::kResetFilter2;
    setTypeAndReset(e, part, row, v, reset);
}

void setFormantType(CEngineZOMA& e, const VoiceParam& row, int part, int, float v) {
    setTypeAndReset(e, part, row, v, CEngineZOMA::kResetFormant);
}

void setAdsrDecay(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v) {
    storeRelaxed(floatField(e, part, row), v);
    // A release of 0 follows the decay.
    const int release = index + kDecayToRelease;
    if (raw(e, part, release) == 0.0f) storeRelaxed(floatField(e, part, voiceParam(release)), v);
}

void setAdsrRelease(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v) {
    const float release =
        v != 0.0f ? v : loadRelaxed(floatField(e, part, voiceParam(index - kDecayToRelease)));
    storeRelaxed(floatField(e, part, row), release);
}

void setAdsrTriggerMode(CEngineZOMA& e, const VoiceParam& row, int part, int, float v) {
    int32_t& mode = intField(e, part, row);
    const int n = itemOf(v);
    if (loadRelaxed(mode) == n) return;
    storeRelaxed(mode, static_cast<int32_t>(n));
    // A voice left in an LFO-triggered or looping phase would never finish otherwise.
    e.requestVoiceReset(CEngineZOMA::kResetAdsrPhases);
}

void setLfoWave(CEngineZOMA& e, const VoiceParam& row, int part, int, float v) {
    if (!(v >= 0.0f && v <= static_cast<float>(kLastLfoWave))) return; // kept raw, not taken
    storeRelaxed(intField(e, part, row), static_cast<int32_t>(itemOf(v)));
    e.paramRoutingChanged(); // the random wave needs the noise module
}

void setLfoRate(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v) {
    const int sync = loadRelaxed(intField(e, part, voiceParam(index + kRateToSync)));
    // Tempo modes: the rate is one cycle per note value (96 clock ticks per quarter note).
    const float rate = sync == 1 || sync == 4 ? 1.0f / ppqTicks(23.0f * v) : v;
    storeRelaxed(floatField(e, part, row), rate);
}

void setLfoSync(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v) {
    int32_t& sync = intField(e, part, row);
    const int mode = itemOf(v);
    if (loadRelaxed(sync) != mode) {
        storeRelaxed(sync, static_cast<int32_t>(mode));
        const int lfo = (index - kLfo1Sync) / (kLfo2Sync - kLfo1Sync);
        if (mode == 0) e.requestVoiceReset(CEngineZOMA::kResetLfo1Phase << lfo);
    }
    // The rate follows the new mode.
    const int rateId = index - kRateToSync;
    e.setValue(rateId, raw(e, part, rateId));
}

void setMatrixAmount(CEngineZOMA& e, const VoiceParam&, int, int index, float v) {
    const int slot = index - kMatrixAmount;
    e.m_pMX_AMOUNT[e.currentTimbre & 1][slot].set(v, e.mmx.MXSetAmount(&e, slot, v), false);
}

namespace {
// A new source or column can change the slot's amount law, so the amount is cooked again.
void recookMatrixAmount(CEngineZOMA& e, int part, int slot) {
    const float amount = raw(e, part, kMatrixAmount + slot);
    e.m_pMX_AMOUNT[e.currentTimbre & 1][slot].set(amount, e.mmx.MXSetAmount(&e, slot, amount), false);
}
} // namespace

void setMatrixSource(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    const int slot = index - kMatrixSource;
    e.mmx.MXSelectSource(&e, slot, static_cast<unsigned>(itemOf(v)));
    recookMatrixAmount(e, part, slot);
}

void setMatrixDestination(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    const int slot = index - kMatrixDestination;
    e.mmx.MXSelectDestination(&e, slot, static_cast<unsigned>(itemOf(v)));
    recookMatrixAmount(e, part, slot);
}

void setMistraBlend(CEngineZOMA& e, const VoiceParam&, int part, int, float v) {
    mistra::Parameters& m = e.mistra_parameter[part];
    const int selected = loadRelaxed(m.blend_parameter);
    if (selected > kMistraReverb - kMistraDryWet) return;
    e.setValue(kMistraDryWet + selected, v); // dry/wet, stereo spread, feedback or reverb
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
// 0 antialias, 1 interpolate, 2 quantize, for either oscillator.
int switchOf(int index) {
    static_assert(kWt2Antialias - kWt2Phase == kWt1Antialias - kWt1Phase);
    return index >= kWt2Phase ? index - kWt2Antialias : index - kWt1Antialias;
}
} // namespace

// Antialiasing, interpolation and quantisation to 1/128 steps of either wavetable oscillator.
void setWavetableSwitch(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    CWavetable& table = wavetableOf(e, part, index, kWt2Phase);
    switch (switchOf(index)) {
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
    CWavetable& table = wavetableOf(e, part, index, kWt2Phase);
    switch (switchOf(index)) {
    case 0:
        return table.antialias ? 1.0f : 0.0f;
    case 1:
        return table.interpolate ? 1.0f : 0.0f;
    default:
        return table.quval > 0.0f ? 1.0f : 0.0f;
    }
}

void afterWavetablePosition(CEngineZOMA& e, const VoiceParam&, int part, int index, float v) {
    wavetableOf(e, part, index, kWt2Phase).setVisibleWT(v);
}

} // namespace zoma::params
