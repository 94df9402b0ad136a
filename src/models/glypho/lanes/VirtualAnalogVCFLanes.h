#pragma once

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Slot 0 (VirtualAnalogVCFEngine), AVX2 only.
void RenderVirtualAnalogVCFLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
