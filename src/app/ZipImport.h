#pragma once

// Unpacks a zip archive that another application handed over into a folder of the sound library.
// The archive is outside data: every entry is checked before anything is written (names that lead
// out of the folder, links and special files, encryption, sizes), every file is unpacked to a
// temporary name beside its target and renamed into place only when the whole archive has
// unpacked, so a failed import leaves the library as it was.
//
// Threads: main thread (file work; never the render thread).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zoma::app {

struct ZipLimits {
    // A sound library archive holds hundreds of small instruments; these bounds leave room for
    // thousands of them and for wavetables, and stop an archive that unpacks into gigabytes.
    std::size_t maxEntries = 20000;
    std::uint64_t maxEntryBytes = 64ull << 20;  // one file
    std::uint64_t maxTotalBytes = 512ull << 20; // the whole archive unpacked
    std::size_t maxNameBytes = 1024;            // one entry name
};

enum class ZipImportError {
    kNone,
    kUnreadable,   // the file does not open or is not a regular file
    kNotAnArchive, // not a zip archive, or a damaged one (bad tables, bad data, bad checksum)
    kUnsafeEntry,  // a name that leads out of the folder, a link or a special file
    kTooLarge,     // more entries or more bytes than the limits allow
    kUnsupported,  // encrypted entries or an unknown compression method
    kWriteFailed,  // the folder or a file could not be written
};

struct ZipImportResult {
    ZipImportError error = ZipImportError::kNone;
    std::size_t filesWritten = 0;
    std::string entry; // the entry that failed, when one did (for the log)
    bool ok() const { return error == ZipImportError::kNone; }
};

// The entry name as a relative path with "." and empty parts dropped; nothing for an empty name,
// an absolute one, one with a ".." part, a backslash or a control character (NUL included).
std::optional<std::string> safeEntryName(std::string_view name);

// Unpacks `archive` into `destination` (created when missing). Files already there are replaced
// by the archive's; on any failure nothing in `destination` changes and folders made for the
// archive are removed again.
ZipImportResult unpackZipArchive(const std::filesystem::path& archive,
                                 const std::filesystem::path& destination, const ZipLimits& limits = {});

// A short description of the failure for the log and the user.
const char* describe(ZipImportError error);

} // namespace zoma::app
