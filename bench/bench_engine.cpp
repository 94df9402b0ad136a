// Cost of the engine's block loop per second of audio at 44100 Hz, for several host buffer sizes.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/CEngine.h"
#include "core/Rates.h"

static void BM_EngineSecondOfAudio(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    auto engine = std::make_unique<CEngine>();
    std::vector<float> left(frames), right(frames);
    float* out[2] = {left.data(), right.data()};
    const int calls = 44100 / frames;
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) engine->processBuffer(nullptr, out, frames);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetLabel("one second of audio");
}
BENCHMARK(BM_EngineSecondOfAudio)->Arg(64)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);
