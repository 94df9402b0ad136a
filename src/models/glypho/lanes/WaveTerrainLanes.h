#pragma once

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Render thread, processors with AVX2 only: up to eight wave-terrain engines side by side, every
// lane with the bits of its engine's own Render.
void RenderWaveTerrainLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
