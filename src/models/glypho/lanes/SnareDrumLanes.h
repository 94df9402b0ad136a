#pragma once

// Slot 22's snare drums, up to eight voices side by side.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// AVX2 code: call only where the processor has it (RendererFor checks).
void RenderSnareDrumLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
