#pragma once

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Slot 19, the strings: up to eight engines' blocks side by side (AVX2 code).
void RenderStringLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
