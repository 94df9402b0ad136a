#include "models/glypho/lanes/Lanes.h"

#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/AdditiveLanes.h"
#include "models/glypho/lanes/BassDrumLanes.h"
#include "models/glypho/lanes/FMLanes.h"
#include "models/glypho/lanes/GrainLanes.h"
#include "models/glypho/lanes/HiHatLanes.h"
#include "models/glypho/lanes/SnareDrumLanes.h"
#include "models/glypho/lanes/StringLanes.h"
#include "models/glypho/lanes/WaveTerrainLanes.h"
#include "models/glypho/lanes/WavetableLanes.h"

namespace glypho::lanes {

bool Available() noexcept {
    return detail::WideLoopsInUse();
}

LaneRenderer RendererFor(int slot) noexcept {
    if (!detail::WideLoopsInUse()) return nullptr;
    switch (slot) {
    case 5:
        return &RenderWaveTerrainLanes;
    case 10:
        return &RenderFMLanes;
    case 11:
        return &RenderGrainLanes;
    case 12:
        return &RenderAdditiveLanes;
    case 13:
        return &RenderWavetableLanes;
    case 19:
        return &RenderStringLanes;
    case 21:
        return &RenderBassDrumLanes;
    case 22:
        return &RenderSnareDrumLanes;
    case 23:
        return &RenderHiHatLanes;
    default:
        return nullptr;
    }
}

} // namespace glypho::lanes
