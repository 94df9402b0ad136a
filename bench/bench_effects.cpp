// Cost of the effect chains per second of audio at 44100 Hz: one chain with all seven units on,
// each unit alone, and the four chains of the voice engine as the engine runs them.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "effects/CIEffect.h"
#include "core/Rates.h"
#include "platform/Random.h"

namespace {
constexpr int kRate = 44100;
constexpr int kBlock = 32;
// Integer division truncates: 44100 / 32 gives 1378 blocks, or 44096 frames. The last 4 samples of
// the noise are never played, and the reads in runSecond stay inside its buffers.
constexpr int kBlocksPerSecond = kRate / kBlock;

// Unit numbers of the seven units (parameter id bits 14-19).
constexpr uint32_t kUnits[] = {15, 16, 17, 18, 19, 22, 23};

// Multiplying by 0x4000 shifts the unit number up 14 bits and leaves the low 14 bits zero, so unit
// 15 gives 0x600000 + 0x3C000 = 0x63C000.
int onId(uint32_t unit) {
    return static_cast<int>(0x600000u + unit * 0x4000u);
}

// A second of noise, played again and again.
struct Input {
    std::vector<float> l, r;
    // The fixed seed gives each benchmark the same noise, so their times can be compared. Left and
    // right take alternate draws from one generator and therefore differ.
    Input() : l(kRate), r(kRate) {
        zoma::Random rnd(1);
        for (int i = 0; i < kRate; ++i) {
            l[i] = 0.3f * rnd.nextBipolar();
            r[i] = 0.3f * rnd.nextBipolar();
        }
    }
};

// Builds a chain with just the listed units switched on over the defaults; an empty list leaves
// the defaults alone. The defaults are restored first so that they cannot undo the switches set
// after them.
std::unique_ptr<CIEffect> chainWith(std::initializer_list<uint32_t> units) {
    zoma::setSampleRate(static_cast<float>(kRate));
    auto chain = std::make_unique<CIEffect>();
    chain->restoreDefault();
    for (uint32_t unit : units) chain->setValue(onId(unit), 1.0f);
    return chain;
}

// One second through `chains`, block by block as the voice engine does.
void runSecond(std::vector<std::unique_ptr<CIEffect>>& chains, const Input& in, std::vector<float>& l,
               std::vector<float>& r) {
    for (int b = 0; b < kBlocksPerSecond; ++b) {
        for (auto& chain : chains) {
            // The chain gets its samples through l and r, so both are refilled from the noise
            // before each call. Otherwise the second chain would work on what the first one left
            // there. Both buffers must hold at least kBlock samples.
            std::copy_n(in.l.data() + b * kBlock, kBlock, l.data());
            std::copy_n(in.r.data() + b * kBlock, kBlock, r.data());
            chain->processBlock(l.data(), r.data(), kBlock);
        }
    }
}

// Runs one untimed second in scratch buffers of its own. What carries over to the timed loop is
// the state inside the chains, so this must be called on the same chains that are measured.
void warm(std::vector<std::unique_ptr<CIEffect>>& chains, const Input& in) {
    std::vector<float> l(kBlock), r(kBlock);
    runSecond(chains, in, l, r); // past the fades
}
} // namespace

static void BM_ChainAllUnitsSecond(benchmark::State& state) {
    Input in;
    std::vector<std::unique_ptr<CIEffect>> chains;
    chains.push_back(chainWith({15, 16, 17, 18, 19, 22, 23}));
    warm(chains, in);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        // The noise starts over with each iteration but the chains are not reset, so each pass
        // continues from the state the previous one left.
        runSecond(chains, in, l, r);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetLabel("one chain, seven units on, 1 s of audio");
}
BENCHMARK(BM_ChainAllUnitsSecond)->Unit(benchmark::kMicrosecond);

static void BM_EngineFourChainsSecond(benchmark::State& state) {
    Input in;
    std::vector<std::unique_ptr<CIEffect>> chains;
    // Four separate chains, each with its own state. They run one after another on the same
    // thread, so the time is their sum.
    for (int part = 0; part < 4; ++part) chains.push_back(chainWith({15, 16, 17, 18, 19, 22, 23}));
    warm(chains, in);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        runSecond(chains, in, l, r);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetLabel("four chains, all units on, 1 s of audio");
}
BENCHMARK(BM_EngineFourChainsSecond)->Unit(benchmark::kMicrosecond);

static void BM_EngineFourChainsDefaultSecond(benchmark::State& state) {
    Input in;
    std::vector<std::unique_ptr<CIEffect>> chains;
    for (int part = 0; part < 4; ++part) chains.push_back(chainWith({}));
    warm(chains, in);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        runSecond(chains, in, l, r);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetLabel("four chains at their defaults (units off), 1 s of audio");
}
BENCHMARK(BM_EngineFourChainsDefaultSecond)->Unit(benchmark::kMicrosecond);

static void BM_SingleUnitSecond(benchmark::State& state) {
    // The argument is an index into kUnits, not a unit number: argument 5 selects unit 22,
    // labelled "reverb".
    const uint32_t unit = kUnits[state.range(0)];
    Input in;
    std::vector<std::unique_ptr<CIEffect>> chains;
    chains.push_back(chainWith({unit}));
    warm(chains, in);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        runSecond(chains, in, l, r);
        benchmark::DoNotOptimize(l.data());
    }
    // Runs parallel to kUnits, so a change to the order or length of one has to be made in the
    // other.
    static const char* const names[] = {"delay",      "chorus", "phaser", "equalizer",
                                        "distortion", "reverb", "flanger"};
    state.SetLabel(names[state.range(0)]);
}
// DenseRange includes both ends, giving seven runs for indices 0 to 6. The upper end has to follow
// the size of kUnits and names.
BENCHMARK(BM_SingleUnitSecond)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
