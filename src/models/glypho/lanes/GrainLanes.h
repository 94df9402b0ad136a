#pragma once

// Slot 11's lane renderer: up to eight GrainEngine voices of a part render a block together.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Render thread; AVX2 code, called only where the processor has it.
void RenderGrainLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
