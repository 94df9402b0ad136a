// GLYPHO's cost: each engine's CPU time per voice-second (one iteration renders one second of one
// voice at 44100 Hz; the aim is at most 2 ms, so 128 voices fit in a quarter of a core), and the
// block in which a voice switches engines, alone and for 128 voices at once.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/Rates.h"
#include "models/glypho/Bank.h"
#include "models/glypho/Voice.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlocksPerSecond = static_cast<int>(kRate / 32.0f) + 1;

struct Rig {
    Rig() {
        zoma::setSampleRate(kRate);
        bank = std::make_unique<glypho::Bank>();
        bank->init(kRate);
    }
    std::unique_ptr<glypho::Bank> bank;
};

glypho::Patch patchFor(int slot) {
    glypho::Patch patch;
    patch.engine = slot;
    patch.harmonics = 0.4f;
    patch.timbre = 0.6f;
    patch.morph = 0.45f;
    patch.decay = 0.5f;
    patch.lpg_colour = 0.5f;
    return patch;
}

// One voice-second of one engine, with the low-pass gate running (level patched).
void BM_EngineVoiceSecond(benchmark::State& state) {
    Rig rig;
    const int slot = static_cast<int>(state.range(0));
    glypho::Patch patch = patchFor(slot);
    glypho::Modulations& m = rig.bank->modulations(0);
    m.note = 57.0f;
    m.level = 0.8f;
    m.level_patched = true;
    for (int b = 0; b < 64; ++b) rig.bank->render(0, patch);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) rig.bank->render(0, patch);
        benchmark::DoNotOptimize(rig.bank->rows(0));
    }
    state.SetLabel("one iteration = one voice-second");
}
BENCHMARK(BM_EngineVoiceSecond)
    ->ArgName("slot")
    ->Arg(0)
    ->Arg(1)
    ->Arg(5)
    ->Arg(8)
    ->Arg(9)
    ->Arg(10)
    ->Arg(11)
    ->Arg(12)
    ->Arg(13)
    ->Unit(benchmark::kMillisecond);

// A steady block of one voice, for comparison with the switching block below.
void BM_SteadyBlock(benchmark::State& state) {
    Rig rig;
    glypho::Patch patch = patchFor(static_cast<int>(state.range(0)));
    rig.bank->modulations(0).note = 57.0f;
    for (auto _ : state) {
        rig.bank->render(0, patch);
        benchmark::DoNotOptimize(rig.bank->rows(0));
    }
}
BENCHMARK(BM_SteadyBlock)->ArgName("slot")->Arg(12)->Arg(13)->Unit(benchmark::kMicrosecond);

// Every block lands on another engine: the switch (user data, reset, limiter) plus the render.
void BM_SwitchingBlock(benchmark::State& state) {
    Rig rig;
    glypho::Patch patch = patchFor(0);
    glypho::Modulations& m = rig.bank->modulations(0);
    m.note = 57.0f;
    const int a = static_cast<int>(state.range(0)), b = static_cast<int>(state.range(1));
    bool flip = false;
    for (auto _ : state) {
        m.engine = static_cast<float>(flip ? a : b) / 23.0f;
        flip = !flip;
        rig.bank->render(0, patch);
        benchmark::DoNotOptimize(rig.bank->rows(0));
    }
}
BENCHMARK(BM_SwitchingBlock)->Args({12, 13})->Args({0, 10})->Unit(benchmark::kMicrosecond);

// 128 voices, every one switching engines in the same block: the spike a sweep of the engine
// input over a full part would cause.
void BM_AllVoicesSwitchInOneBlock(benchmark::State& state) {
    Rig rig;
    glypho::Patch patch = patchFor(0);
    for (int slot = 0; slot < glypho::Bank::kVoices; ++slot)
        rig.bank->modulations(slot).note = 40.0f + slot % 40;
    int round = 0;
    const int engines[] = {0, 1, 5, 8, 9, 10, 11, 12, 13};
    for (auto _ : state) {
        ++round;
        for (int slot = 0; slot < glypho::Bank::kVoices; ++slot) {
            rig.bank->modulations(slot).engine = static_cast<float>(engines[(round + slot) % 9]) / 23.0f;
            rig.bank->render(slot, patch);
        }
        benchmark::DoNotOptimize(rig.bank->rows(0));
    }
    state.SetLabel("128 voices, one block each");
}
BENCHMARK(BM_AllVoicesSwitchInOneBlock)->Unit(benchmark::kMicrosecond);

} // namespace
