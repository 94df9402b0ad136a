// The voices of a part rendered side by side must sound exactly like the same voices rendered one
// by one: every patch variant below is played on two engines, one with each render, and the
// outputs and the voices' records must agree to the bit.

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
    {"a group of two left over", {{17, 0.5f}}, 6},
    {"OSC1 switched off, phase only", {{242, 2}, {246, 0}}, 4},
};

class LanesTest : public VoiceTest, public ::testing::WithParamInterface<Variant> {};

std::vector<float> playVariant(CEngine& engine, const Variant& variant, bool lanes,
                               std::vector<sVoiceII>& records) {
    CEngineZOMA& z = engine.m_ZOMA;
    for (const auto& [id, value] : variant.settings) engine.setValue(id, value);
    z._ProcessModules();
    z.setAllImmediate();
    z.m_bVoiceLanes = lanes;
    for (int k = 0; k < variant.voices; ++k) engine.noteOn(0, 36 + 5 * k, 60 + 5 * k);
    std::vector<float> out;
    float l[zoma::kBlockSize], r[zoma::kBlockSize];
    float* buffers[2] = {l, r};
    for (int block = 0; block < 700; ++block) {
        if (block == 350)
            for (int k = 0; k < variant.voices; ++k) engine.noteOff(0, 36 + 5 * k, 0);
        engine.processBuffer(nullptr, buffers, zoma::kBlockSize);
        out.insert(out.end(), z.faLROut[0][0], z.faLROut[0][0] + zoma::kBlockSize);
        out.insert(out.end(), z.faLROut[0][1], z.faLROut[0][1] + zoma::kBlockSize);
    }
    records.assign(z.vii, z.vii + variant.voices);
    return out;
}

} // namespace

TEST_P(LanesTest, SideBySideRenderEqualsTheOneVoiceRender) {
    const Variant& variant = GetParam();
    std::vector<sVoiceII> laneRecords, voiceRecords;
    const auto lanes = playVariant(*engine, variant, true, laneRecords);
    ASSERT_TRUE(lanesCover([&] {
        PartBlock pb;
        makePartBlock(z(), 0, pb);
        return pb;
    }()))
        << variant.name << ": the lane render does not cover this patch";
    auto other = std::make_unique<CEngine>();
    std::swap(engine, other);
    defaultVoice();
    const auto voices = playVariant(*engine, variant, false, voiceRecords);
    ASSERT_EQ(lanes.size(), voices.size());
    double energy = 0.0;
    for (size_t i = 0; i < lanes.size(); ++i) {
        ASSERT_EQ(lanes[i], voices[i]) << variant.name << ", value " << i;
        energy += lanes[i] * lanes[i];
    }
    EXPECT_GT(energy, 1.0) << variant.name;
    // The voices' records agree too (the wave pointers, which point into each engine's own
    // tables, aside).
    constexpr size_t kFrom = offsetof(sVoiceII, cOSC1_FRQ_II);
    for (size_t k = 0; k < laneRecords.size(); ++k) {
        const auto* a = reinterpret_cast<const unsigned char*>(&laneRecords[k]);
        const auto* b = reinterpret_cast<const unsigned char*>(&voiceRecords[k]);
        EXPECT_EQ(std::memcmp(a + kFrom, b + kFrom, sizeof(sVoiceII) - kFrom), 0)
            << variant.name << ", slot " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Patches, LanesTest, ::testing::ValuesIn(kVariants), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});
