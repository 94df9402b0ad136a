// The block slicer: any split of a render into calls gives the same frames, input arrives
// one block late, and nothing is delayed on the way out.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/BlockRender.h"

namespace {

// A block renderer whose output depends on its input and on how many blocks came before,
// so a repeated, skipped or reordered block shows up in the output.
struct CountingRenderer {
    int blocks = 0;
    void operator()(float** in, float** out) {
        for (int i = 0; i < zoma::kBlockSize; ++i) {
            out[0][i] = in[0][i] + 1000.0f * blocks + i;
            out[1][i] = -in[1][i] - 1000.0f * blocks - i;
        }
        ++blocks;
    }
};

struct Slicer {
    uint64_t samplePos = 0;
    float ahead[2][zoma::kBlockSize] = {};
    float blockIn[2][zoma::kBlockSize] = {};
    CountingRenderer renderer;

    std::vector<float> run(const std::vector<float>& input, const std::vector<int>& pattern, int total,
                           std::vector<float>* right = nullptr) {
        std::vector<float> left(total), r(total);
        int pos = 0;
        for (size_t k = 0; pos < total; ++k) {
            const int n = std::min(pattern[k % pattern.size()], total - pos);
            float* in[2] = {const_cast<float*>(input.data()) + pos, const_cast<float*>(input.data()) + pos};
            float* out[2] = {left.data() + pos, r.data() + pos};
            zoma::renderInBlocks(in, out, n, samplePos, ahead, blockIn, renderer);
            pos += n;
        }
        if (right != nullptr) *right = r;
        return left;
    }
};

std::vector<float> ramp(int n) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), 1.0f);
    return v;
}

} // namespace

TEST(BlockRender, AnySplitOfCallsGivesTheSameFrames) {
    constexpr int kTotal = 4096;
    const auto input = ramp(kTotal);
    Slicer reference;
    const auto expected = reference.run(input, {kTotal}, kTotal);

    for (const std::vector<int>& pattern : std::vector<std::vector<int>>{
             {1}, {5}, {16}, {31}, {32}, {100}, {512}, {1, 5, 16, 31, 32, 100, 512}}) {
        Slicer slicer;
        const auto got = slicer.run(input, pattern, kTotal);
        ASSERT_EQ(got, expected) << "first call size " << pattern.front();
        EXPECT_EQ(slicer.samplePos, static_cast<uint64_t>(kTotal));
    }
}

TEST(BlockRender, InputReachesTheRendererOneBlockLate) {
    constexpr int kTotal = 1000;
    const auto input = ramp(kTotal);
    Slicer slicer;
    std::vector<float> right;
    const auto left = slicer.run(input, {7, 40, 3, 64}, kTotal, &right);
    for (int f = 0; f < kTotal; ++f) {
        const int block = f / zoma::kBlockSize, i = f % zoma::kBlockSize;
        const float delayedIn = f >= zoma::kBlockSize ? input[f - zoma::kBlockSize] : 0.0f;
        ASSERT_FLOAT_EQ(left[f], delayedIn + 1000.0f * block + i) << "frame " << f;
        ASSERT_FLOAT_EQ(right[f], -delayedIn - 1000.0f * block - i) << "frame " << f;
    }
}

TEST(BlockRender, PartialBlockIsRenderedAheadAndServedNext) {
    Slicer slicer;
    const auto input = ramp(80);
    std::vector<float> out(80);
    float* in[2] = {const_cast<float*>(input.data()), const_cast<float*>(input.data())};
    float scratch[80];
    float* o[2] = {out.data(), scratch};

    zoma::renderInBlocks(in, o, 40, slicer.samplePos, slicer.ahead, slicer.blockIn, slicer.renderer);
    EXPECT_EQ(slicer.samplePos, 40u);
    EXPECT_EQ(slicer.renderer.blocks, 2); // one straight into the output, one ahead

    float* in2[2] = {const_cast<float*>(input.data()) + 40, const_cast<float*>(input.data()) + 40};
    float* o2[2] = {out.data() + 40, scratch + 40};
    zoma::renderInBlocks(in2, o2, 24, slicer.samplePos, slicer.ahead, slicer.blockIn, slicer.renderer);
    EXPECT_EQ(slicer.samplePos, 64u);
    EXPECT_EQ(slicer.renderer.blocks, 2); // the 24 frames were already rendered
    EXPECT_FLOAT_EQ(out[63], input[31] + 1000.0f + 31);

    // A call that is a whole number of blocks at a block boundary leaves nothing carried.
    zoma::renderInBlocks(in2, o2, 0, slicer.samplePos, slicer.ahead, slicer.blockIn, slicer.renderer);
    EXPECT_EQ(slicer.samplePos % zoma::kBlockSize, 0u);
}
