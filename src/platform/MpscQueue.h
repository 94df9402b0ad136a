#pragma once

// Bounded multi-producer single-consumer queue of trivially copyable values, without locks or
// allocation. Each slot carries a sequence number that says whose turn it is: producers claim a
// position with one compare-exchange, fill the slot and then publish it by advancing its sequence;
// the consumer takes a slot only once it is published and hands it back for the next lap.
//
// A producer preempted between claiming and publishing holds back the items behind it: tryPop then
// reports empty and the consumer simply picks them up on its next drain. Nobody ever waits.
// Items from one producer come out in the order that producer pushed them.

#include <atomic>
#include <cstddef>
#include <type_traits>

namespace zoma {

template <typename T, std::size_t N> class MpscQueue {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "capacity must be a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "items are copied bytewise between threads");
    static_assert(std::is_default_constructible_v<T>, "slots are preallocated");

public:
    MpscQueue() noexcept {
        for (std::size_t i = 0; i < N; ++i) slots_[i].seq.store(i, std::memory_order_relaxed);
    }
    MpscQueue(const MpscQueue&) = delete;
    MpscQueue& operator=(const MpscQueue&) = delete;

    static constexpr std::size_t capacity() { return N; }

    // Any thread. Returns false when the queue is full; nothing queued is overwritten.
    bool tryPush(const T& value) noexcept {
        std::size_t pos = enqueuePos_.load(std::memory_order_relaxed);
        Slot* slot;
        for (;;) {
            slot = &slots_[pos & kMask];
            const std::size_t seq = slot->seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq - pos);
            if (diff == 0) {
                // The slot is free for this lap: try to claim the position.
                if (enqueuePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                // The slot still holds the item from the previous lap: full.
                return false;
            } else {
                // Another producer claimed this position first.
                pos = enqueuePos_.load(std::memory_order_relaxed);
            }
        }
        slot->value = value;
        slot->seq.store(pos + 1, std::memory_order_release);
        return true;
    }

    // The single consumer thread. Returns false when nothing is ready; `out` is then untouched.
    bool tryPop(T& out) noexcept {
        Slot& slot = slots_[dequeuePos_ & kMask];
        const std::size_t seq = slot.seq.load(std::memory_order_acquire);
        if (seq != dequeuePos_ + 1) return false;
        out = slot.value;
        slot.seq.store(dequeuePos_ + N, std::memory_order_release);
        ++dequeuePos_;
        return true;
    }

private:
    static constexpr std::size_t kMask = N - 1;

    struct Slot {
        std::atomic<std::size_t> seq{0};
        T value{};
    };

    alignas(64) std::atomic<std::size_t> enqueuePos_{0};
    alignas(64) std::size_t dequeuePos_ = 0; // consumer only
    alignas(64) Slot slots_[N];
};

} // namespace zoma
