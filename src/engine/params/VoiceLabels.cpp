// Labels and menus of the voice engine's owner-0 ids, read from the rows of the parameter table
// (VoiceParamTable.cpp): the short label beside a control, the long name of the help line, the
// editor's selection menu and its title, and the labels composed from the part's state. Ids
// without a label of their own get the part's FM engine's; arpeggiator ids the part's
// arpeggiator's.
//
// Thread: main thread only (editor redraws and help line). Composed labels share sLabelText,
// valid until the next composed label.

#include <cmath>
#include <cstring>

#include "core/ParamId.h"
#include "core/RelaxedAccess.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngineZOMA.h"
#include "engine/params/VoiceParamTable.h"
#include "engine/params/VoiceTexts.h"

namespace zoma::params {
namespace {

constexpr int kMatrixSourceOffset = kMatrixSource - kMatrixAmount;
constexpr int kMatrixDestinationOffset = kMatrixDestination - kMatrixAmount;
constexpr float kFirstGritType = 6.0f; // filter types from "24dB LP II" on have grit, not shift

const CEngineZOMA* engineOf(const void* owner) {
    return static_cast<const CEngineZOMA*>(owner);
}

// The name of a matrix destination slot, by its destination id; empty outside the named slots.
const char* destinationName(int id) {
    const VoiceParam& row = voiceParam(kMatrixDestination);
    if (id < row.first() || id > row.last() || row.runNames == nullptr) return "";
    return row.runNames[id - row.first()];
}

} // namespace

void labelMatrixSlot(const void* owner, const ParamRow&, int id, bool longLabel, char* out,
                     std::size_t size) {
    const CEngineZOMA* e = engineOf(owner);
    if (e == nullptr) {
        formatText(out, size, "%s", "");
        return;
    }
    const float raw = loadRelaxed(e->iparam[e->editedPart()][id + kMatrixSourceOffset]);
    // Only a finite, non-negative raw value names a source; anything else reads as none.
    const unsigned source =
        std::isfinite(raw) && raw >= 0.0f && raw < 1.0e6f ? static_cast<unsigned>(raw) : 0u;
    const char* name = CModMatrix::MXSourceLabel(source);
    const char* none = longLabel ? "no modulator" : "no source";
    formatText(out, size, "%s >>> %s", name[0] != '\0' ? name : none,
               destinationName(id + kMatrixDestinationOffset));
}

void labelShiftOrGrit(const void* owner, const ParamRow&, int id, bool longLabel, char* out,
                      std::size_t size) {
    const CEngineZOMA* e = engineOf(owner);
    if (e == nullptr || longLabel) {
        formatText(out, size, "%s", "");
        return;
    }
    const int typeId = id == kFilter1Shift ? kFilter1Type : kFilter2Type;
    const float type = loadRelaxed(e->iparam[e->editedPart()][typeId]);
    formatText(out, size, "%s", type < kFirstGritType ? "SHIFT" : "GRIT");
}

void labelMistraBlend(const void* owner, const ParamRow&, int, bool longLabel, char* out, std::size_t size) {
    static constexpr const char* kNames[] = {"DRY/WET", "SPREAD", "FEEDBACK", "REVERB"};
    const CEngineZOMA* e = engineOf(owner);
    const int selected =
        e != nullptr ? loadRelaxed(e->mistra_parameter[e->editedPart()].blend_parameter) : -1;
    const bool named = !longLabel && selected >= 0 && selected < static_cast<int>(std::size(kNames));
    formatText(out, size, "%s", named ? kNames[selected] : "");
}

} // namespace zoma::params

namespace {

bool isArpeggiatorId(int id) {
    return zoma::paramOwner(id) == zoma::kOwnerVoiceEngine && zoma::paramObject(id) == 13;
}

// The row of an id the editor asks about, or null (no row: the FM engine answers).
const zoma::params::VoiceParam* rowOf(int id) {
    return zoma::params::voiceRow(id);
}

// The row's composed label in the engine's label buffer, or null when it composes none (the buffer
// then keeps the last composed label).
const char* composeLabel(CEngineZOMA& e, const zoma::params::VoiceParam& row, int id, bool longLabel) {
    if (row.meta.labelOf == nullptr) return nullptr;
    char label[sizeof e.sLabelText];
    row.meta.labelOf(&e, row.meta, id, longLabel, label, sizeof label);
    if (label[0] == '\0') return nullptr;
    std::memcpy(e.sLabelText, label, sizeof label);
    return e.sLabelText;
}

} // namespace

// A composed label when the row composes one and it is not empty, else the row's fixed label,
// else the FM engine's.
const char* CEngineZOMA::getLabelText(int id) {
    if (isArpeggiatorId(id)) return m_Arpeggiator[editedPart()].getLabelText(id);
    if (const zoma::params::VoiceParam* row = rowOf(id)) {
        if (const char* composed = composeLabel(*this, *row, id, false)) return composed;
        if (row->meta.label[0] != '\0') return row->meta.label;
    }
    return dx7engine[editedPart()].getLabelText(id);
}

const char* CEngineZOMA::getLabelTextLong(int id) {
    if (isArpeggiatorId(id)) return m_Arpeggiator[editedPart()].getLabelText(id);
    if (const zoma::params::VoiceParam* row = rowOf(id)) {
        if (const char* composed = composeLabel(*this, *row, id, true)) return composed;
        if (row->meta.labelLong[0] != '\0') return row->meta.labelLong;
    }
    return dx7engine[editedPart()].getLabelTextLong(id);
}

int CEngineZOMA::getMenu(int id) {
    const zoma::params::VoiceParam* row = rowOf(id);
    return row != nullptr && !isArpeggiatorId(id) ? row->meta.menu : 0;
}

const char* CEngineZOMA::getMenuTitle(int id) {
    const zoma::params::VoiceParam* row = rowOf(id);
    if (row == nullptr || isArpeggiatorId(id)) return "";
    if (row->runTitles != nullptr) return row->runTitles[id - row->first()];
    return row->meta.menuTitle;
}

const char* CEngineZOMA::_getDestinationText(int id) {
    return zoma::params::destinationName(id);
}
