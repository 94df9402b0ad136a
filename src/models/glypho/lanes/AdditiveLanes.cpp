#include "models/glypho/lanes/AdditiveLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <cstdint>
#include <cstring>

#include "models/dspkit/Tables.h"
#include "models/glypho/AdditiveEngine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Only what this file defines is AVX2 code: the headers' inline functions above stay generic, so
// no other file can be linked to an AVX2 copy of them. AVX2 brings no fused multiply-add and
// nothing reorders the arithmetic, so each lane gives the bits of the engine's own Render.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

using Lanes8 = float __attribute__((vector_size(kLanes * sizeof(float))));

namespace {

// Rows to columns: element i of m[j] becomes element j of m[i]. Moves bits only.
inline void Transpose(Lanes8 (&m)[kLanes]) noexcept {
    __m256 t[kLanes], u[kLanes];
    for (int j = 0; j < kLanes; j += 2) {
        t[j] = _mm256_unpacklo_ps(m[j], m[j + 1]);
        t[j + 1] = _mm256_unpackhi_ps(m[j], m[j + 1]);
    }
    for (int j = 0; j < kLanes; j += 4) {
        u[j] = _mm256_shuffle_ps(t[j], t[j + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[j + 1] = _mm256_shuffle_ps(t[j], t[j + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[j + 2] = _mm256_shuffle_ps(t[j + 1], t[j + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[j + 3] = _mm256_shuffle_ps(t[j + 1], t[j + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int j = 0; j < 4; ++j) {
        m[j] = _mm256_permute2f128_ps(u[j], u[j + 4], 0x20);
        m[j + 4] = _mm256_permute2f128_ps(u[j], u[j + 4], 0x31);
    }
}

// columns[c][j] = rows[j][c] for c below n: one row per lane, all eight rows readable.
inline void LoadColumns(const float* const (&rows)[kLanes], std::size_t n, Lanes8* columns) noexcept {
    std::size_t c = 0;
    for (; c + kLanes <= n; c += kLanes) {
        Lanes8 m[kLanes];
        for (int j = 0; j < kLanes; ++j) m[j] = _mm256_loadu_ps(rows[j] + c);
        Transpose(m);
        for (int i = 0; i < kLanes; ++i) columns[c + i] = m[i];
    }
    for (; c < n; ++c)
        for (int j = 0; j < kLanes; ++j) columns[c][j] = rows[j][c];
}

// rows[j][c] = columns[c][j] for c below n and the first count rows.
inline void StoreColumns(const Lanes8* columns, std::size_t n, float* const (&rows)[kLanes],
                         int count) noexcept {
    std::size_t c = 0;
    for (; c + kLanes <= n; c += kLanes) {
        Lanes8 m[kLanes];
        for (int i = 0; i < kLanes; ++i) m[i] = columns[c + i];
        Transpose(m);
        for (int j = 0; j < count; ++j) _mm256_storeu_ps(rows[j] + c, m[j]);
    }
    for (; c < n; ++c)
        for (int j = 0; j < count; ++j) rows[j][c] = columns[c][j];
}

} // namespace

// The engines' state, one vector per field with one engine in each lane: read at the block's start
// and written back at its end.
struct AdditiveLaneAccess {
    static constexpr int kPartials = AdditiveEngine::kHarmonicsPerOscillator;
    static constexpr int kOscillators = 3;

    struct State {
        Lanes8 phase, frequency;
        Lanes8 amplitudes[AdditiveEngine::kNumAmplitudes];
        Lanes8 oscillator[kOscillators][kPartials];
    };

    // Lanes past count repeat lane 0, so every lane computes on values an engine really holds.
    static void Load(AdditiveEngine* const* engines, int count, State& state) noexcept {
        const float* amplitudes[kLanes];
        const float* oscillators[kOscillators][kLanes];
        for (int j = 0; j < kLanes; ++j) {
            const AdditiveEngine& e = *engines[j < count ? j : 0];
            state.phase[j] = e.phase_.phase_;
            state.frequency[j] = e.phase_.frequency_;
            amplitudes[j] = e.amplitudes_;
            for (int o = 0; o < kOscillators; ++o) oscillators[o][j] = e.harmonic_oscillator_[o].amplitude_;
        }
        LoadColumns(amplitudes, AdditiveEngine::kNumAmplitudes, state.amplitudes);
        for (int o = 0; o < kOscillators; ++o) LoadColumns(oscillators[o], kPartials, state.oscillator[o]);
    }

    static void Store(const State& state, AdditiveEngine* const* engines, int count) noexcept {
        float* amplitudes[kLanes];
        float* oscillators[kOscillators][kLanes];
        for (int j = 0; j < count; ++j) {
            AdditiveEngine& e = *engines[j];
            e.phase_.phase_ = state.phase[j];
            e.phase_.frequency_ = state.frequency[j];
            amplitudes[j] = e.amplitudes_;
            for (int o = 0; o < kOscillators; ++o) oscillators[o][j] = e.harmonic_oscillator_[o].amplitude_;
        }
        StoreColumns(state.amplitudes, AdditiveEngine::kNumAmplitudes, amplitudes, count);
        for (int o = 0; o < kOscillators; ++o)
            StoreColumns(state.oscillator[o], kPartials, oscillators[o], count);
    }

    static bool HasMemory(const AdditiveEngine& e) noexcept { return e.amplitudes_ != nullptr; }
};

namespace {

using Ints8 = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using State = AdditiveLaneAccess::State;
constexpr int kPartials = AdditiveLaneAccess::kPartials;
static_assert(kPartials % 2 == 0, "the recurrence takes harmonics in pairs");
constexpr std::size_t kBlock = kMaxBlockSize;

// lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) t for eight indexes (0..511) and fractions. Each
// lane's two neighbouring entries come in one 64-bit load, then shuffles part them: a gather
// instruction is many times slower on processors with the microcode fix for gather data sampling.
inline Lanes8 InterpolateSineTable(Ints8 index, Lanes8 t) noexcept {
    const float* table = dspkit::lut_sine.data();
    alignas(32) int32_t i[kLanes];
    std::memcpy(i, &index, sizeof i);
    auto pair = [&](int j) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i[j])); };
    const __m128i pairs01 = _mm_unpacklo_epi64(pair(0), pair(1));
    const __m128i pairs23 = _mm_unpacklo_epi64(pair(2), pair(3));
    const __m128i pairs45 = _mm_unpacklo_epi64(pair(4), pair(5));
    const __m128i pairs67 = _mm_unpacklo_epi64(pair(6), pair(7));
    const __m256 even = _mm256_castsi256_ps(_mm256_set_m128i(pairs45, pairs01));
    const __m256 odd = _mm256_castsi256_ps(_mm256_set_m128i(pairs67, pairs23));
    const Lanes8 y0 = _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(2, 0, 2, 0));
    const Lanes8 y1 = _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(3, 1, 3, 1));
    return y0 + (y1 - y0) * t;
}

// dspkit::Sine(float) of eight phases in cycles.
inline Lanes8 Sines(Lanes8 phase) noexcept {
    Lanes8 p = phase > -8388608.0f ? phase : -8388608.0f;
    p = p < 8388608.0f ? p : 8388608.0f;
    const Lanes8 truncated = __builtin_convertvector(__builtin_convertvector(p, Ints8), Lanes8);
    const Lanes8 whole = truncated > p ? truncated - 1.0f : truncated;
    const Lanes8 x = (p - whole) * 512.0f;
    const Ints8 i = __builtin_convertvector(x, Ints8);
    const Lanes8 t = x - __builtin_convertvector(i, Lanes8);
    return InterpolateSineTable(i & 511, t);
}

// dspkit::SineOfUnitPhase of eight phases.
inline Lanes8 SinesOfUnitPhase(Lanes8 phase) noexcept {
    Lanes8 p = phase > 0.0f ? phase : 0.0f;
    p = p < 1.0f ? p : 1.0f;
    const Lanes8 x = p * 512.0f;
    const Ints8 i = __builtin_convertvector(x, Ints8);
    const Lanes8 t = x - __builtin_convertvector(i, Lanes8);
    return InterpolateSineTable(i & 511, t);
}

// The block's settings of every lane, computed as Render computes them.
struct Settings {
    Lanes8 f0, centroid, slope, bumps;
};

// HarmonicPhase::Walk in every lane; samples past size are silent (phase and factor 0).
inline void Walk(const Settings& settings, State& state, std::size_t size, Lanes8* phase,
                 Lanes8* two_x) noexcept {
    const Lanes8 frequency = settings.f0 >= 0.5f ? 0.5f : settings.f0;
    const Lanes8 step = (frequency - state.frequency) / static_cast<float>(size);
    Lanes8 increment = state.frequency;
    Lanes8 p = state.phase;
    for (std::size_t i = 0; i < size; ++i) {
        increment += step;
        p += increment;
        p = p >= 1.0f ? p - 1.0f : p;
        phase[i] = p;
        two_x[i] = 2.0f * SinesOfUnitPhase(p);
    }
    for (std::size_t i = size; i < kBlock; ++i) phase[i] = two_x[i] = Lanes8{};
    state.phase = p;
    state.frequency = frequency;
}

// AdditiveEngine::UpdateAmplitudes in every lane.
inline void UpdateAmplitudes(const Settings& settings, Lanes8* amplitudes, const int* harmonic_indices,
                             int count) noexcept {
    const Lanes8 slope = settings.slope, bumps = settings.bumps;
    const Lanes8 e = (1.0f / slope - 1.0f) / (1.0f + bumps);
    const Lanes8 c = settings.centroid * (e + static_cast<float>(count) - 1.0f) - 0.5f * e;
    const Ints8 magnitude_bits = Ints8{} + 0x7FFFFFFF;
    Lanes8 sum = Lanes8{};
    for (int i = 0; i < count; ++i) {
        // std::fabs: the sign bit cleared.
        const Lanes8 distance =
            reinterpret_cast<Lanes8>(reinterpret_cast<Ints8>(static_cast<float>(i) - c) & magnitude_bits);
        const Lanes8 order = distance * slope;
        const Lanes8 rest = 1.0f - order;
        const Lanes8 g0 = 2.0f * (rest > 0.0f ? rest : 0.0f);
        const Lanes8 g = g0 * g0 * (1.0f + Sines(0.25f + order * bumps));
        const Lanes8 g2 = g * g;
        Lanes8& a = amplitudes[harmonic_indices[i]];
        a += 0.001f * (g2 * g2 - a);
        sum += a;
    }
    const Lanes8 norm = 1.0f / (0.001f + sum);
    for (int i = 0; i < count; ++i) amplitudes[harmonic_indices[i]] *= norm;
}

// Samples of one lane group whose recurrences run together, to keep the multipliers busy while
// each waits on its previous harmonic.
constexpr std::size_t kInterleave = 4;

// HarmonicOscillator<kPartials>::Render<kFirstHarmonic> in every lane: sum[i] is sample i's sum.
template <int kFirstHarmonic>
inline void RenderOscillator(Lanes8 frequency, const Lanes8* phase, const Lanes8* two_x,
                             const Lanes8* amplitudes, Lanes8* amplitude, std::size_t size,
                             Lanes8* sum) noexcept {
    frequency = frequency >= 0.5f ? 0.5f : frequency;
    Lanes8 targets[kPartials], steps[kPartials];
    for (int k = 0; k < kPartials; ++k) {
        const Lanes8 f = static_cast<float>(kFirstHarmonic + k) * frequency;
        targets[k] = amplitudes[k] * (1.0f - 2.0f * (f < 0.5f ? f : 0.5f));
        steps[k] = (targets[k] - amplitude[k]) / static_cast<float>(size);
    }
    for (std::size_t i = 0; i < kBlock; i += kInterleave) {
        Lanes8 x[kInterleave], before[kInterleave], now[kInterleave], total[kInterleave];
        for (std::size_t s = 0; s < kInterleave; ++s) {
            x[s] = two_x[i + s];
            if constexpr (kFirstHarmonic == 1) {
                before[s] = Lanes8{} + 1.0f;
                now[s] = 0.5f * two_x[i + s];
            } else {
                before[s] = Sines(static_cast<float>(kFirstHarmonic - 1) * phase[i + s] + 0.25f);
                now[s] = Sines(static_cast<float>(kFirstHarmonic) * phase[i + s]);
            }
            total[s] = Lanes8{};
        }
        // Two harmonics a turn, the roles of before and now swapped between them instead of
        // moving every value along.
        for (int k = 0; k < kPartials; k += 2)
            for (std::size_t s = 0; s < kInterleave; ++s) {
                const float at = static_cast<float>(i + s + 1);
                total[s] += (amplitude[k] + steps[k] * at) * now[s];
                before[s] = x[s] * now[s] - before[s];
                total[s] += (amplitude[k + 1] + steps[k + 1] * at) * before[s];
                now[s] = x[s] * before[s] - now[s];
            }
        for (std::size_t s = 0; s < kInterleave; ++s) sum[i + s] = total[s];
    }
    for (int k = 0; k < kPartials; ++k) amplitude[k] = targets[k];
}

} // namespace

void RenderAdditiveLanes(const LaneBlock& block) noexcept {
    const std::size_t size = block.size < kBlock ? block.size : kBlock;
    // Engines without work memory, and an empty block, take the engine's own path.
    AdditiveEngine* engines[kLanes];
    int lane_of[kLanes];
    int count = 0;
    for (int k = 0; k < block.count; ++k) {
        auto* engine = static_cast<AdditiveEngine*>(block.engines[k]);
        if (size > 0 && AdditiveLaneAccess::HasMemory(*engine)) {
            engines[count] = engine;
            lane_of[count++] = k;
        } else {
            engine->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                           block.already_enveloped[k]);
        }
    }
    if (count == 0) return;

    Settings settings;
    for (int j = 0; j < kLanes; ++j) {
        const AdditiveEngine::BlockSettings s =
            AdditiveEngine::SettingsFor(block.parameters[lane_of[j < count ? j : 0]]);
        settings.f0[j] = s.f0;
        settings.centroid[j] = s.centroid;
        settings.slope[j] = s.slope;
        settings.bumps[j] = s.bumps;
    }

    State state;
    AdditiveLaneAccess::Load(engines, count, state);
    Lanes8 phase[kBlock], two_x[kBlock];
    Walk(settings, state, size, phase, two_x);

    Lanes8 low[kBlock], high[kBlock], organ[kBlock];
    UpdateAmplitudes(settings, state.amplitudes, AdditiveEngine::kMainHarmonics,
                     AdditiveEngine::kNumHarmonics);
    RenderOscillator<1>(settings.f0, phase, two_x, state.amplitudes, state.oscillator[0], size, low);
    RenderOscillator<kPartials + 1>(settings.f0, phase, two_x, state.amplitudes + kPartials,
                                    state.oscillator[1], size, high);
    Lanes8* organ_amplitudes = state.amplitudes + AdditiveEngine::kNumHarmonics;
    UpdateAmplitudes(settings, organ_amplitudes, AdditiveEngine::kOrganHarmonics,
                     AdditiveEngine::kNumOrganHarmonics);
    RenderOscillator<1>(settings.f0, phase, two_x, organ_amplitudes, state.oscillator[2], size, organ);
    AdditiveLaneAccess::Store(state, engines, count);

    // The first oscillator writes, the second adds to it.
    for (std::size_t i = 0; i < size; ++i) low[i] += high[i];
    float* out[kLanes];
    float* aux[kLanes];
    for (int j = 0; j < count; ++j) {
        out[j] = block.out[lane_of[j]];
        aux[j] = block.aux[lane_of[j]];
    }
    StoreColumns(low, size, out, count);
    StoreColumns(organ, size, aux, count);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END

#else

namespace glypho::lanes {

// Without AVX2 there are no lanes: every engine renders on its own.
void RenderAdditiveLanes(const LaneBlock& block) noexcept {
    for (int k = 0; k < block.count; ++k)
        block.engines[k]->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                                 block.already_enveloped[k]);
}

} // namespace glypho::lanes

#endif
