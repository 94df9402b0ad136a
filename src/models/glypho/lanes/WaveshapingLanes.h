#pragma once

// Slot 9 (the waveshaping engine), voices side by side: each lane renders as its engine's own Render.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// AVX2 code: call it only where the processor has AVX2.
void RenderWaveshapingLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
