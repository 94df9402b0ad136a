// GLYPHO I engines that work a block four samples at a time: a block of any length renders what a
// full block does, and parameters outside the knobs' range stay inside the engines' tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"
#include "models/glypho/FMEngine.h"
#include "models/glypho/GrainEngine.h"
#include "models/glypho/PhaseDistortionEngine.h"
#include "models/glypho/WaveshapingEngine.h"

using namespace glyphotest;

namespace {

// The engine's out followed by its aux over total samples of steady parameters, cut into blocks
// of the given lengths in turn (after a few full blocks, so that every control has settled).
template <typename EngineT>
std::vector<float> renderCut(const std::vector<std::size_t>& cuts, std::size_t total) {
    EngineRig<EngineT> rig(48000.0f);
    glypho::EngineParameters& p = rig.parameters;
    p.note = 52.0f;
    p.harmonics = 0.3f;
    p.timbre = 0.7f;
    p.morph = 0.35f;
    rig.render(4);
    std::vector<float> out, aux;
    float o[glypho::kMaxBlockSize], a[glypho::kMaxBlockSize];
    for (std::size_t done = 0, k = 0; done < total; ++k) {
        const std::size_t size = std::min(cuts[k % cuts.size()], total - done);
        bool enveloped = false;
        rig.engine().Render(p, o, a, size, &enveloped);
        out.insert(out.end(), o, o + size);
        aux.insert(aux.end(), a, a + size);
        done += size;
    }
    out.insert(out.end(), aux.begin(), aux.end());
    return out;
}

// Sample for sample, bit for bit.
template <typename EngineT> void expectCutsRenderAlike() {
    const std::size_t total = 32 * 40;
    const std::vector<float> full = renderCut<EngineT>({32}, total);
    const std::vector<float> cut = renderCut<EngineT>({1, 3, 5, 7, 13, 2, 31}, total);
    ASSERT_EQ(full.size(), cut.size());
    EXPECT_GT(rms(full), 0.01f);
    EXPECT_EQ(0, std::memcmp(full.data(), cut.data(), full.size() * sizeof(float)));
}

TEST(GlyphoBlockCuts, TwoOperatorFmRendersTheSameInBlocksOfAnyLength) {
    expectCutsRenderAlike<glypho::FMEngine>();
}
TEST(GlyphoBlockCuts, PhaseDistortionRendersTheSameInBlocksOfAnyLength) {
    expectCutsRenderAlike<glypho::PhaseDistortionEngine>();
}
TEST(GlyphoBlockCuts, WaveshapingRendersTheSameInBlocksOfAnyLength) {
    expectCutsRenderAlike<glypho::WaveshapingEngine>();
}
TEST(GlyphoBlockCuts, GrainFormantsRenderTheSameInBlocksOfAnyLength) {
    expectCutsRenderAlike<glypho::GrainEngine>();
}

// The knobs keep the wavefolder inside its table; a timbre far outside them (handed to the
// engine directly) is held at the table's ends rather than read past them. (Only the folded out
// is checked: such a timbre also scales aux without bound, which the voice turns into silence.)
TEST(GlyphoWaveshaping, TimbreOutsideItsRangeStaysInsideTheFoldTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float timbre : {3.0f, -3.0f, 1.0e9f, -1.0e9f, inf, -inf, nan}) {
        EngineRig<glypho::WaveshapingEngine> rig;
        rig.parameters.timbre = timbre;
        rig.parameters.harmonics = 0.9f;
        std::vector<float> out;
        rig.render(40, &out);
        EXPECT_TRUE(allFinite(out)) << "timbre " << timbre;
        EXPECT_LE(peak(out), 2.0f) << "timbre " << timbre;
    }
}

} // namespace
