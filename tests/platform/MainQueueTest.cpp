/*
 * Exercises MainQueue's two channels: messages, which are posted into a bounded queue and handed
 * to a handler by drain, and flags, which merge as bits until takeFlags collects and clears them.
 * Threads post or request concurrently and are joined before the test thread collects, so the
 * expected totals are exact.
 */
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace zoma {
namespace {

TEST(MainQueue, DrainDeliversPostsFromSeveralThreadsWithTheirPayload) {
    auto queue = std::make_unique<MainQueue>();
    constexpr int kThreads = 3;
    constexpr int kPerThread = 200;
    int targets[kThreads] = {};

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            // A failed ASSERT returns from this lambda only, so that thread stops posting and can
            // still be joined.
            for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(queue->post({7, &targets[t], t, i, i * 0.5}));
        });
    }
    for (auto& p : posters) p.join();

    // Threads may interleave freely, but each one's messages must arrive in posting order: after
    // index 4 from thread 1, its next must be 5.
    std::vector<int> nextIndex(kThreads, 0);
    int faults = 0;
    const std::size_t handled = queue->drain([&](const MainMessage& m) {
        const int t = m.arg1;
        if (m.type != 7 || t < 0 || t >= kThreads || m.target != &targets[t] || m.arg2 != nextIndex[t] ||
            m.value != m.arg2 * 0.5)
            ++faults;
        else
            ++nextIndex[t];
    });
    EXPECT_EQ(handled, static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(queue->drain([](const MainMessage&) {}), 0u);
}

TEST(MainQueue, FullQueueRefusesAndCountsTheDrop) {
    auto queue = std::make_unique<MainQueue>();
    for (std::size_t i = 0; i < MainQueue::kCapacity; ++i)
        ASSERT_TRUE(queue->post({1, nullptr, static_cast<int>(i), 0, 0.0}));
    EXPECT_FALSE(queue->post({2, nullptr, -1, 0, 0.0}));
    EXPECT_EQ(queue->droppedCount(), 1u);

    // Posts were numbered from 0, so ending on kCapacity - 1 without seeing type 2 shows the
    // refused post displaced nothing.
    int last = -1;
    bool refusedSeen = false;
    queue->drain([&](const MainMessage& m) {
        refusedSeen |= m.type == 2;
        last = m.arg1;
    });
    EXPECT_FALSE(refusedSeen);
    EXPECT_EQ(last, static_cast<int>(MainQueue::kCapacity) - 1) << "the oldest posts survive";
}

TEST(MainQueue, HandlerThatPostsAgainDoesNotKeepTheDrainGoing) {
    auto queue = std::make_unique<MainQueue>();
    ASSERT_TRUE(queue->post({1, nullptr, 0, 0, 0.0}));
    std::size_t calls = 0;
    // Each call removes one message and posts one, so the queue never empties; drain has to stop
    // by itself after kCapacity calls, leaving the last re-post behind.
    const std::size_t handled = queue->drain([&](const MainMessage& m) {
        ++calls;
        queue->post(m); // e.g. "try again later"
    });
    EXPECT_EQ(handled, MainQueue::kCapacity);
    EXPECT_EQ(calls, MainQueue::kCapacity);
    EXPECT_EQ(queue->drain([](const MainMessage&) {}), 1u) << "the re-posted message is still there";
}

TEST(MainQueue, FlagsCoalesceAndAreTakenOnce) {
    auto queue = std::make_unique<MainQueue>();
    constexpr unsigned kRedraw = 1u << 0;
    constexpr unsigned kMeters = 1u << 5;

    EXPECT_EQ(queue->takeFlags(), 0u);
    std::vector<std::thread> requesters;
    for (int t = 0; t < 4; ++t) {
        requesters.emplace_back([&, t] {
            // One thread raises kMeters and three raise kRedraw: 40000 requests collapse into two
            // bits, and neither may wipe out the other.
            for (int i = 0; i < 10000; ++i) queue->requestFlag(t == 0 ? kMeters : kRedraw);
        });
    }
    for (auto& r : requesters) r.join();

    EXPECT_EQ(queue->takeFlags(), kRedraw | kMeters);
    EXPECT_EQ(queue->takeFlags(), 0u) << "taking clears";
    EXPECT_EQ(queue->drain([](const MainMessage&) {}), 0u) << "flags cost no posts";
    queue->requestFlag(kMeters);
    EXPECT_EQ(queue->takeFlags(), kMeters);
}

} // namespace
} // namespace zoma
