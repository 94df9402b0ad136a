// Parameter dispatch: every parameter id is routed by its owner bits to the module that owns
// it: the voice engine (owner 0, the edited part), the edited part's effect chain (6), the
// scale (7), the master clock (8), the swing (10) and the engine's own globals (12).
//
// Threads: called from the main thread (widgets), the MIDI thread (learned controllers) and
// host threads (automation). Interface refreshes are only requested, never run here; releases
// of held notes go through the note-entry queue to the render thread.

#include <cmath>
#include <cstdio>

#include "engine/CEngine.h"
#include "core/ParamId.h"

namespace {
using zoma::paramIndex;
using zoma::paramObject;
using zoma::paramOwner;

constexpr int kVoiceModeId = 344; // cPROG_VOICES: how the part's held notes are released
// Frequency type selectors of OSC1-3 and WT1-2: they change the panel layout.
constexpr int kLayoutIds[] = {152, 160, 169, 2425, 2445};
constexpr uint32_t kDelayUnit = 15;
constexpr int kDelayLinkId = 0x63C008; // the delay's link switch

// Engine globals (owner 12).
enum Global : uint32_t {
    kGlobalKeyVelocity = 1,
    kGlobalMetronome = 3,
    kGlobalKeyQuantize = 4,
    kGlobalCategory = 5,
    kGlobalPitch = 6,
    kGlobalFine = 7,
    kGlobalHold = 8,
};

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
    case zoma::kOwnerSwing:
        m_fSwing = value;
        return m_Clock.setShuffle(value);
    case zoma::kOwnerGlobals: {
        const uint32_t index = paramIndex(id);
        iparam[index] = value;
        applyGlobal(static_cast<int>(index), value);
        return 1;
    }
    default:
        return 0;
    }
}

void CEngine::applyGlobal(int index, float value) {
    switch (index) {
    case kGlobalKeyVelocity:
        m_bKeyVelocity = value > 0.5f;
        break;
    case kGlobalKeyQuantize:
        m_bKeyQuantize = value > 0.5f;
        break;
    case kGlobalCategory:
        // A category number carried as a float; negative values select nothing.
        if (value >= 0.0f) presetCategory = static_cast<int32_t>(value + 0.1f);
        break;
    case kGlobalHold:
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
        break;
    }

    sValueText[0] = '\0';
    if (paramOwner(id) == zoma::kOwnerSwing) {
        std::snprintf(sValueText, sizeof sValueText, "%2.0f%%", 25.0 * m_Clock.m_fShuffle + 50.0);
    } else if (paramOwner(id) == zoma::kOwnerGlobals) {
        const double v = iparam[paramIndex(id)];
        switch (paramIndex(id)) {
        case kGlobalMetronome:
            std::snprintf(sValueText, sizeof sValueText, "%-5.1fdb", 98.0 * v - 80.0);
            break;
        case kGlobalPitch:
            std::snprintf(sValueText, sizeof sValueText, "%d half", static_cast<int>(v * 48.0) - 24);
            break;
        case kGlobalFine:
            std::snprintf(sValueText, sizeof sValueText, "%-3.0f c", (v - 0.5) * 100.0);
            break;
        default:
            break;
        }
    }
    return sValueText;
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
        return "Swing";
    case zoma::kOwnerGlobals:
        switch (paramIndex(id)) {
        case kGlobalMetronome:
            return "Metronome";
        case kGlobalPitch:
            return "PITCH";
        case kGlobalFine:
            return "FINE";
        default:
            return "";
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
        m_fSwing = 0.0f;
        m_Clock.setShuffle(0.0f);
        break;
    case zoma::kOwnerGlobals:
        switch (paramIndex(id)) {
        case 0:
        case kGlobalKeyVelocity:
        case kGlobalHold:
            setValue(id, 0.0f, false);
            break;
        case 2:
        case kGlobalKeyQuantize:
            setValue(id, 1.0f, false);
            break;
        case kGlobalMetronome:
        case kGlobalPitch:
        case kGlobalFine:
            setValue(id, 0.5f, false);
            break;
        default:
            break; // the category and the rest keep their value
        }
        break;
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
    case zoma::kOwnerGlobals:
        if (paramIndex(id) == kGlobalCategory) {
            iparam[kGlobalCategory] = static_cast<float>(item);
            presetCategory = item;
        }
        return 0;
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
        return paramIndex(id) == kGlobalCategory ? presetCategory : 0;
    default:
        return 0;
    }
}

int CEngine::getSelectionDialog(int id) {
    return paramOwner(id) == zoma::kOwnerVoiceEngine ? m_ZOMA.getSelectionDialog(id) : -1;
}
