/*
 * Turns a point circling over a height map into sound. Each block draws the path at two points per
 * output sample, shifts it along x, reads two neighbouring terrains at every point and blends
 * their heights. The mean of each pair of points becomes the main output, and a sine of the
 * heights and the path's y the secondary one. Offset and terrain ramp from the last block's
 * targets, so blocks must be rendered in order, after Init has supplied the buffer. A block that
 * stays within one pair of terrains takes the loop form of each; otherwise the points are computed
 * singly.
 */
#include "models/glypho/WaveTerrainEngine.h"

#include <cmath>

#include "models/glypho/WaveTerrainFormulas.h"

namespace glypho {

using dspkit::Sine;

namespace {

// The terrains' operations on plain floats.
struct ScalarOps {
    using Value = float;
    using Ints = int;
    static float Sine(float phase) noexcept { return dspkit::Sine(phase); }
    static float Abs(float x) noexcept { return std::fabs(x); }
    static int Truncate(float x) noexcept { return static_cast<int>(x); }
    static float ToFloat(int i) noexcept { return static_cast<float>(i); }
    // Reads three neighbours, so the index must leave two more samples after it in the table.
    static void WaveSamples(int index, float& w0, float& w1, float& w2) noexcept {
        w0 = wav_integrated_waves[index];
        w1 = wav_integrated_waves[index + 1];
        w2 = wav_integrated_waves[index + 2];
    }
};

template <int K> float TerrainAt(float x, float y) noexcept {
    return terrain::At<ScalarOps, K>(x, y);
}

// The sine of each of n phases.
void SineRun(const float* phase, float* out, std::size_t n) noexcept {
    for (std::size_t j = 0; j < n; ++j) out[j] = Sine(phase[j]);
}

// Terrain K over a run of points (at most 2 kMaxBlockSize). The sine lookups cannot vectorise, so
// the analytic terrains take them in runs of their own, and the arithmetic around them runs as
// loops over independent points that do: every point's expression is TerrainAt's, term for term.
template <int K> void TerrainRun(const float* x, const float* y, float* z, std::size_t n) noexcept {
    constexpr std::size_t kMax = 2 * kMaxBlockSize;
    if (n > kMax) n = kMax;
    float u[kMax], v[kMax];
    if constexpr (K == 0) {
        for (std::size_t j = 0; j < n; ++j) u[j] = 1.273f * x[j];
        // Working in place is fine here: each phase is read before its own slot is overwritten.
        SineRun(u, u, n);
        for (std::size_t j = 0; j < n; ++j) v[j] = 0.637f * (x[j] + 1.571f) * y[j];
        SineRun(v, v, n);
        for (std::size_t j = 0; j < n; ++j)
            z[j] = 0.57f * (2.0f * u[j] / (std::fabs(2.0f * u[j]) + 1.0f) - v[j]);
    } else if constexpr (K == 1 || K == 2) {
        for (std::size_t j = 0; j < n; ++j) u[j] = K == 1 ? 0.637f * (x[j] + y[j]) : 2.387f * x[j] * y[j];
        SineRun(u, u, n);
        // Keeps the divisor above zero when x or y is 0 and bounds the outer phase: at most about
        // 0.159 / 0.2 = 0.8 for terrain 1 and 0.159 / 0.35 = 0.45 for terrain 2.
        constexpr float kFloor = K == 1 ? 0.2f : 0.35f;
        for (std::size_t j = 0; j < n; ++j) v[j] = 0.159f * u[j] / (x[j] * x[j] * y[j] * y[j] + kFloor);
        SineRun(v, z, n);
    } else if constexpr (K == 3) {
        for (std::size_t j = 0; j < n; ++j)
            u[j] = 6.366f * x[j] * y[j] / (std::fabs((x[j] - 0.25f) * (y[j] + 0.25f) * 5.0f) + 2.0f);
        SineRun(u, z, n);
    } else if constexpr (K == 4) {
        for (std::size_t j = 0; j < n; ++j)
            u[j] = 0.159f / (std::fabs(y[j] - 0.25f) + 0.17f) +
                   0.477f / (std::fabs((x[j] + 0.5f) * (y[j] + 1.5f)) + 0.35f);
        SineRun(u, z, n);
    } else {
        // Terrains 5 to 7 read wave banks 2, 1 and 0 and have no sine to split off, so they go
        // point by point.
        for (std::size_t j = 0; j < n; ++j) z[j] = TerrainAt<K>(x[j], y[j]);
    }
}

using TerrainRunFunction = void (*)(const float*, const float*, float*, std::size_t);
// Indexed by terrain number, so the order must match the formulas.
constexpr TerrainRunFunction kTerrainRuns[] = {TerrainRun<0>, TerrainRun<1>, TerrainRun<2>, TerrainRun<3>,
                                               TerrainRun<4>, TerrainRun<5>, TerrainRun<6>, TerrainRun<7>};

} // namespace

float WaveTerrainEngine::Terrain(int k, float x, float y) noexcept {
    switch (k) {
    case 0:
        return TerrainAt<0>(x, y);
    case 1:
        return TerrainAt<1>(x, y);
    case 2:
        return TerrainAt<2>(x, y);
    case 3:
        return TerrainAt<3>(x, y);
    case 4:
        return TerrainAt<4>(x, y);
    case 5:
        return TerrainAt<5>(x, y);
    case 6:
        return TerrainAt<6>(x, y);
    default:
        return TerrainAt<7>(x, y);
    }
}

void WaveTerrainEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    path_.Init();
    offset_ = 0.0f;
    terrain_ = 0.0f;
    user_terrain_ = nullptr;
    // Without an allocator the buffer stays null and Render answers with silence.
    temp_buffer_ = allocator ? allocator->Allocate<float>(kTempFloats) : nullptr;
}

WaveTerrainEngine::Targets WaveTerrainEngine::TargetsOf(const EngineParameters& parameters) noexcept {
    const float f0 = NoteFrequency(parameters.note);
    // Shrinks the circle as the pitch rises. At f0 = 0.0625, e is 0.5 and e * (2 - e) is 0.75, so
    // full timbre gives a radius of 0.775; from f0 = 0.125 up only the base 0.1 is left.
    const float e = std::fmax(1.0f - 8.0f * f0, 0.0f);
    Targets targets;
    targets.path_frequency = f0 * 0.5f;
    targets.radius = 0.1f + 0.9f * parameters.timbre * e * (2.0f - e);
    targets.offset = 1.9f * parameters.morph - 1.0f;
    // Stays below 7 so that the truncated index is at most 6 and its upper neighbour at most 7.
    // Harmonics 0.5 gives 3.675: terrain 3 blended about two thirds of the way to terrain 4.
    targets.terrain = 6.9999f * std::fmin(1.05f * parameters.harmonics, 1.0f);
    return targets;
}

void WaveTerrainEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                               bool*) noexcept {
    if (temp_buffer_ == nullptr) {
        for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = 0.0f;
        return;
    }
    const Targets targets = TargetsOf(parameters);
    float* xs = temp_buffer_;
    float* ys = temp_buffer_ + 2 * kMaxBlockSize;
    // xs and ys each own half of the work buffer, so size must not exceed kMaxBlockSize.
    path_.RenderQuadrature(targets.path_frequency, targets.radius, xs, ys, 2 * size);

    const float offset = targets.offset;
    const float terrain = targets.terrain;
    // The ramps start from the previous block's targets, so they are built before those are
    // replaced.
    dspkit::BlockRamp offset_m(offset_, offset, size), terrain_m(terrain_, terrain, size);
    offset_ = offset;
    terrain_ = terrain;

    float px[2 * kMaxBlockSize], blend[kMaxBlockSize], a[2 * kMaxBlockSize], b[2 * kMaxBlockSize];
    int ks[kMaxBlockSize];
    for (std::size_t i = 0; i < size; ++i) {
        const float o = offset_m.Next();
        const float t = dspkit::ClampOrdered(terrain_m.Next(), 0.0f, 6.9999f);
        ks[i] = static_cast<int>(t);
        blend[i] = t - static_cast<float>(ks[i]);
        // Only x is moved. Scaling by 1 - |o| first keeps a path within -1..1 inside that range:
        // with o = 0.9, x runs from 0.8 to 1.
        for (std::size_t j = 0; j < 2; ++j) px[2 * i + j] = xs[2 * i + j] * (1.0f - std::fabs(o)) + o;
    }
    // The ramp is monotonic, so when its first and last samples pick the same pair of terrains
    // every sample does: then each terrain runs over the block's points in one loop (the choice is
    // made once, not per point). Otherwise each point picks its pair.
    if (size > 0 && ks[0] == ks[size - 1]) {
        kTerrainRuns[ks[0]](px, ys, a, 2 * size);
        kTerrainRuns[ks[0] + 1](px, ys, b, 2 * size);
    } else {
        for (std::size_t j = 0; j < 2 * size; ++j) {
            // Points 2i and 2i + 1 belong to output sample i, hence j / 2 for the terrain choice.
            a[j] = Terrain(ks[j / 2], px[j], ys[j]);
            b[j] = Terrain(ks[j / 2] + 1, px[j], ys[j]);
        }
    }
    for (std::size_t i = 0; i < size; ++i) {
        const float z0 = a[2 * i] + (b[2 * i] - a[2 * i]) * blend[i];
        const float z1 = a[2 * i + 1] + (b[2 * i + 1] - a[2 * i + 1]) * blend[i];
        // Averaging the two points brings the doubled rate back down to one sample.
        out[i] = 0.5f * (z0 + z1);
        // With all four terms within -1..1 the phase lies in 0..2, the added 1 lifting it clear of
        // negative values.
        aux[i] = Sine(0.25f * (ys[2 * i] + z0 + ys[2 * i + 1] + z1) + 1.0f);
    }
}

} // namespace glypho
