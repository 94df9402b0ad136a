// Parameter dispatch: every parameter id is routed by its owner bits to the module that owns
// it: the voice engine (owner 0, the edited part), the edited part's effect chain (6), the
// scale (7), the master clock (8), the swing (10) and the engine's own globals (12).
//
// Threads: called from the main thread (widgets), the MIDI thread (learned controllers) and
// host threads (automation). Interface refreshes are only requested, never run here; releases
// of held notes go through the note-entry queue to the render thread.

#include <cmath>
#include <cstddef>

#include "core/ParamId.h"
#include "engine/CEngine.h"
#include "engine/params/EngineIds.h"
#include "engine/params/Registry.h"

namespace {
using zoma::paramIndex;
using zoma::paramObject;
using zoma::paramOwner;
using zoma::params::boundedValue;
using zoma::params::findRow;
using zoma::params::formatText;
using zoma::params::ParamRow;

constexpr int kVoiceModeId = 344; // cPROG_VOICES: how the part's held notes are released
// Frequency type selectors of OSC1-3 and WT1-2: they change the panel layout.
constexpr int kLayoutIds[] = {152, 160, 169, 2425, 2445};
constexpr uint32_t kDelayUnit = 15;
constexpr int kDelayLinkId = 0x63C008; // the delay's link switch

// --- the engine globals (owner 12). Their texts are those of the raw value, held to the row first
// so that no value can overflow the conversions.

void metronomeText(const void*, const ParamRow& row, int, float raw, char* out, std::size_t size) {
    formatText(out, size, "%-5.1fdb", 98.0 * boundedValue(row, raw) - 80.0); // -80 .. 18 dB
}

void pitchText(const void*, const ParamRow& row, int, float raw, char* out, std::size_t size) {
    // Whole semitones -24 .. 24, truncated toward zero as the pitch is applied.
    formatText(out, size, "%d half",
               static_cast<int>(static_cast<double>(boundedValue(row, raw)) * 48.0) - 24);
}

void fineText(const void*, const ParamRow& row, int, float raw, char* out, std::size_t size) {
    formatText(out, size, "%-3.0f c", (static_cast<double>(boundedValue(row, raw)) - 0.5) * 100.0); // cents
}

using zoma::params::kItemAccess;
using zoma::params::kNotStored;
using zoma::params::kReturnsOne;
using zoma::params::kSelection;

// The last of the eight categories that the browser and a MIDI bank select choose among.
constexpr float kLastCategory = 7.0f;

// None of the globals travels with an instrument: they are the player's settings.
constexpr uint16_t kGlobalFlags = kReturnsOne | kNotStored;
constexpr ParamRow kGlobalRows[] = {
    {.id = zoma::params::kGlobalSpare0, .name = "kGlobalSpare0", .def = 0.0f, .flags = kGlobalFlags},
    {.id = zoma::params::kGlobalKeyVelocity,
     .name = "kGlobalKeyVelocity",
     .def = 0.0f,
     .flags = kGlobalFlags},
    {.id = zoma::params::kGlobalSpare2, .name = "kGlobalSpare2", .def = 1.0f, .flags = kGlobalFlags},
    {.id = zoma::params::kGlobalMetronome,
     .name = "kGlobalMetronome",
     .label = "Metronome",
     .def = 0.5f,
     .flags = kGlobalFlags,
     .text = metronomeText},
    {.id = zoma::params::kGlobalKeyQuantize,
     .name = "kGlobalKeyQuantize",
     .def = 1.0f,
     .flags = kGlobalFlags},
    // The category number itself; -1 (any negative number) is kept but selects nothing. Never
    // defaulted: it is the browser's choice.
    {.id = zoma::params::kGlobalCategory,
     .name = "kGlobalCategory",
     .lo = -1.0f,
     .hi = kLastCategory,
     .def = 0.0f,
     .items = static_cast<uint16_t>(kLastCategory + 2.0f),
     .flags = kSelection | kItemAccess | kGlobalFlags},
    {.id = zoma::params::kGlobalPitch,
     .name = "kGlobalPitch",
     .label = "PITCH",
     .def = 0.5f,
     .flags = kGlobalFlags,
     .text = pitchText},
    {.id = zoma::params::kGlobalFine,
     .name = "kGlobalFine",
     .label = "FINE",
     .def = 0.5f,
     .flags = kGlobalFlags,
     .text = fineText},
    {.id = zoma::params::kGlobalHold, .name = "kGlobalHold", .def = 0.0f, .flags = kGlobalFlags},
};

// Plain numbers carried in the float (the category): their readers add 0.1 before they take the
// whole part, so a value a hair below a whole number still selects it.
constexpr float kCarry = 0.1f;

// The row of a global by its index (the object bits of an owner-12 id are not looked at); null for
// the indexes that are only stored.
const ParamRow* globalRow(int id) {
    return findRow(kGlobalRows, zoma::makeParamId(zoma::kOwnerGlobals, 0, paramIndex(id)));
}
// Every owner-10 id is the swing.
const ParamRow& swingRow() {
    return zoma::params::swingTable().front();
}

bool isLayoutId(int id) {
    for (int layout : kLayoutIds)
        if (id == layout) return true;
    return false;
}

// The effect chain of the part being edited; follows currentTimbre and the sounding bank.
CIEffect& editedChain(CEngineZOMA& z) {
    return z.m_Effects[(z.currentTimbre + z.rrprog) & 3];
}
} // namespace

namespace zoma::params {
ParamTable globalsTable() noexcept {
    return kGlobalRows;
}
} // namespace zoma::params

int CEngine::setValue(int id, float value, bool notify) {
    if (!std::isfinite(value)) return 0;
    CEngineZOMA& z = m_ZOMA;

    if (id == kVoiceModeId) {
        // Notes held in one voice mode cannot be released by the other: let the sounding bank go.
        allRRNotesOff(z.rrprog);
        const int result = z.setValue(id, value);
        if (notify) updateView();
        return result;
    }

    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine: {
        const int result = z.setValue(id, value);
        if (isLayoutId(id)) updateView();
        if (notify) updateView();
        return result;
    }
    case zoma::kOwnerEffectChain: {
        CIEffect& chain = editedChain(z);
        const int result = chain.setValue(id, value);
        if (paramObject(id) == kDelayUnit && chain.getValue(kDelayLinkId) > 0.0f) updateView();
        if (notify) updateView();
        return result;
    }
    case zoma::kOwnerScale:
        // Held notes were quantized with the old scale; their note-offs would miss them.
        allRRNotesOff(z.rrprog);
        return m_Scale.setValue(static_cast<long>(id), value);
    case zoma::kOwnerClock:
        return m_Clock.setValue(static_cast<long>(id), value);
    case zoma::kOwnerSwing: {
        const ParamRow& row = swingRow();
        m_fSwing = boundedValue(row, value);
        m_Clock.setShuffle(m_fSwing);
        return (row.flags & zoma::params::kReturnsOne) != 0 ? 1 : 0;
    }
    case zoma::kOwnerGlobals: {
        const uint32_t index = paramIndex(id);
        const ParamRow* row = globalRow(id);
        if (row == nullptr) {
            // Globals without a meaning are kept as they come (numbers only, as checked above).
            iparam[index] = value;
            return 1;
        }
        const float v = boundedValue(*row, row->isSelection() ? value + kCarry : value);
        iparam[index] = v;
        applyGlobal(row->id, v);
        return (row->flags & zoma::params::kReturnsOne) != 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

void CEngine::applyGlobal(int id, float value) {
    switch (id) {
    case zoma::params::kGlobalKeyVelocity:
        m_bKeyVelocity = value > 0.5f;
        break;
    case zoma::params::kGlobalKeyQuantize:
        m_bKeyQuantize = value > 0.5f;
        break;
    case zoma::params::kGlobalCategory:
        // A whole category number held to its row; negative values select nothing.
        if (value >= 0.0f) presetCategory = static_cast<int32_t>(value);
        break;
    case zoma::params::kGlobalHold:
        m_bKeyHold = value > 0.5f;
        if (value <= 0.5f) {
            allNotesOff(-1);
            m_bMIDINoteReceived = true;
        }
        break;
    default:
        break;
    }
}

float CEngine::getValue(int id) {
    CEngineZOMA& z = m_ZOMA;
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        return z.getValue(id);
    case zoma::kOwnerEffectChain:
        return editedChain(z).getValue(id);
    case zoma::kOwnerScale:
        return m_Scale.iparam[paramIndex(id)];
    case zoma::kOwnerClock:
        return m_Clock.getValue(static_cast<long>(id));
    case zoma::kOwnerSwing:
        return m_Clock.m_fShuffle;
    case zoma::kOwnerGlobals:
        return iparam[paramIndex(id)];
    default:
        return 0.0f;
    }
}

const char* CEngine::getValueText(int id, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return "";
    out[0] = '\0';
    CEngineZOMA& z = m_ZOMA;
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        z.getValueText(id, out, size);
        break;
    case zoma::kOwnerEffectChain:
        editedChain(z).getValueText(id, out, size);
        break;
    case zoma::kOwnerScale:
        return m_Scale.getValueText(static_cast<long>(id), out, size);
    case zoma::kOwnerClock:
        return m_Clock.getValueText(static_cast<long>(id), out, size);
    case zoma::kOwnerSwing: {
        const ParamRow& row = swingRow();
        row.text(nullptr, row, row.id, getValue(id), out, size);
        break;
    }
    case zoma::kOwnerGlobals: {
        const ParamRow* row = globalRow(id);
        if (row != nullptr && row->text != nullptr)
            row->text(this, *row, row->id, iparam[paramIndex(id)], out, size);
        break;
    }
    default:
        break;
    }
    return out;
}

const char* CEngine::getValueText(int id) {
    CEngineZOMA& z = m_ZOMA;
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        return z.getValueText(id);
    case zoma::kOwnerEffectChain:
        return editedChain(z).getValueText(id);
    case zoma::kOwnerScale:
        return m_Scale.getValueText(static_cast<long>(id));
    case zoma::kOwnerClock:
        return m_Clock.getValueText(static_cast<long>(id));
    default:
        // The swing and the globals (and the empty text of other owners) in the engine's own buffer.
        return getValueText(id, sValueText, sizeof sValueText);
    }
}

const char* CEngine::getLabelText(int id) {
    CEngineZOMA& z = m_ZOMA;
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        return z.getLabelText(id);
    case zoma::kOwnerEffectChain:
        return editedChain(z).getLabelText(id);
    case zoma::kOwnerScale:
        return m_Scale.getLabelText(static_cast<long>(id));
    case zoma::kOwnerClock:
        return m_Clock.getLabelText(static_cast<long>(id));
    case zoma::kOwnerSwing:
        return swingRow().label;
    case zoma::kOwnerGlobals: {
        const ParamRow* row = globalRow(id);
        return row != nullptr ? row->label : "";
    }
    default:
        return "";
    }
}

const char* CEngine::getLabelTextLong(int id) {
    return paramOwner(id) == zoma::kOwnerVoiceEngine ? m_ZOMA.getLabelTextLong(id) : "";
}

int CEngine::getMenu(int id) {
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        return m_ZOMA.getMenu(id);
    case zoma::kOwnerEffectChain:
        return editedChain(m_ZOMA).getMenu(id);
    default:
        return -1;
    }
}

const char* CEngine::getMenuTitle(int id) {
    return paramOwner(id) == zoma::kOwnerVoiceEngine ? m_ZOMA.getMenuTitle(id) : "";
}

void CEngine::setDefault(int id) {
    CEngineZOMA& z = m_ZOMA;
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        z.setDefault(id);
        break;
    case zoma::kOwnerEffectChain:
        editedChain(z).setDefault(id);
        break;
    case zoma::kOwnerScale:
        m_Scale.setDefault(static_cast<long>(id));
        break;
    case zoma::kOwnerClock:
        m_Clock.setDefault(static_cast<long>(id));
        break;
    case zoma::kOwnerSwing:
        setValue(id, swingRow().def, false);
        break;
    case zoma::kOwnerGlobals: {
        const ParamRow* row = globalRow(id);
        // The category is the browser's choice, and globals without a row have no default.
        if (row != nullptr && row->id != zoma::params::kGlobalCategory) setValue(id, row->def, false);
        break;
    }
    default:
        break;
    }
}

int CEngine::incrValue(int id) {
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        return m_ZOMA.incrValue(id);
    case zoma::kOwnerScale:
        allRRNotesOff(m_ZOMA.rrprog);
        return m_Scale.incrValue(static_cast<long>(id));
    default:
        return 0;
    }
}

int CEngine::setSelectionValue(int id, int item) {
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        return m_ZOMA.setSelectionValue(id, item);
    case zoma::kOwnerGlobals: {
        const ParamRow* row = globalRow(id);
        if (row != nullptr && (row->flags & zoma::params::kItemAccess) != 0) {
            const float v = boundedValue(*row, static_cast<float>(item));
            iparam[paramIndex(id)] = v;
            applyGlobal(row->id, v);
        }
        return 0;
    }
    default:
        return 0;
    }
}

int CEngine::getSelectionValue(int id) {
    switch (paramOwner(id)) {
    case zoma::kOwnerVoiceEngine:
        return m_ZOMA.getSelectionValue(id);
    case zoma::kOwnerEffectChain:
        return static_cast<int>(editedChain(m_ZOMA).getValue(id));
    case zoma::kOwnerGlobals:
        return paramIndex(id) == zoma::paramIndex(zoma::params::kGlobalCategory) ? presetCategory : 0;
    default:
        return 0;
    }
}

int CEngine::getSelectionDialog(int id) {
    return paramOwner(id) == zoma::kOwnerVoiceEngine ? m_ZOMA.getSelectionDialog(id) : -1;
}
