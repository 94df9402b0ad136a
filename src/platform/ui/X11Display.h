#pragma once

// The X display the application's window needs, checked before JUCE starts so that a missing
// display is a clear message instead of a crash.
//
// On a bare X server with no window manager (Xvfb in tests) JUCE 7.0.5 fails with BadAtom unless
// the window-manager protocol atoms exist; they are created here and one connection is kept open
// for the life of the process, so the server does not reset and forget them.
//
// Threads: main thread, before the first window.

#include <string>

namespace zoma::ui {

// True when $DISPLAY names an X server that answers; else false with a message for the user.
bool prepareDisplay(std::string& message);

// Main thread, at exit: closes the kept connection.
void releaseDisplay();

} // namespace zoma::ui
