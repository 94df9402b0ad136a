// The two-operator FM engine's voices side by side give every voice's own bits.

#include <gtest/gtest.h>

#include "LaneCheck.h"
#include "models/glypho/FMEngine.h"
#include "models/glypho/lanes/FMLanes.h"

namespace {

TEST(GlyphoLanesFM, LanesGiveEachVoicesOwnBits) {
    if (glyphotest::hasAvx2())
        glyphotest::expectLanesMatchRender<glypho::FMEngine>(&glypho::lanes::RenderFMLanes);
    else
        EXPECT_EQ(glypho::lanes::RendererFor(10), nullptr);
}

} // namespace
