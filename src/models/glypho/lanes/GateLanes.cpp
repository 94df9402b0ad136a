/*
 * Runs the low-pass gates of up to eight voices together, one voice per float lane of a 256-bit
 * vector. Input samples first get their gain ramp in per-voice rows, which are transposed so that
 * one vector holds the same sample of every voice. The recursive filter then advances sample by
 * sample across the lanes, and a second transpose turns the results back into one interleaved
 * out/aux stream per voice. Filter state is read from the gate objects before the loop and written
 * back after it, so a gate must not appear twice in one call.
 */
#include "models/glypho/lanes/GateLanes.h"

#include <immintrin.h>

#include "models/glypho/lanes/Lanes.h"
#include "models/glypho/lanes/VectorMath.h"

namespace glypho::lanes {

struct GateLanes {
    // The gate's filter step, per lane the arithmetic of LowPassGate::ProcessPair.
    __attribute__((target("avx2"), always_inline)) static inline __m256
    step(__m256 x, __m256 g, __m256 r, __m256 h, __m256 bleed, __m256& s1, __m256& s2) noexcept {
        // The two s1 products are subtracted one after the other; folding them into (r + g) * s1
        // would round differently from the scalar gate.
        const __m256 high = _mm256_mul_ps(
            _mm256_sub_ps(_mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(r, s1)), _mm256_mul_ps(g, s1)), s2),
            h);
        const __m256 band = _mm256_add_ps(_mm256_mul_ps(g, high), s1);
        // Band needs the old s1 and low the old s2, so each state is overwritten only after its
        // last use. The net change to s1 is 2 * g * high.
        s1 = _mm256_add_ps(_mm256_mul_ps(g, high), band);
        const __m256 low = _mm256_add_ps(_mm256_mul_ps(g, band), s2);
        s2 = _mm256_add_ps(_mm256_mul_ps(g, band), low);
        // A bleed of 0 gives the low-pass output alone, and 1 gives back the input, up to
        // rounding.
        return _mm256_add_ps(low, _mm256_mul_ps(_mm256_sub_ps(x, low), bleed));
    }

    // One channel of eight voices: its samples with the gain ramped in, columns by sample.
    __attribute__((target("avx2"))) static void ramped(const GateLane* lanes, int count, bool aux,
                                                       std::size_t size,
                                                       __m256 (&x)[kMaxBlockSize]) noexcept {
        // Zero filling matters: the transpose below reads all eight rows at full length, including
        // lanes without a voice and samples past size.
        alignas(32) float rows[kLanes][kMaxBlockSize] = {};
        for (int k = 0; k < count; ++k) {
            const LowPassGate& gate = aux ? *lanes[k].aux : *lanes[k].out;
            const float gain = aux ? lanes[k].aux_gain : lanes[k].out_gain;
            const float* in = aux ? lanes[k].in_aux : lanes[k].in_out;
            // As LowPassGate::Interleave: Finite(in[i]) (start + step (i + 1)).
            const float start = gate.previous_gain_;
            const float step = size > 0 ? (gain - start) / static_cast<float>(size) : 0.0f;
            for (std::size_t i = 0; i < size; ++i) {
                // Counting from 1 makes the last sample reach the target: from 0 to 1 over 4
                // samples the gains are 0.25, 0.5, 0.75, 1.
                const float k1 = static_cast<float>(static_cast<int>(i)) + 1.0f;
                rows[k][i] = LowPassGate::Finite(in[i]) * (start + step * k1);
            }
        }
        // The aligned loads and the writes to x[s + j] rely on kMaxBlockSize being a multiple of
        // eight.
        for (std::size_t s = 0; s < kMaxBlockSize; s += kLanes) {
            __m256 r[8];
            for (int k = 0; k < 8; ++k) r[k] = _mm256_load_ps(rows[k] + s);
            Transpose8(r);
            for (int j = 0; j < 8; ++j) x[s + j] = r[j];
        }
    }

    __attribute__((target("avx2"))) static void run(const GateLane* lanes, int count,
                                                    std::size_t size) noexcept {
        if (size > kMaxBlockSize) size = kMaxBlockSize;
        alignas(32) float g_row[kLanes] = {}, h_row[kLanes] = {}, bleed_row[kLanes] = {};
        alignas(32) float s1_out[kLanes] = {}, s2_out[kLanes] = {}, s1_aux[kLanes] = {}, s2_aux[kLanes] = {};
        const float r = 2.5f;
        for (int k = 0; k < count; ++k) {
            const GateLane& lane = lanes[k];
            const float g = dspkit::TanCubic(lane.frequency), h = dspkit::Svf::H(g, r);
            lane.out->filter_.set_g_r(g, r);
            lane.aux->filter_.set_g_r(g, r);
            g_row[k] = g;
            h_row[k] = h;
            bleed_row[k] = lane.hf_bleed;
            s1_out[k] = lane.out->filter_.state_1();
            s2_out[k] = lane.out->filter_.state_2();
            s1_aux[k] = lane.aux->filter_.state_1();
            s2_aux[k] = lane.aux->filter_.state_2();
        }
        __m256 x_out[kMaxBlockSize], x_aux[kMaxBlockSize];
        // Must come before the Finish calls at the end, since the ramp starts from each gate's
        // previous_gain_.
        ramped(lanes, count, false, size, x_out);
        ramped(lanes, count, true, size, x_aux);

        const __m256 g = _mm256_load_ps(g_row), h = _mm256_load_ps(h_row), bleed = _mm256_load_ps(bleed_row);
        const __m256 rv = _mm256_set1_ps(r);
        __m256 a1 = _mm256_load_ps(s1_out), a2 = _mm256_load_ps(s2_out);
        __m256 b1 = _mm256_load_ps(s1_aux), b2 = _mm256_load_ps(s2_aux);
        for (std::size_t i = 0; i < size; ++i) {
            x_out[i] = step(x_out[i], g, rv, h, bleed, a1, a2);
            x_aux[i] = step(x_aux[i], g, rv, h, bleed, b1, b2);
        }
        _mm256_store_ps(s1_out, a1);
        _mm256_store_ps(s2_out, a2);
        _mm256_store_ps(s1_aux, b1);
        _mm256_store_ps(s2_aux, b2);

        // Back to rows, each voice's two channels interleaved.
        for (std::size_t s = 0; s < size; s += kLanes) {
            __m256 o[8], a[8];
            for (int j = 0; j < 8; ++j) {
                o[j] = x_out[s + j];
                a[j] = x_aux[s + j];
            }
            Transpose8(o);
            Transpose8(a);
            // With size 12 the second pass has n = 4; the vectors past the block's end hold
            // unfiltered zeros and are not stored.
            const std::size_t n = size - s < kLanes ? size - s : kLanes;
            for (int k = 0; k < count; ++k) {
                float* scaled = lanes[k].scaled + 2 * s;
                if (n == kLanes) {
                    // Unpacking works within 128-bit halves: lo holds pairs 0, 1, 4, 5 and hi
                    // holds 2, 3, 6, 7. Selector 0x20 joins the low halves into pairs 0 to 3, and
                    // 0x31 the high halves into 4 to 7.
                    const __m256 lo = _mm256_unpacklo_ps(o[k], a[k]), hi = _mm256_unpackhi_ps(o[k], a[k]);
                    _mm256_storeu_ps(scaled, _mm256_permute2f128_ps(lo, hi, 0x20));
                    _mm256_storeu_ps(scaled + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
                } else {
                    // A full vector store here would write past the 2 * size samples of scaled.
                    alignas(32) float po[8], pa[8];
                    _mm256_store_ps(po, o[k]);
                    _mm256_store_ps(pa, a[k]);
                    for (std::size_t j = 0; j < n; ++j) {
                        scaled[2 * j] = po[j];
                        scaled[2 * j + 1] = pa[j];
                    }
                }
            }
        }
        for (int k = 0; k < count; ++k) {
            const GateLane& lane = lanes[k];
            lane.out->filter_.set_state(s1_out[k], s2_out[k]);
            lane.aux->filter_.set_state(s1_aux[k], s2_aux[k]);
            lane.out->Finish(lane.out_gain);
            lane.aux->Finish(lane.aux_gain);
        }
    }
};

void RenderGateLanes(const GateLane* lanes, int count, std::size_t size) noexcept {
    // Voices beyond the eighth are ignored, with their output and state left untouched.
    GateLanes::run(lanes, count > kLanes ? kLanes : count, size);
}

} // namespace glypho::lanes
