// The lane render keeps each voice's filter plan (its cutoff-table reads) while the plan's inputs
// rest; a change of the cutoff, the filter's type or the resonance mid-note must reach the sound
// at the same sample as in the one-voice render, which works the plan out every block. Each case
// changes a setting while notes hold, and changes it back later; the outputs and the voices'
// records must agree to the bit.

#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "VoiceFixture.h"
#include "engine/voice/VoiceLanes.h"

using namespace voicetest;
using namespace zoma::voice;

namespace {

constexpr int kVoices = 19; // two full groups of eight side by side, and three more
constexpr int kFirstChange = 40, kSecondChange = 80, kBlocks = 120;

using Settings = std::vector<std::pair<int, float>>;

struct Change {
    const char* name;
    Settings patch;  // before the notes
    Settings first;  // at block kFirstChange
    Settings second; // at block kSecondChange
};

constexpr int kFilter2Type = 233, kFilter2Cutoff = 32;

const Change kChanges[] = {
    {"filter 1 cutoff moved down and up", {}, {{kFilter1Cutoff, 0.25f}}, {{kFilter1Cutoff, 0.8f}}},
    {"filter 1 cutoff moved and moved back",
     {{kFilter1Cutoff, 0.5f}},
     {{kFilter1Cutoff, 0.3f}},
     {{kFilter1Cutoff, 0.5f}}},
    {"filter 1 from four stages to three and back",
     {{kFilter1Reson, 0.6f}},
     {{kFilter1Type, 7}},
     {{kFilter1Type, 6}}},
    {"three stages, resonance and cutoff moved",
     {{kFilter1Type, 7}},
     {{kFilter1Reson, 0.9f}, {kFilter1Cutoff, 0.35f}},
     {{kFilter1Reson, 0.2f}}},
    {"filter 2 after filter 1, its cutoff moved",
     {{kFilter2Type, 6}, {kFilter2Input, kSelFilter1}, {kAmpInput, 13}, {kFilter2Cutoff, 0.4f}},
     {{kFilter2Cutoff, 0.7f}},
     {{kFilter2Cutoff, 0.2f}}},
};

void PrintTo(const Change& change, std::ostream* os) {
    *os << change.name;
}

struct Played {
    std::vector<float> out;
    std::vector<sVoiceII> records;
};

void apply(CEngine& engine, const Settings& settings) {
    for (const auto& [id, value] : settings) engine.setValue(id, value);
    engine.m_ZOMA._ProcessModules();
}

// Plays kVoices notes of the patch, making the changes (or none) on the way.
Played playChanged(CEngine& engine, const Change& change, bool lanes, bool changed) {
    CEngineZOMA& z = engine.m_ZOMA;
    apply(engine, change.patch);
    z.setAllImmediate();
    z.m_bVoiceLanes = lanes;
    for (int k = 0; k < kVoices; ++k) engine.noteOn(0, 36 + 3 * k, 60 + 3 * k);
    Played played;
    float l[zoma::kBlockSize], r[zoma::kBlockSize];
    float* buffers[2] = {l, r};
    for (int block = 0; block < kBlocks; ++block) {
        if (changed && block == kFirstChange) apply(engine, change.first);
        if (changed && block == kSecondChange) apply(engine, change.second);
        engine.processBuffer(nullptr, buffers, zoma::kBlockSize);
        played.out.insert(played.out.end(), z.faLROut[0][0], z.faLROut[0][0] + zoma::kBlockSize);
    }
    played.records.assign(z.vii, z.vii + kVoices);
    return played;
}

class LaneFilterPlanTest : public VoiceTest, public ::testing::WithParamInterface<Change> {};

} // namespace

TEST_P(LaneFilterPlanTest, ChangesMidNoteSoundAsInTheOneVoiceRender) {
    const Change& change = GetParam();
    std::vector<std::unique_ptr<CEngine>> played; // each kept until the end, as the first one
    auto fresh = [&] {
        played.push_back(std::make_unique<CEngine>());
        std::swap(engine, played.back());
        defaultVoice();
    };
    const Played voices = playChanged(*engine, change, false, true);
    fresh();
    const Played unchanged = playChanged(*engine, change, false, false);
    // The change is heard, so a render that missed it would differ.
    size_t differ = 0;
    for (size_t i = kFirstChange * zoma::kBlockSize; i < voices.out.size(); ++i)
        differ += voices.out[i] != unchanged.out[i];
    ASSERT_GT(differ, voices.out.size() / 4) << change.name << ": the change is not heard";

    for (int width : {kBlockLanes, 8}) {
        WidthGuard guard;
        setLaneBlockWidth(width);
        fresh();
        const Played lanes = playChanged(*engine, change, true, true);
        ASSERT_EQ(lanes.out.size(), voices.out.size());
        for (size_t i = 0; i < lanes.out.size(); ++i)
            ASSERT_EQ(lanes.out[i], voices.out[i]) << change.name << ", width " << width << ", value " << i;
        for (size_t k = 0; k < lanes.records.size(); ++k)
            EXPECT_TRUE(sameRenderRecord(lanes.records[k], voices.records[k]))
                << change.name << ", width " << width << ", slot " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, LaneFilterPlanTest, ::testing::ValuesIn(kChanges), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});
