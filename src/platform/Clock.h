#pragma once

// A monotonic clock for measuring durations, such as the time spent rendering a block.

#include <chrono>
#include <cstdint>

namespace zoma {

// Any thread, the render thread included: no lock, no system call on Linux's vDSO clock.
inline std::uint64_t monotonicNanos() noexcept {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

} // namespace zoma
