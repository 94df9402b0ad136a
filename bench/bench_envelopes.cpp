// CPU time of the envelope and LFO passes of the control tick alone (part LFOs, voice LFOs, ADSRs,
// multi-segment envelopes, random-walk checks) for the default patch at 16 and 128 held voices:
// one iteration runs the passes of one second of audio at 44100 Hz. "per_voice_second" divides
// that time by the number of voices.

#include <benchmark/benchmark.h>

#include "HeldVoices.h"

namespace {

void BM_EnvelopePasses(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    auto engine = zoma::bench::engineWithHeldVoices(voices);
    CEngineZOMA& z = engine->m_ZOMA;

    const int ticks = 44100 / zoma::kBlockSize;
    for (auto _ : state) {
        for (int i = 0; i < ticks; ++i) {
            z._GlobalLFO();
            z._Modulation2CPP();
            for (int slot = 0; slot < z.m_iMaxNumVoices; ++slot) {
                if (!z.isTickActive(slot)) continue;
                z._ModulationMEG(slot);
                z._RandomLFOCheck(slot);
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["per_voice_second"] =
        zoma::bench::perVoiceSecond(voices, ticks * zoma::kBlockSize / 44100.0);
}

BENCHMARK(BM_EnvelopePasses)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
