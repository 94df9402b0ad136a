// The control tick of the voice engine: once per 32-frame block everything that changes slower
// than the audio. The smoothed parameters of the playing timbres glide into the cooked part
// values, every active voice is prepared and modulated, its LFOs and envelopes step, and the
// results become the per-sample ramps the block render reads. The order of the passes is fixed:
// the matrix runs before the envelopes and LFOs, so it sees the sources of the previous tick.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/CEngineZOMA.h"
#include "engine/control/ControlMath.h"
#include "engine/control/PartView.h"

using namespace zoma::control;

namespace {

// The 50 smoothed names whose glide lands in the part field of the same name.
struct SmoothedField {
    CParam (CEngineZOMA::*param)[2];
    float sPartValues::*field;
};

using E = CEngineZOMA;
using P = sPartValues;

constexpr SmoothedField kSmoothed[] = {
    {&E::m_pOSC1_FRQ_C, &P::cOSC1_FRQ_C},
    {&E::m_pOSC2_FRQ_C, &P::cOSC2_FRQ_C},
    {&E::m_pOSC3_FRQ_C, &P::cOSC3_FRQ_C},
    {&E::m_pOSC1_PM, &P::cOSC1_PM},
    {&E::m_pOSC1_FMA, &P::cOSC1_FMA},
    {&E::m_pOSC2_PM, &P::cOSC2_PM},
    {&E::m_pOSC2_FMA, &P::cOSC2_FMA},
    {&E::m_pOSC3_PM, &P::cOSC3_PM},
    {&E::m_pOSC3_FMA, &P::cOSC3_FMA},
    {&E::m_pWT1_FRQ_C, &P::cWT1_FRQ_C},
    {&E::m_pWT1_PM, &P::cWT1_PM},
    {&E::m_pWT1_FMA, &P::cWT1_FMA},
    {&E::m_pWT1_POS, &P::cWT1_POS},
    {&E::m_pWT2_FRQ_C, &P::cWT2_FRQ_C},
    {&E::m_pWT2_PM, &P::cWT2_PM},
    {&E::m_pWT2_FMA, &P::cWT2_FMA},
    {&E::m_pWT2_POS, &P::cWT2_POS},
    {&E::m_pMIX1_LEVEL, &P::cMIX1_LEVEL},
    {&E::m_pMIX2_LEVEL, &P::cMIX2_LEVEL},
    {&E::m_pMIX3_LEVEL, &P::cMIX3_LEVEL},
    {&E::m_pMIX4_LEVEL, &P::cMIX4_LEVEL},
    {&E::m_pMIX5_LEVEL, &P::cMIX5_LEVEL},
    {&E::m_pWG_LEVEL, &P::cWG_LEVEL},
    {&E::m_pWG_CUTOFF, &P::cWG_CUTOFF},
    {&E::m_pWG_FEEDBACK, &P::cWG_FEEDBACK},
    {&E::m_pWG_DRUM, &P::cWG_DRUM},
    {&E::m_pWS_LEVEL, &P::cWS_LEVEL},
    {&E::m_pFLT_CUTOFF, &P::cFLT_CUTOFF},
    {&E::m_pFLT_RESON, &P::cFLT_RESON},
    {&E::m_pFLT_DRIVE, &P::cFLT_DRIVE},
    {&E::m_pFLT_SHIFT, &P::cFLT_SHIFT},
    {&E::m_pAMP_VOL, &P::cAMP_VOL},
    {&E::m_pAMP_PAN, &P::cAMP_PAN},
    {&E::m_pFF1_FRQ, &P::cFF1_FRQ},
    {&E::m_pFF1_RESON, &P::cFF1_RESON},
    {&E::m_pFF1_LEVEL, &P::cFF1_LEVEL},
    {&E::m_pFF2_FRQ, &P::cFF2_FRQ},
    {&E::m_pFF2_RESON, &P::cFF2_RESON},
    {&E::m_pFF2_LEVEL, &P::cFF2_LEVEL},
    {&E::m_pFF3_FRQ, &P::cFF3_FRQ},
    {&E::m_pFF3_RESON, &P::cFF3_RESON},
    {&E::m_pFF3_LEVEL, &P::cFF3_LEVEL},
    {&E::m_pFF_DEPTH, &P::cFF_DEPTH},
    {&E::m_pFLT2_CUTOFF, &P::cFLT2_CUTOFF},
    {&E::m_pFLT2_RESON, &P::cFLT2_RESON},
    {&E::m_pFLT2_DRIVE, &P::cFLT2_DRIVE},
    {&E::m_pFLT2_SHIFT, &P::cFLT2_SHIFT},
    {&E::m_pTERRAIN_CUT, &P::cTERRAIN_CUT},
    {&E::m_pTERRAIN_RESON, &P::cTERRAIN_RESON},
    {&E::m_pTERRAIN_MORPH, &P::cTERRAIN_MORPH},
};
static_assert(std::size(kSmoothed) == CEngineZOMA::kSmoothedRunLength);

// Whether any of the first `limit` slots is out of the idle states 101..199, as isTickActive
// asks: one pass without branches, which the compiler vectorises.
bool anySounding(const int32_t* state, int limit) {
    uint32_t any = 0;
    for (int slot = 0; slot < limit; ++slot) any |= static_cast<uint32_t>(state[slot]) - 101u > 98u ? 1u : 0u;
    return any != 0;
}

// A tone source's pitch: the master pitch plus its ratio (frequency type set) or coarse + fine.
float sourcePitch(float master, int32_t type, float ratio, float ratioFine, float coarse, float fine) {
    return type != 0 ? master + ratio + ratioFine : master + coarse + fine;
}

} // namespace

// Render thread, first thing of every block.
void CEngineZOMA::_modtick() {
    // 1. Count the tick; the followed slot is always a slot.
    ++iModTicks;
    if (m_iLastVoice < 0 || m_iLastVoice >= kVoices) m_iLastVoice = 0;

    // 2. Smoothing: both timbres in the layered and split modes, the edited one otherwise. Jumps
    // asked for since the last tick land first (the smoothing steps below do not look for them).
    if (m_bAnyJump.load(std::memory_order_relaxed) && m_bAnyJump.exchange(false, std::memory_order_acquire)) {
        forEachParam([](CParam& param) { param.takeJump(); });
        wakeAllPressures();
    }
    if (timbralMode != 0) {
        _InterpolateControls(0);
        _InterpolateControls(1);
    } else {
        _InterpolateControls(currentTimbre & 1);
    }
    // The slots of the per-voice steps, found once for all of them: no step below makes a slot
    // idle or wakes one, except that preparing slot 0 may (step 3 adds it then). The passes
    // also share the part views: nothing before step 6 writes the part values they hold.
    TickSlots slots;
    scanTickSlots(slots);
    LazyPartViews views(*this);
    // 3. Voice preparation and the modulation matrix.
    _Modulation1CPP(slots, views);
    // 4. Part LFOs.
    _GlobalLFO(slots);
    // 5. Per-voice LFOs and ADSRs, the curve step of the multi-segment envelopes, the products.
    _Modulation2CPP(slots);
    // 6. Increments and coefficient targets; 7. the ramps of the next block.
    _Modulation3CPP(slots, views);
    _Modulation4CPP();
    // 8. Envelope segments, terrain filter, sample-oscillator ramps, random-LFO directions.
    _Modulation5CPP(slots);
    // 9. Sound-model inputs.
    // TODO(sound-model inputs): _ModulationGlypho(), _ModulationDX7(), _ModulationTolla().

    // 10. A slot a note entry marked above 199 sounds from now on (such a slot is active).
    for (int k = slots.first; k < slots.count; ++k)
        if (iVSVoiceMuteCounter[slots.slot[k]] > 199) iVSVoiceMuteCounter[slots.slot[k]] = 0;

    // 11. The followed voice's sources for the editor.
    probeModSources();
}

// Render thread.
void CEngineZOMA::_InterpolateControls(int timbre) {
    const int t = timbre & 1;
    const int q = t + (rrprog & 2);
    sPart& part = p[q];

    for (const SmoothedField& s : kSmoothed) storeRelaxed(part.*s.field, (this->*s.param)[t].step());
    for (int k = 0; k < kMatrixSlots; ++k) storeRelaxed(part.cMX_AMOUNT[k], m_pMX_AMOUNT[t][k].step());
    storeRelaxed(part.cWG_DETUNE, m_pWG_DETUNE[t].step());
    storeRelaxed(part.cCROSSFADE, m_pCROSSFADE[t].step());
    storeRelaxed(part.cAMP_OVERDRIVE, m_pAMP_OVERDRIVE[t].step());

    // The layer without modulation wheel holds the part's wheel at 0.
    storeRelaxed(part.cMODWHEEL, timbralMode == 3 ? 0.0f : m_pMODWHEEL[t].step());
    // Read elsewhere from their current values.
    m_pBREATH.step();
    m_pEXPRESSION.step();

    for (int c = 0; c < zoma::kNumMidiChannels; ++c) {
        storeRelaxed(part.cPITCHBEND[c], m_pPITCHBEND[t * 16 + c].step());
        m_pPITCHBENDMOD[t * 16 + c].step();
    }

    // Per-voice pressure and timbre of the part's slots. The pressure is also the level the
    // preparation's pressure glide moves to, so the source reaches the full pressure.
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    // A slot whose two values rest would store what its record already holds: it is left out
    // (most slots, most of the time), without touching its record.
    // Eight slots' marks are read as one word: at rest the walk costs a compare per eight slots.
    static_assert(kVoices % 8 == 0 && sizeof(bool) == 1);
    constexpr uint64_t kAllAtRest = 0x0101010101010101u;
    for (int slot = 0; slot < limit; ++slot) {
        if ((slot & 7) == 0 && slot + 8 <= limit) {
            uint64_t marks;
            std::memcpy(&marks, &m_bPressureAtRest[slot], sizeof marks);
            if (marks == kAllAtRest) {
                slot += 7;
                continue;
            }
        }
        if (m_bPressureAtRest[slot]) continue;
        sVoiceI& v = vi[slot];
        if (v.cTIMBRE != q) continue;
        CParam& aftertouch = m_pAFTERTOUCH[slot];
        CParam& cc74 = m_pCC74[slot];
        const float lastPressure = aftertouch.m_fCurrentValue, lastCC74 = cc74.m_fCurrentValue;
        const float pressure = aftertouch.step();
        v.cKB_AFTRTOUCH_I = v.cKB_AFTRTOUCH_RI = pressure;
        v.cKB_AFTRTOUCH_N = v.cKB_AFTRTOUCH_RN = 1.0f - pressure;
        v.cMIDI_CC74_I = cc74.step();
        // The same bits again: the step's inputs are all unchanged from now on until a wake.
        m_bPressureAtRest[slot] =
            std::bit_cast<uint32_t>(pressure) == std::bit_cast<uint32_t>(lastPressure) &&
            std::bit_cast<uint32_t>(v.cMIDI_CC74_I) == std::bit_cast<uint32_t>(lastCC74) &&
            !aftertouch.nextImmediate && !cc74.nextImmediate;
    }

    // Derived values of the part.
    const int32_t divide = std::clamp<int32_t>(loadRelaxed(part.cSMPL_DIVIDE), 0, 5);
    storeRelaxed(part.cSMPL_IDX_D, int32_t{1} << divide);
    const float master = loadRelaxed(part.cMASTER_FRQ_C) + loadRelaxed(part.cMASTER_FRQ_F);
    storeRelaxed(part.cMASTER_FRQ, master);
    storeRelaxed(part.cOSC1_FRQ, sourcePitch(master, loadRelaxed(part.cOSC1_FRQ_TYP),
                                             loadRelaxed(part.cOSC1_CM_C), loadRelaxed(part.cOSC1_CM_F),
                                             loadRelaxed(part.cOSC1_FRQ_C), loadRelaxed(part.cOSC1_FRQ_F)));
    storeRelaxed(part.cOSC2_FRQ, sourcePitch(master, loadRelaxed(part.cOSC2_FRQ_TYP),
                                             loadRelaxed(part.cOSC2_CM_C), loadRelaxed(part.cOSC2_CM_F),
                                             loadRelaxed(part.cOSC2_FRQ_C), loadRelaxed(part.cOSC2_FRQ_F)));
    storeRelaxed(part.cOSC3_FRQ, sourcePitch(master, loadRelaxed(part.cOSC3_FRQ_TYP),
                                             loadRelaxed(part.cOSC3_CM_C), loadRelaxed(part.cOSC3_CM_F),
                                             loadRelaxed(part.cOSC3_FRQ_C), loadRelaxed(part.cOSC3_FRQ_F)));
    storeRelaxed(part.cWT1_FRQ, sourcePitch(master, loadRelaxed(part.cWT1_FRQ_TYP),
                                            loadRelaxed(part.cWT1_CM_C), loadRelaxed(part.cWT1_CM_F),
                                            loadRelaxed(part.cWT1_FRQ_C), loadRelaxed(part.cWT1_FRQ_F)));
    storeRelaxed(part.cWT2_FRQ, sourcePitch(master, loadRelaxed(part.cWT2_FRQ_TYP),
                                            loadRelaxed(part.cWT2_CM_C), loadRelaxed(part.cWT2_CM_F),
                                            loadRelaxed(part.cWT2_FRQ_C), loadRelaxed(part.cWT2_FRQ_F)));
    storeRelaxed(part.cWG_FRQ, master + loadRelaxed(part.cWG_FRQ_C) + loadRelaxed(part.cWG_FRQ_F));
    storeRelaxed(part.cOSC808_FRQ, master + loadRelaxed(part.cOSC808_FRQ_C));
}

// Render thread.
void CEngineZOMA::scanTickSlots(TickSlots& slots) const {
    static_assert(kVoices <= 256, "slot numbers are bytes");
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    const int32_t* state = iVSVoiceMuteCounter;
    const int followed = m_iLastVoice;
    const auto active = [&](int slot) {
        return static_cast<uint32_t>(state[slot]) - 101u > 98u || slot == followed; // isTickActive
    };
    slots.slot[0] = 0;
    slots.first = active(0) ? 0 : 1;
    int count = 1;
    if (!anySounding(state, limit)) {
        // At rest (most blocks without notes) only the followed slot is active: one vector pass
        // over the states says so, instead of the walk below.
        if (followed > 0 && followed < limit) slots.slot[count++] = static_cast<uint8_t>(followed);
        slots.count = count;
        return;
    }
    constexpr int kRun = 8;
    for (int run = 0; run < limit; run += kRun) {
        const int end = std::min(run + kRun, limit);
        // A whole run of idle slots without the followed one is passed over at once (at rest,
        // every run); the test of eight states becomes a few vector instructions.
        if (end - run == kRun && static_cast<uint32_t>(followed - run) >= static_cast<uint32_t>(kRun)) {
            bool any = false;
            for (int j = 0; j < kRun; ++j) any |= static_cast<uint32_t>(state[run + j]) - 101u > 98u;
            if (!any) continue;
        }
        // Without branches: every slot is written, and the count moves past the active ones.
        for (int slot = std::max(run, 1); slot < end; ++slot) {
            slots.slot[count] = static_cast<uint8_t>(slot);
            count += active(slot) ? 1 : 0;
        }
    }
    slots.count = count;
}

// Render thread.
void CEngineZOMA::_Modulation5CPP() {
    TickSlots slots;
    scanTickSlots(slots);
    _Modulation5CPP(slots);
}

void CEngineZOMA::_Modulation5CPP(const TickSlots& slots) {
    // The envelopes' segments first, for all voices: the steps after them touch none of their state.
    _ModulationMEGPass(slots);
    // Each part's answers are looked up when its first voice comes (most ticks play one part).
    bool asked[kParts] = {}, terrainSample[kParts] = {}, randomWalk[kParts] = {};
    for (int k = slots.first; k < slots.count; ++k) {
        const int slot = slots.slot[k];
        const int part = vi[slot].cTIMBRE;
        if (part < 0 || part >= kParts) continue; // both steps leave such a slot be
        if (!asked[part]) {
            terrainSample[part] = terrainSampleWork(part);
            randomWalk[part] = randomWalkWork(part);
            asked[part] = true;
        }
        if (terrainSample[part]) _ModulationTerrainSample(slot);
        if (randomWalk[part]) _RandomLFOCheck(slot);
    }
}

// Render thread (the part LFOs).
int CEngineZOMA::partLFORateSlot(int part) const {
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    int slot = std::clamp<int>(m_iLastVoice, 0, limit - 1);
    for (int n = 0; n < limit; ++n) {
        const int32_t state = iVSVoiceMuteCounter[slot];
        const bool idle = state >= 101 && state <= 199;
        if (vi[slot].cTIMBRE == part && !idle) return slot;
        slot = slot == 0 ? limit - 1 : slot - 1;
    }
    return -1;
}

// Render thread: the modulation sources of the sound-model inputs and the probe.
namespace {

using V = sVoiceI;

// The sources 0..46 that are a float field of the voice record, by number (null for the others:
// the key, the part's wheel and bend, and the sources that give 0).
constexpr float V::*kSourceField[CEngineZOMA::kProbeSources] = {
    nullptr,
    nullptr,
    &V::cKB_TRACK_I,
    &V::cKB_VELOCITY_I,
    &V::cKB_AFTRTOUCH_I,
    &V::cADSR1_I,
    &V::cADSR2_I,
    &V::cADSR3_I,
    &V::cADSR4_I,
    &V::cLFO1_I,
    &V::cLFO2_I,
    &V::cLFO3_I,
    &V::cLFO4_I,
    nullptr,
    nullptr,
    &V::cLFO4_CC74,
    &V::cLFO1_EG2,
    &V::cLFO2_MWHEEL,
    &V::cLFO3_AFTER,
    nullptr,
    nullptr,
    &V::cEG1_VELO,
    &V::cEG2_VELO,
    &V::cEG3_VELO,
    &V::cEG4_VELO,
    &V::cLFO1_VELO,
    &V::cLFO2_VELO,
    &V::cEG1_V_I,
    &V::cEG2_V_I,
    &V::cEG3_V_I,
    &V::cEG4_V_I,
    &V::cEG1VV_I,
    &V::cEG2VV_I,
    &V::cEG3VV_I,
    &V::cEG4VV_I,
    &V::cKB_KEYALT_I,
    &V::cKB_KEYRAND_I,
    &V::cMIDI_CC74_I,
    &V::cKB_NOTEOFF_I,
    &V::cEG1_MW,
    &V::cEG2_MW,
    &V::cEG3_MW,
    &V::cEG4_MW,
    &V::cMEG1MW_I,
    &V::cMEG2MW_I,
    &V::cMEG3MW_I,
    &V::cMEG4MW_I,
};

} // namespace

float CEngineZOMA::getModSource(int voice, int source) {
    if (voice < 0 || voice >= kVoices) return 0.0f;
    const sVoiceI& v = vi[voice];
    if (source >= 0 && source < kProbeSources && kSourceField[source] != nullptr)
        return v.*kSourceField[source];
    switch (source) {
    case 1:
        return static_cast<float>(v.cKB_NOTE_I) / 128.0f;
    case 13:
        return loadRelaxed(p[editedPart()].cMODWHEEL);
    case 14:
        return loadRelaxed(p[editedPart()].cPITCHBEND[0]);
    case 99:
        return static_cast<float>(v.cKB_GATE_I);
    case 100:
        return static_cast<float>(v.cKB_TRIGGER_I);
    default: // 0, 19 and 20 (the sequencer sources) and every other number
        return 0.0f;
    }
}

// Render thread, end of the tick.
void CEngineZOMA::probeModSources() {
    const int voice = std::clamp<int>(m_iLastVoice, 0, kVoices - 1);
    const sVoiceI& v = vi[voice];
    // The editor reads the probe on the main thread; each value is handed over whole. The
    // fields straight from the table, the few others from getModSource.
    for (int k = 0; k < kProbeSources; ++k)
        storeRelaxed(modSourceProbe[k],
                     kSourceField[k] != nullptr ? v.*kSourceField[k] : getModSource(voice, k));
}
