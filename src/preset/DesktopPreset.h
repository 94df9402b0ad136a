#pragma once

// The desktop plug-in preset (".fxp"): the plug-in format's header around one legacy program record.
//
//   offset 0   "CcnK"
//   offset 60  version byte: files below 30 hold a record this importer does not read
//   offset 64  the legacy program record (LegacyProgram.h)
//
// Main thread only.

#include <cstdint>
#include <vector>

class CEngineZOMA;

namespace zoma::preset {

inline constexpr std::size_t kDesktopVersionAt = 60;
inline constexpr std::size_t kDesktopRecordAt = 64;
inline constexpr int kOldestDesktopVersion = 30;

// The file starts with the plug-in format's magic.
bool isDesktopPreset(const std::vector<uint8_t>& file);

// Reads the preset into the edited part of `live`, which then plays single with split key 60;
// false (nothing changed) for another file, a version below 30 or a record cut short.
bool loadDesktopPreset(CEngineZOMA& live, const std::vector<uint8_t>& file);

} // namespace zoma::preset
