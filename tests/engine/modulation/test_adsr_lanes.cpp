// A held note's four ADSRs usually step together, one envelope per vector lane. Whatever state
// the envelopes are in (every phase, trigger mode, key up or held, law memos that hold or not),
// the tick must leave the voice, its law memos, its silence count and the random sequence exactly
// as four steps one envelope at a time do, in the build's own target and in the AVX2 build.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/modulation/AdsrSteps.h"
#include "engine/modulation/ModulationFixture.h"

namespace modtest {
namespace {

using namespace zoma::mod;

// The envelopes one at a time.
void oneByOne(CEngineZOMA& e, int slot, bool held) {
    const adsr::VoiceContext c = adsr::contextOf(e, slot, held);
    adsr::adsrStepOf<0>(c);
    adsr::adsrStepOf<1>(c);
    adsr::adsrStepOf<2>(c);
    adsr::adsrStepOf<3>(c);
}

void stepsBase(CEngineZOMA& e, int slot, bool held) {
    adsrSteps(e, slot, held);
}

__attribute__((target("avx2"))) void stepsWide(CEngineZOMA& e, int slot, bool held) {
    adsrSteps(e, slot, held);
}

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// What a tick may change.
struct Snapshot {
    sVoiceI voice;
    VoiceModulationMemo memo;
    int32_t muteCounter;
    float nextRandom;
};

Snapshot snapshot(CEngineZOMA& e, int slot) {
    zoma::Random random = e.m_Random; // a copy: the engine's sequence is not moved
    return {e.vi[slot], e.m_ModulationMemo.voice[slot], e.iVSVoiceMuteCounter[slot], random.nextBipolar()};
}

void restore(CEngineZOMA& e, int slot, const Snapshot& s, const zoma::Random& random) {
    e.vi[slot] = s.voice;
    e.m_ModulationMemo.voice[slot] = s.memo;
    e.iVSVoiceMuteCounter[slot] = s.muteCounter;
    e.m_Random = random;
}

template <typename T> bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Field by field: the memo records have padding.
bool sameBits(const Snapshot& a, const Snapshot& b) {
    for (int stage = 0; stage < kNumAdsrStages; ++stage)
        for (int n = 0; n < 4; ++n) {
            const LawMemo &x = a.memo.adsr[stage][n], &y = b.memo.adsr[stage][n];
            if (!sameBits(x.key, y.key) || !sameBits(x.value, y.value)) return false;
        }
    return sameBits(a.voice, b.voice) && a.muteCounter == b.muteCounter &&
           sameBits(a.nextRandom, b.nextRandom);
}

constexpr int32_t kPhases[] = {kPhaseDelay, kPhaseAttack,  kPhaseDecay, kPhaseDecay,
                               kPhaseDecay, kPhaseRelease, kPhasePunch, 2 /* any other: the cut */};

// A random state of the four envelopes of `slot` and of its part's settings. Most envelopes sit
// in their decay, as a held note's do, so that all four together often take the lanes.
void randomState(CEngineZOMA& e, int slot, int part, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto chance = [&](float p) { return unit(rng) < p; };
    sPart& pt = e.p[part];
    sVoiceI& v = e.vi[slot];
    v.cTIMBRE = part;
    v.cEGX_TIME_I = unit(rng) - 0.5f;
    const bool quiet = chance(0.6f); // no mode that acts on an envelope in its decay
    for (int n = 0; n < 4; ++n) {
        const AdsrPartFields& pf = kAdsrPart[n];
        const AdsrVoiceFields& f = kAdsrVoice[n];
        pt.*pf.delay = static_cast<float>(rng() % 4);
        pt.*pf.attack = unit(rng);
        pt.*pf.decay = unit(rng);
        pt.*pf.release = unit(rng);
        pt.*pf.trigger = quiet ? static_cast<int32_t>(rng() % 3) : static_cast<int32_t>(rng() % 8);
        pt.*pf.punch = chance(0.5f) ? kPunchOn : 0;
        v.*f.phase = chance(0.8f) ? kPhaseDecay : kPhases[rng() % std::size(kPhases)];
        v.*f.sustain = unit(rng);
        // Now and then an output about to pass 1 (toward the attack's target) or sitting on the
        // loop's threshold.
        v.*f.out = chance(0.1f) ? 0.999f : (chance(0.1f) ? v.*f.sustain + 0.01f : 1.05f * unit(rng));
        v.*f.target = chance(0.1f) ? kAttackTarget : unit(rng);
        v.*f.delay = static_cast<float>(rng() % 3);
        v.*f.attackFactor = unit(rng);
        v.*f.decayFactor = chance(0.1f) ? 1.5f : unit(rng);
        v.*f.releaseFactor = unit(rng);
        v.*f.cut = unit(rng);
        v.*f.punch = static_cast<int32_t>(rng() % 3);
        v.*f.attackOffset = 0.2f * unit(rng);
        v.*f.decayOffset = 0.2f * unit(rng);
        v.*f.releaseOffset = 0.2f * unit(rng);
        v.*f.timeOffset = 0.2f * unit(rng) - 0.1f;
    }
}

using Steps = void (*)(CEngineZOMA&, int, bool);

struct Build {
    const char* name;
    Steps steps;
};

// The builds this processor runs: the AVX2 one only where the processor has AVX2.
std::vector<Build> builds() {
    std::vector<Build> all{{"base", stepsBase}};
    if (hasAvx2()) all.push_back({"avx2", stepsWide});
    return all;
}

void PrintTo(const Build& build, std::ostream* os) {
    *os << build.name;
}

class AdsrLanesTest : public ModulationTest, public ::testing::WithParamInterface<Build> {};

} // namespace

TEST_P(AdsrLanesTest, FourEnvelopesTogetherStepAsOneByOne) {
    const Build& build = GetParam();
    CEngineZOMA& e = makeEngine();
    e.m_ModulationMemo.adsrRate = MODRATE;
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int inLanes = 0, oneAtATime = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const int slot = static_cast<int>(rng() % CEngineZOMA::kVoices);
        const int part = static_cast<int>(rng() % CEngineZOMA::kParts);
        const bool held = unit(rng) < 0.7f;
        randomState(e, slot, part, rng);
        // The part's settings are read afresh (a new tick).
        for (AdsrPartMemo& m : e.m_ModulationMemo.adsrPart) m.valid = false;
        // Mostly a memo that holds this tick's laws (a tick of the same state before), else laws
        // left from other inputs.
        if (unit(rng) < 0.8f) {
            const sVoiceI state = e.vi[slot];
            const int32_t counter = e.iVSVoiceMuteCounter[slot];
            const zoma::Random random = e.m_Random;
            oneByOne(e, slot, held);
            e.vi[slot] = state;
            e.iVSVoiceMuteCounter[slot] = counter;
            e.m_Random = random;
            if (unit(rng) < 0.1f) e.vi[slot].cEG3_DECAY_I += 1e-6f; // one law no longer holds
        }
        const zoma::Random random = e.m_Random;
        const Snapshot before = snapshot(e, slot);

        // Whether the lanes take this state (the record as it is when they decline).
        const bool lanes = adsr::decayLanes(adsr::contextOf(e, slot, held));
        if (lanes) {
            ++inLanes;
        } else {
            ++oneAtATime;
            ASSERT_TRUE(sameBits(snapshot(e, slot), before)) << "trial " << trial << ": declined but wrote";
        }
        restore(e, slot, before, random);

        oneByOne(e, slot, held);
        const Snapshot expected = snapshot(e, slot);
        restore(e, slot, before, random);
        build.steps(e, slot, held);
        ASSERT_TRUE(sameBits(snapshot(e, slot), expected))
            << build.name << ", trial " << trial << (lanes ? " (in lanes)" : " (one by one)");
    }
    // Both ways are taken many times.
    EXPECT_GT(inLanes, 500);
    EXPECT_GT(oneAtATime, 500);
}

INSTANTIATE_TEST_SUITE_P(Builds, AdsrLanesTest, ::testing::ValuesIn(builds()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace modtest
