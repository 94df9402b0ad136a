/*
 * Checks that monotonicNanos never steps back over a thousand consecutive reads and that its unit
 * is the nanosecond, judged against a sleep.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zoma {
namespace {

TEST(MonotonicNanos, NeverGoesBackAndMeasuresASleep) {
    std::uint64_t previous = monotonicNanos();
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = monotonicNanos();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const std::uint64_t before = monotonicNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Only a lower bound holds: sleep_for may overrun its 2 ms (2'000'000 ns).
    EXPECT_GE(monotonicNanos() - before, 2'000'000u);
}

} // namespace
} // namespace zoma
