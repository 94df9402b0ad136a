/*
 * Tests a bounded queue that many threads push into and one thread pops from. The first test stays
 * on one thread and pins down what happens when the queue is full or empty. The second runs four
 * producers against the test thread as the only consumer. Each item carries its producer, its
 * index and a value computed from both, so the consumer can judge it without sharing any
 * bookkeeping with the producers, which retry a refused push until it succeeds.
 */
#include "platform/MpscQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace zoma {
namespace {

TEST(MpscQueue, FullQueueRefusesWithoutOverwriting) {
    MpscQueue<int, 4> queue;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.tryPush(i));
    EXPECT_FALSE(queue.tryPush(99));

    int value = -1;
    ASSERT_TRUE(queue.tryPop(value));
    EXPECT_EQ(value, 0);
    // With 0 popped the queue holds 1, 2, 3, so 4 takes the last place and 100 is refused again.
    EXPECT_TRUE(queue.tryPush(4)) << "a popped slot is reusable";
    EXPECT_FALSE(queue.tryPush(100));

    for (int expected = 1; expected <= 4; ++expected) {
        ASSERT_TRUE(queue.tryPop(value));
        EXPECT_EQ(value, expected);
    }
    // The last successful pop left 4 here; the reset makes a write by the failed pop visible.
    value = -1;
    EXPECT_FALSE(queue.tryPop(value));
    EXPECT_EQ(value, -1);
}

struct Item {
    std::uint32_t producer;
    std::uint32_t index;
    std::uint64_t check; // must match the other fields when the item was published completely
};

std::uint64_t checkOf(std::uint32_t producer, std::uint32_t index) {
    // The multiplier is odd, so the product modulo 2^64 differs for any two different pairs.
    // Producer 1 with index 2 enters it as 0x100000002.
    return (std::uint64_t{producer} << 32 | index) * 0x9E3779B97F4A7C15ull;
}

TEST(MpscQueue, SeveralProducersDeliverEveryItemExactlyOnce) {
    constexpr std::uint32_t kProducers = 4;
    constexpr std::uint32_t kPerProducer = 30000;
    // Small on purpose: producers run into "full" all the time.
    auto queue = std::make_unique<MpscQueue<Item, 64>>();
    std::atomic<std::uint64_t> refusals{0};
    std::atomic<std::uint32_t> finished{0};

    std::vector<std::thread> producers;
    for (std::uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < kPerProducer; ++i) {
                const Item item{p, i, checkOf(p, i)};
                while (!queue->tryPush(item)) {
                    refusals.fetch_add(1, std::memory_order_relaxed);
                    std::this_thread::yield();
                }
            }
            finished.fetch_add(1, std::memory_order_release);
        });
    }

    std::vector<std::uint32_t> next(kProducers, 0); // per producer: the index expected next
    std::uint64_t received = 0;
    std::uint64_t faults = 0;
    while (received < std::uint64_t{kProducers} * kPerProducer) {
        Item item;
        if (!queue->tryPop(item)) {
            // Must be read before the second pop. A producer may push its last item and finish
            // just after the first pop failed; once the count is seen as 4, the acquire makes
            // those items visible and the retry finds them.
            const bool producersDone = finished.load(std::memory_order_acquire) == kProducers;
            if (!queue->tryPop(item)) {
                if (producersDone) break; // items were lost: stop instead of hanging
                std::this_thread::yield();
                continue;
            }
        }
        ++received;
        if (item.producer >= kProducers || item.check != checkOf(item.producer, item.index) ||
            item.index != next[item.producer]) {
            // The expected index stays put, so after one lost item the later ones of that producer
            // count as faults too.
            ++faults;
            continue;
        }
        ++next[item.producer];
    }
    for (auto& t : producers) t.join();

    EXPECT_EQ(received, std::uint64_t{kProducers} * kPerProducer);
    EXPECT_EQ(faults, 0u) << "items lost, duplicated, reordered within a producer, or torn";
    for (std::uint32_t p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kPerProducer);
    Item extra;
    EXPECT_FALSE(queue->tryPop(extra));
    EXPECT_GT(refusals.load(), 0u) << "the test should have exercised the full queue";
}

} // namespace
} // namespace zoma
