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

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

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
using vf4 = float __attribute__((vector_size(16)));

// Lane k of a and b: p[k][0] and p[k][1]; each pair in one load.
[[gnu::always_inline]] inline void readPairs(const float* const* p, vf4& a, vf4& b) {
    __m128 p01 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p[0]));
    p01 = _mm_loadh_pi(p01, reinterpret_cast<const __m64*>(p[1]));
    __m128 p23 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p[2]));
    p23 = _mm_loadh_pi(p23, reinterpret_cast<const __m64*>(p[3]));
    a = reinterpret_cast<vf4>(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    b = reinterpret_cast<vf4>(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Transposes four rows of four lanes in place: row k then holds lane k of the four rows.
[[gnu::always_inline]] inline void transposeLanes(vf4* rows) {
    __m128 r0 = reinterpret_cast<__m128>(rows[0]), r1 = reinterpret_cast<__m128>(rows[1]);
    __m128 r2 = reinterpret_cast<__m128>(rows[2]), r3 = reinterpret_cast<__m128>(rows[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    rows[0] = reinterpret_cast<vf4>(r0);
    rows[1] = reinterpret_cast<vf4>(r1);
    rows[2] = reinterpret_cast<vf4>(r2);
    rows[3] = reinterpret_cast<vf4>(r3);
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
