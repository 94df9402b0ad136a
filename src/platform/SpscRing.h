#pragma once

// Fixed-capacity single-producer single-consumer ring. One thread pushes, one other thread pops;
// an element becomes visible to the consumer only after it has been written completely (release on
// the write index, acquire on the read). Full rings refuse new data instead of overwriting old data.
//
// The storage is inside the object, so large rings belong on the heap or inside a heap object.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace zoma {

template <typename T, std::size_t N> class SpscRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "capacity must be a power of two");
    static_assert(std::is_default_constructible_v<T> && std::is_copy_assignable_v<T>,
                  "elements are copied into preallocated slots");

public:
    static constexpr std::size_t capacity() { return N; }

    // Producer thread. Returns false and leaves the ring unchanged when it is full.
    bool push(const T& value) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (head - tail == N) return false;
        slots_[head & kMask] = value;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread. Returns false and leaves `out` unchanged when the ring is empty.
    bool pop(T& out) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (head == tail) return false;
        out = slots_[tail & kMask];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Producer thread. Copies as many of the n elements as fit and returns how many were taken;
    // all of them appear to the consumer at once.
    std::size_t write(const T* src, std::size_t n) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t count = std::min(n, N - (head - tail));
        if (count == 0) return 0;
        const std::size_t start = head & kMask;
        const std::size_t first = std::min(count, N - start);
        std::copy(src, src + first, slots_ + start);
        std::copy(src + first, src + count, slots_);
        head_.store(head + count, std::memory_order_release);
        return count;
    }

    // Consumer thread. Copies up to n elements out and returns how many there were.
    std::size_t read(T* dst, std::size_t n) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t count = std::min(n, head - tail);
        if (count == 0) return 0;
        const std::size_t start = tail & kMask;
        const std::size_t first = std::min(count, N - start);
        std::copy(slots_ + start, slots_ + start + first, dst);
        std::copy(slots_, slots_ + (count - first), dst + first);
        tail_.store(tail + count, std::memory_order_release);
        return count;
    }

    // Consumer thread: exact. Elsewhere: a snapshot that may already be stale.
    std::size_t readAvailable() const noexcept {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

    // Producer thread: exact. Elsewhere: a snapshot that may already be stale.
    std::size_t writeAvailable() const noexcept { return N - readAvailable(); }

private:
    static constexpr std::size_t kMask = N - 1;
    // The indices run freely and wrap at the word size; with a power-of-two N the difference
    // head - tail stays the fill count across the wrap. Separate cache lines keep the two threads
    // from invalidating each other's line on every access.
    alignas(64) std::atomic<std::size_t> head_{0}; // written by the producer only
    alignas(64) std::atomic<std::size_t> tail_{0}; // written by the consumer only
    alignas(64) T slots_[N]{};
};

} // namespace zoma
