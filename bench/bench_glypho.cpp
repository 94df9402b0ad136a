// GLYPHO's cost: each engine's CPU time per voice-second (one iteration renders one second of one
// voice at 44100 Hz; the aim is at most 2 ms, so 128 voices fit in a quarter of a core), and the
// block in which a voice switches engines, alone and for 128 voices at once.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/Rates.h"
#include "models/dspkit/BufferAllocator.h"
#include "models/glypho/Bank.h"
#include "models/glypho/SlotEngines.h"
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

// Many voices of one engine on one part, as the voice engine renders them (the part's slots
// together, so that voices of one slot render side by side where the slot has a lane renderer);
// reported per voice-second.
void BM_ManyVoicesVoiceSecond(benchmark::State& state) {
    Rig rig;
    const int slot = static_cast<int>(state.range(0));
    const int voices = static_cast<int>(state.range(1));
    glypho::Patch patch = patchFor(slot);
    int slots[glypho::Bank::kVoices];
    for (int v = 0; v < voices; ++v) {
        slots[v] = v;
        glypho::Modulations& m = rig.bank->modulations(v);
        m.note = 45.0f + static_cast<float>(v % 24);
        m.level = 0.8f;
        m.level_patched = true;
    }
    for (int b = 0; b < 64; ++b) rig.bank->renderMany(slots, voices, patch);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) rig.bank->renderMany(slots, voices, patch);
        benchmark::DoNotOptimize(rig.bank->rows(0));
    }
    state.counters["us_per_voice_second"] =
        benchmark::Counter(static_cast<double>(voices),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManyVoicesVoiceSecond)
    ->ArgNames({"slot", "voices"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 23, 1), {1, 8, 128}})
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

// One voice-second of one engine rendered on its own over a voice's work memory (the six-operator,
// chord,
// swarm, noise, particle, string, modal and drum engines): struck four times a second with the
// trigger patched, or held with it unpatched (argument 1). The modal engine is the costliest.
template <typename EngineT> void BM_SlotEngineVoiceSecond(benchmark::State& state, const uint8_t* user_data) {
    zoma::setSampleRate(kRate);
    auto memory = std::make_unique<std::byte[]>(glypho::kEngineWorkBytes);
    auto engine = std::make_unique<EngineT>();
    dspkit::BufferAllocator allocator(memory.get(), glypho::kEngineWorkBytes);
    engine->Init(&allocator);
    engine->LoadUserData(user_data);
    engine->Reset();
    const bool held = state.range(0) != 0;
    glypho::EngineParameters p;
    p.note = 57.0f;
    p.harmonics = 0.4f;
    p.timbre = 0.6f;
    p.morph = 0.45f;
    p.accent = 0.8f;
    float out[glypho::kMaxBlockSize], aux[glypho::kMaxBlockSize];
    bool enveloped = false;
    int block = 0;
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b, ++block) {
            p.trigger = held ? glypho::TRIGGER_UNPATCHED
                             : (block % 344 == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH : 0);
            engine->Render(p, out, aux, glypho::kMaxBlockSize, &enveloped);
        }
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(aux);
    }
    state.SetLabel(held ? "held, one iteration = one voice-second"
                        : "struck, one iteration = one voice-second");
}
template <typename EngineT> void BM_SlotEngine(benchmark::State& state) {
    BM_SlotEngineVoiceSecond<EngineT>(state, nullptr);
}
void BM_SixOpVoiceSecond(benchmark::State& state) {
    BM_SlotEngineVoiceSecond<glypho::SixOpEngine>(state, glypho::fm_patches_table[0]);
}
BENCHMARK(BM_SixOpVoiceSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::StringMachineEngine)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::ChiptuneEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::ChordEngine)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::SwarmEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::NoiseEngine)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::ParticleEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::StringEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::ModalEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::BassDrumEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::SnareDrumEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::HiHatEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The speech engine (slot 15): harmonics 0.4 plays the LPC path's built-in frames, struck or held.
BENCHMARK_TEMPLATE(BM_SlotEngine, glypho::SpeechEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Harmonics that put the speech engine on word bank b (the middle of its quantiser step).
float speechBankHarmonics(int bank) {
    const float x = (static_cast<float>(bank) + 1.5f) / 6.0f;
    return (2.0f + x / 0.275f) / 6.0f;
}

// One voice-second of the speech engine speaking words of its largest bank, a new word every
// quarter second.
void BM_SpeechWordsVoiceSecond(benchmark::State& state) {
    zoma::setSampleRate(kRate);
    auto memory = std::make_unique<std::byte[]>(glypho::kEngineWorkBytes);
    auto engine = std::make_unique<glypho::SpeechEngine>();
    dspkit::BufferAllocator allocator(memory.get(), glypho::kEngineWorkBytes);
    engine->Init(&allocator);
    engine->Reset();
    glypho::EngineParameters p;
    p.note = 50.0f;
    p.harmonics = speechBankHarmonics(4);
    p.timbre = 0.5f;
    p.accent = 0.8f;
    float out[glypho::kMaxBlockSize], aux[glypho::kMaxBlockSize];
    bool enveloped = false;
    int block = 0;
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b, ++block) {
            const bool strike = block % 344 == 0;
            if (strike) p.morph = static_cast<float>((block / 344) % 22) / 22.0f;
            p.trigger = strike ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH : 0;
            engine->Render(p, out, aux, glypho::kMaxBlockSize, &enveloped);
        }
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(aux);
    }
    state.SetLabel("words, one iteration = one voice-second");
}
BENCHMARK(BM_SpeechWordsVoiceSecond)->Unit(benchmark::kMillisecond);

// 128 speech voices changing word bank in the same block (harmonics swept across the banks for a
// whole part). Banks are decoded once for all voices, so a change only selects one.
void BM_SpeechBankChangeAcross128Voices(benchmark::State& state) {
    Rig rig;
    glypho::Patch patch = patchFor(glypho::SlotEngines::kSpeechSlot);
    for (int slot = 0; slot < glypho::Bank::kVoices; ++slot) {
        glypho::Modulations& m = rig.bank->modulations(slot);
        m.note = 40.0f + static_cast<float>(slot % 40);
        m.trigger_patched = true;
        m.trigger = 1.0f;
    }
    patch.harmonics = speechBankHarmonics(0);
    for (int b = 0; b < 8; ++b)
        for (int slot = 0; slot < glypho::Bank::kVoices; ++slot) rig.bank->render(slot, patch);
    int round = 0;
    for (auto _ : state) {
        ++round;
        patch.harmonics = speechBankHarmonics(round % 2 == 0 ? 0 : 4);
        for (int slot = 0; slot < glypho::Bank::kVoices; ++slot) rig.bank->render(slot, patch);
        benchmark::DoNotOptimize(rig.bank->rows(0));
    }
    state.SetLabel("128 voices, one block each, every one on a new bank");
}
BENCHMARK(BM_SpeechBankChangeAcross128Voices)->Unit(benchmark::kMicrosecond);

} // namespace
