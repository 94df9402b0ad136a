#include "models/glypho/lanes/ModalLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <cstddef>
#include <cstdint>

#include "models/glypho/ModalEngine.h"
#include "models/glypho/detail/FlushDenormals.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "models/glypho/lanes/VectorMath.h"

// Only what this file defines is AVX2 code: the headers' inline functions above stay generic, so
// no other file can be linked to an AVX2 copy of them. AVX2 brings no fused multiply-add and
// nothing reorders the arithmetic, so each lane gives the bits of the engine's own Render.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using Words = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));

constexpr int kModes = modal::kModes;
static_assert(kModes % kLanes == 0, "the modes' states move in whole eight-by-eight squares");

// columns[c][j] = rows[j][c] for c below kModes: one row per lane.
void LoadColumns(const float* const (&rows)[kLanes], Floats* columns) noexcept {
    for (int c = 0; c < kModes; c += kLanes) {
        __m256 m[kLanes];
        for (int j = 0; j < kLanes; ++j) m[j] = _mm256_loadu_ps(rows[j] + c);
        Transpose8(m);
        for (int i = 0; i < kLanes; ++i) columns[c + i] = m[i];
    }
}

// rows[j][c] = columns[c][j] for c below n and the first count rows.
void StoreColumns(const Floats* columns, std::size_t n, float* const (&rows)[kLanes], int count) noexcept {
    std::size_t c = 0;
    for (; c + kLanes <= n; c += kLanes) {
        __m256 m[kLanes];
        for (int i = 0; i < kLanes; ++i) m[i] = columns[c + i];
        Transpose8(m);
        for (int j = 0; j < count; ++j) _mm256_storeu_ps(rows[j] + c, m[j]);
    }
    for (; c < n; ++c)
        for (int j = 0; j < count; ++j) rows[j][c] = columns[c][j];
}

// dspkit::Random::GetFloat of a state. The word converts with one rounding, as the scalar
// conversion does: both 16-bit halves convert exactly and their sum rounds once.
Floats UnitFloat(Words word) noexcept {
    const Floats high = __builtin_convertvector(reinterpret_cast<Ints>(word >> 16), Floats) * 65536.0f;
    const Floats low = __builtin_convertvector(reinterpret_cast<Ints>(word & 0xffffu), Floats);
    return (high + low) / 4294967296.0f;
}

} // namespace

// The engines' state, one vector per field with one engine in each lane: read at the block's start
// and written back at its end. Lanes past count repeat lane 0, so every lane computes on values an
// engine really holds.
struct ModalLaneAccess {
    struct State {
        Floats excitation_1, excitation_2;
        Floats mode_1[kModes], mode_2[kModes];
        Words random;
    };

    static bool CanRender(const ModalEngine& e) noexcept { return e.temp_buffer_ != nullptr; }

    static void Load(ModalEngine* const* engines, int count, State& state, Floats* amplitude,
                     Ints& resolution) noexcept {
        const float* mode_1[kLanes];
        const float* mode_2[kLanes];
        const float* amplitudes[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            const ModalEngine& e = *engines[j < count ? j : 0];
            const Resonator& r = e.voice_.resonator_;
            state.excitation_1[j] = e.voice_.excitation_1_;
            state.excitation_2[j] = e.voice_.excitation_2_;
            state.random[j] = e.random_.state();
            resolution[j] = r.resolution_;
            mode_1[j] = r.state_1_;
            mode_2[j] = r.state_2_;
            amplitudes[j] = r.mode_amplitude_;
        }
        LoadColumns(mode_1, state.mode_1);
        LoadColumns(mode_2, state.mode_2);
        LoadColumns(amplitudes, amplitude);
    }

    static void Store(const State& state, ModalEngine* const* engines, int count) noexcept {
        float* mode_1[kLanes];
        float* mode_2[kLanes];
        for (int j = 0; j < count; ++j) {
            ModalEngine& e = *engines[j];
            Resonator& r = e.voice_.resonator_;
            e.voice_.excitation_1_ = state.excitation_1[j];
            e.voice_.excitation_2_ = state.excitation_2[j];
            e.random_.Seed(state.random[j]);
            mode_1[j] = r.state_1_;
            mode_2[j] = r.state_2_;
        }
        StoreColumns(state.mode_1, kModes, mode_1, count);
        StoreColumns(state.mode_2, kModes, mode_2, count);
    }

    // ModalEngine::ControlsFor in every lane, also keeping each engine's smoothed structure.
    static void Controls(const LaneBlock& block, ModalEngine* const* engines, const int* lane_of, int count,
                         Ints& sustain, Ints& trigger, Floats& accent, Floats& f0, Floats& structure,
                         Floats& brightness, Floats& damping) noexcept {
        for (int j = 0; j < kLanes; ++j) {
            const ModalEngine::Controls c =
                ModalEngine::ControlsFor(block.parameters[lane_of[j < count ? j : 0]]);
            if (j < count) engines[j]->harmonics_lp_ = c.structure;
            sustain[j] = c.sustain ? -1 : 0;
            trigger[j] = c.trigger ? -1 : 0;
            accent[j] = c.accent;
            f0[j] = c.f0;
            structure[j] = c.structure;
            brightness[j] = c.brightness;
            damping[j] = c.damping;
        }
    }
};

namespace {

using State = ModalLaneAccess::State;

// The excitation of every lane before its low-pass: dust where the voice is held (each lane drawing
// from its own engine's generator), else a strike's impulse in the first sample and silence.
void Excite(const modal::BlockSettings<Floats>& settings, Ints sustain, State& state, std::size_t size,
            Floats* excitation) noexcept {
    for (std::size_t i = 0; i < size; ++i) excitation[i] = Floats{};
    if (_mm256_movemask_ps(reinterpret_cast<__m256>(sustain)) != 0) {
        Words word = state.random;
        for (std::size_t i = 0; i < size; ++i) {
            word = word * 1664525u + 1013904223u;
            Floats dust;
            modal::Dust(UnitFloat(word), settings.density, settings.accent, dust);
            excitation[i] = sustain ? dust : Floats{};
        }
        // Only the held voices drew.
        state.random = sustain ? word : state.random;
    }
    if (size > 0) excitation[0] = sustain ? excitation[0] : settings.impulse;
}

// Modes resonated together in one pass over the block: few enough that their states stay in
// registers, enough that the processor has another mode's work while each waits on its previous
// sample.
constexpr int kModesPerPass = 6;
static_assert(kModes % kModesPerPass == 0);

// The excitation's low-pass, then the bank of modes, in every lane.
void Resonate(const modal::BlockSettings<Floats>& s, State& state, const Floats* excitation, std::size_t size,
              Floats* out, Floats* aux) noexcept {
    Floats x[kMaxBlockSize];
    Floats e1 = state.excitation_1, e2 = state.excitation_2;
    for (std::size_t j = 0; j < size; ++j) {
        Floats bp, lp;
        modal::SvfTick(excitation[j], s.excitation_g, s.excitation_r_plus_g, s.excitation_h, e1, e2, bp, lp);
        // Zero plus: -0 becomes +0, as in the engine's one-filter sum and its cleared aux.
        x[j] = Floats{} + lp;
        aux[j] = Floats{} + x[j];
    }
    state.excitation_1 = e1;
    state.excitation_2 = e2;

    // The engine sums its modes four at a time in a four-lane register: mode m goes to lane m % 4's
    // sum, in rising order of m (which the passes keep), the sums added pairwise at the end.
    Floats sum[4][kMaxBlockSize];
    for (auto& lane_sum : sum)
        for (std::size_t j = 0; j < size; ++j) lane_sum[j] = Floats{};
    for (int first = 0; first < kModes; first += kModesPerPass) {
        Floats s1[kModesPerPass], s2[kModesPerPass];
        for (int p = 0; p < kModesPerPass; ++p) {
            s1[p] = state.mode_1[first + p];
            s2[p] = state.mode_2[first + p];
        }
        for (std::size_t j = 0; j < size; ++j)
#pragma GCC unroll 6
            for (int p = 0; p < kModesPerPass; ++p) {
                const int m = first + p;
                Floats bp, lp;
                modal::SvfTick(x[j], s.g[m], s.r_plus_g[m], s.h[m], s1[p], s2[p], bp, lp);
                sum[m % 4][j] += s.gain[m] * bp;
            }
        for (int p = 0; p < kModesPerPass; ++p) {
            state.mode_1[first + p] = s1[p];
            state.mode_2[first + p] = s2[p];
        }
    }
    for (std::size_t j = 0; j < size; ++j)
        out[j] = Floats{} + ((sum[0][j] + sum[1][j]) + (sum[2][j] + sum[3][j]));
}

} // namespace

void RenderModalLanes(const LaneBlock& block) noexcept {
    detail::FlushDenormals flush_denormals;
    const std::size_t size = block.size < kMaxBlockSize ? block.size : kMaxBlockSize;
    // Engines without work memory, and an empty block, take the engine's own path.
    ModalEngine* engines[kLanes];
    int lane_of[kLanes];
    int count = 0;
    for (int k = 0; k < block.count; ++k) {
        auto* engine = static_cast<ModalEngine*>(block.engines[k]);
        if (size > 0 && ModalLaneAccess::CanRender(*engine)) {
            engines[count] = engine;
            lane_of[count++] = k;
        } else {
            engine->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                           block.already_enveloped[k]);
        }
    }
    if (count == 0) return;

    Ints sustain, trigger, resolution;
    Floats accent, f0, structure, brightness, damping;
    ModalLaneAccess::Controls(block, engines, lane_of, count, sustain, trigger, accent, f0, structure,
                              brightness, damping);
    State state;
    Floats amplitude[kModes];
    ModalLaneAccess::Load(engines, count, state, amplitude, resolution);
    modal::BlockSettings<Floats> settings;
    modal::ComputeBlockSettings(sustain, trigger, accent, f0, structure, brightness, damping, resolution,
                                amplitude, settings);

    Floats excitation[kMaxBlockSize], out[kMaxBlockSize], aux[kMaxBlockSize];
    Excite(settings, sustain, state, size, excitation);
    Resonate(settings, state, excitation, size, out, aux);
    ModalLaneAccess::Store(state, engines, count);

    float* out_rows[kLanes];
    float* aux_rows[kLanes];
    for (int j = 0; j < count; ++j) {
        out_rows[j] = block.out[lane_of[j]];
        aux_rows[j] = block.aux[lane_of[j]];
    }
    StoreColumns(out, size, out_rows, count);
    StoreColumns(aux, size, aux_rows, count);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END

#else

namespace glypho::lanes {

// Without AVX2 there are no lanes: every engine renders on its own.
void RenderModalLanes(const LaneBlock& block) noexcept {
    for (int k = 0; k < block.count; ++k)
        block.engines[k]->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                                 block.already_enveloped[k]);
}

} // namespace glypho::lanes

#endif
