#pragma once

// Whole-file reads and writes for user data. A write never leaves a half-written file in place of
// a good one: it goes to a temporary file beside the target, reaches the disk, and only then
// replaces the target in one rename.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace zoma {

// Main or worker thread (never the render thread). Replaces `path` with the given bytes. The
// folder must exist. On any failure returns false, removes the temporary file and leaves whatever
// was at `path` untouched. An existing target keeps its permission bits.
bool writeFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size);

// Main or worker thread (never the render thread). Reads a whole regular file into `out`. Returns
// false, leaving `out` untouched, when the file is missing, not a regular file, unreadable or
// larger than maxBytes.
bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::size_t maxBytes);

} // namespace zoma
