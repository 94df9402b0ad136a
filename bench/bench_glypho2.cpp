// The GLYPHO II engines (six-operator, chords, swarm, noise, particle, string, modal, drums), each
// rendered on its own over a voice's work memory for one voice-second (one iteration, 44100 Hz):
// struck four times a second with the trigger patched (held = 0) or held with it unpatched
// (held = 1), on the AVX2 blocks where the processor has them (wide = 1) or on the generic ones
// (wide = 0), so the two builds can be compared on one machine.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/Rates.h"
#include "models/dspkit/BufferAllocator.h"
#include "models/glypho/SlotEngines.h"
#include "models/glypho/detail/WideLoops.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlocksPerSecond = static_cast<int>(kRate / 32.0f) + 1;

template <typename EngineT> void VoiceSecond(benchmark::State& state, const uint8_t* user_data) {
    zoma::setSampleRate(kRate);
    const bool held = state.range(0) != 0;
    glypho::detail::UseWideLoops(state.range(1) != 0);
    auto memory = std::make_unique<std::byte[]>(glypho::kEngineWorkBytes);
    auto engine = std::make_unique<EngineT>();
    dspkit::BufferAllocator allocator(memory.get(), glypho::kEngineWorkBytes);
    engine->Init(&allocator);
    engine->LoadUserData(user_data);
    engine->Reset();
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
    glypho::detail::UseWideLoops(true);
    state.SetLabel("one iteration = one voice-second");
}

template <typename EngineT> void BM_Glypho2(benchmark::State& state) {
    VoiceSecond<EngineT>(state, nullptr);
}
void BM_Glypho2SixOp(benchmark::State& state) {
    VoiceSecond<glypho::SixOpEngine>(state, glypho::fm_patches_table[0]);
}

void HeldAndWide(benchmark::internal::Benchmark* b) {
    b->ArgNames({"held", "wide"})->Unit(benchmark::kMillisecond);
    for (int held : {0, 1})
        for (int wide : {0, 1}) b->Args({held, wide});
}

BENCHMARK(BM_Glypho2SixOp)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::StringEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::BassDrumEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::ParticleEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::SnareDrumEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::HiHatEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::StringMachineEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::ChordEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::ChiptuneEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::ModalEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::SwarmEngine)->Apply(HeldAndWide);
BENCHMARK_TEMPLATE(BM_Glypho2, glypho::NoiseEngine)->Apply(HeldAndWide);

} // namespace
