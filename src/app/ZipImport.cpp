#include "app/ZipImport.h"

#include <unzip.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"

namespace zoma::app {
namespace fs = std::filesystem;

namespace {

constexpr int kMadeByUnix = 3;                  // "version made by" high byte of a Unix zip tool
constexpr unsigned long kEncryptedFlag = 1;     // general purpose bit 0
constexpr std::size_t kCopyChunk = 64u << 10;   // bytes per read from the archive
constexpr std::size_t kMaxComponentBytes = 255; // NAME_MAX of Linux file systems

struct Entry {
    std::string name; // checked, relative
    bool folder = false;
    std::uint64_t size = 0; // declared uncompressed size
};

// A file made for the archive, waiting to be renamed onto its target.
struct Staged {
    std::string temp;
    fs::path target;
};

// Everything made so far, undone unless the import commits.
struct Undo {
    std::vector<Staged> staged;
    std::vector<fs::path> folders; // in the order they were made
    bool committed = false;
    ~Undo() {
        for (const Staged& s : staged)
            if (!s.temp.empty()) ::unlink(s.temp.c_str());
        if (committed) return;
        std::error_code ec;
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(*it, ec); // only if empty
    }
};

// minizip reads the archive through the descriptor that was checked to be a regular file, so the
// path cannot be swapped for something else between the check and the read.
voidpf ZCALLBACK openCheckedDescriptor(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    const int copy = ::fcntl(*static_cast<int*>(opaque), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    FILE* file = ::fdopen(copy, "rb");
    if (file == nullptr) ::close(copy);
    return file;
}

class Archive {
public:
    explicit Archive(int fd) : fd_(fd) {
        zlib_filefunc64_def functions;
        fill_fopen64_filefunc(&functions);
        functions.zopen64_file = openCheckedDescriptor;
        functions.opaque = &fd_;
        zip_ = unzOpen2_64("archive", &functions);
    }
    ~Archive() {
        if (zip_ != nullptr) unzClose(zip_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile get() const { return zip_; }

private:
    int fd_;
    unzFile zip_ = nullptr;
};

bool isInside(const fs::path& dir, const fs::path& canonicalBase) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(dir, ec);
    if (ec) return false;
    const fs::path rel = resolved.lexically_relative(canonicalBase);
    return !rel.empty() && *rel.begin() != "..";
}

ZipImportResult fail(ZipImportError error, const std::string& entry = {}) {
    ZipImportResult r;
    r.error = error;
    r.entry = entry;
    return r;
}

// Reads and checks the central directory: every entry's name, kind, flags and size.
ZipImportResult listEntries(unzFile zip, const ZipLimits& limits, std::vector<Entry>& entries) {
    std::vector<char> name(limits.maxNameBytes + 1);
    std::uint64_t total = 0;
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        if (entries.size() >= limits.maxEntries) return fail(ZipImportError::kTooLarge);
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            return fail(ZipImportError::kNotAnArchive);
        if (info.size_filename > limits.maxNameBytes) return fail(ZipImportError::kUnsafeEntry);
        const std::string raw(name.data(), info.size_filename);
        const auto checked = safeEntryName(raw);
        if (!checked) return fail(ZipImportError::kUnsafeEntry, raw);

        Entry e;
        e.name = *checked;
        e.folder = raw.back() == '/';
        e.size = info.uncompressed_size;
        if ((info.version >> 8) == kMadeByUnix) {
            const unsigned type = (info.external_fa >> 16) & S_IFMT;
            if (type == S_IFDIR)
                e.folder = true;
            else if (type != 0 && type != S_IFREG)
                return fail(ZipImportError::kUnsafeEntry, raw); // links too
        }
        if (!e.folder) {
            if (info.flag & kEncryptedFlag) return fail(ZipImportError::kUnsupported, raw);
            if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
                return fail(ZipImportError::kUnsupported, raw);
            if (e.size > limits.maxEntryBytes) return fail(ZipImportError::kTooLarge, raw);
            total += e.size;
            if (total > limits.maxTotalBytes) return fail(ZipImportError::kTooLarge, raw);
        }
        entries.push_back(std::move(e));
        status = unzGoToNextFile(zip);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) return fail(ZipImportError::kNotAnArchive);
    return {};
}

// Makes the folders of `relative` below the destination one by one, remembering the new ones; each
// must stay inside the destination once links are followed.
bool makeFolders(const fs::path& destination, const fs::path& canonicalBase, const fs::path& relative,
                 Undo& undo) {
    fs::path dir = destination;
    for (const fs::path& part : relative) {
        dir /= part;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(dir, ec);
        if (!fs::exists(st)) {
            if (!fs::create_directory(dir, ec) || ec) return false;
            undo.folders.push_back(dir);
        } else if (!fs::is_directory(dir, ec)) {
            return false;
        }
        if (!isInside(dir, canonicalBase)) return false;
    }
    return true;
}

// Unpacks the current entry to a temporary file in `folder`; checks the real size against the
// declared one and the checksum.
ZipImportResult unpackEntry(unzFile zip, const Entry& e, const fs::path& folder, const fs::path& target,
                            Undo& undo) {
    std::string temp = (folder / ".zoma-import-XXXXXX").string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(ZipImportError::kWriteFailed, e.name);
    undo.staged.push_back({temp, target});
    Fd file(fd);

    // The replaced file keeps its permission bits; a new one gets the usual ones.
    struct stat old {};
    const mode_t mode =
        ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0644;
    ::fchmod(file.get(), mode);

    if (unzOpenCurrentFile(zip) != UNZ_OK) return fail(ZipImportError::kNotAnArchive, e.name);
    std::vector<char> buffer(kCopyChunk);
    std::uint64_t got = 0;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            unzCloseCurrentFile(zip);
            return fail(ZipImportError::kNotAnArchive, e.name);
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
        // The declared size was checked against the limits: data beyond it is a lie (a bomb).
        if (got > e.size) {
            unzCloseCurrentFile(zip);
            return fail(ZipImportError::kTooLarge, e.name);
        }
        const char* p = buffer.data();
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            const ssize_t w = ::write(file.get(), p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                unzCloseCurrentFile(zip);
                return fail(ZipImportError::kWriteFailed, e.name);
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK || got != e.size)
        return fail(ZipImportError::kNotAnArchive, e.name);
    if (::fsync(file.get()) != 0 || !file.close()) return fail(ZipImportError::kWriteFailed, e.name);
    return {};
}

ZipImportResult unpack(const fs::path& archive, const fs::path& destination, const ZipLimits& limits) {
    const Fd source = openRegularFile(archive);
    if (source.get() < 0) return fail(ZipImportError::kUnreadable);
    Archive zip(source.get());
    if (zip.get() == nullptr) return fail(ZipImportError::kNotAnArchive);

    std::vector<Entry> entries;
    if (ZipImportResult listed = listEntries(zip.get(), limits, entries); !listed.ok()) return listed;

    std::error_code ec;
    fs::create_directories(destination, ec);
    const fs::path base = fs::canonical(destination, ec);
    if (ec || !fs::is_directory(base, ec)) return fail(ZipImportError::kWriteFailed);

    Undo undo;
    std::size_t index = 0;
    for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK;
         status = unzGoToNextFile(zip.get()), ++index) {
        if (index >= entries.size()) return fail(ZipImportError::kNotAnArchive);
        const Entry& e = entries[index];
        const fs::path relative(e.name);
        const fs::path folder = e.folder ? relative : relative.parent_path();
        if (!makeFolders(destination, base, folder, undo)) return fail(ZipImportError::kWriteFailed, e.name);
        if (e.folder) continue;
        const fs::path target = destination / relative;
        // A folder in the way is not replaced by a file.
        if (fs::is_directory(fs::symlink_status(target, ec)))
            return fail(ZipImportError::kWriteFailed, e.name);
        if (ZipImportResult one = unpackEntry(zip.get(), e, destination / folder, target, undo); !one.ok())
            return one;
    }
    if (index != entries.size()) return fail(ZipImportError::kNotAnArchive);

    // Everything unpacked: now the files take their places. A rename replaces a link at the
    // target itself and never writes through it.
    ZipImportResult result;
    undo.committed = true;
    for (Staged& s : undo.staged) {
        if (::rename(s.temp.c_str(), s.target.c_str()) != 0) {
            result.error = ZipImportError::kWriteFailed;
            result.entry = s.target.string();
            break;
        }
        s.temp.clear();
        ++result.filesWritten;
    }
    return result;
}

} // namespace

std::optional<std::string> safeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\') return std::nullopt;
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.size() > kMaxComponentBytes) return std::nullopt;
        if (!out.empty()) out += '/';
        out += part;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

ZipImportResult unpackZipArchive(const fs::path& archive, const fs::path& destination,
                                 const ZipLimits& limits) {
    try {
        return unpack(archive, destination, limits);
    } catch (const std::bad_alloc&) {
        return fail(ZipImportError::kTooLarge);
    } catch (const fs::filesystem_error&) {
        return fail(ZipImportError::kWriteFailed);
    }
}

const char* describe(ZipImportError error) {
    switch (error) {
    case ZipImportError::kNone:
        return "unpacked";
    case ZipImportError::kUnreadable:
        return "the file could not be read";
    case ZipImportError::kNotAnArchive:
        return "it is not a zip archive, or the archive is damaged";
    case ZipImportError::kUnsafeEntry:
        return "the archive holds a name that leads outside the library, a link or a special file";
    case ZipImportError::kTooLarge:
        return "the archive is too large to unpack";
    case ZipImportError::kUnsupported:
        return "the archive is encrypted or compressed in an unknown way";
    case ZipImportError::kWriteFailed:
        return "the files could not be written into the library";
    }
    return "unknown error";
}

} // namespace zoma::app
