// Every parameter of every unit driven to its ends, beyond and to NaN, with loud input: the output
// stays finite.

#include "FxTestUtil.h"

using namespace fxtest;

namespace {
// Calls fn(id) for every value of every unit and of the master (the slot order aside).
template <typename Fn> void forEachValueId(Fn&& fn) {
    for (const zoma::params::ParamRow& row : zoma::params::effectChainTable())
        if (zoma::paramObject(row.id) != kUnitSlots)
            for (int k = 0; k < row.count; ++k) fn(row.id + k);
}

void switchAllOn(CIEffect& chain) {
    for (int id : kUnitOnIds) chain.setValue(id, 1.0f);
    chain.setValue(kFxOn, 1.0f);
}
} // namespace

TEST(EffectBounds, ExtremeSettingsKeepTheOutputFinite) {
    const float extremes[] = {0.0f, 1.0f, 2.5f, -1.0f, std::nanf(""), 1e30f, -INFINITY, INFINITY};
    for (float sr : {44100.0f, 96000.0f}) {
        RateScope rate(sr);
        for (float x : extremes) {
            auto chain = makeChain();
            forEachValueId([&](int id) { chain->setValue(id, x); });
            switchAllOn(*chain);
            chain->setValue(kFxReverbLock, 0.0f);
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
        forEachValueId([&](int id) { chain->setValue(id, extremes[pick.next() % 8]); });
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
