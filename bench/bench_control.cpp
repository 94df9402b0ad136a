// CPU time of the voice engine's control tick alone (smoothing, voice preparation with the
// modulation matrix, part and voice LFOs, ADSRs and multi-segment envelopes, increments and
// coefficients, ramps, terrain filters), for 0, 16 and 128 held voices of the default patch with
// its matrix slots active and a few of them turned up (vibrato, filter envelope, tremolo, pan).
// The second argument switches every module on (its conversions and ramps all run, the terrain
// filter included): the worst case of a voice.
//
// One iteration runs the control ticks of one second of audio at 44100 Hz (1378 ticks), single-
// threaded, without the audio render. "per_voice_second" is that CPU time divided by the voices.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/Rates.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngine.h"

using namespace zoma::params;

namespace {

constexpr int kTicksPerSecond = 44100 / zoma::kBlockSize;

// Matrix amounts away from the centre, so the slots change what the voices play.
void turnUpMatrix(CEngineZOMA& z) {
    struct Slot {
        int slot;
        float amount;
    };
    for (const Slot& s : {Slot{2, 0.55f}, Slot{23, 0.8f}, Slot{24, 0.6f}, Slot{47, 0.6f}, Slot{50, 0.7f},
                          Slot{18, 0.6f}, Slot{26, 0.6f}, Slot{72, 0.7f}})
        z.setValue(2500 + s.slot, s.amount);
    // Every part-LFO-free source: voice LFOs in keysync mode, filter 1 on its 24 dB cascade.
    z.setValue(kLfo1Sync, 3.0f);
    z.setValue(kLfo2Sync, 3.0f);
    z.setValue(kFilter1Type, 0.0f);
}

void BM_ControlTick(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const bool everyModule = state.range(1) != 0;
    zoma::setSampleRate(44100.0f);
    auto engine = std::make_unique<CEngine>();
    CEngineZOMA& z = engine->m_ZOMA;
    z.newInstrument();
    turnUpMatrix(z);
    z.setAllImmediate();
    if (everyModule)
        for (sPart& part : z.p) part.cMUTEMODUL = 0;
    int active = 0;
    for (int k = 0; k < CEngineZOMA::kMatrixSlots; ++k) active += z.p[0].cMX_SOURCE[k] != 0 ? 1 : 0;
    for (int slot = 0; slot < voices; ++slot) z.noteChannelOn(0, 0, slot, 24 + (slot * 7) % 80, 100, false);
    // The first block of every voice is over (the block render clears the flag after it).
    z._modtick();
    for (sVoiceI& v : z.vi) v.cFIRST_I = 0;

    for (auto _ : state) {
        for (int t = 0; t < kTicksPerSecond; ++t) z._modtick();
        benchmark::DoNotOptimize(z.vii[0].cOSC1_FRQ_D);
    }
    state.counters["voices"] = voices;
    state.counters["every_module"] = everyModule ? 1 : 0;
    state.counters["matrix_slots"] = active;
    if (voices > 0) {
        state.counters["per_voice_second"] =
            benchmark::Counter(static_cast<double>(voices),
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    state.SetLabel("control ticks of one second of audio");
}
BENCHMARK(BM_ControlTick)
    ->Args({0, 0})
    ->Args({16, 0})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
