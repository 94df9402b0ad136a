#pragma once

// The chord engine (slot 14) for up to eight voices side by side.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Render thread; AVX2 code, called only where the processor has it.
void RenderChordLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
