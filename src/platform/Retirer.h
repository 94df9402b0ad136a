#pragma once

// Safe freeing of buffers the render thread may still be reading. A writer publishes a new table by
// swapping an atomic pointer, then retires the old one with the current block epoch. The old one is
// freed only after the render thread has started two more blocks: by then no block that could have
// loaded the old pointer is still running (one block more than strictly needed, as a margin).
//
// Protocol (every atomic operation here in the default, sequentially consistent order: that makes
// "the writer swapped, then read epoch E" and "the render thread advanced to E + 1, then loaded the
// pointer" one total order, so a block started after E sees the new table):
//   render thread, once per block before it loads any published pointer: epoch.advance();
//                  then table = published.load();
//   main thread:   old = published.exchange(fresh); retirer.retire(old, ..., epoch.current());
//   main thread, from its timer: retirer.collect();

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zoma {

class BlockEpoch {
public:
    // Render thread, once per block, before it loads any published pointer.
    void advance() noexcept { counter_.fetch_add(1, std::memory_order_seq_cst); }

    // Any thread. The number of blocks the render thread has started.
    std::uint64_t current() const noexcept { return counter_.load(std::memory_order_seq_cst); }

private:
    std::atomic<std::uint64_t> counter_{0};
};

class Retirer {
public:
    using Deleter = void (*)(void*);

    explicit Retirer(const BlockEpoch& epoch) : epoch_(epoch) {}
    Retirer(const Retirer&) = delete;
    Retirer& operator=(const Retirer&) = delete;
    // Main thread, after the render thread has stopped. Frees everything still waiting.
    ~Retirer() { collectAll(); }

    // Main thread. Hands over `pointer` (already unpublished) to be freed with `deleter` once the
    // render thread is past `epochNow` + 1. A null pointer or deleter is ignored.
    void retire(void* pointer, Deleter deleter, std::uint64_t epochNow);

    template <typename T> void retire(std::unique_ptr<T> pointer, std::uint64_t epochNow) {
        retire(
            pointer.release(), [](void* p) { delete static_cast<T*>(p); }, epochNow);
    }
    template <typename T> void retire(std::unique_ptr<T[]> pointer, std::uint64_t epochNow) {
        retire(
            pointer.release(), [](void* p) { delete[] static_cast<T*>(p); }, epochNow);
    }

    // Main thread. Frees what the render thread can no longer see; returns how many were freed.
    std::size_t collect();

    // Main thread, only while the render thread is stopped (its epoch does not move then, so
    // nothing would ever be collected). Frees everything; returns how many were freed.
    std::size_t collectAll();

    // Main thread. Number of retired buffers not yet freed.
    std::size_t pending() const noexcept { return entries_.size(); }

private:
    struct Entry {
        void* pointer;
        Deleter deleter;
        std::uint64_t epoch;
    };

    std::size_t freeWhere(bool all, std::uint64_t renderEpoch);

    const BlockEpoch& epoch_;
    std::vector<Entry> entries_; // main thread only
};

} // namespace zoma
