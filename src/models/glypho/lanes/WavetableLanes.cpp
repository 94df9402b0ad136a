#include "models/glypho/lanes/WavetableLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <cstdint>

#include "models/glypho/WavetableEngine.h"

namespace glypho::lanes {

namespace {

// Eight lanes of T. Under GCC aligned as T: a value of a lane type then passes through a template
// such as dspkit::HermiteOf the same way under either target (a 32-byte alignment would not).
// Clang loads and stores vector types with aligned moves whatever their declared alignment, so
// there they keep their natural one.
template <typename T> struct Vector {
#if defined(__clang__)
    typedef T type __attribute__((vector_size(kLanes * sizeof(T))));
#else
    typedef T type __attribute__((vector_size(kLanes * sizeof(T)), aligned(alignof(T))));
#endif
};
using Floats = Vector<float>::type;
using Ints = Vector<int32_t>::type;

// The lane types the engine's per-sample arithmetic runs on: one voice per lane, each lane with
// the operation the one-voice code does. Plain vector code for any target, always inlined into
// the AVX2 renderer below, where it becomes AVX2 (and, being structures, they cross no function
// boundary as a bare vector whose passing would differ between the two targets).

// A comparison's result: all bits set in the lanes where it holds.
struct LaneMask {
    Ints m;
};

// Eight lanes of T: floats (LaneFloats) or integers (LaneInts).
template <typename T> struct LaneVector {
    using V = typename Vector<T>::type;
    V v;
    LaneVector() = default;
    LaneVector(const V& x) noexcept : v(x) {}
    explicit LaneVector(T x) noexcept : v(V{x, x, x, x, x, x, x, x}) {}
    [[gnu::always_inline]] static LaneVector Select(const LaneMask& mask, const LaneVector& a,
                                                    const LaneVector& b) noexcept {
        return mask.m ? a.v : b.v;
    }
    [[gnu::always_inline]] LaneVector& operator+=(const LaneVector& o) noexcept {
        v += o.v;
        return *this;
    }
    // Floats toward zero as integers, and integers as floats.
    [[gnu::always_inline]] LaneVector<int32_t> Truncated() const noexcept {
        return __builtin_convertvector(v, Ints);
    }
    [[gnu::always_inline]] LaneVector<float> Converted() const noexcept {
        return __builtin_convertvector(v, Floats);
    }
};
using LaneFloats = LaneVector<float>;
using LaneInts = LaneVector<int32_t>;

template <typename T>
[[gnu::always_inline]] inline LaneVector<T> operator+(const LaneVector<T>& a,
                                                      const LaneVector<T>& b) noexcept {
    return a.v + b.v;
}
template <typename T>
[[gnu::always_inline]] inline LaneVector<T> operator-(const LaneVector<T>& a,
                                                      const LaneVector<T>& b) noexcept {
    return a.v - b.v;
}
template <typename T>
[[gnu::always_inline]] inline LaneVector<T> operator*(const LaneVector<T>& a,
                                                      const LaneVector<T>& b) noexcept {
    return a.v * b.v;
}
template <typename T>
[[gnu::always_inline]] inline LaneVector<T> operator*(const LaneVector<T>& a, T b) noexcept {
    return a.v * b;
}
template <typename T>
[[gnu::always_inline]] inline LaneVector<T> operator/(const LaneVector<T>& a,
                                                      const LaneVector<T>& b) noexcept {
    return a.v / b.v;
}
template <typename T>
[[gnu::always_inline]] inline LaneMask operator<(const LaneVector<T>& a, const LaneVector<T>& b) noexcept {
    return {a.v < b.v};
}
template <typename T>
[[gnu::always_inline]] inline LaneMask operator>(const LaneVector<T>& a, const LaneVector<T>& b) noexcept {
    return {a.v > b.v};
}
template <typename T>
[[gnu::always_inline]] inline LaneMask operator>=(const LaneVector<T>& a, const LaneVector<T>& b) noexcept {
    return {a.v >= b.v};
}

} // namespace

} // namespace glypho::lanes

// Everything included above keeps the build's own target; only the code below uses AVX2 (which
// lets no multiply and add fuse, so each lane computes what the one-voice Render computes).
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

// An 8 x 8 transpose: element j of rows[k] becomes element k of columns[j]. The renderer works
// with one voice per lane; a voice's wave points arrive as one row per voice, and its output
// leaves as one row per voice.
inline void Transpose(const Floats (&rows)[kLanes], Floats (&columns)[kLanes]) noexcept {
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]), t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]), t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]), t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
    const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]), t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    columns[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    columns[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    columns[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    columns[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    columns[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    columns[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    columns[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    columns[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Lane k of samples[i] to channels[k][i], for the lanes in use: eight samples at a time turned
// into eight rows, the rest one by one.
inline void WriteLanes(const Floats* samples, std::size_t size, float* const* channels, int count) noexcept {
    std::size_t i = 0;
    for (; i + kLanes <= size; i += kLanes) {
        Floats rows[kLanes];
        Transpose(*reinterpret_cast<const Floats(*)[kLanes]>(samples + i), rows);
        for (int k = 0; k < count; ++k) _mm256_storeu_ps(channels[k] + i, rows[k]);
    }
    for (; i < size; ++i)
        for (int k = 0; k < count; ++k) channels[k][i] = samples[i][k];
}

} // namespace

struct WavetableLanes {
    using E = WavetableEngine;

    // Four samples of one wave in bank a and the same four in bank b, as eight integers.
    static Ints Points(const int16_t* a, const int16_t* b) noexcept {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
        const __m128i both =
            _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(b)));
        return reinterpret_cast<Ints>(_mm256_cvtepi16_epi32(both));
    }

    // From one wave's points toward its neighbour's: the difference taken in integers and
    // converted once, as in the one-voice read.
    static Floats Blend(Ints from, Ints to, float fraction) noexcept {
        return __builtin_convertvector(from, Floats) + __builtin_convertvector(to - from, Floats) * fraction;
    }

    // One voice's four points in banks a and b (elements 0..3 and 4..7), each blended across its
    // 2 x 2 square of waves with the arithmetic of the one-voice read.
    static Floats BankPoints(const int16_t* const* waves_a, const int16_t* const* waves_b, int sample,
                             float x_fraction, float y_fraction) noexcept {
        const Floats top = Blend(Points(waves_a[0] + sample, waves_b[0] + sample),
                                 Points(waves_a[1] + sample, waves_b[1] + sample), x_fraction);
        const Floats bottom = Blend(Points(waves_a[8] + sample, waves_b[8] + sample),
                                    Points(waves_a[9] + sample, waves_b[9] + sample), x_fraction);
        return top + (bottom - top) * y_fraction;
    }

    // One value per lane in use (lane(k) for k below count), zero in the others.
    template <typename Lane> static LaneFloats Across(int count, Lane lane) noexcept {
        alignas(32) float v[kLanes] = {};
        for (int k = 0; k < count; ++k) v[k] = lane(k);
        return reinterpret_cast<Floats>(_mm256_load_ps(v));
    }
    static void Store(float* to, const LaneFloats& v) noexcept {
        _mm256_store_ps(to, reinterpret_cast<__m256>(v.v));
    }
    static void Store(int32_t* to, const LaneInts& v) noexcept {
        _mm256_store_si256(reinterpret_cast<__m256i*>(to), reinterpret_cast<__m256i>(v.v));
    }

    static void Render(const LaneBlock& block) noexcept {
        const int count = block.count;
        const std::size_t size = block.size;
        // An engine without its wave map renders silence on its own; it is rare, so the whole
        // block goes voice by voice.
        for (int k = 0; k < count; ++k)
            if (static_cast<E*>(block.engines[k])->wave_map_ == nullptr) return RenderAlone(block);

        // The block's start, lane by lane, as each engine works it out.
        E::BlockStart starts[kLanes];
        E::Running<float> states[kLanes];
        const int16_t* const* maps[kLanes] = {};
        for (int k = 0; k < count; ++k) {
            E& engine = *static_cast<E*>(block.engines[k]);
            starts[k] = engine.StartBlock(block.parameters[k], size);
            states[k] = engine.running_;
            maps[k] = engine.wave_map_;
        }
        using F = LaneFloats;
        using I = LaneInts;
        const F cs = Across(count, [&](int k) { return starts[k].c; });
        auto ramp = [&](E::Ramp<float> E::BlockStart::*ramp) {
            return E::Ramp<F>{Across(count, [&](int k) { return (starts[k].*ramp).value; }),
                              Across(count, [&](int k) { return (starts[k].*ramp).step; })};
        };
        E::Ramp<F> xs = ramp(&E::BlockStart::x), ys = ramp(&E::BlockStart::y), zs = ramp(&E::BlockStart::z);
        E::Ramp<F> f0s = ramp(&E::BlockStart::f0), make_ups = ramp(&E::BlockStart::make_up);
        auto state = [&](float E::Running<float>::*field) {
            return Across(count, [&](int k) { return states[k].*field; });
        };
        using R = E::Running<float>;
        E::Running<F> s{state(&R::x_lp),  state(&R::y_lp),    state(&R::z_lp),
                        state(&R::phase), state(&R::diff_lp), state(&R::diff_previous)};

        Floats out[kMaxBlockSize], aux[kMaxBlockSize];
        // Lanes from count on read nothing and stay silent.
        Floats points[kLanes] = {};
        for (std::size_t i = 0; i < size; ++i) {
            const F f = f0s.Next();
            const E::Reading<F, I> r = E::Advance<F, I>(s, cs, xs.Next(), ys.Next(), zs.Next(), f);
            // Each lane reads its own engine's waves, voice by voice; the points come back as
            // one vector per point.
            alignas(32) int32_t first_a[kLanes], first_b[kLanes], sample[kLanes];
            alignas(32) float x_fraction[kLanes], y_fraction[kLanes];
            Store(first_a, r.bank_a * I(E::kWavesPerBank) + r.wave);
            Store(first_b, r.bank_b * I(E::kWavesPerBank) + r.wave);
            Store(sample, r.sample);
            Store(x_fraction, r.x_fraction);
            Store(y_fraction, r.y_fraction);
            for (int k = 0; k < count; ++k)
                points[k] = BankPoints(maps[k] + first_a[k], maps[k] + first_b[k], sample[k], x_fraction[k],
                                       y_fraction[k]);
            Floats p[kLanes];
            Transpose(points, p);
            const F a = dspkit::HermiteOf<F, F>(p[0], p[1], p[2], p[3], r.t);
            const F b = dspkit::HermiteOf<F, F>(p[4], p[5], p[6], p[7], r.t);
            F aux_i;
            out[i] = E::Output<F, I>(s, f, make_ups.Next(), a + (b - a) * r.z_fraction, aux_i).v;
            aux[i] = aux_i.v;
        }

        for (int k = 0; k < count; ++k)
            static_cast<E*>(block.engines[k])->running_ = {
                s.x_lp.v[k], s.y_lp.v[k], s.z_lp.v[k], s.phase.v[k], s.diff_lp.v[k], s.diff_previous.v[k]};
        WriteLanes(out, size, block.out, count);
        WriteLanes(aux, size, block.aux, count);
    }

    static void RenderAlone(const LaneBlock& block) noexcept {
        for (int k = 0; k < block.count; ++k)
            block.engines[k]->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                                     block.already_enveloped[k]);
    }
};

void RenderWavetableLanes(const LaneBlock& block) noexcept {
    WavetableLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
