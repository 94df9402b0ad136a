/*
 * Keeps one time source and one list of delayed calls, driven in two ways. In real mode a single
 * timer wakes for the earliest call and runs what is due; in virtual mode advance() steps time
 * from one due call to the next. Posted work goes to the message loop, or to a locked queue that
 * runPostedWork() empties when time is virtual or no message loop exists.
 */
#include "gui/toolkit/layer/Clock.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace zoma::gui {
namespace {

bool g_virtual = false;
double g_virtualNow = 0.0;

// owner is only compared by address, never dereferenced; due is an absolute UiClock time in
// seconds, not a delay.
struct Call {
    DelayedCalls::Id id;
    const void* owner;
    double due;
    std::function<void()> fn;
};

std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
}
DelayedCalls::Id g_nextId = 1;

// Fires the pending calls in real mode; re-armed for the earliest one after every change.
class CallTimer final : public juce::Timer {
public:
    void timerCallback() override {
        stopTimer();
        DelayedCalls::runDue();
        arm();
    }
    void arm() {
        const double next = DelayedCalls::nextDue();
        if (next < 0.0) {
            stopTimer();
            return;
        }
        // Rounds up, 12.3 ms to 13, because a timer that wakes early finds nothing due. Overdue
        // calls get the 1 ms minimum.
        const int ms = std::max(1, static_cast<int>((next - UiClock::now()) * 1000.0 + 0.999));
        startTimer(ms);
    }
};

void armTimer() {
    if (g_virtual || juce::MessageManager::getInstanceWithoutCreating() == nullptr) return;
    static CallTimer* timer = new CallTimer(); // lives for the process, like the message loop
    timer->arm();
}

std::mutex g_postedLock;
std::vector<std::function<void()>>& posted() {
    static std::vector<std::function<void()>> list;
    return list;
}

} // namespace

double UiClock::now() {
    if (g_virtual) return g_virtualNow;
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void UiClock::useVirtual(double start) {
    // Virtual time never runs backwards: calls already pending keep their place in it.
    g_virtualNow = g_virtual ? std::max(g_virtualNow, start) : start;
    g_virtual = true;
}

void UiClock::useReal() {
    g_virtual = false;
    // Calls scheduled in virtual mode armed no timer, so it is armed here, after the flag is
    // cleared.
    armTimer();
}

bool UiClock::isVirtual() {
    return g_virtual;
}

void UiClock::advance(double seconds) {
    if (!g_virtual) return;
    const double target = g_virtualNow + std::max(0.0, seconds);
    runPostedWork();
    // From 1000 with calls due at 1000.5 and 1002, advance(1) runs the first at 1000.5 and ends at
    // 1001. A call that reschedules itself within the span runs again.
    for (;;) {
        const double next = DelayedCalls::nextDue();
        if (next < 0.0 || next > target) break;
        g_virtualNow = std::max(g_virtualNow, next);
        DelayedCalls::runDue();
        runPostedWork();
    }
    g_virtualNow = target;
}

DelayedCalls::Id DelayedCalls::schedule(const void* owner, double delay, std::function<void()> fn) {
    const Id id = g_nextId++;
    calls().push_back({id, owner, UiClock::now() + std::max(0.0, delay), std::move(fn)});
    armTimer();
    return id;
}

// The timer is not re-armed here: if the earliest call goes, the timer wakes once for nothing and
// arms itself for the next.
void DelayedCalls::cancel(Id id) {
    auto& list = calls();
    list.erase(std::remove_if(list.begin(), list.end(), [id](const Call& c) { return c.id == id; }),
               list.end());
}

void DelayedCalls::cancelAll(const void* owner) {
    auto& list = calls();
    list.erase(std::remove_if(list.begin(), list.end(), [owner](const Call& c) { return c.owner == owner; }),
               list.end());
}

bool DelayedCalls::isPending(Id id) {
    const auto& list = calls();
    return std::any_of(list.begin(), list.end(), [id](const Call& c) { return c.id == id; });
}

int DelayedCalls::pendingCount(const void* owner) {
    const auto& list = calls();
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [owner](const Call& c) { return c.owner == owner; }));
}

int DelayedCalls::runDue() {
    int ran = 0;
    // One at a time: a call may schedule or cancel others (a view may even delete itself).
    for (;;) {
        auto& list = calls();
        const double now = UiClock::now();
        auto due = list.end();
        // The strict comparison lets calls with equal times run in the order they were scheduled.
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->due <= now && (due == list.end() || it->due < due->due)) due = it;
        if (due == list.end()) break;
        // Taken out before it runs, because fn may change the list and invalidate the iterator;
        // isPending() is already false inside it.
        std::function<void()> fn = std::move(due->fn);
        list.erase(due);
        fn();
        ++ran;
    }
    return ran;
}

double DelayedCalls::nextDue() {
    double best = -1.0;
    for (const Call& c : calls())
        if (best < 0.0 || c.due < best) best = c.due;
    return best;
}

void postToMain(std::function<void()> fn) {
    if (!g_virtual && juce::MessageManager::getInstanceWithoutCreating() != nullptr) {
        juce::MessageManager::callAsync(std::move(fn));
        return;
    }
    std::lock_guard<std::mutex> lock(g_postedLock);
    posted().push_back(std::move(fn));
}

int runPostedWork() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(g_postedLock);
        // Swapping lets the work run without the lock, so it may post more; that waits for the
        // next run.
        work.swap(posted());
    }
    for (auto& fn : work) fn();
    return static_cast<int>(work.size());
}

} // namespace zoma::gui
