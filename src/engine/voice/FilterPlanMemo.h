#pragma once

// The plan of a cascade filter's block (the lane render's FilterPlan: its cutoff-table reads at
// the block's ends) of one voice slot, kept with the bits of everything it was worked out from.
// A held note's cutoff rests for many blocks; while these inputs stay bit for bit the same, so
// does the plan, and the table reads (which miss the cache with many voices) are skipped.
//
// Render thread only.

#include <cstdint>

namespace zoma::voice {

struct alignas(64) FilterPlanMemo { // a cache line each
    // The inputs: the conversion tables (a set is never freed or changed once published), the
    // filter's type and the bits of its shift and cutoff ramps and its held cutoff.
    const void* tables = nullptr;
    int32_t type = 0;
    uint32_t shiftII = 0, shiftD = 0, cutII = 0, cutD = 0, cut = 0;
    // The plan (FilterPlan's fields).
    bool ramped = false;
    float g0 = 0.0f, dg = 0.0f, k0 = 0.0f, dk = 0.0f, t0 = 0.0f, dt = 0.0f;
};

} // namespace zoma::voice
