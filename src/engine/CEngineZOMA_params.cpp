// The voice engine's parameter operations: every owner-0 id is checked, stored raw in the edited
// part's row of iparam, and cooked into its target by the row of the parameter table
// (engine/params/VoiceParamTable.cpp).

#include <cmath>

#include "engine/CEngineZOMA.h"
#include "core/ParamId.h"
#include "engine/params/ParamLaws.h"
#include "core/RelaxedAccess.h"
#include "engine/params/VoiceParamTable.h"
#include "core/params/VoiceIds.h"

using namespace zoma::params;

namespace {

// Ids of the part's arpeggiator: object bits 14-19 equal 13.
bool isArpeggiatorId(int id) {
    // Masking keeps bits 14 to 19 and drops the rest, so the lower bits that pick the parameter
    // and any bits above 19 do not matter. 13 shifted left by 14 is 0x34000.
    return (static_cast<unsigned>(id) & 0xfc000u) == 0x34000u;
}

bool isFmIndex(int index) {
    return index >= kFmParams && index < kFmParams + kFmParamCount;
}

// Turns an already checked raw value into the number the engine uses, by the law of the row. It
// writes nothing, but two kinds of law also read engine state: RatioFine needs another stored
// parameter, and the time laws need fModTimeIncr, so their results hold only for the state at the
// time of the call.
float cook(CEngineZOMA& e, const VoiceParam& row, int part, float v) {
    switch (row.law) {
    case Law::Linear:
        return v;
    case Law::Phase:
        return lawPhase(v);
    case Law::Bipolar:
        return lawBipolar(v);
    case Law::CoarseSmooth:
        return lawCoarseSmooth(v);
    case Law::CoarseStepped:
        return lawCoarseStepped(v);
    case Law::Fine:
        return lawFine(v);
    case Law::Ratio:
        return lawRatio(v);
    case Law::RatioFine: {
        // Here row.a is not a number for the formula but the index of the coarse ratio in the same
        // part's iparam row. The fine knob is therefore cooked against whatever coarse value is
        // stored at this moment.
        const float ratioKnob = zoma::loadRelaxed(e.iparam[part][static_cast<int>(row.a)]);
        return lawRatioFine(ratioKnob, v);
    }
    case Law::Gain:
        return lawGainDb(v, row.a, row.b);
    case Law::Flag:
        return lawFlag(v);
    // Differs from HalfUp below in its threshold: 0.3 gives 1 here and 0 there, while exactly 0
    // gives 0 in both.
    case Law::Positive:
        return v > 0.0f ? 1.0f : 0.0f;
    case Law::HalfUp:
        return v >= 0.5f ? 1.0f : 0.0f;
    case Law::Int:
        return std::trunc(v);
    case Law::Input:
        return static_cast<float>(zoma::_getOutputOffset(static_cast<int>(v)));
    case Law::SquareOver16:
        return v * v / 16.0f;
    case Law::Cube:
        return v * v * v;
    case Law::FormantReson:
        // Squares the knob and shifts it down, so 0 gives -0.1 and 1 gives 0.9; the result is
        // negative near the bottom of the knob.
        return v * v - 0.1f;
    case Law::WaveguideCutoff:
        return lawWaveguideCutoff(v, SAMPLERATE);
    case Law::WaveguideFeedback:
        return lawWaveguideFeedback(v);
    case Law::Pan:
        return 1.0f - v;
    case Law::Volume:
        return lawVolume(v);
    case Law::Overdrive:
        return lawOverdrive(v);
    case Law::AdsrDelay:
        return lawAdsrDelay(v, e.fModTimeIncr);
    case Law::Portamento:
        return lawPortamento(v, e.fModTimeIncr);
    case Law::BendRange:
        return lawBendRange(v);
    case Law::MasterCoarse:
        return lawMasterCoarse(v);
    case Law::DriveCurve:
        // Rises with the square of the knob: 0 gives 1, 0.5 gives 13.5 and 1 gives 51.
        return 1.0f + 50.0f * v * v;
    case Law::EnvelopeTime:
        // Centres the knob: 0 gives -0.25, 0.5 gives 0 and 1 gives 0.25.
        return (2.0f * v - 1.0f) * 0.25f;
    case Law::Punch:
        return v > 0.0f ? 5.0f : 1.0f;
    case Law::Semitones96:
        // The middle of the knob is no shift; 0 gives -48 and 1 gives 48.
        return (v - 0.5f) * 96.0f;
    case Law::VoiceMode:
        return v <= 0.0f ? 1.0f : std::trunc(v);
    // setValue handles these two laws without calling cook. Should a caller pass one anyway, the
    // raw value comes back unchanged.
    case Law::Store:
    case Law::Special:
        break;
    }
    return v;
}

// The cooked values of int targets are whole numbers within their row's range.
template <typename T> T whole(float value) {
    // The cast drops any fraction and is undefined when the result does not fit T, so a row's
    // range and law must stay within its target type, for example 0 to 65535 for the uint16_t
    // targets.
    return static_cast<T>(value);
}

// Writes the cooked value where the row points. The kind says which member of row.dest holds the
// pointer to member, so kind and dest must be set as a pair in the table.
void storeCooked(CEngineZOMA& e, const VoiceParam& row, int part, float v, float value) {
    sPartValues& pv = e.p[part];
    switch (row.kind) {
    // A row without a target stores nothing here, yet setValue still keeps its raw value and runs
    // its after hook.
    case DestKind::None:
        break;
    case DestKind::PartFloat:
        zoma::storeRelaxed(pv.*row.dest.partFloat, value);
        break;
    case DestKind::PartInt:
        zoma::storeRelaxed(pv.*row.dest.partInt, whole<int32_t>(value));
        break;
    // Unlike the other targets, this one is chosen by the low bit of currentTimbre, not by part,
    // and it receives the raw value along with the cooked one.
    case DestKind::Smoothed:
        (e.*row.dest.smoothed)[e.currentTimbre & 1].set(v, value, false);
        break;
    case DestKind::GlyphoFloat:
        zoma::storeRelaxed(e.glypho_patch[part].*row.dest.glyphoFloat, value);
        break;
    case DestKind::GlyphoInt:
        zoma::storeRelaxed(e.glypho_patch[part].*row.dest.glyphoInt, whole<int32_t>(value));
        break;
    case DestKind::TollaFloat:
        zoma::storeRelaxed(e.tolla_patch[part].*row.dest.tollaFloat, value);
        break;
    case DestKind::TollaInt:
        zoma::storeRelaxed(e.tolla_patch[part].*row.dest.tollaInt, whole<int32_t>(value));
        break;
    case DestKind::TollaU16:
        zoma::storeRelaxed(e.tolla_patch[part].*row.dest.tollaU16, whole<uint16_t>(value));
        break;
    case DestKind::MistraFloat:
        zoma::storeRelaxed(e.mistra_parameter[part].*row.dest.mistraFloat, value);
        break;
    case DestKind::MistraU16:
        zoma::storeRelaxed(e.mistra_parameter[part].*row.dest.mistraU16, whole<uint16_t>(value));
        break;
    }
}

} // namespace

// Arpeggiator ids leave first, because their numbers do not index the voice table. Other values
// are checked, stored raw, then cooked and written, and the row's hook runs last. The result
// reports the row's kReturnsOne flag, not whether the value was accepted.
int CEngineZOMA::setValue(int id, float value) {
    const int part = editedPart();
    if (isArpeggiatorId(id)) return m_Arpeggiator[part].setValue(id, value);
    const int index = static_cast<int>(zoma::paramIndex(id));
    const VoiceParam& row = voiceParam(index);
    const float v = checkedValue(row, value);
    // The raw value must be stored before the steps below, so that special handlers, hooks and
    // laws that read iparam find the new value there.
    zoma::storeRelaxed(iparam[part][index], v);
    // A Special row's handler replaces the cooking, the store and the after hook, and it is called
    // without a null check, so such a row must supply one. A Store row stops at the raw value, and
    // its after hook is not called either.
    if (row.law == Law::Special) {
        row.special(*this, row, part, index, v);
    } else if (row.law != Law::Store) {
        storeCooked(*this, row, part, v, cook(*this, row, part, v));
        // The routing is rebuilt only after the new input offset has been written, so the rebuild
        // can see it.
        if (row.law == Law::Input) paramRoutingChanged();
        if (row.after != nullptr) row.after(*this, row, part, index, v);
    }
    return (row.meta.flags & kReturnsOne) != 0 ? 1 : 0;
}

float CEngineZOMA::getValue(int id) {
    const int part = editedPart();
    if (isArpeggiatorId(id)) return m_Arpeggiator[part].getValue(id);
    const int index = static_cast<int>(zoma::paramIndex(id));
    const VoiceParam& row = voiceParam(index);
    // A row with its own reader overrides the raw table. Otherwise the caller gets the checked
    // knob value back, never the cooked one.
    if (row.read != nullptr) return row.read(*this, part, index);
    return zoma::loadRelaxed(iparam[part][index]);
}

void CEngineZOMA::setDefault(int id) {
    const int part = editedPart();
    if (isArpeggiatorId(id)) {
        m_Arpeggiator[part].setDefault(id);
        return;
    }
    const int index = static_cast<int>(zoma::paramIndex(id));
    // FM parameters take their default from the part's dx7engine, so the default in their table
    // row is not used on this path.
    if (isFmIndex(index)) {
        dx7engine[part].setDefault(id);
        return;
    }
    // Going through setValue means the default is checked, cooked and followed by the row's hooks
    // like any other change.
    setValue(id, voiceParam(index).meta.def);
}

int CEngineZOMA::incrValue(int id) {
    if (isArpeggiatorId(id)) return m_Arpeggiator[editedPart()].incrValue(id);
    return 0;
}

// Sets a matrix slot's amount, source and destination in one call, where setValue takes one id at
// a time. Returns 1 only when a slot was set.
int CEngineZOMA::setMXValue(int id, float amount, unsigned source, unsigned destination) {
    if (isArpeggiatorId(id)) return 0;
    const int part = editedPart();
    const int index = static_cast<int>(zoma::paramIndex(id));
    const float raw = checkedValue(voiceParam(index), amount);
    zoma::storeRelaxed(iparam[part][index], raw);
    // Ids outside the amounts keep the checked raw value stored above, but nothing is cooked and
    // source and destination are ignored.
    if (index < kMatrixAmount || index >= kMatrixAmount + kMatrixSlotCount) return 0;

    // Amounts, sources and destinations are three parallel runs of ids, so the amount at
    // kMatrixAmount + 3 belongs with kMatrixSource + 3 and kMatrixDestination + 3.
    const int slot = index - kMatrixAmount;
    // Checked like the source and destination ids themselves, so the matrix never reads past its
    // tables and the raw table keeps what the slot uses.
    const int sourceId = kMatrixSource + slot, destinationId = kMatrixDestination + slot;
    const unsigned s = static_cast<unsigned>(checkedValue(voiceParam(sourceId), static_cast<float>(source)));
    const unsigned d =
        static_cast<unsigned>(checkedValue(voiceParam(destinationId), static_cast<float>(destination)));
    zoma::storeRelaxed(iparam[part][sourceId], static_cast<float>(s));
    zoma::storeRelaxed(iparam[part][destinationId], static_cast<float>(d));
    const float result = mmx.MXSetAmountSourceDest(this, slot, raw, s, d);
    // The slot jumps: a loaded instrument starts with its amounts in place.
    CParam& amountParam = m_pMX_AMOUNT[currentTimbre & 1][slot];
    amountParam.m_fSetting = raw;
    amountParam.m_fValue = result;
    amountParam.jumpTo(result);
    return 1;
}

// Only FM ids are passed on; 0 means that nothing was updated.
int CEngineZOMA::updateParameter(int id) {
    if (isArpeggiatorId(id)) return 0;
    if (!isFmIndex(static_cast<int>(zoma::paramIndex(id)))) return 0;
    dx7engine[editedPart()].updateParameter(id);
    return 1;
}

namespace {
// The envelope trigger modes and the LFO waves and sync modes take item numbers.
bool takesSelections(int id) {
    // Looks the id up in the voice table, so callers must sort out arpeggiator ids first.
    return (voiceParam(static_cast<int>(zoma::paramIndex(id))).meta.flags & kItemAccess) != 0;
}
} // namespace

int CEngineZOMA::setSelectionValue(int id, int n) {
    if (isArpeggiatorId(id)) return m_Arpeggiator[editedPart()].setSelectionValue(id, n) ? 1 : 0;
    if (!takesSelections(id)) return 0;
    // The item number takes the normal path and is checked there. A 0 from here can mean either a
    // refused id or a stored value whose row lacks kReturnsOne.
    return setValue(id, static_cast<float>(n));
}

int CEngineZOMA::getSelectionValue(int id) {
    if (isArpeggiatorId(id)) return m_Arpeggiator[editedPart()].getSelectionValue(id);
    if (!takesSelections(id)) return 0;
    // The raw value is bounded (kRawLimit), so the conversion is defined.
    return static_cast<int>(getValue(id));
}

int CEngineZOMA::getSelectionDialog(int) {
    return -1;
}

// --- resets of voice state, done by the render thread

void CEngineZOMA::resetFilterMemories(int bank, uint32_t which) {
    constexpr float kQuiet = 1e-12f;
    for (int slot = 0; slot < kVoices; ++slot) {
        const int timbre = vi[slot].cTIMBRE;
        // A bank is two neighbouring timbres: 0 and 1 for bank 0, 2 and 3 for bank 2. Voices of
        // the other bank keep their memories.
        if (timbre != bank && timbre != bank + 1) continue;
        sVoiceII& v = vii[slot];
        if (which & kResetFilter1) {
            v.cFLT_OLD1 = v.cFLT_OLD2 = v.cFLT_OLD3 = v.cFLT_OLD4 = kQuiet;
            // cAC_Z2 is shared: the filter 2 reset below clears it too, so resetting either filter
            // alone also affects it.
            v.out[cFLT_SUBOUT] = v.cFLT_RESOINP = v.out[cFLT_OUT] = v.cAC_Z2 = kQuiet;
            vi[slot].cFLT_CHANGE_I = 1;
        }
        if (which & kResetFilter2) {
            v.cFLT2_OLD1 = v.cFLT2_OLD2 = v.cFLT2_OLD3 = v.cFLT2_OLD4 = kQuiet;
            v.out[cFLT2_SUBOUT] = v.cFLT2_RESOINP = v.out[cFLT2_OUT] = v.cAC_Z2 = kQuiet;
            vi[slot].cFLT2_CHANGE_I = 1;
        }
        if (which & kResetFormant) {
            v.cFF1_OLD1 = v.cFF1_OLD2 = v.cFF2_OLD1 = v.cFF2_OLD2 = v.cFF3_OLD1 = v.cFF3_OLD2 = kQuiet;
            v.cFF1_XOLD1 = v.cFF1_XOLD2 = v.cFF2_XOLD1 = v.cFF2_XOLD2 = v.cFF3_XOLD1 = v.cFF3_XOLD2 = kQuiet;
            vi[slot].cFF_CHANGE_I = 1;
        }
    }
}

void CEngineZOMA::applyPendingVoiceResets() {
    // The exchange takes all requests and clears them in one step. A bit set while this runs waits
    // for the next call, and repeated requests before a call merge into one.
    const uint32_t resets = m_uPendingVoiceResets.exchange(0, std::memory_order_acquire);
    if (resets == 0) return;
    constexpr uint32_t kBankResets = kResetFilter1 | kResetFilter2 | kResetFormant;
    if (resets & kBankResets) resetFilterMemories(0, resets & kBankResets);
    // Bank 2 uses the same three bits moved up by three places, so kResetFilter1 << 3 asks for
    // filter 1 of timbres 2 and 3. Shifting back lets both banks share one mask.
    if ((resets >> 3) & kBankResets) resetFilterMemories(2, (resets >> 3) & kBankResets);

    // The resets from here on apply to every voice slot, whatever its timbre.
    for (int slot = 0; slot < kVoices; ++slot) {
        sVoiceI& v = vi[slot];
        if (resets & kResetAdsrPhases) {
            // Every envelope releases from (almost) nothing, so no voice hangs in a mode it left.
            v.cADSR1_PHASE_I = v.cADSR2_PHASE_I = v.cADSR3_PHASE_I = v.cADSR4_PHASE_I = 3;
            v.cADSR1_ZVAL_I = v.cADSR2_ZVAL_I = v.cADSR3_ZVAL_I = v.cADSR4_ZVAL_I = 1e-11f;
        }
        constexpr uint32_t kPhaseStart = 16777216; // 2^24: the top of the LFO wave's cycle
        // The four LFO requests are consecutive bits starting at kResetLfo1Phase, so LFO 3 is that
        // bit shifted by 2. Moving the constants apart would break these tests.
        if (resets & (kResetLfo1Phase << 0)) v.cLFO1_PHASE_I = kPhaseStart;
        if (resets & (kResetLfo1Phase << 1)) v.cLFO2_PHASE_I = kPhaseStart;
        if (resets & (kResetLfo1Phase << 2)) v.cLFO3_PHASE_I = kPhaseStart;
        if (resets & (kResetLfo1Phase << 3)) v.cLFO4_PHASE_I = kPhaseStart;
        if (resets & kClearWaveguide) {
            // Strings 2 and 3 start from rest when the three-string mode changes.
            sVoiceII& w = vii[slot];
            w.cWG2_AP_XOLD = w.cWG2_AP_YOLD = w.cWG2_LP_XOLD = 0.0f;
            w.cWG3_AP_XOLD = w.cWG3_AP_YOLD = w.cWG3_LP_XOLD = 0.0f;
            w.cAC_Z3 = w.cWG_DL_YOLD = w.cWG_DC_XOLD = w.cWG_INDC_XOLD = w.cWG_INDC_YOLD = 0.0f;
        }
        if (resets & kRespreadOsc1) _setOSC1Spread(slot);
    }
}

// --- what other modules rebuild after a parameter change (main thread)

void CEngineZOMA::paramRoutingChanged() {
    _ProcessModules();
}

// Both tables are rebuilt on each call, since the caller does not say which one the change
// concerns.
void CEngineZOMA::paramSpectrumRasterChanged() {
    updateAFSTableA();
    updateAFSTableB();
}
