// CPU time of the voice engine's control tick alone (no audio render) for the default patch at
// 0, 16 and 128 held voices: one iteration runs the ticks of one second of audio at 44100 Hz.
// "per_voice_second" divides that time by the number of voices; the 0-voice run is the tick's
// cost without voices.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/CEngine.h"
#include "engine/Rates.h"

namespace {

void BM_ControlTick(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    zoma::setSampleRate(44100.0f);
    auto engine = std::make_unique<CEngine>();
    engine->m_ZOMA.newInstrument();
    for (int k = 0; k < voices; ++k) engine->noteOn(0, (k * 97) % 128, 100);

    constexpr int kFrames = 256;
    std::vector<float> left(kFrames), right(kFrames);
    float* out[2] = {left.data(), right.data()};
    engine->processBuffer(nullptr, out, kFrames); // the notes start

    const int ticks = 44100 / zoma::kBlockSize;
    for (auto _ : state) {
        for (int i = 0; i < ticks; ++i) engine->m_ZOMA._modtick();
        benchmark::ClobberMemory();
    }
    if (voices > 0) {
        state.counters["per_voice_second"] =
            benchmark::Counter(static_cast<double>(voices) * ticks * zoma::kBlockSize / 44100.0,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK(BM_ControlTick)->Arg(0)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
