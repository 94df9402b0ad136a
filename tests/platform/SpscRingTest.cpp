/*
 * Tests a fixed-size ring between one writer and one reader, with single elements and with bulk
 * transfers. Two tests run on one thread and check the full, empty and wrap-around edges with
 * known numbers. The other two run a producer thread against the test thread and send values that
 * follow from their position in the stream, so the consumer can recompute what should arrive.
 */
#include "platform/SpscRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace zoma {
namespace {

TEST(SpscRing, FullRingRefusesWithoutOverwriting) {
    SpscRing<int, 8> ring;
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(ring.push(i));
    EXPECT_FALSE(ring.push(99));
    // All eight places hold data; none is kept free to tell full from empty.
    EXPECT_EQ(ring.writeAvailable(), 0u);

    int value = -1;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(ring.pop(value));
        EXPECT_EQ(value, i);
    }
    value = -1;
    EXPECT_FALSE(ring.pop(value));
    EXPECT_EQ(value, -1) << "a failed pop leaves the output alone";
}

TEST(SpscRing, BulkTransfersArePartialAtTheEdgesAndWrapAround) {
    SpscRing<float, 8> ring;
    float out[8] = {};
    // Move the indices so that later transfers cross the end of the storage.
    const float first[5] = {1, 2, 3, 4, 5};
    // Both positions end at 5, so a write of eight has three places before the end of the storage
    // and five after it.
    ASSERT_EQ(ring.write(first, 5), 5u);
    ASSERT_EQ(ring.read(out, 5), 5u);

    const float data[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // Takes 10 to 17. Reading three makes room for 18 and 19, which leaves 13 to 19, seven values.
    EXPECT_EQ(ring.write(data, 10), 8u) << "only what fits is taken";
    EXPECT_EQ(ring.write(data, 1), 0u);
    EXPECT_EQ(ring.read(out, 3), 3u);
    EXPECT_EQ(ring.write(data + 8, 2), 2u);
    EXPECT_EQ(ring.readAvailable(), 7u);

    float rest[16] = {};
    EXPECT_EQ(ring.read(rest, 16), 7u) << "only what is there is given";
    const float expected[7] = {13, 14, 15, 16, 17, 18, 19};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rest[i], expected[i]);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[2], 12);
    EXPECT_EQ(ring.read(rest, 1), 0u);
}

// Fields that only agree with each other when the consumer sees a completely written message.
struct Message {
    // A default message is itself invalid, because inverted would have to be ~0 for seq 0. An
    // element that was never filled in is therefore noticed even at the first position.
    std::uint64_t seq = 0;
    std::uint64_t twice = 0;
    std::uint64_t inverted = 0;
};

TEST(SpscRing, ThreadsSeeEveryMessageOnceInOrderAndComplete) {
    constexpr std::uint64_t kCount = 100000;
    auto ring = std::make_unique<SpscRing<Message, 64>>();
    std::atomic<bool> done{false};

    std::thread producer([&] {
        for (std::uint64_t i = 0; i < kCount; ++i) {
            const Message m{i, i * 2, ~i};
            while (!ring->push(m)) std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });

    // Keeps draining after a fault so that the producer can always finish.
    std::uint64_t received = 0;
    std::uint64_t faults = 0;
    while (received < kCount) {
        Message m;
        if (!ring->pop(m)) {
            // The flag is taken before the retry. If it were read after a failed retry, a message
            // pushed between the two would be mistaken for a lost one.
            const bool producerDone = done.load(std::memory_order_acquire);
            if (!ring->pop(m)) {
                if (producerDone) break; // messages were lost: stop instead of hanging
                std::this_thread::yield();
                continue;
            }
        }
        // The position counts on even after a fault, so a single lost message shifts the
        // comparison and makes the following ones faults too.
        if (m.seq != received || m.twice != m.seq * 2 || m.inverted != ~m.seq) ++faults;
        ++received;
    }
    producer.join();
    EXPECT_EQ(faults, 0u) << "messages arrived out of order or half written";
    EXPECT_EQ(received, kCount);
    Message extra;
    EXPECT_FALSE(ring->pop(extra));
}

TEST(SpscRing, BulkThreadsKeepTheSampleStreamIntact) {
    constexpr std::size_t kTotal = 200000;
    auto ring = std::make_unique<SpscRing<float, 256>>();
    std::atomic<bool> done{false};

    std::thread producer([&] {
        std::vector<float> chunk(97); // odd sizes so that chunks straddle the wrap
        std::size_t sent = 0;
        while (sent < kTotal) {
            // The last chunk is shorter: 2061 chunks of 97 make 199917, which leaves 83.
            const std::size_t n = std::min(chunk.size(), kTotal - sent);
            // The values stay below 200000, which a float holds exactly, so the consumer can
            // compare with plain inequality.
            for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<float>((sent + i) % 1000003);
            // Hides the atomic flag of the same name inside this loop; it counts how much of the
            // chunk the ring has accepted. The store after the loop means the flag again.
            std::size_t done = 0;
            while (done < n) {
                // The ring may take only part of the rest, so the next try continues after what
                // was accepted.
                const std::size_t w = ring->write(chunk.data() + done, n - done);
                if (w == 0) std::this_thread::yield();
                done += w;
            }
            sent += n;
        }
        done.store(true, std::memory_order_release);
    });

    // A size other than the producer's keeps read and write boundaries from lining up.
    std::vector<float> chunk(61);
    std::size_t received = 0;
    std::size_t mismatches = 0;
    while (received < kTotal) {
        // Read before the ring is, so an empty read after a true flag means that nothing more can
        // come.
        const bool producerDone = done.load(std::memory_order_acquire);
        const std::size_t r = ring->read(chunk.data(), chunk.size());
        if (r == 0) {
            if (producerDone) break; // samples were lost: stop instead of hanging
            std::this_thread::yield();
        }
        // Does nothing after an empty read, when r is 0.
        for (std::size_t i = 0; i < r; ++i)
            if (chunk[i] != static_cast<float>((received + i) % 1000003)) ++mismatches;
        received += r;
    }
    producer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
} // namespace zoma
