// The block-wise lane render (VoiceLaneBlock.cpp) for eight lanes, compiled for AVX2 and called
// only where the processor has it. FMA stays off (AVX2 alone does not allow the compiler to
// fuse a multiply and an add), so every lane computes exactly what the four-lane build computes.
//
// Render thread only.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include <immintrin.h>

#include "engine/voice/VoiceLanes.h"

// Everything included above keeps the build's own target; only the code below uses AVX2.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace zoma::voice {

namespace {

constexpr int W = 8;
// Lanes per vector of the limiters' doubles: four in AVX's 32 bytes.
constexpr int P = 4;

using vi8 = int32_t __attribute__((vector_size(32)));
using vl4 = int64_t __attribute__((vector_size(32)));
inline bool anyLane(const vi8& mask) {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
}
inline bool anyLane(const vl4& mask) {
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask)) != 0;
}

#include "engine/voice/VoiceLaneBlockBody.h"

} // namespace

bool renderLaneBlockWide(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count,
                         const float* master) {
    return renderBlock(e, pb, slots, count, master);
}

} // namespace zoma::voice

#pragma GCC pop_options
