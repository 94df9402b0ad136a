// The block-wise lane render: see VoiceLanes.h. Where every module input reads an output that an
// earlier module of the same sample wrote (or one that nothing writes during the block), the
// voices of a group need not step through all their modules sample by sample: each module runs
// over the whole block for all lanes, its state held in registers, and hands its 32 samples to
// the modules after it in a small buffer. Each voice still computes exactly what it computes in
// the per-sample order, with the same arithmetic; only independent work is reordered.
//
// This file builds the render for four lanes (any x86-64); VoiceLaneBlockWide.cpp builds it for
// eight lanes with AVX2, used where the processor has it. Either runs two groups of voices side
// by side where it has more voices than lanes, so that the filters' feedback chains overlap.
// Both give the same samples: the arithmetic of each lane is the same, and the bus receives the
// voices four at a time.
//
// Render thread only (setLaneBlockWidth: main thread, tests).

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include <immintrin.h>

#include "engine/voice/VoiceLanes.h"

namespace zoma::voice {

bool renderLaneBlockWide(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count,
                         const float* master);

namespace {

constexpr int W = 4;
// Lanes per vector of the limiters' doubles: two in SSE2's 16 bytes.
constexpr int P = 2;

using vi4 = int32_t __attribute__((vector_size(16)));
using vl2 = int64_t __attribute__((vector_size(16)));
inline bool anyLane(const vi4& mask) {
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0;
}
inline bool anyLane(const vl2& mask) {
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) != 0;
}

#include "engine/voice/VoiceLaneBlockBody.h"

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool kWideAvailable = hasAvx2();
std::atomic<int> gWidth{kWideAvailable ? kBlockLanes : 2 * W};

} // namespace

int laneBlockWidth() {
    return gWidth.load(std::memory_order_relaxed);
}

void setLaneBlockWidth(int lanes) {
    gWidth.store(lanes >= kBlockLanes && kWideAvailable ? kBlockLanes : 2 * W, std::memory_order_relaxed);
}

bool renderLaneBlock(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count, const float* master) {
    if (count > 2 * W) return renderLaneBlockWide(e, pb, slots, count, master);
    return renderBlock(e, pb, slots, count, master);
}

} // namespace zoma::voice
