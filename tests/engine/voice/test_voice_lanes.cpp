// The voices of a part rendered side by side must sound exactly like the same voices rendered one
// by one: every patch variant below is played on engines with each render (the block-wise lane
// render at both of its widths, or the per-sample one where the routing feeds back) and one
// voice at a time, and the outputs, the voices' records, their counts of silent samples (block by
// block) and the module scope must agree to the bit.

#include <cctype>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "VoiceFixture.h"
#include "engine/voice/VoiceLanes.h"

using namespace voicetest;
using namespace zoma::voice;

namespace {

struct Variant {
    const char* name;
    std::vector<std::pair<int, float>> settings;
    int voices;
    // Settings changed while the notes sound (at block 200).
    std::vector<std::pair<int, float>> later = {};
};

const Variant kVariants[] = {
    {"default voice", {}, 4},
    {"sub oscillator and noise heard", {{10, 1.0f}, {11, 1.0f}}, 4},
    {"three-stage cascade, resonant, driven", {{229, 7}, {17, 0.8f}, {18, 1.0f}}, 4},
    {"four-stage cascade, resonant", {{17, 1.0f}, {16, 0.3f}}, 4},
    {"phase and frequency modulation", {{156, 1}, {164, 1}, {1, 0.2f}, {3, 0.8f}, {4, 0.3f}, {6, 0.5f}}, 4},
    {"hard sync", {{166, 1}, {175, 2}, {161, 0.7f}, {170, 0.6f}}, 4},
    {"pink noise heard", {{245, 5}, {10, 1.0f}}, 4},
    {"overdrive", {{62, 1.0f}}, 4},
    {"filter 2 after filter 1", {{233, 6}, {257, 9}, {255, 13}, {32, 0.4f}, {33, 0.5f}}, 4},
    {"both filters, cutoff moved by the input", {{233, 7}, {257, 7}, {255, 50}, {19, 0.7f}, {35, 0.4f}}, 4},
    {"an envelope output read", {{246, 30}, {11, 1.0f}}, 4},
    {"more voices than one group", {}, 12},
    {"two full groups side by side and more", {{17, 0.6f}}, 19},
    {"a group of two left over", {{17, 0.5f}}, 6},
    {"OSC1 switched off, phase only", {{242, 2}, {246, 0}}, 4},
    // Its output, written until then, reads 0 from the switch on.
    {"OSC1 switched off while the notes sound", {{246, 0}}, 11, {{242, 2}}},
    {"a mixer input reads the filter output", {{246, 9}, {11, 0.3f}}, 4},
    {"a mixer input reads the filter output, more voices", {{246, 9}, {11, 0.3f}}, 11},
    {"no sustain: released voices count their silence and stop", {{187, 0.0f}, {188, 0.0f}, {189, 0.0f}}, 6},
};

class LanesTest : public VoiceTest, public ::testing::WithParamInterface<Variant> {};

struct Played {
    std::vector<float> out;
    std::vector<sVoiceII> records;
    std::vector<float> scope;
    std::vector<int32_t> silence; // every slot's count of silent samples, after every block
};

Played playVariant(CEngine& engine, const Variant& variant, bool lanes) {
    Played played;
    CEngineZOMA& z = engine.m_ZOMA;
    for (const auto& [id, value] : variant.settings) engine.setValue(id, value);
    z._ProcessModules();
    z.setAllImmediate();
    z.m_bVoiceLanes = lanes;
    for (int k = 0; k < variant.voices; ++k) engine.noteOn(0, 36 + 5 * k, 60 + 5 * k);
    std::vector<float>& out = played.out;
    float l[zoma::kBlockSize], r[zoma::kBlockSize];
    float* buffers[2] = {l, r};
    for (int block = 0; block < 700; ++block) {
        if (block == 200 && !variant.later.empty()) {
            for (const auto& [id, value] : variant.later) engine.setValue(id, value);
            z._ProcessModules();
        }
        if (block == 350)
            for (int k = 0; k < variant.voices; ++k) engine.noteOff(0, 36 + 5 * k, 0);
        engine.processBuffer(nullptr, buffers, zoma::kBlockSize);
        out.insert(out.end(), z.faLROut[0][0], z.faLROut[0][0] + zoma::kBlockSize);
        out.insert(out.end(), z.faLROut[0][1], z.faLROut[0][1] + zoma::kBlockSize);
        played.silence.insert(played.silence.end(), z.iVSVoiceMuteCounter,
                              z.iVSVoiceMuteCounter + CEngineZOMA::kVoices);
    }
    played.records.assign(z.vii, z.vii + variant.voices);
    const float* scope = &z.moduleOutBuffer[0][0][0];
    played.scope.assign(scope, scope + sizeof z.moduleOutBuffer / sizeof(float));
    return played;
}

} // namespace

TEST_P(LanesTest, SideBySideRenderEqualsTheOneVoiceRender) {
    const Variant& variant = GetParam();
    WidthGuard guard;
    std::vector<Played> lanes;
    std::vector<std::unique_ptr<CEngine>> played; // each kept until the end, as the first one
    for (int width : {kBlockLanes, 8}) {
        setLaneBlockWidth(width);
        if (!lanes.empty()) {
            played.push_back(std::make_unique<CEngine>());
            std::swap(engine, played.back());
            defaultVoice();
        }
        lanes.push_back(playVariant(*engine, variant, true));
        ASSERT_TRUE(lanesCover([&] {
            PartBlock pb;
            makePartBlock(z(), 0, pb);
            return pb;
        }()))
            << variant.name << ": the lane render does not cover this patch";
    }
    played.push_back(std::make_unique<CEngine>());
    std::swap(engine, played.back());
    defaultVoice();
    const Played voices = playVariant(*engine, variant, false);
    for (const Played& lane : lanes) {
        ASSERT_EQ(lane.out.size(), voices.out.size());
        double energy = 0.0;
        for (size_t i = 0; i < lane.out.size(); ++i) {
            ASSERT_EQ(lane.out[i], voices.out[i]) << variant.name << ", value " << i;
            energy += lane.out[i] * lane.out[i];
        }
        EXPECT_GT(energy, 1.0) << variant.name;
        // The voices' records agree too.
        for (size_t k = 0; k < lane.records.size(); ++k)
            EXPECT_TRUE(sameRenderRecord(lane.records[k], voices.records[k]))
                << variant.name << ", slot " << k;
        EXPECT_TRUE(lane.scope == voices.scope) << variant.name << ": the module scope differs";
        // The count that stops a released voice once it is silent long enough.
        EXPECT_TRUE(lane.silence == voices.silence) << variant.name << ": the voices' silence counts differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Patches, LanesTest, ::testing::ValuesIn(kVariants), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// The block-wise render takes the default voice, and leaves a patch whose mixer reads the filter
// (a feedback through a later module) to the per-sample render.
TEST_F(VoiceTest, BlockRenderTakesFeedForwardPatchesOnly) {
    for (int k = 0; k < 6; ++k) play(40 + 7 * k);
    renderLeft(zoma::kBlockSize);
    const std::vector<int> slots = soundingSlots();
    const int count = static_cast<int>(slots.size());
    ASSERT_EQ(count, 6);
    float master[zoma::kBlockSize];
    for (float& m : master) m = 1.0f;
    PartBlock pb;
    makePartBlock(z(), 0, pb);
    ASSERT_TRUE(lanesCover(pb));
    EXPECT_TRUE(renderLaneBlock(z(), pb, slots.data(), count, master));

    set({{246, 9}, {11, 0.3f}}); // mixer input 5 reads filter 1
    z()._ProcessModules();
    makePartBlock(z(), 0, pb);
    ASSERT_TRUE(lanesCover(pb));
    EXPECT_FALSE(renderLaneBlock(z(), pb, slots.data(), count, master));
}
