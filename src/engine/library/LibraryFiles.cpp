/*
 * Lists folders in a fixed name order, walks trees of them, turns absolute paths into relative
 * names, and opens, reads and copies regular files. The walkers scan and copyDirectoryRecursive
 * both take their entries from listFolder, so its order and its skipping of hidden and special
 * entries hold for both. A scan passes one ScanState by reference down the recursion, so its
 * limits count for the whole tree. Failures come back as an empty list, false, nothing or -1, some
 * with a log line, and a walk goes on with the next entry where it can.
 */
#include "engine/library/LibraryFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "platform/Files.h"
#include "platform/Log.h"

namespace zoma::library {
namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only, whatever the locale; the bytes of a UTF-8 character pass unchanged and
// so compare by value.
char lower(unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "a/b/" gives "b", since trailing slashes go first; a lone "/" gives an empty name. The result
// points into the caller's text.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A placeholder for a file not yet downloaded (".Name.zoma.icloud") sorts as the file it stands for.
std::string_view sortName(std::string_view path) {
    std::string_view name = lastComponent(path);
    constexpr std::string_view kPlaceholder = ".icloud";
    // The length test asks for at least one character between the leading dot and the suffix, so
    // stripping both cannot leave an empty name.
    if (name.size() > kPlaceholder.size() + 1 && name.front() == '.' &&
        startsWithNoCase(name.substr(name.size() - kPlaceholder.size()), kPlaceholder)) {
        name.remove_prefix(1);
        name.remove_suffix(kPlaceholder.size());
    }
    return name;
}

// <0, 0, >0: letters without case, digit runs by value (leading zeros do not count).
int naturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            // Leading zeros are skipped but the last digit stays, so "000" counts as "0".
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            const std::size_t li = ei - si, lj = ej - sj;
            // Without leading zeros the longer run is the larger number: "10" beats "9" by 2
            // digits to 1. Nothing is converted to an integer, so a run of any length cannot
            // overflow. Runs of equal length order correctly as text.
            if (li != lj) return li < lj ? -1 : 1;
            const int c = a.substr(si, li).compare(b.substr(sj, lj));
            if (c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        const char ca = lower(static_cast<unsigned char>(a[i])), cb = lower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    // One text has run out with all before it equal, so the longer one comes last. "a07" and "a7"
    // both run out and give 0; libraryLess settles such ties.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Digits count as plain characters here, so "10" comes before "9", unlike in naturalCompare.
int noCaseCompare(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        const char ca = lower(static_cast<unsigned char>(a[k])), cb = lower(static_cast<unsigned char>(b[k]));
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool hidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.empty() || name.front() == '.';
}

// What an entry is, following a link to see it (stat never opens the file, so a FIFO cannot block).
enum class Kind { Other, Folder, File };
// A link whose target is gone fails the stat and becomes Other, which listFolder leaves out.
Kind kindOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Kind::Other;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;
}

struct ScanState {
    const fs::path& root;
    std::vector<std::string>& out;
    std::set<std::pair<dev_t, ino_t>> visited;
    // Counts files and folders alike, over the whole scan and not per folder.
    std::size_t seen = 0;
    int maxDepth = kMaxScanDepth;
};

void scan(ScanState& s, const fs::path& folder, const std::string& prefix, int depth) {
    // The root is depth 0, so a maxDepth of 1 takes the files directly in the root and enters no
    // sub-folder.
    if (depth >= s.maxDepth) {
        zlog("library: %s is nested too deep; not scanned further", folder.c_str());
        return;
    }
    struct stat st {};
    // A folder reached a second time, as through a bind mount, fails the insert and is passed
    // over. The device belongs to the key because inode numbers are unique only within one file
    // system.
    if (::stat(folder.c_str(), &st) != 0 || !s.visited.insert({st.st_dev, st.st_ino}).second) return;
    for (const Entry& entry : listFolder(folder)) {
        // Once over the limit, each calling level also stops at its next entry, so the whole
        // recursion unwinds; the names found so far are kept.
        if (++s.seen > kMaxScanEntries) return;
        const std::string name = prefix + entry.path.filename().string();
        if (!entry.folder) {
            s.out.push_back(name);
            continue;
        }
        // A link to a folder may lead anywhere (the root, its own parent): not followed.
        std::error_code ec;
        if (fs::is_symlink(entry.path, ec)) continue;
        scan(s, entry.path, name + "/", depth + 1);
    }
}

} // namespace

// "Kick 2" comes before "kick 10". Names that tie, such as "a07" and "a7", fall back to their
// bytes, and equal names in different folders to the whole path.
bool libraryLess(std::string_view a, std::string_view b) {
    const std::string_view na = sortName(a), nb = sortName(b);
    const int c = naturalCompare(na, nb);
    if (c != 0) return c < 0;
    if (na != nb) return na < nb;
    return a < b;
}

bool caseInsensitiveLess(std::string_view a, std::string_view b) {
    const int c = noCaseCompare(a, b);
    return c != 0 ? c < 0 : a < b;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return noCaseCompare(text.substr(0, prefix.size()), prefix) == 0;
}

std::vector<Entry> listFolder(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code ec;
    // The error_code forms do not throw: a failure to open or advance ends the loop, and the
    // entries read until then are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (hidden(path)) continue;
        const Kind kind = kindOf(path);
        if (kind == Kind::Other) continue;
        entries.push_back({path, kind == Kind::Folder});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return libraryLess(a.path.string(), b.path.string()); });
    return entries;
}

std::vector<std::string> scanFiles(const fs::path& root, int maxDepth) {
    std::vector<std::string> out;
    ScanState state{root, out, {}, 0, std::min(maxDepth, kMaxScanDepth)};
    scan(state, root, std::string(), 0);
    return out;
}

std::optional<std::string> relativeBelow(const fs::path& root, const fs::path& file) {
    // Works on the text alone: the file need not exist and links are not resolved. Normalising
    // first cancels inner "..", so "/lib/a/../../x" is seen as "/x", outside "/lib".
    const fs::path r = root.lexically_normal(), f = file.lexically_normal();
    auto ri = r.begin(), fi = f.begin();
    for (; ri != r.end(); ++ri, ++fi) {
        if (ri->empty()) continue; // a trailing separator of the root
        // Whole components are compared, so "/library/a.wav" does not lie below "/lib".
        if (fi == f.end() || *ri != *fi) return std::nullopt;
    }
    std::string rel;
    for (; fi != f.end(); ++fi) {
        const std::string part = fi->string();
        if (part.empty() || part == ".") continue;
        // Normalising can leave ".." at the front of a relative path, which an empty root would
        // let through.
        if (part == "..") return std::nullopt;
        if (!rel.empty()) rel += '/';
        rel += part;
    }
    if (rel.empty()) return std::nullopt;
    return rel;
}

// The match is exact in case and the first one wins: with "wavetables",
// "/a/wavetables/x/wavetables/y.wav" gives "x/wavetables/y.wav".
std::optional<std::string> afterComponent(const fs::path& file, std::string_view folder) {
    bool found = false;
    std::string rel;
    for (const fs::path& part : file) {
        const std::string text = part.string();
        if (!found) {
            found = text == folder;
            continue;
        }
        if (text.empty() || text == "/") continue;
        if (!rel.empty()) rel += '/';
        rel += text;
    }
    if (!found || rel.empty()) return std::nullopt;
    return rel;
}

int openRegularFile(const fs::path& path) {
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Regular files ignore the flag; it is cleared so readers see an ordinary descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool readRegularFilePrefix(const fs::path& path, std::size_t maxBytes, std::vector<std::uint8_t>& out) {
    const int fd = openRegularFile(path);
    if (fd < 0) return false;
    // The full maxBytes is allocated before reading, whatever the file's size. `out` changes only
    // on success.
    std::vector<std::uint8_t> bytes(maxBytes);
    std::size_t got = 0;
    bool ok = true;
    while (got < maxBytes) {
        // A read may deliver less than asked, so the loop goes on until the buffer is full or a
        // read gives 0, the end of the file. A shorter file is no failure.
        const ssize_t n = ::read(fd, bytes.data() + got, maxBytes - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    bytes.resize(got);
    out = std::move(bytes);
    return true;
}

// Valid only while `fd` stays open, and it needs a mounted /proc.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

int copyDirectoryRecursive(const fs::path& from, const fs::path& to) {
    int copied = 0;
    // The factory tree is ours, but it is still walked with the same limits as the user's folders.
    struct Walk {
        // A reference, so every level of the recursion adds to the one total.
        int& copied;
        void operator()(const fs::path& src, const fs::path& dst, int depth) {
            if (depth >= kMaxScanDepth) return;
            std::error_code ec;
            // Makes a single level, before anything is written into it; an existing folder is no
            // error.
            fs::create_directory(dst, ec);
            for (const Entry& entry : listFolder(src)) {
                const fs::path target = dst / entry.path.filename();
                if (fs::is_symlink(entry.path, ec)) continue;
                if (entry.folder) {
                    (*this)(entry.path, target, depth + 1);
                    continue;
                }
                // Checked before reading, so a file already in place costs no read and is not
                // logged as a failure.
                if (fs::exists(fs::symlink_status(target, ec))) continue;
                std::vector<std::uint8_t> bytes;
                constexpr std::size_t kMaxFactoryFile = 64u << 20;
                if (!zoma::readFile(entry.path, bytes, kMaxFactoryFile)) {
                    zlog("cannot read the factory file %s", entry.path.c_str());
                    continue;
                }
                if (writeIfMissing(target, bytes.data(), bytes.size()))
                    ++copied;
                else
                    zlog("cannot copy %s to %s", entry.path.c_str(), target.c_str());
            }
        }
    };
    Walk{copied}(from, to, 0);
    return copied;
}

// False means either that something exists or that the write failed; a caller that must tell them
// apart checks first, as copyDirectoryRecursive does.
bool writeIfMissing(const fs::path& path, const void* bytes, std::size_t size) {
    std::error_code ec;
    // Looks at the entry itself and not through a link, so even a dangling link counts as existing
    // and is kept.
    if (fs::exists(fs::symlink_status(path, ec))) return false;
    return zoma::writeFileAtomically(path, bytes, size);
}

} // namespace zoma::library
