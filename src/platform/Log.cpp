#include "platform/Log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zoma {

void zlog(const char* fmt, ...) {
    // Large enough for any sensible line; one write() of it keeps lines from several threads whole.
    char line[1024];
    constexpr int kRoom = static_cast<int>(sizeof line) - 1; // the last byte is kept for the newline

    va_list args;
    va_start(args, fmt);
    int length = std::vsnprintf(line, static_cast<std::size_t>(kRoom) + 1, fmt, args);
    va_end(args);
    if (length < 0) {
        length = std::snprintf(line, sizeof line, "zlog: bad format \"%.64s\"", fmt);
        if (length < 0) return;
    }
    if (length > kRoom) {
        length = kRoom;
        std::memcpy(line + length - 3, "...", 3);
    }
    if (length > 0 && line[length - 1] == '\n') --length;
    for (int i = 0; i < length; ++i)
        if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    line[length++] = '\n';

    const char* p = line;
    std::size_t left = static_cast<std::size_t>(length);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace zoma
