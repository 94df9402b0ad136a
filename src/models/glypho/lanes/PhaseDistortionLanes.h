#pragma once

// The phase distortion engines of slot 1 rendered side by side, one engine in each lane of AVX2
// vectors.

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// AVX2 code: call it only where the processor has AVX2 (RendererFor sees to that).
void RenderPhaseDistortionLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
