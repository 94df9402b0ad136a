#pragma once

// One small logging function: printf-style, one plain line to stderr. Never log secrets.

namespace zoma {

// Main, MIDI, host or worker thread; NOT the render thread (it formats and makes a system call).
// Appends a newline when the text lacks one; longer texts are cut and end in "...". Line breaks
// inside the text become spaces so that one call is always one line.
[[gnu::format(printf, 1, 2)]] void zlog(const char* fmt, ...);

} // namespace zoma
