// A filter that a non-number reaches restarts, and the lane render restarts it at the same
// sample, in the same lanes, as the one-voice render: the filters' memories or a limiter's delay
// are poisoned mid-note on engines with each render, and the outputs and the voices' records
// must agree to the bit afterwards, and stay finite.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "VoiceFixture.h"
#include "engine/voice/VoiceLanes.h"

using namespace voicetest;
using namespace zoma::voice;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kVoices = 19; // two full groups of eight side by side, and three more

struct Played {
    std::vector<float> out;
    std::vector<sVoiceII> records;
};

// Plays kVoices notes of the default voice, poisons the voices at block 40, plays on.
Played playPoisoned(CEngineZOMA& z, CEngine& engine, bool lanes,
                    const std::function<void(CEngineZOMA&)>& poison) {
    z.m_bVoiceLanes = lanes;
    for (int k = 0; k < kVoices; ++k) engine.noteOn(0, 36 + 3 * k, 60 + 3 * k);
    Played played;
    float l[zoma::kBlockSize], r[zoma::kBlockSize];
    float* buffers[2] = {l, r};
    for (int block = 0; block < 120; ++block) {
        if (block == 40) poison(z);
        engine.processBuffer(nullptr, buffers, zoma::kBlockSize);
        played.out.insert(played.out.end(), z.faLROut[0][0], z.faLROut[0][0] + zoma::kBlockSize);
    }
    played.records.assign(z.vii, z.vii + kVoices);
    return played;
}

struct Poison {
    const char* name;
    std::function<void(CEngineZOMA&)> apply;
};

const Poison kPoisons[] = {
    {"a stage memory", [](CEngineZOMA& z) { z.vii[3].cFLT_OLD2 = kNaN; }},
    {"the feedback of two voices of different groups",
     [](CEngineZOMA& z) {
         z.vii[1].cFLT_RESOINP = kInf;
         z.vii[12].cFLT_RESOINP = kNaN;
     }},
    {"a blown-up last stage", [](CEngineZOMA& z) { z.vii[9].cFLT_OLD4 = 1e35f; }},
    {"a limiter's delay",
     [](CEngineZOMA& z) {
         chunkware_simple::SimpleLimit& l = z.filter1Limiter[5];
         const chunkware_simple::SimpleLimit::Detector d = l.detector();
         // The sample the limiter reads a few samples into the next block.
         l.ring()[(d.cur - d.hold + 3) & (chunkware_simple::SimpleLimit::BUFFER_SIZE - 1)] =
             std::numeric_limits<double>::quiet_NaN();
     }},
};

void PrintTo(const Poison& poison, std::ostream* os) {
    *os << poison.name;
}

class LaneRestartTest : public VoiceTest, public ::testing::WithParamInterface<Poison> {};

} // namespace

TEST_P(LaneRestartTest, LanesRestartTheFilterAsTheOneVoiceRenderDoes) {
    const Poison& poison = GetParam();
    const Played voices = playPoisoned(z(), *engine, false, poison.apply);
    std::vector<std::unique_ptr<CEngine>> played; // each kept until the end, as the first one
    // Both builds of the lane render: two groups of eight lanes, or of four.
    for (int width : {kBlockLanes, 8}) {
        WidthGuard guard;
        setLaneBlockWidth(width);
        played.push_back(std::make_unique<CEngine>());
        std::swap(engine, played.back());
        defaultVoice();
        const Played lanes = playPoisoned(z(), *engine, true, poison.apply);

        ASSERT_EQ(lanes.out.size(), voices.out.size());
        double after = 0.0;
        for (size_t i = 0; i < lanes.out.size(); ++i) {
            ASSERT_EQ(lanes.out[i], voices.out[i]) << poison.name << ", width " << width << ", value " << i;
            ASSERT_TRUE(std::isfinite(lanes.out[i])) << poison.name << ", value " << i;
            if (i >= 60 * zoma::kBlockSize) after += lanes.out[i] * lanes.out[i];
        }
        EXPECT_GT(after, 1.0) << poison.name << ": the voices fell silent";
        for (size_t k = 0; k < lanes.records.size(); ++k)
            EXPECT_TRUE(sameRenderRecord(lanes.records[k], voices.records[k]))
                << poison.name << ", width " << width << ", slot " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Poisons, LaneRestartTest, ::testing::ValuesIn(kPoisons), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});
