#pragma once

// The hand-over to the main (message) thread. Any thread, the render thread included, may post a
// small message or raise a flag without locking or allocating; the main thread's timer drains both.
// Flags coalesce: a thousand "needs redraw" requests between two timer ticks cost one bit.

#include "platform/MpscQueue.h"

#include <atomic>
#include <cstddef>

namespace zoma {

// A plain value so that it crosses threads by copy. What type, target and payload mean is up to the
// poster and the handler that agree on `type`.
struct MainMessage {
    int type = 0;
    void* target = nullptr;
    int arg1 = 0;
    int arg2 = 0;
    double value = 0.0;
};

class MainQueue {
public:
    static constexpr std::size_t kCapacity = 1024;

    // Any thread. Returns false (and counts the drop) when the queue is full.
    bool post(const MainMessage& message) noexcept {
        if (queue_.tryPush(message)) return true;
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    // Main thread. Calls handler(const MainMessage&) for each waiting message, at most one queue's
    // worth per call so that a handler that posts again (or a busy producer) cannot keep the main
    // thread here forever. Returns how many were handled.
    template <typename Handler> std::size_t drain(Handler&& handler) {
        std::size_t handled = 0;
        MainMessage message;
        while (handled < kCapacity && queue_.tryPop(message)) {
            ++handled;
            handler(static_cast<const MainMessage&>(message));
        }
        return handled;
    }

    // Any thread. `bits` is a mask, normally one bit (1u << n) per kind of request.
    void requestFlag(unsigned bits) noexcept { flags_.fetch_or(bits, std::memory_order_acq_rel); }

    // Main thread. Returns every flag raised since the last call and clears them.
    unsigned takeFlags() noexcept { return flags_.exchange(0, std::memory_order_acq_rel); }

    // Any thread. Number of posts refused because the queue was full, since construction.
    std::size_t droppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    MpscQueue<MainMessage, kCapacity> queue_;
    std::atomic<unsigned> flags_{0};
    std::atomic<std::size_t> dropped_{0};
};

} // namespace zoma
