#pragma once

#include <cstdint>

// A parameter id: bits 20-31 the owner, bits 14-19 an object inside the owner,
// bits 0-13 the index into that object's raw parameters.
namespace zoma {

enum ParamOwner : uint32_t {
    kOwnerVoiceEngine = 0,
    kOwnerEffectChain = 6,
    kOwnerScale = 7,
    kOwnerClock = 8,
    kOwnerSwing = 10,
    kOwnerGlobals = 12,
};

constexpr uint32_t paramOwner(int id) {
    return static_cast<uint32_t>(id) >> 20;
}
constexpr uint32_t paramObject(int id) {
    return (static_cast<uint32_t>(id) >> 14) & 0x3f;
}
constexpr uint32_t paramIndex(int id) {
    return static_cast<uint32_t>(id) & 0x3fff;
}
constexpr int makeParamId(uint32_t owner, uint32_t object, uint32_t index) {
    return static_cast<int>((owner << 20) | ((object & 0x3f) << 14) | (index & 0x3fff));
}

} // namespace zoma
