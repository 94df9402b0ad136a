#pragma once

// Slot 18's lane renderer: up to eight ParticleEngine voices of a part render a block together.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Render thread; AVX2 code, called only where the processor has it.
void RenderParticleLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
