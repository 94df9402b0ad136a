#pragma once

// The interface's time and its delayed calls. Views schedule work on the main thread ("redraw in
// 0.5 s", "hide in 2 s", a meter's next tick); each call belongs to an owner (normally the view), so
// a view that goes away takes its pending calls with it. Tests switch to a virtual clock and move
// it by hand: touches, velocities and timers then run the same way on every machine.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>

namespace zoma::gui {

class UiClock {
public:
    // Seconds on a steady clock (virtual seconds in test mode).
    static double now();
    // Test mode: time stands at `start` until advance() moves it; no real timer fires.
    static void useVirtual(double start = 1000.0);
    static void useReal();
    static bool isVirtual();
    // Test mode: moves time forward, running every delayed call and animation step that falls due
    // on the way (each at its own time) and the posted main-thread work.
    static void advance(double seconds);
};

class DelayedCalls {
public:
    using Id = uint64_t;
    // Runs fn once after `delay` seconds unless cancelled first. 0 is never a valid id.
    static Id schedule(const void* owner, double delay, std::function<void()> fn);
    static void cancel(Id id);
    // Every pending call of this owner (a view's destructor calls it).
    static void cancelAll(const void* owner);
    static bool isPending(Id id);
    static int pendingCount(const void* owner);
    // Runs the calls due by now, in time order; returns how many ran.
    static int runDue();
    // Time of the earliest pending call, or a negative number when none.
    static double nextDue();
};

// Work for the main thread from threads that may allocate (never the render thread: it raises a
// flag instead, see RedrawFlag). Runs from the message loop, or at the next advance() in test mode.
void postToMain(std::function<void()> fn);
// Test mode: runs what was posted; returns how many ran.
int runPostedWork();

} // namespace zoma::gui
