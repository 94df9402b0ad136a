#include "models/glypho/lanes/ChordLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "models/glypho/ChordEngine.h"
#include "models/glypho/detail/FlushDenormals.h"
#include "models/glypho/lanes/VectorMath.h"

// Only what this file defines is AVX2 code: the headers' inline functions above stay generic, so
// no other file can be linked to an AVX2 copy of them. AVX2 brings no fused multiply-add and
// nothing reorders the arithmetic, so each lane gives the bits of the engine's own Render.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using V = float __attribute__((vector_size(kLanes * sizeof(float))));     // one float per engine
using I = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t)))); // all bits set where true

constexpr int kVoices = ChordBank::kChordNumVoices;

[[gnu::always_inline]] inline V Load(const float* lanes_of) noexcept {
    V x;
    std::memcpy(&x, lanes_of, sizeof(x));
    return x;
}
[[gnu::always_inline]] inline bool Any(I mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
}

} // namespace

// Voice v of every engine in one lane each: the divide-down oscillators run eight engines at a
// time instead of five voices of one engine in two half-empty vectors.
struct ChordLanes {
    using Settings = ChordEngine::BlockSettings;
    using Osc = StringSynthOscillator;

    // Voice v's divide-down samples of every engine, in Render's arithmetic (RenderSideBySide's
    // loop, eight lanes wide): samples[i][k] is what engine k's voice gives at sample i. A lane
    // whose voice is silent this block, or from count on, runs from a zero state as a silent voice
    // does there, and is never written back.
    static void RenderDivideDown(const LaneBlock& block, const Settings* settings, int v, V* samples,
                                 std::size_t size) noexcept {
        alignas(32) float f_from[kLanes] = {}, f_step[kLanes] = {}, gain_from[4][kLanes] = {},
                          gain_step[4][kLanes] = {}, phase[kLanes] = {}, next[kLanes] = {}, target[kLanes][5];
        alignas(32) int32_t segment[kLanes] = {};
        bool live[kLanes] = {};
        const float n = static_cast<float>(size);
        for (int k = 0; k < block.count; ++k) {
            const Settings& s = settings[k];
            live[k] = s.divide_down[v] && Osc::Targets(s.frequency[v], s.registration, s.gain[v], target[k]);
            if (!live[k]) continue;
            const Osc& o = Voices(block, k)[v];
            const float from[5] = {o.frequency_, o.saw_8_gain_, o.saw_4_gain_, o.saw_2_gain_, o.saw_1_gain_};
            for (int j = 0; j < 5; ++j) {
                const float step = size > 0 ? (target[k][j] - from[j]) / n : 0.0f;
                (j == 0 ? f_from[k] : gain_from[j - 1][k]) = from[j];
                (j == 0 ? f_step[k] : gain_step[j - 1][k]) = step;
            }
            phase[k] = o.phase_;
            next[k] = o.next_sample_;
            segment[k] = o.segment_;
        }

        V fm = Load(f_from), g8 = Load(gain_from[0]), g4 = Load(gain_from[1]), g2 = Load(gain_from[2]),
          g1 = Load(gain_from[3]);
        const V fm_step = Load(f_step), g8_step = Load(gain_step[0]), g4_step = Load(gain_step[1]),
                g2_step = Load(gain_step[2]), g1_step = Load(gain_step[3]);
        V ph = Load(phase), next_sample = Load(next);
        I seg_state;
        std::memcpy(&seg_state, segment, sizeof(seg_state));
        const V zero = {};
        for (std::size_t i = 0; i < size; ++i) {
            fm += fm_step;
            const V fi = fm < 1.0e-9f ? zero + 1.0e-9f : fm;
            g8 += g8_step;
            g4 += g4_step;
            g2 += g2_step;
            g1 += g1_step;
            V this_sample = next_sample;
            ph += fi;
            I seg = __builtin_convertvector(ph, I);
            const I changed = seg != seg_state;
            V next_value = zero;
            // Most samples start no new segment in any lane: the step residuals are skipped.
            if (Any(changed)) {
                const I wrap = changed & (seg >= 8);
                ph = wrap ? ph - 8.0f : ph;
                seg = wrap ? I{} : seg;
                V discontinuity = zero;
                discontinuity = wrap ? discontinuity - g8 : discontinuity;
                discontinuity -= g1;
                discontinuity = (seg & 1) == 0 ? discontinuity - g2 : discontinuity;
                discontinuity = (seg & 3) == 0 ? discontinuity - g4 : discontinuity;
                const V x = (ph - __builtin_convertvector(seg, V)) / fi;
                const V t = x > 0.0f ? (x < 1.0f ? x : zero + 1.0f) : zero;
                this_sample = changed ? this_sample + discontinuity * (0.5f * t * t) : this_sample;
                const V u = 1.0f - t;
                next_value = changed ? zero + discontinuity * (-0.5f * u * u) : zero;
                seg_state = changed ? seg : seg_state;
            }
            next_value += (ph - 4.0f) * g8 * 0.125f;
            next_value += (ph - __builtin_convertvector(seg & 4, V) - 2.0f) * g4 * 0.25f;
            next_value += (ph - __builtin_convertvector(seg & 6, V) - 1.0f) * g2 * 0.5f;
            next_value += (ph - __builtin_convertvector(seg & 7, V) - 0.5f) * g1;
            next_sample = next_value;
            samples[i] = 2.0f * this_sample;
        }

        std::memcpy(phase, &ph, sizeof(ph));
        std::memcpy(next, &next_sample, sizeof(next_sample));
        std::memcpy(segment, &seg_state, sizeof(seg_state));
        for (int k = 0; k < block.count; ++k) {
            if (!live[k]) continue;
            Osc& o = Voices(block, k)[v];
            o.frequency_ = target[k][0];
            o.saw_8_gain_ = target[k][1];
            o.saw_4_gain_ = target[k][2];
            o.saw_2_gain_ = target[k][3];
            o.saw_1_gain_ = target[k][4];
            o.phase_ = phase[k];
            o.next_sample_ = next[k];
            o.segment_ = segment[k];
        }
    }

    static Osc* Voices(const LaneBlock& block, int k) noexcept {
        return static_cast<ChordEngine*>(block.engines[k])->divide_down_voice_;
    }

    static void Render(const LaneBlock& block) noexcept {
        detail::FlushDenormals flush_denormals;
        const int count = std::clamp(block.count, 0, kLanes);
        if (count == 0) return;
        Settings settings[kLanes];
        for (int k = 0; k < count; ++k) {
            auto* engine = static_cast<ChordEngine*>(block.engines[k]);
            engine->Prepare(block.parameters[k], settings[k]);
            std::fill(block.out[k], block.out[k] + block.size, 0.0f);
            std::fill(block.aux[k], block.aux[k] + block.size, 0.0f);
        }
        const std::size_t size = std::min(block.size, kMaxBlockSize);

        // A voice that no lane adds this block (a high note's upper voices, or every voice on the
        // wavetable) is not run at all.
        bool sounding[kVoices] = {};
        for (int k = 0; k < count; ++k)
            for (int v = 0; v < kVoices; ++v) sounding[v] = sounding[v] || settings[k].divide_down[v];
        alignas(32) V samples[kVoices][kMaxBlockSize];
        for (int v = 0; v < kVoices; ++v)
            if (sounding[v]) RenderDivideDown(block, settings, v, samples[v], size);

        // Which lanes add voice v, and where: the chord's sums in voice order, as Render makes
        // them when no wavetable voice sounds.
        I to_out[kVoices], to_aux[kVoices];
        for (int v = 0; v < kVoices; ++v) {
            alignas(32) int32_t o[kLanes], a[kLanes];
            for (int k = 0; k < kLanes; ++k) {
                const Settings& s = settings[k < count ? k : 0];
                const bool adds = s.divide_down[v];
                const bool root = (s.root_mask & (1 << v)) != 0;
                o[k] = adds && !root ? -1 : 0;
                a[k] = adds && root ? -1 : 0;
            }
            std::memcpy(&to_out[v], o, sizeof(o));
            std::memcpy(&to_aux[v], a, sizeof(a));
        }
        const V zero = {};
        auto mix = [&](std::size_t i, V& out, V& aux) {
            V o = zero, a = zero;
            for (int v = 0; v < kVoices; ++v) {
                if (!sounding[v]) continue;
                o = to_out[v] ? o + samples[v][i] : o;
                a = to_aux[v] ? a + samples[v][i] : a;
            }
            out = o + a;
            aux = a * 3.0f;
        };
        // Eight samples of every lane at a time, turned into eight rows; the rest one by one.
        std::size_t i = 0;
        for (; i + kLanes <= size; i += kLanes) {
            V out[kLanes], aux[kLanes];
            for (int j = 0; j < kLanes; ++j) mix(i + j, out[j], aux[j]);
            Transpose8(reinterpret_cast<__m256*>(out));
            Transpose8(reinterpret_cast<__m256*>(aux));
            for (int k = 0; k < count; ++k) {
                std::memcpy(block.out[k] + i, &out[k], sizeof(V));
                std::memcpy(block.aux[k] + i, &aux[k], sizeof(V));
            }
        }
        for (; i < size; ++i) {
            V out, aux;
            mix(i, out, aux);
            for (int k = 0; k < count; ++k) {
                block.out[k][i] = out[k];
                block.aux[k][i] = aux[k];
            }
        }

        // Engines with a wavetable voice sounding mix their block as Render does, from the start.
        for (int k = 0; k < count; ++k) {
            if (!settings[k].any_wavetable) continue;
            std::fill(block.out[k], block.out[k] + size, 0.0f);
            std::fill(block.aux[k], block.aux[k] + size, 0.0f);
            static_cast<ChordEngine*>(block.engines[k])
                ->MixWithWavetables(settings[k], reinterpret_cast<const float*>(samples) + k, kLanes,
                                    kMaxBlockSize * kLanes, block.out[k], block.aux[k], size);
        }
    }
};

void RenderChordLanes(const LaneBlock& block) noexcept {
    ChordLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
