/*
 * Tests the delayed freeing of objects that a render thread may still be reading. The render side
 * advances a block counter, the main side retires a replaced object together with the counter's
 * value, and collect frees it once the counter is two further on. Three tests step the counter by
 * hand and count deletions, while the last has a real reader thread race against constant
 * replacement.
 */
#include "platform/Retirer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zoma {
namespace {

// Reports its deletion through a counter held outside it, which can still be read when the object
// is gone.
struct Counted {
    explicit Counted(int* counter) : freed(counter) {}
    ~Counted() { ++*freed; }
    int* freed;
};

TEST(Retirer, FreesOnlyAfterTheRenderThreadIsTwoBlocksPast) {
    BlockEpoch epoch;
    Retirer retirer(epoch);
    int freed = 0;

    for (int i = 0; i < 3; ++i) epoch.advance();
    const std::uint64_t retiredAt = epoch.current(); // 3
    retirer.retire(std::make_unique<Counted>(&freed), retiredAt);

    EXPECT_EQ(retirer.collect(), 0u);
    epoch.advance(); // 4: a block that may have started before the swap can still be running
    EXPECT_EQ(retirer.collect(), 0u);
    EXPECT_EQ(freed, 0);
    epoch.advance(); // 5
    EXPECT_EQ(retirer.collect(), 1u);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(retirer.pending(), 0u);
}

TEST(Retirer, KeepsLaterRetirementsWhileFreeingEarlierOnes) {
    BlockEpoch epoch;
    Retirer retirer(epoch);
    int freedA = 0, freedB = 0;
    retirer.retire(std::make_unique<Counted>(&freedA), epoch.current()); // at 0
    epoch.advance();
    epoch.advance();
    retirer.retire(std::make_unique<Counted>(&freedB), epoch.current()); // at 2
    // By its number 0 this entry would be due now, yet collect returns 1 and one entry stays
    // pending, so a null pointer is not queued or counted.
    retirer.retire(
        nullptr, [](void*) { FAIL() << "null is never passed to a deleter"; }, 0);

    // The counter is at 2: the object retired at 0 is two blocks old and goes, the one retired at
    // 2 stays.
    EXPECT_EQ(retirer.collect(), 1u);
    EXPECT_EQ(freedA, 1);
    EXPECT_EQ(freedB, 0);
    EXPECT_EQ(retirer.pending(), 1u);
}

TEST(Retirer, CollectAllAndTheDestructorFreeEverythingOnceAudioHasStopped) {
    BlockEpoch epoch;
    int freed = 0;
    {
        Retirer retirer(epoch);
        retirer.retire(std::make_unique<Counted>(&freed), 0);
        auto array = std::make_unique<int[]>(16);
        retirer.retire(std::move(array), 0);
        // Frees both entries although the counter never moved. The array has no counter of its
        // own, so freed shows 1.
        EXPECT_EQ(retirer.collectAll(), 2u);
        EXPECT_EQ(freed, 1);
        retirer.retire(std::make_unique<Counted>(&freed), 0);
    }
    EXPECT_EQ(freed, 2);
}

// A render thread reads a published table every block while the main thread keeps replacing it.
// A table freed too early shows up as a wrong value here, and as a race under ThreadSanitizer.
TEST(Retirer, RenderThreadNeverSeesAFreedTable) {
    struct Table {
        std::vector<int> values;
        // All 64 values are equal, so the reader can check a table without knowing its generation.
        explicit Table(int v) : values(64, v) {}
    };
    BlockEpoch epoch;
    Retirer retirer(epoch);
    std::atomic<Table*> published{new Table(0)};
    std::atomic<bool> stop{false};
    std::atomic<long> badBlocks{0};

    std::thread render([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            // The block number rises before the pointer is loaded. Once the number is two higher,
            // the block that loaded a given table has ended.
            epoch.advance();
            const Table* table = published.load();
            const int first = table->values.front();
            for (int v : table->values)
                if (v != first) badBlocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    for (int generation = 1; generation <= 2000; ++generation) {
        Table* old = published.exchange(new Table(generation));
        // The counter is read after the exchange: blocks that start later can only load the new
        // table.
        retirer.retire(std::unique_ptr<Table>(old), epoch.current());
        retirer.collect();
        if (generation % 16 == 0) std::this_thread::yield();
    }
    stop.store(true);
    render.join();
    // Waits for the join, since collectAll does not look at the block counter. The table still
    // published was never retired and is deleted by hand.
    retirer.collectAll();
    delete published.load();
    EXPECT_EQ(badBlocks.load(), 0);
}

} // namespace
} // namespace zoma
