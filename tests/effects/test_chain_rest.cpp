// A chain at rest: once its input is silent and its tail has died away it runs nothing, and it
// wakes with the next input.

#include <algorithm>
#include <limits>

#include "FxTestUtil.h"

using namespace fxtest;

namespace {

constexpr size_t kRate = 44100;

// Peak of |l|, |r| over frames [from, to).
float peak(const Stereo& s, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < to && i < s.size(); ++i)
        p = std::max({p, std::fabs(s.l[i]), std::fabs(s.r[i])});
    return p;
}

// A chain with only the units named on.
std::unique_ptr<CIEffect> chainWith(std::initializer_list<int> on) {
    auto chain = makeChain();
    for (int id : kUnitOnIds) chain->setValue(id, 0.0f);
    for (int id : on) chain->setValue(id, 1.0f);
    return chain;
}

} // namespace

TEST(EffectChainRest, TheReverbTailEndsBeforeTheChainRestsAndThenItPassesExactSilence) {
    auto chain = chainWith({kFxReverbOn});
    Stereo s(20 * kRate);
    const std::vector<float> burst = sine(kRate / 5, 440.0, kRate);
    std::copy(burst.begin(), burst.end(), s.l.begin());
    std::copy(burst.begin(), burst.end(), s.r.begin());
    runChain(*chain, s);

    // The reverb rings on after the burst.
    EXPECT_GT(peak(s, kRate / 5 + 4410, kRate / 2), 1e-3f);
    EXPECT_TRUE(chain->resting());
    // From some frame on the output is exact silence; before it, the tail had faded below
    // -120 dB for longer than the reverb's longest line.
    size_t silentFrom = s.size();
    while (silentFrom > 0 && s.l[silentFrom - 1] == 0.0f && s.r[silentFrom - 1] == 0.0f) --silentFrom;
    ASSERT_LT(silentFrom, s.size() - kRate) << "the chain never fell silent";
    ASSERT_GT(silentFrom, size_t(65536)) << "the chain stopped during its tail";
    EXPECT_LT(peak(s, silentFrom - 65536, silentFrom), 1e-6f);
}

TEST(EffectChainRest, AnEchoDueSecondsAfterTheInputEndedStillSounds) {
    auto chain = chainWith({kFxDelayOn});
    chain->setValue(kFxDelayCross, 0.0f);
    chain->setValue(kFxDelayMix, 1.0f);
    chain->setValue(kFxDelayFeedback, 0.0f);
    chain->setValue(kFxDelayCutoff, 1.0f);
    chain->setValue(kFxDelayTimeL, 1.0f); // the longest time, 11.8 s
    chain->setValue(kFxDelayTimeR, 1.0f);
    Stereo warm(4096);
    runChain(*chain, warm); // faded in

    const size_t echo = static_cast<size_t>(11.8 * kRate);
    Stereo s(echo + kRate);
    s.l[100] = s.r[100] = 1.0f;
    runChain(*chain, s);
    EXPECT_FALSE(chain->resting());
    EXPECT_GT(peak(s, 100 + echo - 64, 100 + echo + 64), 0.1f);
}

TEST(EffectChainRest, InputWakesARestingChainWithoutAClick) {
    auto chain = makeChain(); // the default units
    Stereo quiet(15 * kRate);
    runChain(*chain, quiet);
    ASSERT_TRUE(chain->resting());
    EXPECT_EQ(peak(quiet, 14 * kRate, quiet.size()), 0.0f);

    // A sine from its zero crossing: the first samples out are as small as the first samples in.
    Stereo s(kRate / 2);
    const std::vector<float> tone = sine(s.size(), 220.0, kRate);
    std::copy(tone.begin(), tone.end(), s.l.begin());
    std::copy(tone.begin(), tone.end(), s.r.begin());
    runChain(*chain, s);
    EXPECT_FALSE(chain->resting());
    EXPECT_LT(peak(s, 0, 4), 0.05f);
    EXPECT_GT(peak(s, kRate / 4, s.size()), 0.05f);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_TRUE(std::isfinite(s.l[i]) && std::isfinite(s.r[i]));
}

TEST(EffectChainRest, AChainThatHearsTheSmallestInputNeverRests) {
    auto chain = makeChain();
    Stereo s(15 * kRate);
    for (size_t i = 0; i < s.size(); i += 4096) s.l[i] = 1e-20f;
    runChain(*chain, s);
    EXPECT_FALSE(chain->resting());
}

TEST(EffectChainRest, NegativeZeroIsSilenceToARestingChainAndANaNWakesIt) {
    auto chain = makeChain();
    Stereo quiet(15 * kRate);
    runChain(*chain, quiet);
    ASSERT_TRUE(chain->resting());

    Stereo negative(kRate);
    std::fill(negative.l.begin(), negative.l.end(), -0.0f);
    runChain(*chain, negative);
    EXPECT_TRUE(chain->resting());
    EXPECT_EQ(peak(negative, 0, negative.size()), 0.0f);

    Stereo fault(64);
    fault.r[40] = std::numeric_limits<float>::quiet_NaN();
    runChain(*chain, fault);
    EXPECT_FALSE(chain->resting()) << "a NaN is not silence";
}
