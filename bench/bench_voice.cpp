// CPU time of the voice render per voice and per second of audio, for the default
// oscillator-filter-amplifier voice (three sawtooth oscillators into the mixer, filter 1 as a
// four-stage cascade with its limiter, the amplifier) at 1, 16, 64 and 128 held voices.
//
// One iteration renders one second of audio at 44100 Hz in 256-frame calls, single-threaded.
// "per_voice_second" is the CPU time of that second divided by the number of voices; the
// 0-voice run is the engine's own cost per second (effect chains, master stage), included in
// the others.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/CEngine.h"
#include "engine/Rates.h"

namespace {

void BM_DefaultVoice(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    zoma::setSampleRate(44100.0f);
    auto engine = std::make_unique<CEngine>();
    engine->m_ZOMA.newInstrument(); // both timbres hold the default patch
    // Distinct keys over the whole range, each held for the whole run.
    for (int k = 0; k < voices; ++k) engine->noteOn(0, (k * 97) % 128, 100);

    constexpr int kFrames = 256;
    std::vector<float> left(kFrames), right(kFrames);
    float* out[2] = {left.data(), right.data()};
    engine->processBuffer(nullptr, out, kFrames); // the notes start
    int sounding = 0;
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot)
        sounding += engine->m_ZOMA.iVSVoiceMuteCounter[slot] == 0 ? 1 : 0;
    if (sounding != voices) state.SkipWithError("not every note found a voice");

    const int calls = 44100 / kFrames;
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) engine->processBuffer(nullptr, out, kFrames);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["voices"] = voices;
    if (voices > 0) {
        // Seconds of CPU per voice-second of audio (shown in us when small).
        state.counters["per_voice_second"] =
            benchmark::Counter(static_cast<double>(voices) * calls * kFrames / 44100.0,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    state.SetLabel("one second of audio");
}
BENCHMARK(BM_DefaultVoice)->Arg(0)->Arg(1)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
