// The FM voice's cost per voice-second: 1, 8 and 128 voices of the default cartridge's first voice
// (the tine piano) on one part, rendered block by block as the voice engine renders them (the
// part's sounding slots together). Every iteration restarts the notes, so each one measures the
// same first second of the notes rather than ever quieter ones (silent operators are skipped).

#include <benchmark/benchmark.h>

#include <memory>

#include "models/fm/Bank.h"

namespace {

void BM_FmVoices(benchmark::State& state) {
    const float rate = 44100.0f;
    const int voices = static_cast<int>(state.range(0));
    const float core = static_cast<float>(state.range(1));
    auto engine = std::make_unique<CEngineDX7>();
    auto bank = std::make_unique<fm::Bank>();
    engine->setSampleRate(rate);
    bank->init(rate);
    engine->setCurrentProgram(0);
    engine->setValue(fm::kFmCore, core);
    int slots[fm::Bank::kVoices];
    for (int slot = 0; slot < voices; ++slot) slots[slot] = slot;
    const auto startAll = [&] {
        for (int slot = 0; slot < voices; ++slot) {
            zoma::models::NoteStart note;
            note.key = 36 + slot % 60;
            note.pitch = static_cast<float>(note.key - 69);
            bank->start(slot, *engine, note);
        }
    };
    const int blocksPerSecond = static_cast<int>(rate / 32.0f);
    for (auto _ : state) {
        state.PauseTiming();
        startAll();
        state.ResumeTiming();
        for (int block = 0; block < blocksPerSecond; ++block) {
            engine->processBlock();
            bank->renderMany(slots, voices, *engine);
        }
        benchmark::DoNotOptimize(bank->rows(0).out[0]);
    }
    // One iteration is one second of every voice: time per iteration / voices = per voice-second.
    state.counters["us_per_voice_second"] =
        benchmark::Counter(static_cast<double>(voices),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(core > 0.5f ? "hi-res core" : "mark I core");
}
BENCHMARK(BM_FmVoices)->ArgsProduct({{1, 8, 128}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
