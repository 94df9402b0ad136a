// CPU time of the voice engine's control tick alone (no audio render) for the default patch at
// 0, 1, 8, 16, 64 and 128 held voices: one iteration runs the ticks of one second of audio at 44100 Hz.
// "per_voice_second" divides that time by the number of voices; the 0-voice run is the tick's
// cost without voices.

#include <benchmark/benchmark.h>

#include "HeldVoices.h"

namespace {

void BM_ControlTick(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    auto engine = zoma::bench::engineWithHeldVoices(voices);

    const int ticks = 44100 / zoma::kBlockSize;
    for (auto _ : state) {
        for (int i = 0; i < ticks; ++i) engine->m_ZOMA._modtick();
        benchmark::ClobberMemory();
    }
    if (voices > 0) {
        state.counters["per_voice_second"] =
            zoma::bench::perVoiceSecond(voices, ticks * zoma::kBlockSize / 44100.0);
    }
}

BENCHMARK(BM_ControlTick)->Arg(0)->Arg(1)->Arg(8)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
