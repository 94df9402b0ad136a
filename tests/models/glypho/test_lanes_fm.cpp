// The two-operator FM engine's voices side by side give every voice's own bits.

#include <gtest/gtest.h>

#include "LaneCheck.h"
#include "models/glypho/FMEngine.h"
#include "models/glypho/lanes/FMLanes.h"

namespace {

const bool kRegistered = [] {
    glyphotest::registerLaneTest("FMLanes", "EveryLaneMatchesItsEnginesOwnRender", 10, [] {
        glyphotest::expectLanesMatchRender<glypho::FMEngine>(&glypho::lanes::RenderFMLanes);
    });
    return true;
}();

} // namespace
