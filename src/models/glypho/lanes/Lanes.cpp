/*
 * Pairs each engine slot with the function that renders up to eight of its voices together, behind
 * one check on the wide loops.
 */
#include "models/glypho/lanes/Lanes.h"

#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/AdditiveLanes.h"
#include "models/glypho/lanes/BassDrumLanes.h"
#include "models/glypho/lanes/ChordLanes.h"
#include "models/glypho/lanes/FMLanes.h"
#include "models/glypho/lanes/GrainLanes.h"
#include "models/glypho/lanes/HiHatLanes.h"
#include "models/glypho/lanes/ModalLanes.h"
#include "models/glypho/lanes/ParticleLanes.h"
#include "models/glypho/lanes/PhaseDistortionLanes.h"
#include "models/glypho/lanes/SnareDrumLanes.h"
#include "models/glypho/lanes/StringLanes.h"
#include "models/glypho/lanes/StringMachineLanes.h"
#include "models/glypho/lanes/VirtualAnalogLanes.h"
#include "models/glypho/lanes/VirtualAnalogVCFLanes.h"
#include "models/glypho/lanes/WaveTerrainLanes.h"
#include "models/glypho/lanes/WaveshapingLanes.h"
#include "models/glypho/lanes/WavetableLanes.h"

namespace glypho::lanes {

// True does not promise a renderer for a given slot: 7, for one, still gets nullptr.
bool Available() noexcept {
    return detail::WideLoopsInUse();
}

LaneRenderer RendererFor(int slot) noexcept {
    // RenderHiHatLanes, for one, enters AVX2 code without testing the processor, so this check
    // must come before a pointer is handed out.
    if (!detail::WideLoopsInUse()) return nullptr;
    // Renderers such as RenderModalLanes static_cast the block's engines unchecked, so each case
    // must match the engine type that sits in its slot.
    switch (slot) {
    case 0:
        return &RenderVirtualAnalogVCFLanes;
    case 1:
        return &RenderPhaseDistortionLanes;
    case 5:
        return &RenderWaveTerrainLanes;
    case 6:
        return &RenderStringMachineLanes;
    case 8:
        return &RenderVirtualAnalogLanes;
    case 9:
        return &RenderWaveshapingLanes;
    case 10:
        return &RenderFMLanes;
    case 11:
        return &RenderGrainLanes;
    case 12:
        return &RenderAdditiveLanes;
    case 13:
        return &RenderWavetableLanes;
    case 14:
        return &RenderChordLanes;
    case 18:
        return &RenderParticleLanes;
    case 19:
        return &RenderStringLanes;
    case 20:
        return &RenderModalLanes;
    case 21:
        return &RenderBassDrumLanes;
    case 22:
        return &RenderSnareDrumLanes;
    case 23:
        return &RenderHiHatLanes;
    // Slots 2 to 4, 7 and 15 to 17 land here, as does any number outside 0 to 23.
    default:
        return nullptr;
    }
}

} // namespace glypho::lanes
