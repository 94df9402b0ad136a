// Wave-table reads: the cost of one second of audio (44100 samples) of one oscillator reading a
// segment wave, an additive sub-table and a loaded wavetable.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

#include "core/dsp/CTLParameter.h"
#include "engine/dsp/CTLWaves.h"
#include "engine/dsp/CWavetable.h"
#include "platform/Retirer.h"

namespace {

constexpr int kSecond = 44100;

// Rebuilds retire the old buffer; the loops advance the epoch as blocks would, so they are freed.
zoma::BlockEpoch gEpoch;
zoma::Retirer gRetirer(gEpoch);

CTLWaves& waves() {
    static std::unique_ptr<CTLWaves> instance = [] {
        auto w = std::make_unique<CTLWaves>();
        w->setHandOver(&gRetirer, &gEpoch);
        w->InitWTables();
        return w;
    }();
    return *instance;
}

// One second of a sawtooth at 440 Hz: level chosen per block, one multiply-add per sample.
void BM_SegmentWaveSecond(benchmark::State& state) {
    const CTLWaves& w = waves();
    const auto increment = static_cast<std::uint32_t>(440.0 / 44100.0 * 33554432.0);
    std::uint32_t phase = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int block = 0; block < kSecond / 32; ++block) {
            const float* level = w.waveLevel(0, CTLWaves::bandOf(increment));
            for (int i = 0; i < 32; ++i) {
                phase = (phase + increment) & 0x1ffffffu;
                const std::uint32_t k = phase >> 16;
                sum += level[2 * k] * static_cast<float>(phase) + level[2 * k + 1];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSecond);
}
BENCHMARK(BM_SegmentWaveSecond);

// One second of a wavetable oscillator morphing through 64 waves of 2048 samples.
void BM_WavetableSecond(benchmark::State& state) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zoma-bench-table.wav";
    {
        std::vector<float> frames(64 * 2048);
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] =
                std::sin(static_cast<float>(i % 2048) * 0.00306796f * static_cast<float>(1 + i / 2048));
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        if (out == nullptr) {
            state.SkipWithError("cannot write the test table");
            return;
        }
        sf_writef_float(out, frames.data(), static_cast<sf_count_t>(frames.size()));
        sf_close(out);
    }
    CWavetable table;
    const bool loaded = table.load(file.c_str(), 0);
    std::filesystem::remove(file);
    if (!loaded) {
        state.SkipWithError("load failed");
        return;
    }
    table.interpolate = state.range(0) != 0;
    const auto increment = static_cast<std::uint32_t>(440.0 / 44100.0 * 33554432.0);
    std::uint32_t phase = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kSecond; ++i) {
            phase = (phase + increment) & 0x1ffffffu;
            sum += table.getInterpolatedSample(increment, phase, static_cast<float>(i) / kSecond, false);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSecond);
}
BENCHMARK(BM_WavetableSecond)->Arg(1)->Arg(0);

// Building: a custom wave, an additive table, the conversion tables of one rate.
void BM_RecalcWave(benchmark::State& state) {
    CTLWaves& w = waves();
    std::vector<float> levels(CTLWaves::kNumHarmonicLevels, 0.7f);
    for (auto _ : state) {
        gEpoch.advance();
        gEpoch.advance();
        w.RecalcWave(levels.data(), 155);
    }
}
BENCHMARK(BM_RecalcWave)->Unit(benchmark::kMillisecond);

void BM_RecalcAFS(benchmark::State& state) {
    CTLWaves& w = waves();
    std::vector<float> spectrum(CTLWaves::kNumSpectrumLevels, 0.8f),
        harmonics(CTLWaves::kNumHarmonicLevels, 0.7f);
    for (auto _ : state) {
        gEpoch.advance();
        gEpoch.advance();
        w.RecalcAFS_TableA(spectrum.data(), harmonics.data(), 0, 0, 0, 0, 0);
    }
}
BENCHMARK(BM_RecalcAFS)->Unit(benchmark::kMillisecond);

void BM_ConversionTables(benchmark::State& state) {
    auto tables = std::make_unique<CTLParameterTables>();
    for (auto _ : state) tables->build(48000.0);
}
BENCHMARK(BM_ConversionTables)->Unit(benchmark::kMillisecond);

} // namespace
