#include "engine/params/Registry.h"

namespace zoma::params {

namespace {
constexpr uint32_t kArpeggiatorObject = 13; // owner-0 ids with object bits 13 are the arpeggiator's
} // namespace

const ParamRow* registryRow(int id) noexcept {
    switch (paramOwner(id)) {
    case kOwnerVoiceEngine:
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
