#pragma once

// Slot 6 (the string machine engine), voices side by side: each lane renders as its engine's own
// Render.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// AVX2 code: call it only where the processor has AVX2.
void RenderStringMachineLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
