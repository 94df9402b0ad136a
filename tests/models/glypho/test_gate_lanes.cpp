// Voices' low-pass gates side by side give each voice's own samples and leave each gate as it
// would be alone: any number of voices (1 to 8), whole and short blocks, gains that ramp, open and
// closing gates, non-numbers in the input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "LaneCheck.h"
#include "models/glypho/PostProcessor.h"
#include "models/glypho/lanes/GateLanes.h"

namespace {

using glypho::LowPassGate;

// Feeds two sets of gates the same input and settings for 300 blocks, one voice at a time through
// ProcessPair and side by side through RenderGateLanes, and compares the results bit for bit.
// Since state carries from block to block, a slip in one block also shows in later ones.
TEST(GlyphoGateLanes, GiveEachVoicesSamplesAndState) {
    // Without AVX2 the lanes must report themselves unavailable, and there is nothing further to
    // compare.
    if (!glyphotest::hasAvx2()) {
        EXPECT_FALSE(glypho::lanes::Available());
        return;
    }
    constexpr int kVoices = glypho::lanes::kLanes;
    LowPassGate alone[kVoices][2], together[kVoices][2];
    for (int k = 0; k < kVoices; ++k)
        for (int c = 0; c < 2; ++c) {
            alone[k][c].Init();
            together[k][c].Init();
        }
    float in[kVoices][2][glypho::kMaxBlockSize];
    for (int block = 0; block < 300; ++block) {
        // Block 0 renders one voice, block 7 all eight, block 8 one again. Voices beyond the count
        // are left untouched in both sets, so their states still match when they return.
        const int count = 1 + block % kVoices;
        // Every fifth block is cut to between 1 and 29 samples: block 2 has 3, block 57 has 29.
        const std::size_t size =
            block % 5 == 2 ? 1 + static_cast<std::size_t>(block % 29) : glypho::kMaxBlockSize;
        float scaled_alone[kVoices][2 * glypho::kMaxBlockSize],
            scaled_together[kVoices][2 * glypho::kMaxBlockSize];
        glypho::lanes::GateLane lanes[kVoices];
        for (int k = 0; k < count; ++k) {
            for (int c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < size; ++i)
                    in[k][c][i] = std::sin(
                        0.05f * static_cast<float>((block * 32 + static_cast<int>(i)) * (k + 1 + c)));
            // One bad sample goes into one voice while its neighbours share the call: at block
            // 102, voice 2 of seven. The remainder keeps the index inside a block shorter than
            // four samples.
            if (block == 100 + k) in[k][0][3 % size] = std::numeric_limits<float>::quiet_NaN();
            // The gains step through 17 and 13 values, so they change from block to block and
            // their pairing repeats only after 221 blocks. Both pass through zero.
            const float gain_out = -32767.0f * static_cast<float>((block + k) % 17) / 16.0f;
            const float gain_aux = -20000.0f * static_cast<float>((block + 2 * k) % 13) / 12.0f;
            const float frequency = 0.003f + 0.3f * static_cast<float>((block / 7 + k) % 10) / 10.0f;
            const float bleed = static_cast<float>((block / 11 + k) % 4) / 4.0f;
            LowPassGate::ProcessPair(alone[k][0], alone[k][1], gain_out, gain_aux, frequency, bleed, in[k][0],
                                     in[k][1], scaled_alone[k], size);
            lanes[k] = {&together[k][0], &together[k][1], gain_out, gain_aux,          frequency,
                        bleed,           in[k][0],        in[k][1], scaled_together[k]};
        }
        glypho::lanes::RenderGateLanes(lanes, count, size);
        // Bits are compared because a NaN never equals itself as a float. Only the first 2 * size
        // samples were written in this block.
        for (int k = 0; k < count; ++k)
            for (std::size_t i = 0; i < 2 * size; ++i)
                ASSERT_EQ(glyphotest::bitsOf(scaled_alone[k][i]), glyphotest::bitsOf(scaled_together[k][i]))
                    << "block " << block << " voice " << k << " sample " << i;
    }
    // The gates' states moved with their voices: a last whole block of every voice agrees too.
    float a[2 * glypho::kMaxBlockSize], b[2 * glypho::kMaxBlockSize];
    // Both sets now go through ProcessPair with equal input, so only their stored state can make
    // them differ. Block 299 was a whole one, so voice 0's input is filled to its end.
    for (int k = 0; k < kVoices; ++k) {
        LowPassGate::ProcessPair(alone[k][0], alone[k][1], -1000.0f, -1000.0f, 0.1f, 0.2f, in[0][0], in[0][1],
                                 a, glypho::kMaxBlockSize);
        LowPassGate::ProcessPair(together[k][0], together[k][1], -1000.0f, -1000.0f, 0.1f, 0.2f, in[0][0],
                                 in[0][1], b, glypho::kMaxBlockSize);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "voice " << k;
    }
}

} // namespace
