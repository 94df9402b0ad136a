/*
 * Writes and reads whole files through POSIX descriptors, reporting failure as false or a
 * descriptor of -1. A write fills a uniquely named temporary file in the target's folder, syncs
 * and closes it, then renames it over the target; an early return leaves the cleanup to
 * destructors. A read opens the file through the same check that other callers can use, then
 * collects bytes in a local buffer that reaches the caller only on success. The public functions
 * wrap the Impl versions to turn running out of memory into an ordinary false.
 */
#include "platform/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zoma {
namespace fs = std::filesystem;

namespace {

// Removes the temporary file unless it was renamed into place.
class TempFile {
public:
    ~TempFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
    // Empty means there is nothing to remove, which holds before creation and again after the
    // rename.
    std::string path;
};

// A write may take fewer bytes than asked, so this advances and repeats until none are left; a
// signal that interrupts it (EINTR) only causes a retry.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable. Best effort: the data is already safe either way.
void syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Shared by all threads, so two simultaneous writes to one target in this process get different
// temporary names.
std::atomic<unsigned> tempCounter{0};

bool writeFileAtomicallyImpl(const fs::path& path, const void* data, std::size_t size) {
    if (data == nullptr && size > 0) return false;
    if (!path.has_filename()) return false;

    const std::string target = path.string();
    const std::string dir = path.has_parent_path() ? path.parent_path().string() : std::string(".");

    struct stat old {};
    const bool hadTarget = ::stat(target.c_str(), &old) == 0;
    if (hadTarget && !S_ISREG(old.st_mode)) return false;

    // The temporary name stays below the usual 255-byte name limit even for long target names.
    std::string stem = path.filename().string();
    if (stem.size() > 200) stem.resize(200);
    const std::string prefix =
        (fs::path(dir) / ("." + stem + ".tmp-" + std::to_string(::getpid()) + "-")).string();

    TempFile temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string candidate = prefix + std::to_string(tempCounter.fetch_add(1, std::memory_order_relaxed));
        // O_EXCL refuses a name that already exists, so a leftover file is never opened or
        // overwritten; EEXIST just moves on to the next number.
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp.path = std::move(candidate);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) return false;
    Fd file(fd);

    // The mode given to open is reduced by the umask, so the old permission bits are set
    // explicitly.
    if (hadTarget) ::fchmod(file.get(), old.st_mode & 07777);
    if (!writeAll(file.get(), static_cast<const std::uint8_t*>(data), size)) return false;
    // The bytes must be on disk before the rename, or a crash could leave the target's name on
    // incomplete data.
    if (::fsync(file.get()) != 0) return false;
    if (!file.close()) return false;
    if (::rename(temp.path.c_str(), target.c_str()) != 0) return false;
    temp.path.clear();
    syncDirectory(dir);
    return true;
}

} // namespace

Fd openRegularFile(const fs::path& path) {
    // O_NONBLOCK keeps a FIFO at this path from blocking the open; it is refused just below.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer holds even if the path is
    // replaced meanwhile.
    if (file.get() >= 0 && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) return Fd(-1);
    return file;
}

namespace {

bool readFileImpl(const fs::path& path, std::vector<std::uint8_t>& out, std::size_t maxBytes) {
    Fd file = openRegularFile(path);
    if (file.get() < 0) return false;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return false;
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return false;

    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        // The file may grow while it is read: keep reading, but never past the limit.
        if (got == data.size()) {
            const std::size_t room = maxBytes - got; // got <= maxBytes here
            // Growing by at least one byte keeps the read length above zero, so a result of 0 can
            // only mean end of file. With maxBytes 10 and 10 bytes read, room is 0 and the buffer
            // becomes 11: an eleventh byte exposes a file that is too large.
            data.resize(got + (room >= 65536 ? 65536 : room + 1));
        }
        const ssize_t n = ::read(file.get(), data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got > maxBytes) return false;
    }
    data.resize(got);
    out.swap(data);
    return true;
}

} // namespace

bool writeFileAtomically(const fs::path& path, const void* data, std::size_t size) {
    try {
        return writeFileAtomicallyImpl(path, data, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool readFile(const fs::path& path, std::vector<std::uint8_t>& out, std::size_t maxBytes) {
    try {
        return readFileImpl(path, out, maxBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace zoma
