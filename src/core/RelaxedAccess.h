#pragma once

#include <atomic>

// Relaxed atomic access to a plain scalar of a shared record (sPart fields, patch fields, the raw
// parameter table). The parameter writer (main, MIDI or host thread) stores with storeRelaxed;
// the render thread reads the same field with loadRelaxed, once per block. Both compile to
// plain moves, and the hand-over has no data race.
namespace zoma {

template <typename T> inline void storeRelaxed(T& field, T value) noexcept {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

template <typename T> inline T loadRelaxed(const T& field) noexcept {
    // atomic_ref needs a non-const object; the load does not write.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

} // namespace zoma
