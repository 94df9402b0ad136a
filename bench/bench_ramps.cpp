// CPU time of the control tick's conversion and ramp passes alone (pitches to increments,
// coefficient targets, the per-sample ramps of the next block) for the default patch at 16 and
// 128 held voices. The other passes of the tick run between them untimed, so the two passes see
// the values a real tick gives them. One iteration is the ticks of one second at 44100 Hz;
// "per_voice_second" divides the passes' time by the number of voices.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "HeldVoices.h"

namespace {

void BM_RampPasses(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    auto engine = zoma::bench::engineWithHeldVoices(voices);
    CEngineZOMA& z = engine->m_ZOMA;

    const int ticks = 44100 / zoma::kBlockSize;
    for (auto _ : state) {
        std::chrono::steady_clock::duration timed{};
        for (int i = 0; i < ticks; ++i) {
            // The tick's passes in their order; only steps 6 and 7 are timed.
            z._InterpolateControls(z.currentTimbre & 1);
            z._Modulation1CPP();
            z._GlobalLFO();
            z._Modulation2CPP();
            const auto start = std::chrono::steady_clock::now();
            z._Modulation3CPP();
            z._Modulation4CPP();
            timed += std::chrono::steady_clock::now() - start;
            z._Modulation5CPP();
            for (sVoiceI& v : z.vi) v.cFIRST_I = 0;
        }
        state.SetIterationTime(std::chrono::duration<double>(timed).count());
        benchmark::ClobberMemory();
    }
    state.counters["per_voice_second"] =
        zoma::bench::perVoiceSecond(voices, ticks * zoma::kBlockSize / 44100.0);
}

BENCHMARK(BM_RampPasses)->Arg(16)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
