// CPU time per voice and per second of audio for the default oscillator-filter-amplifier voice
// (the default patch: three sawtooth oscillators into the mixer, filter 1 a four-stage cascade
// with its limiter, the amplifier opened by ADSR 1) at 1, 8, 16, 64 and 128 held voices.
//
// One iteration renders one second of audio at 44100 Hz in 256-frame calls, single-threaded,
// through CEngine::processBuffer: the voice engine's control tick and voice render, the part
// stages and effect chains, the master stage. "per_voice_second" is that CPU time divided by the
// number of voices; the 0-voice run is the engine's cost without voices (subtract it for the
// marginal cost of a voice). The idle engine is measured at rest: after enough silence that
// its effect chains' tails (the longest delay line's time) have ended. BM_DefaultVoiceOneByOne
// renders the same voices without the side-by-side lane render, for comparison.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/Rates.h"
#include "engine/CEngine.h"

namespace {

void renderDefaultVoices(benchmark::State& state, bool lanes) {
    const int voices = static_cast<int>(state.range(0));
    zoma::setSampleRate(44100.0f);
    auto engine = std::make_unique<CEngine>();
    engine->m_ZOMA.newInstrument(); // both timbres hold the default patch
    engine->m_ZOMA.m_bVoiceLanes = lanes;
    // Distinct keys over the whole range, each held for the whole run.
    for (int k = 0; k < voices; ++k) engine->noteOn(0, (k * 97) % 128, 100);

    constexpr int kFrames = 256;
    std::vector<float> left(kFrames), right(kFrames);
    float* out[2] = {left.data(), right.data()};
    engine->processBuffer(nullptr, out, kFrames); // the notes start
    if (voices == 0) {
        // Silence longer than the tap delay's longest time plus the reverb's lines.
        constexpr int kRestSeconds = 14;
        for (int i = 0; i < kRestSeconds * 44100 / kFrames; ++i) engine->processBuffer(nullptr, out, kFrames);
    }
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
        // Seconds of CPU per voice-second of audio (shown in us or ms).
        state.counters["per_voice_second"] =
            benchmark::Counter(static_cast<double>(voices) * calls * kFrames / 44100.0,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    state.SetLabel("one second of audio");
}

void BM_DefaultVoice(benchmark::State& state) {
    renderDefaultVoices(state, true);
}
void BM_DefaultVoiceOneByOne(benchmark::State& state) {
    renderDefaultVoices(state, false);
}

BENCHMARK(BM_DefaultVoice)->Arg(0)->Arg(1)->Arg(8)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefaultVoiceOneByOne)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
