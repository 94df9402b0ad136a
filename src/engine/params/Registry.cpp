/*
 * Finds the table row of a parameter id by splitting the id into owner, object and index, picking
 * the one table that this owner uses and searching that table alone.
 */
#include "engine/params/Registry.h"

#include "engine/params/EngineIds.h"
#include "models/fm/FmParams.h"

namespace zoma::params {

const ParamRow* registryRow(int id) noexcept {
    switch (paramOwner(id)) {
    case kOwnerVoiceEngine:
        // This test comes first, or FM ids would get the voice engine's single hand-over row.
        if (paramObject(id) == 0 && static_cast<int>(paramIndex(id)) >= fm::kFmFirstId &&
            static_cast<int>(paramIndex(id)) <= fm::kFmLastId)
            return findRow(fmEngineTable(), id);
        return findRow(paramObject(id) == kArpeggiatorObject ? arpeggiatorTable() : voiceEngineTable(), id);
    case kOwnerEffectChain:
        return findRow(effectChainTable(), id);
    case kOwnerScale:
        return findRow(scaleTable(), id);
    case kOwnerClock:
        return findRow(clockTable(), id);
    case kOwnerSwing:
        return findRow(swingTable(), id);
    case kOwnerGlobals:
        return findRow(globalsTable(), id);
    default:
        return nullptr;
    }
}

} // namespace zoma::params
