// TOLLA's cost: render time per voice-second for each model at polyphony 1 and 4, and the worst
// block when every one of 128 voices changes model (or effect class) in the same block, against
// the time a block lasts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "models/tolla/Bank.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = zoma::models::kBlockFrames;

tolla::Patch makePatch(int model, int poly, int fx) {
    tolla::Patch p;
    p.frequency = 0.5f;
    p.structure = 0.4f;
    p.brightness = 0.6f;
    p.damping = 0.7f;
    p.position = 0.4f;
    p.frequency_mod = p.structure_mod = p.brightness_mod = p.damping_mod = p.position_mod = 0.5f;
    p.engine = model;
    p.poly = poly;
    p.fxtype = fx;
    return p;
}

// Strikes every few tenths of a second, at a new pitch, so every internal voice rings.
void play(tolla::Voice& voice, tolla::Modulations& m, tolla::Voice::Rows& rows, const tolla::Patch& patch,
          int block) {
    m.pitch_patched = m.trigger_patched = true;
    m.pitch = (static_cast<float>(block / 400 % 12) + 15.0f) / 24.0f;
    m.trigger = block % 400 < 2;
    tolla::Patch copy = patch;
    voice.render(copy, m, rows);
}

void BM_TollaVoiceSecond(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    const int poly = static_cast<int>(state.range(1));
    auto voice = std::make_unique<tolla::Voice>();
    voice->setRate(kRate);
    voice->reset();
    tolla::Modulations m;
    tolla::Voice::Rows rows{};
    const tolla::Patch patch = makePatch(model, poly, 5);
    const int blocksPerSecond = static_cast<int>(kRate) / kBlock;
    int block = 0;
    for (int b = 0; b < 100; ++b) play(*voice, m, rows, patch, block++); // clears done, strings ringing
    for (auto _ : state) {
        for (int b = 0; b < blocksPerSecond; ++b) play(*voice, m, rows, patch, block++);
        benchmark::DoNotOptimize(rows.out[0]);
    }
    state.SetLabel("one voice, one second of audio per iteration");
}
BENCHMARK(BM_TollaVoiceSecond)
    ->ArgNames({"model", "poly"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

// Every voice of a full bank changes model (and effect class) in one block; the blocks after it
// carry the spread clearing. Reports the worst block and the steady block, against the block's
// duration.
void BM_TollaModelChangeAcross128Voices(benchmark::State& state) {
    const int from = static_cast<int>(state.range(0)), to = static_cast<int>(state.range(1));
    auto bank = std::make_unique<tolla::Bank>();
    bank->init(kRate);
    double worst = 0.0, steady = 0.0;
    int block = 0;
    for (auto _ : state) {
        tolla::Patch before = makePatch(from, 1, 0), after = makePatch(to, 1, 2);
        for (int b = 0; b < 60; ++b, ++block)
            for (int slot = 0; slot < tolla::Bank::kVoices; ++slot)
                play(bank->voice(slot), bank->modulations(slot), bank->rows(slot), before, block);
        worst = 0.0;
        double last = 0.0;
        for (int b = 0; b < 60; ++b, ++block) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int slot = 0; slot < tolla::Bank::kVoices; ++slot)
                play(bank->voice(slot), bank->modulations(slot), bank->rows(slot), after, block);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, ms);
            last = ms;
        }
        steady = last;
    }
    state.counters["worst_block_ms"] = worst;
    state.counters["steady_block_ms"] = steady;
    state.counters["block_duration_ms"] = 1000.0 * kBlock / kRate;
}
BENCHMARK(BM_TollaModelChangeAcross128Voices)
    ->ArgNames({"from", "to"})
    ->Args({0, 2})
    ->Args({3, 1})
    ->Args({6, 5})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
