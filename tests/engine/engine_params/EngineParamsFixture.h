#pragma once

#include <string>
#include <vector>

#include "core/ParamId.h"
#include "engine/EngineFixture.h"
#include "engine/params/EngineIds.h"
#include "engine/params/Registry.h"

// The owners the engine answers itself or through its own modules: the engine globals, the
// master clock, the scale, the swing and the edited part's arpeggiator.
inline std::vector<zoma::params::ParamTable> engineOwnedTables() {
    using namespace zoma::params;
    return {globalsTable(), clockTable(), scaleTable(), swingTable(), arpeggiatorTable()};
}

class EngineParamsTest : public EngineTest {
protected:
    CIPolyArpeggiator& editedArpeggiator() {
        return engine->m_ZOMA.m_Arpeggiator[engine->m_ZOMA.editedPart()];
    }

    // The value text of any of these ids, formatted into a buffer far larger than the 64 bytes the
    // texts are meant for, so that a text too long for them shows. The arpeggiator's texts come from
    // the edited part's arpeggiator itself.
    std::string textOf(int id) {
        char out[256];
        if (zoma::paramOwner(id) == zoma::kOwnerVoiceEngine)
            return editedArpeggiator().getValueText(id, out, sizeof out);
        return engine->getValueText(id, out, sizeof out);
    }
    // The same through the owner's own buffer (main thread).
    std::string bufferedTextOf(int id) {
        if (zoma::paramOwner(id) == zoma::kOwnerVoiceEngine) return editedArpeggiator().getValueText(id);
        return engine->getValueText(id);
    }
};
