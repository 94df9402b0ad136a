#pragma once

// The modal resonator (slot 20) for up to eight voices side by side.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Render thread; AVX2 code, called only where the processor has it.
void RenderModalLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
