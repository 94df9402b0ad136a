#pragma once

// The host's state as one byte string, for formats that store a single chunk (LV2, VST3): a tag,
// then each entry as its key and its bytes with their lengths. Reading treats the bytes as hostile:
// every length is checked against what is left, and a damaged chunk gives nothing.
//
// Thread: any (pure functions).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "plugin/Zoma_AUAudioUnit.h"

namespace zoma::plugin {

inline constexpr char kStateTag[8] = {'Z', 'O', 'M', 'A', 'S', 'T', '1', '\0'};
inline constexpr std::size_t kMaxStateEntries = 64;
inline constexpr std::size_t kMaxStateKeyBytes = 256;

std::vector<uint8_t> encodeState(const FullState& state);
std::optional<FullState> decodeState(const uint8_t* data, std::size_t size);

} // namespace zoma::plugin
