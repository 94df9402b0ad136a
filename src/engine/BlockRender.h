#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/Rates.h"

namespace zoma {

// Slices a render call of any length into 32-frame blocks.
//
// Whole blocks render straight into the caller's buffers; a trailing partial block is
// rendered ahead into `aheadOut` and served first by the next call, so output is never
// delayed. Input is collected per block in `blockIn` and reaches the block renderer one
// block later: the block that starts at frame P sees input frames P-32 .. P-1.
// `samplePos` counts delivered frames; its remainder mod 32 says how much is carried.
//
// renderBlock(float** blockInput, float** blockOutput) renders one block of 32 frames.
// Render thread; allocates nothing. `in` may be null (silent input).
template <typename RenderBlock>
void renderInBlocks(float** in, float** out, int frames, uint64_t& samplePos,
                    float (&aheadOut)[2][kBlockSize], float (&blockIn)[2][kBlockSize],
                    RenderBlock&& renderBlock) {
    const int total = std::max(frames, 0);
    int pos = 0;

    auto collectInput = [&](int dst, int src, int n) {
        for (int c = 0; c < 2; ++c) {
            if (in != nullptr)
                std::memcpy(&blockIn[c][dst], in[c] + src, n * sizeof(float));
            else
                std::memset(&blockIn[c][dst], 0, n * sizeof(float));
        }
    };

    const int carried = static_cast<int>(samplePos % kBlockSize);
    if (carried != 0 && total > 0) {
        const int n = std::min(kBlockSize - carried, total);
        for (int c = 0; c < 2; ++c) std::memcpy(out[c], &aheadOut[c][carried], n * sizeof(float));
        collectInput(carried, 0, n);
        pos = n;
        samplePos += n;
    }

    float* input[2] = {blockIn[0], blockIn[1]};
    while (pos < total) {
        const int remaining = total - pos;
        if (remaining >= kBlockSize) {
            float* target[2] = {out[0] + pos, out[1] + pos};
            renderBlock(input, target);
            samplePos += kBlockSize;
            collectInput(0, pos, kBlockSize);
            pos += kBlockSize;
        } else {
            float* ahead[2] = {aheadOut[0], aheadOut[1]};
            renderBlock(input, ahead);
            for (int c = 0; c < 2; ++c) std::memcpy(out[c] + pos, aheadOut[c], remaining * sizeof(float));
            collectInput(0, pos, remaining);
            samplePos += remaining;
            pos = total;
        }
    }
}

} // namespace zoma
