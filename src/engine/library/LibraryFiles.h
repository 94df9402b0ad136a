#pragma once

// The file work of the content library: listing and scanning the container's folders, the library
// order of names, and opening files that come from those folders without ever blocking.
//
// Everything here is for the main thread (never the render thread). Listings treat the folders as
// outside data: a special file (FIFO, socket, device) is never listed or opened, a recursive scan
// stops at a fixed depth and never follows a link into a folder, and a name handed in from a file
// or the interface never leads out of the folder it names.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoma::library {

// Folders below the container.
inline constexpr const char* kInstruments = "instruments";
inline constexpr const char* kArpeggios = "arpeggios";
inline constexpr const char* kWavetables = "wavetables";
inline constexpr const char* kCartridges = "cartridges";
inline constexpr const char* kTemplates = "templates";
inline constexpr const char* kRecordings = "recordings";

// Deep enough for any folder tree a person makes; a deeper tree (or a loop made with bind mounts)
// is cut here instead of stalling the main thread.
inline constexpr int kMaxScanDepth = 16;
// Entries a recursive scan looks at before it stops.
inline constexpr std::size_t kMaxScanEntries = 100000;

// The library order of two names or paths: by the last path component (a not-yet-downloaded
// placeholder ".name.icloud" by its own name), letters compared without case, runs of digits by
// their value. Names equal under these rules are ordered by their bytes, so the order is total.
bool libraryLess(std::string_view a, std::string_view b);
// Case-insensitive order of whole texts (ties by bytes).
bool caseInsensitiveLess(std::string_view a, std::string_view b);

// The text starts with `prefix`, letters compared without case.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

struct Entry {
    std::filesystem::path path;
    bool folder = false;
};

// The entries directly in `folder`: sub-folders and regular files (links are followed to see what
// they are; anything else is left out), hidden names (leading dot) skipped, in library order.
// A missing folder gives an empty list.
std::vector<Entry> listFolder(const std::filesystem::path& folder);

// Every regular file below `root`, as its path relative to `root` with "/" between components.
// Folders are visited in library order and files listed in that order within each folder, so the
// scan order is the same on every machine. Hidden names are skipped, links to folders are not
// followed, and the scan stops at kMaxScanDepth levels and kMaxScanEntries entries.
// maxDepth (at most kMaxScanDepth) bounds the levels below root.
std::vector<std::string> scanFiles(const std::filesystem::path& root, int maxDepth = kMaxScanDepth);

// The relative path of `file` below `root` ("a/b.wav"), or nothing when it does not lie below.
std::optional<std::string> relativeBelow(const std::filesystem::path& root,
                                         const std::filesystem::path& file);
// The components after the first component named `folder`, counted from the root, joined with
// "/"; nothing when no component has that name or nothing follows it.
std::optional<std::string> afterComponent(const std::filesystem::path& file, std::string_view folder);

// Opens a file for reading only when it is a regular file, without ever blocking: the open does
// not wait for a writer (a FIFO), and fstat on the open descriptor decides, so the file checked is
// the file read. -1 when it is missing, special or unreadable. The caller closes the descriptor.
int openRegularFile(const std::filesystem::path& path);

// Reads at most maxBytes from the start of a regular file (opened as above). False when it does
// not open or a read fails.
bool readRegularFilePrefix(const std::filesystem::path& path, std::size_t maxBytes,
                           std::vector<std::uint8_t>& out);

// A path that names the same open file as `fd` for a reader that takes a path (libsndfile), so
// that the file checked by openRegularFile is the one that reader opens.
std::string descriptorPath(int fd);

// Copies the tree `from` into `to`: folders are made as needed, files that do not exist in `to`
// are copied (to a temporary name, then renamed), and nothing that exists is ever replaced, so the
// user's changes survive. Links and special files are not copied. Returns the number of files
// copied; failures are logged and skipped.
int copyDirectoryRecursive(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` to `path` unless something exists there (temporary file, then rename). True when
// the file was written.
bool writeIfMissing(const std::filesystem::path& path, const void* bytes, std::size_t size);

} // namespace zoma::library
