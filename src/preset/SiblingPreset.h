#pragma once

// The instrument files of the maker's sibling product: the outer form of an instrument file with
// one synthesis chunk of version 100 and the sibling product's own body behind it.
//
//   "mZOM", int32 outer version, "ZOMA", int32, "SYNT", int32 100, body of 976 words
//
// Such a file is always shorter than 4551 bytes; a native instrument file is always longer.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

class CEngineZOMA;
class CUFile;

namespace zoma::preset {

inline constexpr std::size_t kSiblingFileBelow = 4551;
inline constexpr std::size_t kSiblingBodyAt = 24;
inline constexpr std::size_t kSiblingBodyBytes = 976 * 4;

// Small enough and laid out as a sibling file up to the end of its body (size alone is not
// enough: a native file cut short is small too).
bool isSiblingFile(const std::vector<uint8_t>& file);

// Reads a sibling body (after "SYNT" and 100) into the edited part of z.
void readSiblingBody(CEngineZOMA& z, CUFile& s);

// Reads a sibling file into the edited part of `live`, which then plays single with split key 60;
// false (nothing changed) when the file is not one.
bool loadSiblingFile(CEngineZOMA& live, const std::vector<uint8_t>& file);

} // namespace zoma::preset
