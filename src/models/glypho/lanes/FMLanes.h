#pragma once

#include "models/glypho/lanes/Lanes.h"

namespace glypho::lanes {

// Slot 10, the two-operator FM engine, for up to eight voices at once.
void RenderFMLanes(const LaneBlock& block) noexcept;

} // namespace glypho::lanes
