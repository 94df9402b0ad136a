// Cost per sample of each filter primitive, the analogue stage and the limiter.
// The "per_sample" counter is the CPU time of one sample (one stereo frame for the stage).

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/dynamics/SimpleLimit.h"
#include "engine/dsp/CAnalogAmp.h"
#include "core/dsp/Filters.h"

namespace {

// Both the length of the noise and the count that perSample divides by, so a benchmark using
// perSample must process exactly this many samples or frames in each iteration.
constexpr int kFrames = 1024;

// The noise is made once, on the first call, and shared by reference afterwards. The fixed seed
// gives each filter the same samples.
const std::vector<float>& input() {
    static const std::vector<float> noise = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> v(kFrames);
        for (float& x : v) x = u(rng);
        return v;
    }();
    return noise;
}

// The invariant rate multiplies kFrames by the iterations and divides by the time; kInvert turns
// that into time per sample. An iteration of 10.24 microseconds thus shows as 10 ns.
void perSample(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

// Feeds the noise through tick one sample at a time. Summing the outputs makes each result count,
// so the compiler cannot drop the calls, at the price of one addition per sample. The callers'
// lambdas capture their filter by reference, so its state runs on from one iteration to the next.
template <typename Tick> void runTicks(benchmark::State& state, Tick&& tick) {
    const auto& in = input();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float x : in) acc += tick(x);
        benchmark::DoNotOptimize(acc);
    }
    perSample(state);
}

void BM_BiQuad(benchmark::State& state) {
    CBiQuad f;
    // The filter is set up once, outside the timed loop, so only tick is measured.
    f.SetFilter(CBiQuad::kLowPass, 0.0f, 1000.0f, 44100.0f, 1.0f);
    runTicks(state, [&](float x) { return f.tick(x); });
}
BENCHMARK(BM_BiQuad);

void BM_FirstOrderHighPass(benchmark::State& state) {
    FO_HPF f;
    f.setCutoff(200.0f, 44100.0f);
    runTicks(state, [&](float x) { return f.tick(x); });
}
BENCHMARK(BM_FirstOrderHighPass);

void BM_IIRFilter(benchmark::State& state) {
    CIIRFilter f;
    f.init(1);
    runTicks(state, [&](float x) { return f.tick(x); });
}
BENCHMARK(BM_IIRFilter);

void BM_TwoPoleSection(benchmark::State& state) {
    CIIR2Order s;
    s.setPole(1.0f, 2.0f, 0.99f, true);
    runTicks(state, [&](float x) { return s.tick(x); });
}
BENCHMARK(BM_TwoPoleSection);

// The terrain filter as the voice runs it: a setting every 32 samples, either the same one
// (moving = 0) or a moving morph, so that every section glides all the time (moving = 1).
void BM_TerrainFilter(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    CTerrainFilter t;
    const auto& in = input();
    int block = 0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kFrames; ++i) {
            // True at i = 0, so a setting precedes the first tick. With 1024 samples there are 32
            // setFilter calls per iteration, and their cost is spread over the samples in the
            // result.
            if (i % 32 == 0) {
                // block keeps counting across iterations, so the morph goes 0.01, 0.02 up to 0.99,
                // then drops to 0 at the hundredth block and climbs again. One cycle lasts 100
                // blocks, a little over three iterations.
                const float morph = moving ? float(++block % 100) / 100.0f : 0.5f;
                t.setFilter(0, 7, 220.0f, 1.0f / 44100.0f, 1.0f, 0.9f, morph);
            }
            acc += t.tick(in[i]);
        }
        benchmark::DoNotOptimize(acc);
    }
    perSample(state);
}
BENCHMARK(BM_TerrainFilter)->Arg(0)->Arg(1)->ArgName("moving");

void BM_LadderOnePoleTick(benchmark::State& state) {
    LadderVariationFilter f(44100.0f);
    f.stageMode = LadderVariationFilter::kModeOnePole;
    f.B = 1.0;
    f.E = 0.0;
    f.setCutoffHz(1000.0f);
    f.setResonanceAmount(0.5f);
    runTicks(state, [&](float x) { return f.tick(x); });
}
BENCHMARK(BM_LadderOnePoleTick);

// Leaves stageMode, B and E as the constructor set them, unlike the one-pole case above; cutoff
// and resonance are the same in both.
void BM_LadderFourStageTick(benchmark::State& state) {
    LadderVariationFilter f(44100.0f);
    f.setCutoffHz(1000.0f);
    f.setResonanceAmount(0.5f);
    runTicks(state, [&](float x) { return f.tick(x); });
}
BENCHMARK(BM_LadderFourStageTick);

void BM_LadderProcessBlock(benchmark::State& state) {
    LadderVariationFilter f(44100.0f);
    f.setCutoffHz(1000.0f);
    f.setResonanceAmount(0.5f);
    std::vector<float> buffer(kFrames);
    for (auto _ : state) {
        // processBlock works in place, so the buffer is refilled with noise each time; otherwise
        // the filter would be fed its own output. This copy is part of the measured time.
        buffer = input();
        f.processBlock(buffer.data(), kFrames);
        benchmark::DoNotOptimize(buffer.data());
    }
    perSample(state);
}
BENCHMARK(BM_LadderProcessBlock);

void BM_AnalogAmp(benchmark::State& state) {
    CAnalogAmp amp;
    amp.oversample = state.range(0) != 0;
    std::vector<float> left(kFrames), right(kFrames);
    for (auto _ : state) {
        // Both channels are refilled with the same noise before each call, and the two copies
        // count towards the time. The pointers in io are taken after the copies.
        left = input();
        right = input();
        float* io[2] = {left.data(), right.data()};
        amp.processBlock(io, kFrames);
        benchmark::DoNotOptimize(left.data());
    }
    perSample(state);
}
BENCHMARK(BM_AnalogAmp)->Arg(0)->Arg(1)->ArgName("oversample");

void BM_SimpleLimit(benchmark::State& state) {
    chunkware_simple::SimpleLimit l;
    l.setThresh(-0.5);
    l.setAttack(0.5);
    l.setRelease(25.0);
    // Doubling stretches the noise from ±1 to ±2, so about half the samples lie beyond full scale
    // and the limiter is kept busy.
    runTicks(state, [&](float x) { return float(l.process(2.0 * x)); });
}
BENCHMARK(BM_SimpleLimit);

} // namespace
