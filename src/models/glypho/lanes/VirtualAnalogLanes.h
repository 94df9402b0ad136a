#pragma once

// The virtual analogue engine (slot 8) for up to eight voices side by side.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Render thread; AVX2 code, called only where the processor has it.
void RenderVirtualAnalogLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
