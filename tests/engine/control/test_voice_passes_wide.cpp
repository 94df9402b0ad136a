// The voice pass (targets and ramps) has an AVX2 build beside the build's own target, and the two
// must give every value to the bit: each patch below, with every module computed, plays on one
// engine per build, and the outputs and the voices' records must agree.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/control/VoicePasses.h"
#include "core/RelaxedAccess.h"

using zoma::control::setWidePasses;
using zoma::control::widePasses;

namespace {

constexpr int kFilter1Type = 229, kFilter2Type = 233, kFormantType = 327, kRaster = 331;
constexpr int kSampleDivide = 272, kSpectralDetune = 64;

struct Variant {
    const char* name;
    std::vector<std::pair<int, float>> settings;
};

const Variant kVariants[] = {
    {"default voice", {}},
    {"two-section low-pass, band-pass mix, formant peaks",
     {{kFilter1Type, 0}, {kFilter2Type, 2}, {kFormantType, 0}, {kRaster, 3}}},
    {"two-section high-pass and band-pass, formant notches",
     {{kFilter1Type, 1}, {kFilter2Type, 3}, {kFormantType, 1}, {kRaster, 5}}},
    {"one-section types and a cascade", {{kFilter1Type, 4}, {kFilter2Type, 7}, {kSpectralDetune, 0.6f}}},
    {"cascade and ladder", {{kFilter1Type, 6}, {kFilter2Type, 9}, {kRaster, 8}}},
    {"first-order high-pass, one-section high-pass, divided ramps",
     {{kFilter1Type, 8}, {kFilter2Type, 5}, {kSampleDivide, 2}}},
};

struct Played {
    std::vector<float> out;
    std::vector<sVoiceI> targets;
    std::vector<sVoiceII> ramps;
};

constexpr int kVoices = 6; // the chord; four more slots take the moving note

Played play(CEngine& engine, const Variant& variant) {
    CEngineZOMA& z = engine.m_ZOMA;
    z.newInstrument();
    for (const auto& [id, value] : variant.settings) engine.setValue(id, value);
    z.setAllImmediate();
    zoma::storeRelaxed(z.p[0].cMUTEMODUL, int32_t{0}); // every module computed
    Played played;
    float l[zoma::kBlockSize], r[zoma::kBlockSize];
    float* buffers[2] = {l, r};
    for (int block = 0; block < 600; ++block) {
        // Notes come and go over the whole range on fixed slots (the engine's own entry, so
        // that no note waits for a time stamp), a slot taking a new key once the last has been
        // released: increments, offsets and filters move, jump and start afresh.
        const int step = block / 50, key = 24 + step * 7 % 80;
        if (block % 50 == 0) z.noteChannelOn(0, 0, kVoices + step % 4, key, 30 + block % 97, false);
        if (block % 50 == 10 && step >= 3)
            z.noteChannelOff(kVoices + (step - 3) % 4, 24 + (step - 3) * 7 % 80, 0);
        if (block % 100 == 0 && block > 0)
            for (int k = 0; k < kVoices; ++k) z.noteChannelOn(0, 0, k, 40 + 11 * k, 20 + 17 * k, false);
        if (block % 100 == 40)
            for (int k = 0; k < kVoices; ++k) z.noteChannelOff(k, 40 + 11 * k, 0);
        engine.processBuffer(nullptr, buffers, zoma::kBlockSize);
        // The part's bus as the voices left it, before the engine's master stage.
        played.out.insert(played.out.end(), z.faLROut[0][0], z.faLROut[0][0] + zoma::kBlockSize);
        played.out.insert(played.out.end(), z.faLROut[0][1], z.faLROut[0][1] + zoma::kBlockSize);
    }
    played.targets.assign(z.vi, z.vi + CEngineZOMA::kVoices);
    played.ramps.assign(z.vii, z.vii + CEngineZOMA::kVoices);
    return played;
}

// Restores the build the processor chooses when a test ends.
struct WideGuard {
    ~WideGuard() { setWidePasses(true); }
};

class WidePassesTest : public EngineTest, public ::testing::WithParamInterface<Variant> {};

} // namespace

TEST_P(WidePassesTest, BothBuildsGiveTheSameVoice) {
    const Variant& variant = GetParam();
    WideGuard guard;
    setWidePasses(true);
    if (!widePasses()) GTEST_SKIP() << "the processor has no AVX2";
    // Fresh engines for both (one that had a second new instrument would start differently).
    auto one = std::make_unique<CEngine>();
    const Played wide = play(*one, variant);

    setWidePasses(false);
    ASSERT_FALSE(widePasses());
    auto other = std::make_unique<CEngine>();
    const Played base = play(*other, variant);

    ASSERT_EQ(wide.out.size(), base.out.size());
    double energy = 0.0;
    for (size_t i = 0; i < wide.out.size(); ++i) {
        ASSERT_EQ(std::memcmp(&wide.out[i], &base.out[i], sizeof(float)), 0)
            << variant.name << ", value " << i << ": " << wide.out[i] << " against " << base.out[i];
        energy += static_cast<double>(wide.out[i]) * wide.out[i];
    }
    EXPECT_GT(energy, 1.0) << variant.name;
    EXPECT_TRUE(std::isfinite(energy)) << variant.name;
    // The records agree too (the wave pointers, which point into each engine's own tables, aside).
    constexpr size_t kFrom = offsetof(sVoiceII, cOSC1_FRQ_II);
    for (int k = 0; k < CEngineZOMA::kVoices; ++k) {
        EXPECT_EQ(std::memcmp(&wide.targets[k], &base.targets[k], sizeof(sVoiceI)), 0)
            << variant.name << ", targets of slot " << k;
        const auto* a = reinterpret_cast<const unsigned char*>(&wide.ramps[k]);
        const auto* b = reinterpret_cast<const unsigned char*>(&base.ramps[k]);
        EXPECT_EQ(std::memcmp(a + kFrom, b + kFrom, sizeof(sVoiceII) - kFrom), 0)
            << variant.name << ", ramps of slot " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Patches, WidePassesTest, ::testing::ValuesIn(kVariants), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});
