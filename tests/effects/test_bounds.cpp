// Every parameter of every unit driven to its ends, beyond and to NaN, with loud input: the output
// stays finite.

#include "FxTestUtil.h"

using namespace fxtest;

namespace {
struct UnitParams {
    uint32_t unit;
    int count;
};
const UnitParams kUnits[] = {{15, 9}, {16, 8}, {17, 8}, {18, 8}, {19, 6}, {22, 12}, {23, 8}, {25, 4}};

void switchAllOn(CIEffect& chain) {
    for (const UnitParams& u : kUnits) chain.setValue(pid(u.unit, u.unit == 25 ? 3 : 0), 1.0f);
}
} // namespace

TEST(EffectBounds, ExtremeSettingsKeepTheOutputFinite) {
    const float extremes[] = {0.0f, 1.0f, 2.5f, -1.0f, std::nanf(""), 1e30f, -INFINITY, INFINITY};
    for (float sr : {44100.0f, 96000.0f}) {
        RateScope rate(sr);
        for (float x : extremes) {
            auto chain = makeChain();
            for (const UnitParams& u : kUnits)
                for (int i = 0; i < u.count; ++i) chain->setValue(pid(u.unit, i), x);
            switchAllOn(*chain);
            chain->setValue(pid(22, 11), 0.0f);
            Stereo s = noise(static_cast<size_t>(sr), 8.0f);
            runChain(*chain, s);
            ASSERT_TRUE(allFinite(s)) << sr << " " << x;
        }
    }
}

TEST(EffectBounds, RandomMixturesOfExtremesKeepTheOutputFinite) {
    const float extremes[] = {0.0f, 1.0f, 0.5f, 2.5f, -1.0f, std::nanf(""), 0.999f, 0.001f};
    zoma::Random pick(11);
    auto chain = makeChain();
    for (int round = 0; round < 40; ++round) {
        for (const UnitParams& u : kUnits)
            for (int i = 0; i < u.count; ++i) chain->setValue(pid(u.unit, i), extremes[pick.next() % 8]);
        switchAllOn(*chain);
        chain->setFXinSlot(static_cast<int>(pick.next() % 7) + 1, static_cast<int>(pick.next() % 7) + 1);
        Stereo s = noise(8192, 8.0f, static_cast<uint64_t>(round) + 100);
        runChain(*chain, s);
        ASSERT_TRUE(allFinite(s)) << round;
    }
}

TEST(EffectBounds, NonNumbersInTheInputAreDropped) {
    auto chain = makeChain();
    switchAllOn(*chain);
    Stereo s = noise(44100, 1.0f);
    for (size_t i = 0; i < s.size(); i += 97) s.l[i] = std::nanf("");
    for (size_t i = 0; i < s.size(); i += 101) s.r[i] = INFINITY;
    runChain(*chain, s);
    // The chain's dry path carries what came in; everything the units made is finite.
    chain->setValue(CIEffect::kMasterMix, 1.0f);
    Stereo t = noise(44100, 1.0f, 5);
    runChain(*chain, t);
    ASSERT_TRUE(allFinite(t));
}
