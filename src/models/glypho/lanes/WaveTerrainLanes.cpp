// The wave-terrain engines of up to eight voices side by side. The path oscillator is the serial
// part (each point waits on the one before), so it steps all lanes at once, one lane per vector
// element, together with the offset and terrain ramps. The terrains then run per lane over that
// lane's points, eight points per vector: the points are independent, and the terrain choice is
// made per lane as Render makes it. Every operation is Render's, in Render's order, with no fused
// multiply-add, so every lane gives the bits of its engine's Render.

#include "models/glypho/lanes/WaveTerrainLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "models/glypho/Tables.h"
#include "models/glypho/WaveTerrainEngine.h"

// Everything included above keeps the build's own target; only the code below uses AVX2.
ZOMA_LANES_AVX2_BEGIN

// Templates only, instantiated here for vectors alone.
#include "models/glypho/WaveTerrainFormulas.h"

namespace glypho::lanes {

namespace {

using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = int32_t __attribute__((vector_size(32)));
constexpr int kWidth = 8;
static_assert(kWidth == kLanes);

[[gnu::always_inline]] inline Floats8 Load8(const float* p) noexcept {
    Floats8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store8(float* p, Floats8 v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// Two neighbouring floats, from a and from b, in one register: a[0], a[1], b[0], b[1].
[[gnu::always_inline]] inline __m128 TwoPairs(const float* a, const float* b) noexcept {
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(b));
}

// table[index] and table[index + 1] for eight indexes: each pair in one load, then two shuffles
// part them (fewer instructions than sixteen single reads or two gathers).
[[gnu::always_inline]] inline void EntryPairs(const float* table, Ints8 index, Floats8& at,
                                              Floats8& next) noexcept {
    // Unsigned (the indexes are 0..511), so that each needs no sign extension before the load.
    alignas(32) uint32_t i[kWidth];
    std::memcpy(i, &index, sizeof i);
    // Lanes 0, 1 and 4, 5 in lo; 2, 3 and 6, 7 in hi, as the shuffles take them.
    const __m256 lo =
        _mm256_set_m128(TwoPairs(table + i[4], table + i[5]), TwoPairs(table + i[0], table + i[1]));
    const __m256 hi =
        _mm256_set_m128(TwoPairs(table + i[6], table + i[7]), TwoPairs(table + i[2], table + i[3]));
    at = reinterpret_cast<Floats8>(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    next = reinterpret_cast<Floats8>(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

// dspkit::Sine of eight phases: the same steps lane by lane.
[[gnu::always_inline]] inline Floats8 Sines(Floats8 phase) noexcept {
    const Floats8 p = terrain::ClampOrderedOf<Floats8>(phase, -8388608.0f, 8388608.0f);
    const Floats8 truncated = __builtin_convertvector(__builtin_convertvector(p, Ints8), Floats8);
    const Floats8 whole = truncated > p ? truncated - 1.0f : truncated;
    const Floats8 x = (p - whole) * 512.0f;
    Ints8 i = __builtin_convertvector(x, Ints8);
    const Floats8 t = x - __builtin_convertvector(i, Floats8);
    i &= 511;
    const float* table = dspkit::lut_sine.data();
    Floats8 y0, y1;
    EntryPairs(table, i, y0, y1);
    return y0 + (y1 - y0) * t;
}

// The terrains' operations on eight points.
struct VectorOps {
    using Value = Floats8;
    using Ints = Ints8;
    static Floats8 Sine(Floats8 phase) noexcept { return Sines(phase); }
    // std::fabs: the sign bit cleared, whatever the value.
    static Floats8 Abs(Floats8 x) noexcept {
        return reinterpret_cast<Floats8>(reinterpret_cast<Ints8>(x) & 0x7FFFFFFF);
    }
    static Ints8 Truncate(Floats8 x) noexcept { return __builtin_convertvector(x, Ints8); }
    static Floats8 ToFloat(Ints8 i) noexcept { return __builtin_convertvector(i, Floats8); }
    // The 16-bit samples at index, index + 1 and index + 2 for eight indexes: four samples read
    // from each index on (every index used here has the fourth inside its wave too), then sorted
    // into one vector per sample. Loads and shuffles: gathers are slower on this processor family.
    static void WaveSamples(Ints8 index, Floats8& w0, Floats8& w1, Floats8& w2) noexcept {
        alignas(32) uint32_t i[kWidth]; // 0.. the table's size: unsigned needs no sign extension
        std::memcpy(i, &index, sizeof i);
        const int16_t* table = wav_integrated_waves.data();
        // Lanes 0, 1 and 4, 5 in one register, 2, 3 and 6, 7 in the other: a lane's four side by side.
        const __m256i ac =
            _mm256_set_m128i(TwoQuads(table + i[4], table + i[5]), TwoQuads(table + i[0], table + i[1]));
        const __m256i bd =
            _mm256_set_m128i(TwoQuads(table + i[6], table + i[7]), TwoQuads(table + i[2], table + i[3]));
        // In each half, sample j of its two lanes side by side, for j = 0..3.
        const __m256i by_sample = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, //
                                                   0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        const __m256i acs = _mm256_shuffle_epi8(ac, by_sample), bds = _mm256_shuffle_epi8(bd, by_sample);
        // Samples 0 and 1 (2 and 3) of lanes 0-3 in the low half, of lanes 4-7 in the high one.
        const __m256i first = _mm256_unpacklo_epi32(acs, bds), second = _mm256_unpackhi_epi32(acs, bds);
        w0 = Widen(_mm256_permute4x64_epi64(first, _MM_SHUFFLE(3, 1, 2, 0)));
        w1 = Widen(_mm256_permute4x64_epi64(first, _MM_SHUFFLE(2, 0, 3, 1)));
        w2 = Widen(_mm256_permute4x64_epi64(second, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    // Four 16-bit samples from a and four from b, in one register.
    static __m128i TwoQuads(const int16_t* a, const int16_t* b) noexcept {
        const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
        return _mm_castps_si128(_mm_loadh_pi(low, reinterpret_cast<const __m64*>(b)));
    }
    // The eight 16-bit integers of the low half as floats.
    static Floats8 Widen(__m256i v) noexcept {
        return __builtin_convertvector(
            reinterpret_cast<Ints8>(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v))), Floats8);
    }
};

// Terrain K at n points, eight at a time (n a multiple of eight).
template <int K> void TerrainOver(const float* x, const float* y, float* z, int n) noexcept {
    for (int j = 0; j < n; j += kWidth) Store8(z + j, terrain::At<VectorOps, K>(Load8(x + j), Load8(y + j)));
}
using TerrainOverFunction = void (*)(const float*, const float*, float*, int);
constexpr TerrainOverFunction kTerrains[WaveTerrainEngine::kNumTerrains] = {
    TerrainOver<0>, TerrainOver<1>, TerrainOver<2>, TerrainOver<3>,
    TerrainOver<4>, TerrainOver<5>, TerrainOver<6>, TerrainOver<7>};

// Eight rows of eight lanes in; out[k] is lane k of the eight rows, in order.
[[gnu::always_inline]] inline void Transpose(const Floats8* rows, Floats8* out) noexcept {
    __m256 r[8], t[8], s[8];
    for (int j = 0; j < 8; ++j) r[j] = reinterpret_cast<__m256>(rows[j]);
    for (int j = 0; j < 8; j += 2) {
        t[j] = _mm256_unpacklo_ps(r[j], r[j + 1]);
        t[j + 1] = _mm256_unpackhi_ps(r[j], r[j + 1]);
    }
    for (int j = 0; j < 8; j += 4) {
        s[j] = _mm256_shuffle_ps(t[j], t[j + 2], _MM_SHUFFLE(1, 0, 1, 0));
        s[j + 1] = _mm256_shuffle_ps(t[j], t[j + 2], _MM_SHUFFLE(3, 2, 3, 2));
        s[j + 2] = _mm256_shuffle_ps(t[j + 1], t[j + 3], _MM_SHUFFLE(1, 0, 1, 0));
        s[j + 3] = _mm256_shuffle_ps(t[j + 1], t[j + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int j = 0; j < 4; ++j) {
        out[j] = reinterpret_cast<Floats8>(_mm256_permute2f128_ps(s[j], s[j + 4], 0x20));
        out[j + 4] = reinterpret_cast<Floats8>(_mm256_permute2f128_ps(s[j], s[j + 4], 0x31));
    }
}

// The path oscillator's state. dspkit::FastSineOscillator keeps it private and is exactly these
// four floats in this order, so the lanes read and write it whole through std::bit_cast.
struct PathState {
    float x, y, epsilon, amplitude;
};
static_assert(sizeof(PathState) == sizeof(dspkit::FastSineOscillator));

// What FastSineOscillator::RenderQuadrature aims at for a frequency and an amplitude: the
// rotation's epsilon and the amplitude, ramped to over the block.
struct PathTargets {
    float epsilon, amplitude;
};
PathTargets PathTargetsOf(float frequency, float amplitude) noexcept {
    float d, target_amplitude;
    if (frequency >= 0.25f) {
        d = 0.25f * dspkit::kPi;
        target_amplitude = 0.0f;
    } else {
        d = dspkit::kPi * frequency;
        target_amplitude = (1.0f - 4.0f * frequency) * amplitude;
    }
    return {d * (2.0f - 0.32f * d * d), target_amplitude};
}

// BlockRamp's step.
float RampStep(float start, float target, std::size_t n) noexcept {
    return (target - start) / static_cast<float>(n);
}

// The lanes' starting values and ramp steps, laid out to load as vectors (element k is lane k).
struct LaneStarts {
    alignas(32) float x[kLanes] = {}, y[kLanes] = {};
    alignas(32) float epsilon[kLanes] = {}, epsilon_step[kLanes] = {};
    alignas(32) float amplitude[kLanes] = {}, amplitude_step[kLanes] = {};
    alignas(32) float offset[kLanes] = {}, offset_step[kLanes] = {};
    alignas(32) float terrain[kLanes] = {}, terrain_step[kLanes] = {};
};

// One lane's points after the shared loop: even and odd points of each sample apart, so that
// every later step is element by element.
struct LanePoints {
    alignas(32) float px[2][kMaxBlockSize];
    alignas(32) float y[2][kMaxBlockSize];
    alignas(32) float blend[kMaxBlockSize];
    alignas(32) float k[kMaxBlockSize]; // the terrain of each sample, as int32 bits
};

// Rows of per-lane values (one row per sample, groups of eight rows) into each lane's own array:
// dest(k) is where lane k's values go.
template <typename Dest> void ToLanes(const Floats8* rows, int groups, Dest dest) noexcept {
    for (int g = 0; g < groups; ++g) {
        Floats8 columns[kLanes];
        Transpose(rows + kWidth * g, columns);
        for (int k = 0; k < kLanes; ++k) Store8(dest(k) + kWidth * g, columns[k]);
    }
}

// Terrains k and k + 1 at each point, into a and b, for lo <= k <= hi. With a single k this is
// Render's one-pair loop. Otherwise every terrain from lo to hi + 1 runs over all points and each
// point keeps its own pair, as Render's per-point choice gives it; the first terrain written to a
// and b fills them whole, so the points past the block's end hold numbers too.
void TerrainPairs(const float* x, const float* y, const float* k_bits, int lo, int hi, int n, float* a,
                  float* b) noexcept {
    if (lo == hi) {
        kTerrains[lo](x, y, a, n);
        kTerrains[lo + 1](x, y, b, n);
        return;
    }
    alignas(32) float z[kMaxBlockSize];
    for (int terrain = lo; terrain <= hi + 1; ++terrain) {
        kTerrains[terrain](x, y, z, n);
        for (int j = 0; j < n; j += kWidth) {
            const Ints8 k = reinterpret_cast<Ints8>(Load8(k_bits + j));
            const Floats8 zj = Load8(z + j);
            if (terrain == lo)
                Store8(a + j, zj);
            else
                Store8(a + j, k == terrain ? zj : Load8(a + j));
            if (terrain == lo + 1)
                Store8(b + j, zj);
            else if (terrain > lo + 1)
                Store8(b + j, k + 1 == terrain ? zj : Load8(b + j));
        }
    }
}

// Whether lane k's engine can run in the vector loop this block: it has its buffer, and its path
// needs no renormalising (RenderQuadrature's rare correction when the path's energy drifts out of
// 0.5..2 or is lost), which the engine's own Render then takes.
bool RunsInLanes(bool has_buffer, const PathState& path) noexcept {
    const float energy = path.x * path.x + path.y * path.y;
    return has_buffer && energy >= 0.5f && energy <= 2.0f;
}

} // namespace

void RenderWaveTerrainLanes(const LaneBlock& block) noexcept {
    const std::size_t size = block.size;
    const int count = std::clamp(block.count, 0, kLanes);
    WaveTerrainEngine* engines[kLanes] = {};
    bool in_lanes[kLanes] = {};
    LaneStarts starts;
    WaveTerrainEngine::Targets targets[kLanes];
    PathTargets path_targets[kLanes];
    for (int k = 0; k < count; ++k) {
        engines[k] = static_cast<WaveTerrainEngine*>(block.engines[k]);
        const PathState path = std::bit_cast<PathState>(engines[k]->path_);
        // A block of no samples only moves the targets: Render does that.
        in_lanes[k] =
            size > 0 && size <= kMaxBlockSize && RunsInLanes(engines[k]->temp_buffer_ != nullptr, path);
        if (!in_lanes[k]) {
            engines[k]->Render(block.parameters[k], block.out[k], block.aux[k], size,
                               block.already_enveloped[k]);
            continue;
        }
        targets[k] = WaveTerrainEngine::TargetsOf(block.parameters[k]);
        path_targets[k] = PathTargetsOf(targets[k].path_frequency, targets[k].radius);
        starts.x[k] = path.x;
        starts.y[k] = path.y;
        starts.epsilon[k] = path.epsilon;
        starts.epsilon_step[k] = RampStep(path.epsilon, path_targets[k].epsilon, 2 * size);
        starts.amplitude[k] = path.amplitude;
        starts.amplitude_step[k] = RampStep(path.amplitude, path_targets[k].amplitude, 2 * size);
        starts.offset[k] = engines[k]->offset_;
        starts.offset_step[k] = RampStep(engines[k]->offset_, targets[k].offset, size);
        starts.terrain[k] = engines[k]->terrain_;
        starts.terrain_step[k] = RampStep(engines[k]->terrain_, targets[k].terrain, size);
    }
    if (std::none_of(in_lanes, in_lanes + count, [](bool b) { return b; })) return;

    // The shared loop: the path's two points per sample and the ramps, every lane at once.
    const int groups = static_cast<int>((size + kWidth - 1) / kWidth);
    Floats8 px_rows[2][kMaxBlockSize], y_rows[2][kMaxBlockSize], blend_rows[kMaxBlockSize],
        k_rows[kMaxBlockSize];
    Floats8 x = Load8(starts.x), y = Load8(starts.y);
    Floats8 epsilon = Load8(starts.epsilon), amplitude = Load8(starts.amplitude);
    Floats8 offset = Load8(starts.offset), terrain = Load8(starts.terrain);
    const Floats8 epsilon_step = Load8(starts.epsilon_step), amplitude_step = Load8(starts.amplitude_step);
    const Floats8 offset_step = Load8(starts.offset_step), terrain_step = Load8(starts.terrain_step);
    Ints8 k_lo = {}, k_hi = {};
    for (std::size_t i = 0; i < size; ++i) {
        Floats8 xs[2];
        for (int j = 0; j < 2; ++j) {
            epsilon += epsilon_step;
            amplitude += amplitude_step;
            x += epsilon * y;
            xs[j] = x * amplitude;
            y -= epsilon * x;
            y_rows[j][i] = y * amplitude;
        }
        offset += offset_step;
        terrain += terrain_step;
        const Floats8 t = terrain::ClampOrderedOf<Floats8>(terrain, 0.0f, 6.9999f);
        const Ints8 k = __builtin_convertvector(t, Ints8);
        blend_rows[i] = t - __builtin_convertvector(k, Floats8);
        k_rows[i] = reinterpret_cast<Floats8>(k);
        k_lo = i == 0 ? k : (k < k_lo ? k : k_lo);
        k_hi = i == 0 ? k : (k > k_hi ? k : k_hi);
        const Floats8 squeeze = 1.0f - VectorOps::Abs(offset);
        for (int j = 0; j < 2; ++j) px_rows[j][i] = xs[j] * squeeze + offset;
    }

    // Rows past the block's end are zero, so that whole groups of eight can be moved and computed.
    for (std::size_t i = size; i < kWidth * static_cast<std::size_t>(groups); ++i)
        px_rows[0][i] = px_rows[1][i] = y_rows[0][i] = y_rows[1][i] = blend_rows[i] = k_rows[i] = Floats8{};

    LanePoints points[kLanes];
    for (int j = 0; j < 2; ++j) {
        ToLanes(px_rows[j], groups, [&](int k) { return points[k].px[j]; });
        ToLanes(y_rows[j], groups, [&](int k) { return points[k].y[j]; });
    }
    ToLanes(blend_rows, groups, [&](int k) { return points[k].blend; });
    ToLanes(k_rows, groups, [&](int k) { return points[k].k; });

    const int n = kWidth * groups;
    for (int k = 0; k < count; ++k) {
        if (!in_lanes[k]) continue;
        const LanePoints& p = points[k];
        alignas(32) float a[2][kMaxBlockSize], b[2][kMaxBlockSize];
        for (int j = 0; j < 2; ++j) TerrainPairs(p.px[j], p.y[j], p.k, k_lo[k], k_hi[k], n, a[j], b[j]);
        // A whole block goes straight to the lane's buffers; a short one through whole groups here.
        alignas(32) float short_out[kMaxBlockSize], short_aux[kMaxBlockSize];
        const bool whole = size == kMaxBlockSize;
        float* out = whole ? block.out[k] : short_out;
        float* aux = whole ? block.aux[k] : short_aux;
        for (int i = 0; i < n; i += kWidth) {
            const Floats8 blend = Load8(p.blend + i);
            const Floats8 a0 = Load8(a[0] + i), a1 = Load8(a[1] + i);
            const Floats8 z0 = a0 + (Load8(b[0] + i) - a0) * blend;
            const Floats8 z1 = a1 + (Load8(b[1] + i) - a1) * blend;
            Store8(out + i, 0.5f * (z0 + z1));
            Store8(aux + i, Sines(0.25f * (Load8(p.y[0] + i) + z0 + Load8(p.y[1] + i) + z1) + 1.0f));
        }
        if (!whole) {
            std::memcpy(block.out[k], short_out, size * sizeof(float));
            std::memcpy(block.aux[k], short_aux, size * sizeof(float));
        }

        WaveTerrainEngine& engine = *engines[k];
        engine.path_ = std::bit_cast<dspkit::FastSineOscillator>(
            PathState{x[k], y[k], path_targets[k].epsilon, path_targets[k].amplitude});
        engine.offset_ = targets[k].offset;
        engine.terrain_ = targets[k].terrain;
    }
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
