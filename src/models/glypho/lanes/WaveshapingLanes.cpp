#include "models/glypho/lanes/WaveshapingLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "models/glypho/Tables.h"
#include "models/glypho/WaveshapingEngine.h"
#include "models/glypho/lanes/VectorMath.h"

// Only what this file defines is AVX2 code: the headers' inline functions above stay generic, so
// no other file can be linked to an AVX2 copy of them. AVX2 brings no fused multiply-add and
// nothing here reorders the arithmetic, so each lane gives the bits of the engine's own Render.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

inline __m256 Set(float x) noexcept {
    return _mm256_set1_ps(x);
}

// Lane masks as ?: does: a where the mask is set, b elsewhere.
inline __m256 Select(__m256 mask, __m256 a, __m256 b) noexcept {
    return _mm256_blendv_ps(b, a, mask);
}

// Eight indexes (none negative) in memory: reading them back one by one is cheaper than
// extracting lanes, which all queue on one port (the empty asm keeps the compiler from turning
// the reloads into extractions). Unsigned, so that they widen to addresses for free.
struct Indexes {
    alignas(32) uint32_t i[kLanes];
    explicit Indexes(__m256i v) noexcept {
        _mm256_store_si256(reinterpret_cast<__m256i*>(i), v);
        __asm__("" : "+m"(i));
    }
    uint32_t operator[](int k) const noexcept { return i[k]; }
};

// dspkit::IntegratedBlepResidual and its two samples, lane by lane.
inline __m256 IntegratedBlepResidual(__m256 u) noexcept {
    const __m256 u2 = _mm256_mul_ps(u, u);
    return _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(Set(0.1875f), u), _mm256_mul_ps(Set(1.5f), u2)),
                         _mm256_mul_ps(u2, u2));
}
inline __m256 ThisIntegratedBlepSample(__m256 t) noexcept {
    return IntegratedBlepResidual(_mm256_mul_ps(Set(0.5f), _mm256_sub_ps(Set(1.0f), t)));
}
inline __m256 NextIntegratedBlepSample(__m256 t) noexcept {
    return IntegratedBlepResidual(_mm256_mul_ps(Set(0.5f), t));
}

// dspkit::HermiteOf lane by lane, its operations in its order (the template itself is not AVX2
// code, and a vector passed through it would change its calling convention).
inline __m256 Hermite(__m256 xm1, __m256 x0, __m256 x1, __m256 x2, __m256 t) noexcept {
    const __m256 half = Set(0.5f);
    const __m256 c = _mm256_mul_ps(_mm256_sub_ps(x1, xm1), half);
    const __m256 v = _mm256_sub_ps(x0, x1);
    const __m256 w = _mm256_add_ps(c, v);
    const __m256 a = _mm256_add_ps(_mm256_add_ps(w, v), _mm256_mul_ps(_mm256_sub_ps(x2, x0), half));
    const __m256 b = _mm256_add_ps(w, a);
    return _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(a, t), b), t), c), t), x0);
}

// One ramp per lane, stepped as OpenRamp::Next.
struct Ramp8 {
    __m256 value, step;
    __m256 Next() noexcept { return value = _mm256_add_ps(value, step); }
};

// Rows to columns in place and out to the lanes in use: lane k of samples[i] to channels[k][i].
inline void WriteLanes(__m256* samples, std::size_t size, float* const* channels, int count) noexcept {
    std::size_t i = 0;
    for (; i + kLanes <= size; i += kLanes) {
        Transpose8(samples + i);
        for (int k = 0; k < count; ++k) _mm256_storeu_ps(channels[k] + i, samples[i + k]);
    }
    alignas(32) float lanes[kLanes];
    for (; i < size; ++i) {
        _mm256_store_ps(lanes, samples[i]);
        for (int k = 0; k < count; ++k) channels[k][i] = lanes[k];
    }
}

} // namespace

struct WaveshapingLanes {
    using E = WaveshapingEngine;

    // The block's start of every lane, field by field: row f holds field f of each lane. Written
    // lane by lane, read one vector per field.
    struct Columns {
        // Two oscillators' phase, delayed sample, state and four ramps, and the shaping's three ramps.
        static constexpr int kFields = 2 * (3 + 4 * 2) + 3 * 2;
        alignas(32) float row[kFields][kLanes];
        // The next field of lane k (fields are put in the same order for every lane).
        void Put(int& field, int k, float x) noexcept { row[field++][k] = x; }
        void Put(int& field, int k, const OpenRamp<float>& ramp) noexcept {
            Put(field, k, ramp.value);
            Put(field, k, ramp.step);
        }
        // The idle lanes (from count on) repeat lane 0, so that they compute nothing out of the
        // ordinary (their results are never written).
        void RepeatLaneZero(int fields, int count) noexcept {
            for (int f = 0; f < fields; ++f)
                for (int k = count; k < kLanes; ++k) row[f][k] = row[f][0];
        }
        __m256 Take(int& field) const noexcept { return _mm256_load_ps(row[field++]); }
        Ramp8 TakeRamp(int& field) const noexcept {
            const __m256 value = Take(field);
            return Ramp8{value, Take(field)};
        }
    };

    // An oscillator's state and ramps in lanes.
    struct Slope {
        __m256 phase, next_sample, high; // high: a lane mask
        Ramp8 frequency, pw, up, down;

        // Oscillator::Render's sample. The corners are rare (each lane passes two in a cycle of
        // tens or hundreds of samples): they are worked out only when a lane passes one, then in
        // every lane with both sides chosen lane by lane.
        __m256 Next() noexcept {
            const __m256 f = frequency.Next();
            const __m256 p = pw.Next();
            const __m256 u = up.Next(), d = down.Next();
            const __m256 slope_jump = _mm256_mul_ps(_mm256_add_ps(u, d), f);

            __m256 this_sample = next_sample;
            next_sample = _mm256_setzero_ps();
            phase = _mm256_add_ps(phase, f);
            const __m256 rising = _mm256_andnot_ps(high, _mm256_cmp_ps(phase, p, _CMP_GE_OQ));
            const __m256 wrap = _mm256_cmp_ps(phase, Set(1.0f), _CMP_GE_OQ);
            if (!_mm256_testz_ps(_mm256_or_ps(rising, wrap), _mm256_or_ps(rising, wrap)))
                Corners(rising, wrap, f, p, slope_jump, this_sample);

            const __m256 rise = _mm256_mul_ps(phase, u);
            const __m256 fall = _mm256_sub_ps(Set(1.0f), _mm256_mul_ps(_mm256_sub_ps(phase, p), d));
            next_sample = _mm256_add_ps(next_sample, Select(_mm256_cmp_ps(phase, p, _CMP_LT_OQ), rise, fall));
            return _mm256_sub_ps(_mm256_mul_ps(Set(2.0f), this_sample), Set(1.0f));
        }

        // The lanes whose phase passed the width (rising) or the cycle's end (wrap) in this sample:
        // their corner's residuals, and the phase and state moved on.
        void Corners(__m256 rising, __m256 wrap, __m256 f, __m256 p, __m256 slope_jump,
                     __m256& this_sample) noexcept {
            const __m256 zero = _mm256_setzero_ps();
            const __m256 t_rise = _mm256_div_ps(_mm256_sub_ps(phase, p), f);
            this_sample = Select(
                rising,
                _mm256_sub_ps(this_sample, _mm256_mul_ps(slope_jump, ThisIntegratedBlepSample(t_rise))),
                this_sample);
            next_sample = Select(
                rising, _mm256_sub_ps(zero, _mm256_mul_ps(slope_jump, NextIntegratedBlepSample(t_rise))),
                zero);
            high = _mm256_or_ps(high, rising);

            phase = Select(wrap, _mm256_sub_ps(phase, Set(1.0f)), phase);
            const __m256 t_wrap = _mm256_div_ps(phase, f);
            this_sample = Select(
                wrap, _mm256_add_ps(this_sample, _mm256_mul_ps(slope_jump, ThisIntegratedBlepSample(t_wrap))),
                this_sample);
            next_sample = Select(
                wrap, _mm256_add_ps(next_sample, _mm256_mul_ps(slope_jump, NextIntegratedBlepSample(t_wrap))),
                next_sample);
            high = _mm256_andnot_ps(wrap, high);
        }
    };

    static void Put(Columns& c, int& field, int k, const Oscillator& o, const Oscillator::Ramps& r) noexcept {
        c.Put(field, k, o.phase_);
        c.Put(field, k, o.next_sample_);
        c.Put(field, k, o.high_ ? 1.0f : 0.0f);
        c.Put(field, k, r.frequency);
        c.Put(field, k, r.pw);
        c.Put(field, k, r.up);
        c.Put(field, k, r.down);
    }
    static Slope Take(const Columns& c, int& field) noexcept {
        Slope s;
        s.phase = c.Take(field);
        s.next_sample = c.Take(field);
        s.high = _mm256_cmp_ps(c.Take(field), _mm256_setzero_ps(), _CMP_NEQ_OQ);
        s.frequency = c.TakeRamp(field);
        s.pw = c.TakeRamp(field);
        s.up = c.TakeRamp(field);
        s.down = c.TakeRamp(field);
        return s;
    }

    static void Scatter(const Slope& s, int count, Oscillator* const* oscillators) noexcept {
        alignas(32) float phase[kLanes], next_sample[kLanes];
        _mm256_store_ps(phase, s.phase);
        _mm256_store_ps(next_sample, s.next_sample);
        const int high = _mm256_movemask_ps(s.high);
        for (int k = 0; k < count; ++k) {
            oscillators[k]->phase_ = phase[k];
            oscillators[k]->next_sample_ = next_sample[k];
            oscillators[k]->high_ = (high >> k) & 1;
        }
    }

    // Curve rows k and k + 1 at index and index + 1, lane by lane, as pairs of 16-bit samples
    // (the first in the low half of each 32-bit lane).
    static void CurvePairs(__m256i row, __m256i index, __m256i& a, __m256i& b) noexcept {
        const Indexes r(row), i(index);
        auto pair = [](const int16_t* at) {
            int32_t v;
            std::memcpy(&v, at, sizeof v);
            return v;
        };
        a = _mm256_setr_epi32(pair(waveshaper_curves[r[0]] + i[0]), pair(waveshaper_curves[r[1]] + i[1]),
                              pair(waveshaper_curves[r[2]] + i[2]), pair(waveshaper_curves[r[3]] + i[3]),
                              pair(waveshaper_curves[r[4]] + i[4]), pair(waveshaper_curves[r[5]] + i[5]),
                              pair(waveshaper_curves[r[6]] + i[6]), pair(waveshaper_curves[r[7]] + i[7]));
        b = _mm256_setr_epi32(
            pair(waveshaper_curves[r[0] + 1] + i[0]), pair(waveshaper_curves[r[1] + 1] + i[1]),
            pair(waveshaper_curves[r[2] + 1] + i[2]), pair(waveshaper_curves[r[3] + 1] + i[3]),
            pair(waveshaper_curves[r[4] + 1] + i[4]), pair(waveshaper_curves[r[5] + 1] + i[5]),
            pair(waveshaper_curves[r[6] + 1] + i[6]), pair(waveshaper_curves[r[7] + 1] + i[7]));
    }

    // A curve at the positions: its samples' difference taken in integers and converted once, as
    // in the one-voice sum.
    static __m256 Interpolate(__m256i pairs, __m256 t) noexcept {
        const __m256i y0 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
        const __m256i y1 = _mm256_srai_epi32(pairs, 16);
        return _mm256_add_ps(_mm256_cvtepi32_ps(y0),
                             _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(y1, y0)), t));
    }

    // dspkit::HermiteLookup of two tables at the same eight positions (0 <= position, position + 2
    // inside the tables). Each lane's four points are one unaligned load from the point before
    // its index; at index 0 that point is the first (the lookup repeats it), so the load starts
    // there and the points move up by one.
    static void HermiteLookups(const float* table_a, const float* table_b, __m256 position, __m256& a,
                               __m256& b) noexcept {
        const __m256i index = _mm256_cvttps_epi32(position);
        const __m256 t = _mm256_sub_ps(position, _mm256_cvtepi32_ps(index));
        const __m256i first =
            _mm256_max_epi32(_mm256_sub_epi32(index, _mm256_set1_epi32(1)), _mm256_setzero_si256());
        const __m256 at_start = _mm256_castsi256_ps(_mm256_cmpeq_epi32(index, _mm256_setzero_si256()));
        const Indexes i(first);
        auto hermite = [&](const float* table) {
            // Lanes k and k + 4 in the two halves of rows[k]; then a 4 x 4 transpose in each half.
            __m256 rows[4];
            for (int k = 0; k < 4; ++k)
                rows[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + i[k])),
                                               _mm_loadu_ps(table + i[k + 4]), 1);
            const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]), t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
            const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]), t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
            const __m256 p0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 p1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 p2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 p3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
            return Hermite(p0, Select(at_start, p0, p1), Select(at_start, p1, p2), Select(at_start, p2, p3),
                           t);
        };
        a = hermite(table_a);
        b = hermite(table_b);
    }

    // dspkit::Sine of eight phases in cycles.
    static __m256 Sines(__m256 phase) noexcept {
        const __m256 p = ClampOrdered(phase, Set(-8388608.0f), Set(8388608.0f));
        const __m256 truncated = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(p));
        const __m256 whole =
            Select(_mm256_cmp_ps(truncated, p, _CMP_GT_OQ), _mm256_sub_ps(truncated, Set(1.0f)), truncated);
        const __m256 x = _mm256_mul_ps(_mm256_sub_ps(p, whole), Set(512.0f));
        const __m256i i = _mm256_cvttps_epi32(x);
        const __m256 t = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
        __m256 a, b;
        TablePairs(dspkit::lut_sine.data(), _mm256_and_si256(i, _mm256_set1_epi32(511)), a, b);
        return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
    }

    // WaveshapingEngine::ShapeSample in eight lanes: slope and triangle in, out and aux back.
    static void Shape(__m256 s, __m256 fold_gain, __m256 overtones, __m256& out, __m256& aux) noexcept {
        const __m256i k = _mm256_cvttps_epi32(ClampOrdered(s, _mm256_setzero_ps(), Set(3.0f)));
        const __m256 crossfade = _mm256_sub_ps(s, _mm256_cvtepi32_ps(k));
        const __m256 j = ClampOrdered(_mm256_add_ps(_mm256_mul_ps(Set(127.0f), out), Set(128.0f)),
                                      _mm256_setzero_ps(), Set(255.999f));
        const __m256i index = _mm256_cvttps_epi32(j);
        const __m256 t = _mm256_sub_ps(j, _mm256_cvtepi32_ps(index));
        __m256i pairs_a, pairs_b;
        CurvePairs(k, index, pairs_a, pairs_b);
        const __m256 a = Interpolate(pairs_a, t), b = Interpolate(pairs_b, t);
        const __m256 shaped = _mm256_mul_ps(_mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), crossfade)),
                                            Set(1.0f / 32768.0f));

        const __m256 fold_index = ClampOrdered(
            _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(shaped, fold_gain), Set(0.5f)), Set(512.0f)),
            _mm256_setzero_ps(), Set(E::kFoldTop));
        __m256 folded, folded_2;
        HermiteLookups(lut_fold.data(), lut_fold_2.data(), fold_index, folded, folded_2);
        out = folded;
        const __m256 sine = Sines(_mm256_add_ps(_mm256_mul_ps(Set(0.25f), aux), Set(0.5f)));
        const __m256 negated = _mm256_xor_ps(folded_2, Set(-0.0f));
        aux = _mm256_add_ps(sine, _mm256_mul_ps(_mm256_sub_ps(negated, sine), overtones));
    }

    static void Render(const LaneBlock& block) noexcept {
        const int count = block.count;
        const std::size_t size = block.size;
        if (count <= 0) return;
        Oscillator* slopes[kLanes] = {};
        Oscillator* triangles[kLanes] = {};
        Columns columns;
        int fields = 0;
        for (int k = 0; k < count; ++k) {
            E& engine = *static_cast<E*>(block.engines[k]);
            slopes[k] = &engine.slope_;
            triangles[k] = &engine.triangle_;
            const E::BlockStart start = engine.StartBlock(block.parameters[k], size);
            fields = 0;
            Put(columns, fields, k, engine.slope_, start.slope);
            Put(columns, fields, k, engine.triangle_, start.triangle);
            columns.Put(fields, k, start.shape);
            columns.Put(fields, k, start.wavefolder_gain);
            columns.Put(fields, k, start.overtone_gain);
        }
        columns.RepeatLaneZero(fields, count);
        fields = 0;
        Slope slope = Take(columns, fields);
        Slope triangle = Take(columns, fields);
        Ramp8 shape = columns.TakeRamp(fields), fold_gain = columns.TakeRamp(fields),
              overtone_gain = columns.TakeRamp(fields);

        __m256 out[kMaxBlockSize], aux[kMaxBlockSize];
        for (std::size_t i = 0; i < size; ++i) {
            __m256 x = slope.Next();
            __m256 y = triangle.Next();
            const __m256 s = _mm256_mul_ps(shape.Next(), Set(3.9999f));
            const __m256 g = fold_gain.Next();
            Shape(s, g, overtone_gain.Next(), x, y);
            out[i] = x;
            aux[i] = y;
        }
        Scatter(slope, count, slopes);
        Scatter(triangle, count, triangles);
        WriteLanes(out, size, block.out, count);
        WriteLanes(aux, size, block.aux, count);
    }
};

void RenderWaveshapingLanes(const LaneBlock& block) noexcept {
    WaveshapingLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
