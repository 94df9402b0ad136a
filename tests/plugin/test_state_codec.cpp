// The host's state as one chunk: written and read back, and damaged chunks refused whole.

#include <gtest/gtest.h>

#include "plugin/StateCodec.h"

namespace zoma::plugin {
namespace {

// The entries cover bytes above 0x7F, a value with zero bytes inside, which a terminator could not
// bound, and an entry with no bytes at all.
FullState sample() {
    return {{"Name", {'K', 0xC3, 0xBC, 'h'}}, {"Binary", {0x34, 0x01, 0, 0, 7, 8, 9}}, {"Empty", {}}};
}

TEST(StateCodec, AStateComesBackAsItWasWritten) {
    const std::vector<uint8_t> chunk = encodeState(sample());
    const auto back = decodeState(chunk.data(), chunk.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, sample());
}

TEST(StateCodec, DamagedChunksGiveNothing) {
    const std::vector<uint8_t> good = encodeState(sample());
    std::vector<std::vector<uint8_t>> bad;
    // Stops one byte short of good.size(), because the full chunk is valid; n = 0 gives the empty
    // chunk.
    for (std::size_t n = 0; n < good.size(); ++n)
        bad.emplace_back(good.begin(), good.begin() + n); // cut anywhere
    std::vector<uint8_t> wrongTag = good;
    wrongTag[0] = 'X';
    bad.push_back(wrongTag);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    bad.push_back(trailing);
    std::vector<uint8_t> hugeCount = good;
    // Read little-endian, these four bytes are 0x7FFFFFFF, far more than a chunk of this size can
    // hold.
    hugeCount[8] = 0xFF, hugeCount[9] = 0xFF, hugeCount[10] = 0xFF, hugeCount[11] = 0x7F;
    bad.push_back(hugeCount);
    std::vector<uint8_t> hugeLength = good;
    hugeLength[12] = 0xFF, hugeLength[13] = 0xFF, hugeLength[14] = 0xFF, hugeLength[15] = 0xFF;
    bad.push_back(hugeLength);
    for (const auto& chunk : bad)
        EXPECT_FALSE(decodeState(chunk.data(), chunk.size()).has_value()) << chunk.size();
    // A null pointer must be refused even when the size beside it is not zero.
    EXPECT_FALSE(decodeState(nullptr, 20).has_value());
}

} // namespace
} // namespace zoma::plugin
