#pragma once

// Whole-file reads and writes for user data. A write never leaves a half-written file in place of
// a good one: it goes to a temporary file beside the target, reaches the disk, and only then
// replaces the target in one rename.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zoma {

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd_; }
    // Closes now so that the caller sees the result: some file systems report write errors here.
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Main or worker thread. Opens `path` for reading when it is a regular file, without blocking on a
// FIFO or a device at that path; a descriptor of -1 otherwise.
Fd openRegularFile(const std::filesystem::path& path);

// Main or worker thread (never the render thread). Replaces `path` with the given bytes. The
// folder must exist. On any failure returns false, removes the temporary file and leaves whatever
// was at `path` untouched. An existing target keeps its permission bits.
bool writeFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size);

// Main or worker thread (never the render thread). Reads a whole regular file into `out`. Returns
// false, leaving `out` untouched, when the file is missing, not a regular file, unreadable or
// larger than maxBytes.
bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::size_t maxBytes);

} // namespace zoma
