#include "models/glypho/lanes/StringMachineLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "models/dspkit/Tables.h"
#include "models/glypho/StringMachineEngine.h"
#include "models/glypho/detail/FlushDenormals.h"
#include "models/glypho/lanes/VectorMath.h"

namespace glypho::lanes {

namespace {

// Eight lanes: one engine's value in each.
typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
typedef int32_t Ints __attribute__((vector_size(kLanes * sizeof(int32_t))));
typedef uint32_t Phases __attribute__((vector_size(kLanes * sizeof(uint32_t))));

} // namespace

} // namespace glypho::lanes

// Everything included above keeps the build's own target; only the code below uses AVX2 (which
// lets no multiply and add fuse, so each lane computes what the one-voice Render computes).
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

inline bool Any(Ints mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
}

} // namespace

struct StringMachineLanes {
    using E = StringMachineEngine;
    static constexpr int kVoices = ChordBank::kChordNumNotes;
    static constexpr int32_t kHalf = Ensemble::kLineSize / 2, kMask = Ensemble::kLineSize - 1;

    // (Helpers rather than lambdas: a lambda is compiled for the build's own target, where a
    // vector crosses the call differently.)
    static Floats Load(const float* lanes_of) noexcept { return *reinterpret_cast<const Floats*>(lanes_of); }

    // One divide-down voice of every lane's engine, lane k holding engine k's voice: the
    // arithmetic of StringSynthOscillator::RenderSideBySide, eight lanes wide. Voice v's samples
    // are added to to[i] (the first and second voices start from zero).
    static void RenderVoice(E* const* engines, int count, int v, const E::BlockStart* starts, Floats* to,
                            bool add, std::size_t size) noexcept {
        alignas(32) float f_from[kLanes] = {}, f_step[kLanes] = {}, gain_from[4][kLanes] = {},
                          gain_step[4][kLanes] = {}, phase[kLanes] = {}, next[kLanes] = {};
        alignas(32) int32_t segment[kLanes] = {};
        bool live[kLanes] = {};
        const float n = static_cast<float>(size);
        for (int k = 0; k < count; ++k) {
            StringSynthOscillator& o = engines[k]->divide_down_voice_[v];
            float target[5];
            if (!StringSynthOscillator::Targets(starts[k].frequency[v], starts[k].registration,
                                                starts[k].gain[v], target))
                continue;
            live[k] = true;
            float* const from[5] = {&o.frequency_, &o.saw_8_gain_, &o.saw_4_gain_, &o.saw_2_gain_,
                                    &o.saw_1_gain_};
            for (int j = 0; j < 5; ++j) {
                const float step = size > 0 ? (target[j] - *from[j]) / n : 0.0f;
                (j == 0 ? f_from[k] : gain_from[j - 1][k]) = *from[j];
                (j == 0 ? f_step[k] : gain_step[j - 1][k]) = step;
                *from[j] = target[j];
            }
            phase[k] = o.phase_;
            next[k] = o.next_sample_;
            segment[k] = o.segment_;
        }
        Floats fm = Load(f_from), g8 = Load(gain_from[0]), g4 = Load(gain_from[1]), g2 = Load(gain_from[2]),
               g1 = Load(gain_from[3]);
        const Floats fm_step = Load(f_step), g8_step = Load(gain_step[0]), g4_step = Load(gain_step[1]),
                     g2_step = Load(gain_step[2]), g1_step = Load(gain_step[3]);
        Floats ph = Load(phase), next_sample = Load(next);
        Ints seg_state = *reinterpret_cast<const Ints*>(segment);
        const Floats zero = {};
        for (std::size_t i = 0; i < size; ++i) {
            fm += fm_step;
            const Floats fi = fm < 1.0e-9f ? zero + 1.0e-9f : fm;
            g8 += g8_step;
            g4 += g4_step;
            g2 += g2_step;
            g1 += g1_step;
            Floats this_sample = next_sample;
            ph += fi;
            Ints seg = __builtin_convertvector(ph, Ints);
            const Ints changed = seg != seg_state;
            Floats next_value = zero;
            // Most samples start no new segment in any lane: the step residuals are skipped.
            if (Any(changed)) {
                const Ints wrap = changed & (seg >= 8);
                ph = wrap ? ph - 8.0f : ph;
                seg = wrap ? Ints{} : seg;
                Floats discontinuity = zero;
                discontinuity = wrap ? discontinuity - g8 : discontinuity;
                discontinuity -= g1;
                discontinuity = (seg & 1) == 0 ? discontinuity - g2 : discontinuity;
                discontinuity = (seg & 3) == 0 ? discontinuity - g4 : discontinuity;
                const Floats x = (ph - __builtin_convertvector(seg, Floats)) / fi;
                const Floats t = x > 0.0f ? (x < 1.0f ? x : zero + 1.0f) : zero;
                this_sample = changed ? this_sample + discontinuity * (0.5f * t * t) : this_sample;
                const Floats u = 1.0f - t;
                next_value = changed ? zero + discontinuity * (-0.5f * u * u) : zero;
                seg_state = changed ? seg : seg_state;
            }
            next_value += (ph - 4.0f) * g8 * 0.125f;
            next_value += (ph - __builtin_convertvector(seg & 4, Floats) - 2.0f) * g4 * 0.25f;
            next_value += (ph - __builtin_convertvector(seg & 6, Floats) - 1.0f) * g2 * 0.5f;
            next_value += (ph - __builtin_convertvector(seg & 7, Floats) - 0.5f) * g1;
            next_sample = next_value;
            const Floats sample = 2.0f * this_sample;
            // The engine sums the voices into channels that start at zero.
            to[i] = (add ? to[i] : zero) + sample;
        }
        alignas(32) float phase_out[kLanes], next_out[kLanes];
        alignas(32) int32_t segment_out[kLanes];
        *reinterpret_cast<Floats*>(phase_out) = ph;
        *reinterpret_cast<Floats*>(next_out) = next_sample;
        *reinterpret_cast<Ints*>(segment_out) = seg_state;
        for (int k = 0; k < count; ++k) {
            if (!live[k]) continue;
            StringSynthOscillator& o = engines[k]->divide_down_voice_[v];
            o.phase_ = phase_out[k];
            o.next_sample_ = next_out[k];
            o.segment_ = segment_out[k];
        }
    }

    // The pairs of floats at[k][0], at[k][1] of eight lanes, as two vectors, read by plain loads
    // (as in TablePairs).
    static void PairsAt(const float* const (&at)[kLanes], Floats& a, Floats& b) noexcept {
        auto pair = [&](int k, int j) {
            const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(at[k])));
            return _mm_castpd_ps(_mm_loadh_pd(_mm_castps_pd(v), reinterpret_cast<const double*>(at[j])));
        };
        // (a0 b0 a1 b1 | a2 b2 a3 b3) and (a4 b4 a5 b5 | a6 b6 a7 b7) into order.
        const __m256 low = _mm256_set_m128(pair(2, 3), pair(0, 1));
        const __m256 high = _mm256_set_m128(pair(6, 7), pair(4, 5));
        const __m256 even = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 odd = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        a = reinterpret_cast<Floats>(
            _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0))));
        b = reinterpret_cast<Floats>(
            _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), _MM_SHUFFLE(3, 1, 2, 0))));
    }

    // Entries i and i + 1 (modulo the line's length) of each lane's delay line, as two vectors.
    static void LinePairs(float* const* lines, Ints index_of, Floats& a, Floats& b) noexcept {
        constexpr int32_t kLast = static_cast<int32_t>(Ensemble::kLineSize) - 1;
        // The pair at the line's end is read one place earlier and moved over below.
        alignas(32) uint32_t index[kLanes];
        *reinterpret_cast<Ints*>(index) = index_of < kLast ? index_of : Ints{} + (kLast - 1);
        // Through memory: scalar reloads are cheaper than lane extractions (the empty asm keeps
        // the compiler from turning them into extractions).
        __asm__("" : "+m"(index));
        const float* const at[kLanes] = {lines[0] + index[0], lines[1] + index[1], lines[2] + index[2],
                                         lines[3] + index[3], lines[4] + index[4], lines[5] + index[5],
                                         lines[6] + index[6], lines[7] + index[7]};
        PairsAt(at, a, b);
        // Rare (one read in a thousand): one test for all lanes keeps the usual reads free of
        // branches.
        const Ints wrapped = index_of == kLast;
        if (Any(wrapped)) [[unlikely]] {
            alignas(32) float first[kLanes];
            for (int k = 0; k < kLanes; ++k) first[k] = lines[k][0];
            a = wrapped ? b : a;
            b = wrapped ? Load(first) : b;
        }
    }

    // One tap: the line read n + t samples back from base, between its two nearest entries.
    static Floats Tap(float* const* lines, Ints write_ptr, uint32_t base, Ints n, Floats t) noexcept {
        // Unsigned, as the line's index: a non-number's conversion wraps, as it does there.
        const Phases index = (reinterpret_cast<Phases>(write_ptr) + base + reinterpret_cast<Phases>(n)) &
                             static_cast<uint32_t>(kMask);
        Floats a, b;
        LinePairs(lines, reinterpret_cast<Ints>(index), a, b);
        return a + (b - a) * t;
    }

    // lut_sine at the top nine bits of eight phases, by eight plain loads: on this kind of
    // processor they take less time than one gather. Through memory and the empty asm as in
    // LinePairs.
    static Floats SineAt(Phases phase) noexcept {
        alignas(32) uint32_t index[kLanes];
        *reinterpret_cast<Phases*>(index) = phase >> 23;
        __asm__("" : "+m"(index));
        const float* const table = dspkit::lut_sine.data();
        return reinterpret_cast<Floats>(_mm256_setr_ps(table[index[0]], table[index[1]], table[index[2]],
                                                       table[index[3]], table[index[4]], table[index[5]],
                                                       table[index[6]], table[index[7]]));
    }

    // The ensemble of every lane's engine over its channels: Ensemble::Process, eight lanes wide.
    static void Ensembles(E* const* engines, int count, Floats* left, Floats* right,
                          std::size_t size) noexcept {
        constexpr uint32_t kThird = 1417339208u;
        constexpr uint32_t kSlowStep = 67289u, kFastStep = 589980u;
        // Lanes without an engine write to and read from a line of their own.
        alignas(32) float spare[Ensemble::kLineSize];
        if (count < kLanes) std::memset(spare, 0, sizeof(spare));
        float* lines[kLanes];
        alignas(32) int32_t write_at[kLanes] = {};
        alignas(32) uint32_t phase_1[kLanes] = {}, phase_2[kLanes] = {};
        alignas(32) float slow_depth[kLanes] = {}, fast_depth[kLanes] = {}, dry[kLanes] = {},
                          amount[kLanes] = {};
        for (int k = 0; k < kLanes; ++k) lines[k] = spare;
        for (int k = 0; k < count; ++k) {
            const Ensemble& e = engines[k]->ensemble_;
            lines[k] = e.line_;
            write_at[k] = static_cast<int32_t>(e.write_ptr_);
            phase_1[k] = e.phase_1_;
            phase_2[k] = e.phase_2_;
            slow_depth[k] = 160.0f * e.depth_;
            fast_depth[k] = 16.0f * e.depth_;
            dry[k] = 1.0f - 0.5f * e.amount_;
            amount[k] = e.amount_;
        }
        Ints write_ptr = *reinterpret_cast<const Ints*>(write_at);
        Phases p1 = *reinterpret_cast<const Phases*>(phase_1), p2 = *reinterpret_cast<const Phases*>(phase_2);
        const Floats sd = Load(slow_depth), fd = Load(fast_depth), dr = Load(dry), am = Load(amount);
        for (std::size_t i = 0; i < size; ++i) {
            const Floats l = left[i], r = right[i];
            write_ptr = (write_ptr + kMask) & kMask;
            // Through memory: scalar reloads are cheaper than lane extractions (the empty asm keeps
            // the compiler from turning them into extractions).
            alignas(32) int32_t at[kLanes];
            alignas(32) float l_of[kLanes], r_of[kLanes];
            *reinterpret_cast<Ints*>(at) = write_ptr;
            *reinterpret_cast<Floats*>(l_of) = l;
            *reinterpret_cast<Floats*>(r_of) = r;
            __asm__("" : "+m"(at), "+m"(l_of), "+m"(r_of));
            for (int k = 0; k < kLanes; ++k) {
                lines[k][at[k]] = l_of[k];
                lines[k][(at[k] + kHalf) & kMask] = r_of[k];
            }
            p1 += kSlowStep;
            p2 += kFastStep;
            Ints n[3];
            Floats t[3];
            for (uint32_t k = 0; k < 3; ++k) {
                const Floats delay = 192.0f + sd * SineAt(p1 + k * kThird) + fd * SineAt(p2 + k * kThird);
                n[k] = __builtin_convertvector(delay, Ints);
                t[k] = delay - __builtin_convertvector(n[k], Floats);
            }
            const Floats wet_l =
                0.33f * (Tap(lines, write_ptr, 0, n[0], t[0]) + Tap(lines, write_ptr, 0, n[1], t[1]) +
                         Tap(lines, write_ptr, kHalf, n[2], t[2]));
            const Floats wet_r =
                0.33f * (Tap(lines, write_ptr, kHalf, n[0], t[0]) + Tap(lines, write_ptr, kHalf, n[1], t[1]) +
                         Tap(lines, write_ptr, 0, n[2], t[2]));
            left[i] = l * dr + am * wet_l;
            right[i] = r * dr + am * wet_r;
        }
        alignas(32) int32_t write_out[kLanes];
        alignas(32) uint32_t p1_out[kLanes], p2_out[kLanes];
        *reinterpret_cast<Ints*>(write_out) = write_ptr;
        *reinterpret_cast<Phases*>(p1_out) = p1;
        *reinterpret_cast<Phases*>(p2_out) = p2;
        for (int k = 0; k < count; ++k) {
            Ensemble& e = engines[k]->ensemble_;
            e.write_ptr_ = static_cast<std::size_t>(write_out[k]);
            e.phase_1_ = p1_out[k];
            e.phase_2_ = p2_out[k];
        }
    }

    // Lane k of samples[i] to channels[k][i], for the lanes in use: eight samples at a time turned
    // into eight rows, the rest one by one.
    static void WriteLanes(const Floats* samples, std::size_t size, float* const* channels,
                           int count) noexcept {
        std::size_t i = 0;
        for (; i + kLanes <= size; i += kLanes) {
            __m256 rows[kLanes];
            for (int j = 0; j < kLanes; ++j) rows[j] = reinterpret_cast<__m256>(samples[i + j]);
            Transpose8(rows);
            for (int k = 0; k < count; ++k) _mm256_storeu_ps(channels[k] + i, rows[k]);
        }
        for (; i < size; ++i)
            for (int k = 0; k < count; ++k) channels[k][i] = samples[i][k];
    }

    static void RenderAlone(const LaneBlock& block) noexcept {
        for (int k = 0; k < block.count; ++k)
            block.engines[k]->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                                     block.already_enveloped[k]);
    }

    static void Render(const LaneBlock& block) noexcept {
        const int count = block.count;
        E* engines[kLanes] = {};
        for (int k = 0; k < count; ++k) {
            engines[k] = static_cast<E*>(block.engines[k]);
            // An engine without work memory passes its ensemble by; rare, so the whole block goes
            // voice by voice.
            if (engines[k]->ensemble_.line_ == nullptr) return RenderAlone(block);
        }
        detail::FlushDenormals flush_denormals;
        const std::size_t size = block.size < kMaxBlockSize ? block.size : kMaxBlockSize;
        E::BlockStart starts[kLanes];
        for (int k = 0; k < count; ++k) starts[k] = engines[k]->StartBlock(block.parameters[k]);

        // Even voices to out, odd ones to aux, each in voice order.
        static_assert(kVoices == 4);
        Floats out[kMaxBlockSize], aux[kMaxBlockSize];
        for (int v = 0; v < kVoices; ++v)
            RenderVoice(engines, count, v, starts, v % 2 == 0 ? out : aux, v >= 2, size);

        alignas(32) float filter[4][2][kLanes] = {};
        for (int k = 0; k < count; ++k)
            for (int j = 0; j < 2; ++j) {
                const E::LowPass<float>& svf = engines[k]->svf_[j];
                filter[0][j][k] = svf.f;
                filter[1][j][k] = svf.damp;
                filter[2][j][k] = svf.lp;
                filter[3][j][k] = svf.bp;
            }
        E::LowPass<Floats> svf[2];
        for (int j = 0; j < 2; ++j)
            svf[j] = {Load(filter[0][j]), Load(filter[1][j]), Load(filter[2][j]), Load(filter[3][j])};
        for (std::size_t i = 0; i < size; ++i) E::Filter(svf, out[i], aux[i]);
        for (int k = 0; k < count; ++k)
            for (int j = 0; j < 2; ++j) {
                engines[k]->svf_[j].lp = svf[j].lp[k];
                engines[k]->svf_[j].bp = svf[j].bp[k];
            }

        Ensembles(engines, count, out, aux, size);
        WriteLanes(out, size, block.out, count);
        WriteLanes(aux, size, block.aux, count);
    }
};

void RenderStringMachineLanes(const LaneBlock& block) noexcept {
    StringMachineLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
