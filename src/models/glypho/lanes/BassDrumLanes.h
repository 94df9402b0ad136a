#pragma once

// The bass drum engine's lane renderer: up to eight bass drums of one part render a block side by
// side, one drum per lane of AVX2 vectors, with exactly the bits each drum's own Render gives.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Render thread. Only on a processor with AVX2.
void RenderBassDrumLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
