/*
 * Opens one Xlib connection, creates the atoms over it and holds it in a file-level pointer until
 * it is released. Repeated calls of prepareDisplay reuse that connection and request the same
 * atoms again, which is harmless.
 */
#include "platform/ui/X11Display.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace zoma::ui {

namespace {
Display* gDisplay = nullptr;
}

bool prepareDisplay(std::string& message) {
    const char* name = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, so it gets the first message.
    if (name == nullptr || name[0] == '\0') {
        message = "no display: DISPLAY is not set. ZomaPro needs an X11 display (a desktop session, "
                  "XWayland, or xvfb-run for a headless machine).";
        return false;
    }
    // XOpenDisplay(nullptr) reads DISPLAY itself; name only serves the error text.
    if (gDisplay == nullptr) gDisplay = XOpenDisplay(nullptr);
    if (gDisplay == nullptr) {
        message = std::string("cannot open the display \"") + name +
                  "\": no X server answers there. ZomaPro needs an X11 display (a desktop session, "
                  "XWayland, or xvfb-run for a headless machine).";
        return false;
    }
    // Created (not only looked up), so JUCE finds them without a window manager.
    for (const char* atom :
         {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "_NET_WM_NAME",
          "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS",
          "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED", "UTF8_STRING", "WM_STATE",
          "WM_CHANGE_STATE", "_NET_WM_STATE_HIDDEN"})
        XInternAtom(gDisplay, atom, False);
    XFlush(gDisplay);
    return true;
}

void releaseDisplay() {
    if (gDisplay != nullptr) {
        XCloseDisplay(gDisplay);
        // Clearing the pointer makes a second release a no-op and lets a later prepareDisplay
        // connect anew.
        gDisplay = nullptr;
    }
}

} // namespace zoma::ui
