#include "models/glypho/WaveTerrainEngine.h"

#include <cmath>

#include "models/glypho/Tables.h"

namespace glypho {

using dspkit::Clamp;
using dspkit::Sine;

namespace {

// A bank of the integrated waves read as a surface: x picks the wave (a row of 64, blended with
// the next), y the position in it; the value is the wave itself (the first difference of the
// integral, with a second-difference correction for the fraction), about -1..1. Row and column
// are kept inside the bank and the wave whatever the path does.
float WaveSurface(int bank, float x, float y) noexcept {
    const float r = dspkit::ClampOrdered((x + 1.0f) * 0.5f * 63.0f, 0.0f, 63.0f);
    const float c = dspkit::ClampOrdered((y + 1.0f) * 0.5f * 128.0f, 0.0f, 128.0f);
    const int row = static_cast<int>(r);
    const int next_row = row < 63 ? row + 1 : 63;
    const int column = static_cast<int>(c);
    const float u = c - static_cast<float>(column);
    auto value = [&](int wave) {
        const int16_t* w = IntegratedWave(64 * bank + wave);
        const float w0 = w[column], w1 = w[column + 1], w2 = w[column + 2];
        return (w1 - w0) + u * (w2 - 2.0f * w1 + w0);
    };
    const float a = value(row), b = value(next_row);
    return (a + (b - a) * (r - static_cast<float>(row))) * (1.0f / kIntegratedWaveScale);
}

} // namespace

float WaveTerrainEngine::Terrain(int k, float x, float y) noexcept {
    switch (k) {
    case 0: {
        const float s = Sine(1.273f * x);
        return 0.57f * (2.0f * s / (std::fabs(2.0f * s) + 1.0f) - Sine(0.637f * (x + 1.571f) * y));
    }
    case 1:
        return Sine(0.159f * Sine(0.637f * (x + y)) / (x * x * y * y + 0.2f));
    case 2:
        return Sine(0.159f * Sine(2.387f * x * y) / (x * x * y * y + 0.35f));
    case 3:
        return Sine(6.366f * x * y / (std::fabs((x - 0.25f) * (y + 0.25f) * 5.0f) + 2.0f));
    case 4:
        return Sine(0.159f / (std::fabs(y - 0.25f) + 0.17f) +
                    0.477f / (std::fabs((x + 0.5f) * (y + 1.5f)) + 0.35f));
    case 5:
        return WaveSurface(2, x, y);
    case 6:
        return WaveSurface(1, x, y);
    default:
        return WaveSurface(0, x, y);
    }
}

void WaveTerrainEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    path_.Init();
    offset_ = 0.0f;
    terrain_ = 0.0f;
    user_terrain_ = nullptr;
    temp_buffer_ = allocator ? allocator->Allocate<float>(kTempFloats) : nullptr;
}

void WaveTerrainEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                               bool*) noexcept {
    if (temp_buffer_ == nullptr) {
        for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = 0.0f;
        return;
    }
    const float f0 = NoteFrequency(parameters.note);
    const float e = std::fmax(1.0f - 8.0f * f0, 0.0f);
    const float radius = 0.1f + 0.9f * parameters.timbre * e * (2.0f - e);
    float* xs = temp_buffer_;
    float* ys = temp_buffer_ + 2 * kMaxBlockSize;
    path_.RenderQuadrature(f0 * 0.5f, radius, xs, ys, 2 * size);

    const float offset = 1.9f * parameters.morph - 1.0f;
    const float terrain = 6.9999f * std::fmin(1.05f * parameters.harmonics, 1.0f);
    dspkit::BlockRamp offset_m(offset_, offset, size), terrain_m(terrain_, terrain, size);
    offset_ = offset;
    terrain_ = terrain;

    for (std::size_t i = 0; i < size; ++i) {
        const float o = offset_m.Next();
        const float t = dspkit::ClampOrdered(terrain_m.Next(), 0.0f, 6.9999f);
        const int k = static_cast<int>(t);
        const float blend = t - static_cast<float>(k);
        float z[2], y[2];
        for (int j = 0; j < 2; ++j) {
            const float x = xs[2 * i + j] * (1.0f - std::fabs(o)) + o;
            y[j] = ys[2 * i + j];
            const float a = Terrain(k, x, y[j]);
            const float b = Terrain(k + 1, x, y[j]);
            z[j] = a + (b - a) * blend;
        }
        out[i] = 0.5f * (z[0] + z[1]);
        aux[i] = Sine(0.25f * (y[0] + z[0] + y[1] + z[1]) + 1.0f);
    }
}

} // namespace glypho
