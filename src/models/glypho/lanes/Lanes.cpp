#include "models/glypho/lanes/Lanes.h"

#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/FMLanes.h"

namespace glypho::lanes {

bool Available() noexcept {
    return detail::WideLoopsInUse();
}

LaneRenderer RendererFor(int slot) noexcept {
    if (!detail::WideLoopsInUse()) return nullptr;
    switch (slot) {
    case 10:
        return &RenderFMLanes;
    default:
        return nullptr;
    }
}

} // namespace glypho::lanes
