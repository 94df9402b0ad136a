// Slot 11 (GrainEngine) eight voices at a time: each voice's grainlets, Z oscillator and DC blockers
// run in one lane of AVX2 vectors, with per lane the arithmetic of the engine's own Render in the
// same order. Where one lane takes a branch and another does not (a carrier restarting, a window
// segment, a contour), both sides are computed and each lane keeps its own; a side no lane takes
// is skipped.

#include "models/glypho/lanes/GrainLanes.h"
#include "models/glypho/lanes/Avx2Region.h"
#include "models/glypho/lanes/VectorMath.h"

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "models/dspkit/Tables.h"
#include "models/glypho/GrainEngine.h"

// Everything included above keeps the build's own target; only the code below uses AVX2.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

[[gnu::always_inline]] inline Floats Splat(float x) noexcept {
    return Floats{} + x;
}
[[gnu::always_inline]] inline Ints ToInts(Floats x) noexcept {
    return __builtin_convertvector(x, Ints); // truncates, as static_cast<int> does
}
[[gnu::always_inline]] inline Floats ToFloats(Ints x) noexcept {
    return __builtin_convertvector(x, Floats);
}
[[gnu::always_inline]] inline bool Any(Ints mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
}
[[gnu::always_inline]] inline bool All(Ints mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) == 0xFF;
}
// dspkit::ClampOrdered lane by lane: the same two comparisons, so a non-number gives lo.
[[gnu::always_inline]] inline Floats ClampOrdered(Floats x, float lo, float hi) noexcept {
    const Floats t = x > lo ? x : Splat(lo);
    return t < hi ? t : Splat(hi);
}

// lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) t for eight indexes (0..511) and fractions. A
// gather instruction is slow where microcode guards it, so each entry pair is read with one 64-bit
// load from the stored indexes and the pairs are sorted into firsts and seconds by two shuffles.
[[gnu::always_inline]] inline Floats InterpolateSineTable(Ints index, Floats t) noexcept {
    alignas(32) int32_t i[kLanes];
    std::memcpy(i, &index, sizeof i);
    const float* table = dspkit::lut_sine.data();
    auto pairs = [table](int32_t a, int32_t b, int32_t c, int32_t d) noexcept {
        const __m128 low =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + a)),
                         reinterpret_cast<const __m64*>(table + b));
        const __m128 high =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + c)),
                         reinterpret_cast<const __m64*>(table + d));
        return _mm256_set_m128(high, low);
    };
    // Lanes 0, 1 | 4, 5 and 2, 3 | 6, 7: one shuffle per 128-bit half then puts them in order.
    const __m256 p = pairs(i[0], i[1], i[4], i[5]);
    const __m256 q = pairs(i[2], i[3], i[6], i[7]);
    const Floats y0 = reinterpret_cast<Floats>(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
    const Floats y1 = reinterpret_cast<Floats>(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
    return y0 + (y1 - y0) * t;
}

// dspkit::Sine(float) lane by lane.
[[gnu::always_inline]] inline Floats Sine(Floats phase) noexcept {
    const Floats p = ClampOrdered(phase, -8388608.0f, 8388608.0f);
    const Floats truncated = ToFloats(ToInts(p));
    const Floats whole = truncated > p ? truncated - 1.0f : truncated;
    const Floats x = (p - whole) * 512.0f;
    const Ints i = ToInts(x);
    const Floats t = x - ToFloats(i);
    return InterpolateSineTable(i & 511, t);
}

// dspkit::SineOfUnitPhase lane by lane.
[[gnu::always_inline]] inline Floats SineOfUnitPhase(Floats phase) noexcept {
    const Floats x = ClampOrdered(phase, 0.0f, 1.0f) * 512.0f;
    const Ints i = ToInts(x);
    const Floats t = x - ToFloats(i);
    return InterpolateSineTable(i & 511, t);
}

// dspkit::ThisBlepSample and NextBlepSample lane by lane.
[[gnu::always_inline]] inline Floats ThisBlepSample(Floats t) noexcept {
    return 0.5f * t * t;
}
[[gnu::always_inline]] inline Floats NextBlepSample(Floats t) noexcept {
    const Floats u = 1.0f - t;
    return -0.5f * u * u;
}

// A dspkit::BlockRamp of each lane: value += step before every sample.
struct Ramp {
    Floats value, step;
    [[gnu::always_inline]] Floats Next() noexcept { return value += step; }
};
// BlockRamp's step for one lane.
inline float RampStep(float start, float target, std::size_t n) noexcept {
    return n > 0 ? (target - start) / static_cast<float>(n) : 0.0f;
}

// Per-lane scalars gathered into vectors: lane k of field f is f[k].
struct Gather {
    alignas(32) float v[kLanes] = {};
    [[gnu::always_inline]] Floats Load() const noexcept {
        Floats x;
        std::memcpy(&x, v, sizeof x);
        return x;
    }
};
struct RampGather {
    Gather start, step;
    void Set(int k, float from, float to, std::size_t n) noexcept {
        start.v[k] = from;
        step.v[k] = RampStep(from, to, n);
    }
    Ramp Load() const noexcept { return {start.Load(), step.Load()}; }
};

inline Ints LoadMask(const int32_t (&v)[kLanes]) noexcept {
    Ints x;
    std::memcpy(&x, v, sizeof x);
    return x;
}

inline void Scatter(Floats x, float (&v)[kLanes]) noexcept {
    std::memcpy(v, &x, sizeof v);
}

// The signals of a block, sample by sample, eight lanes a sample.
using LaneSignal = Floats[kMaxBlockSize];

} // namespace

// Friend of the engine and its oscillators: reads their state into lanes and writes it back.
struct GrainLanes {
    using Grainlet = GrainletOscillator;

    // The grain window of GrainletOscillator::WindowFor, lane by lane; each lane's segment picks its
    // shape, any[s] says whether some lane is in segment s (2 stands for 2 and beyond).
    struct Window {
        Ints segment;
        Floats stretch, w, rise;
        bool any[3];
    };
    [[gnu::always_inline]] static Window WindowFor(Floats shape) noexcept {
        const Floats x = 3.0f * ClampOrdered(shape, 0.0f, 1.0f);
        const Ints segment = ToInts(x);
        const Floats u = x - ToFloats(segment);
        const Floats v = 1.0f - u;
        return Marked(
            {segment, 1.0f + 15.0f * v * v * v, 0.001f + 0.499f * v * v * v, 0.5f + 14.5f * u * u * u, {}});
    }
    [[gnu::always_inline]] static Window Marked(Window window) noexcept {
        window.any[0] = Any(window.segment == 0);
        window.any[1] = Any(window.segment == 1);
        window.any[2] = Any(window.segment > 1);
        return window;
    }
    // a's window in the lanes of mask, b's in the others.
    [[gnu::always_inline]] static Window Select(Ints mask, const Window& a, const Window& b) noexcept {
        return Marked({mask ? a.segment : b.segment,
                       mask ? a.stretch : b.stretch,
                       mask ? a.w : b.w,
                       mask ? a.rise : b.rise,
                       {}});
    }
    // GrainletOscillator::Envelope lane by lane.
    [[gnu::always_inline]] static Floats Envelope(Floats t, const Window& window) noexcept {
        Floats phase{};
        if (window.any[0]) {
            const Floats stretched = t * window.stretch;
            const Floats p = 0.75f + (stretched < 1.0f ? stretched : Splat(1.0f));
            phase = window.segment == 0 ? p : phase;
        }
        if (window.any[1]) {
            const Floats w = window.w;
            const Floats p = 0.75f + (t < w ? 0.5f * t / w : 0.5f + 0.5f * (t - w) / (1.0f - w));
            phase = window.segment == 1 ? p : phase;
        }
        if (window.any[2]) {
            const Floats rising = 0.25f + t * window.rise;
            const Floats p = rising < 0.75f ? rising : Splat(0.75f);
            phase = window.segment > 1 ? p : phase;
        }
        return 1.0f + Sine(phase);
    }

    // The grainlets of every lane over the block: formant k into grains[k].
    struct GrainletLanes {
        Floats carrier_phase, formant_phase[Grainlet::kFormants], next_sample[Grainlet::kFormants];
        Ramp cf, ff[Grainlet::kFormants], shape, bleed, norm;
        // The lanes whose shape holds still take the window of their shape at the block's start,
        // as Render does (a ramp between infinities would not hold still); steady_shape: all do.
        Ints steady_lanes;
        bool steady_shape;
    };
    static void RenderGrainlets(GrainletLanes& g, LaneSignal (&grains)[Grainlet::kFormants],
                                std::size_t size) noexcept {
        constexpr int kFormants = Grainlet::kFormants;
        const Floats sine_of_zero = Splat(dspkit::Sine(0.0f));
        // A shape that holds still ramps by exactly 0, so its window is the same every sample.
        const Window steady_window = WindowFor(g.shape.value);
        Floats carrier_phase = g.carrier_phase;
        Floats formant_phase[kFormants], next_sample[kFormants];
        for (int k = 0; k < kFormants; ++k) {
            formant_phase[k] = g.formant_phase[k];
            next_sample[k] = g.next_sample[k];
        }
        for (std::size_t i = 0; i < size; ++i) {
            const Floats f = g.cf.Next();
            Floats formant[kFormants];
            for (int k = 0; k < kFormants; ++k) formant[k] = g.ff[k].Next();
            const Floats shape = g.shape.Next();
            const Window window =
                g.steady_shape ? steady_window : Select(g.steady_lanes, steady_window, WindowFor(shape));
            const Floats bleed = g.bleed.Next();
            const Floats norm = g.norm.Next();
            Floats this_sample[kFormants];
            for (int k = 0; k < kFormants; ++k) {
                this_sample[k] = next_sample[k];
                next_sample[k] = Splat(0.0f);
            }

            carrier_phase += f;
            const Ints restart = carrier_phase >= 1.0f;
            if (Any(restart)) {
                const Floats phase = carrier_phase - 1.0f;
                const Floats t = phase / f;
                const Floats end = Envelope(Splat(1.0f), window), start = Envelope(Splat(0.0f), window);
                const Floats this_blep = ThisBlepSample(t), next_blep = NextBlepSample(t);
                for (int k = 0; k < kFormants; ++k) {
                    const Floats before =
                        Grain(end, Sine(formant_phase[k] + (1.0f - t) * formant[k]), bleed, norm);
                    const Floats after = Grain(start, sine_of_zero, bleed, norm);
                    const Floats step = after - before;
                    this_sample[k] = restart ? this_sample[k] + step * this_blep : this_sample[k];
                    next_sample[k] = restart ? next_sample[k] + step * next_blep : next_sample[k];
                    const Floats advanced = formant_phase[k] + formant[k];
                    const Floats wrapped = advanced >= 1.0f ? advanced - 1.0f : advanced;
                    formant_phase[k] = restart ? t * formant[k] : wrapped;
                }
                carrier_phase = restart ? phase : carrier_phase;
            } else {
                for (int k = 0; k < kFormants; ++k) {
                    formant_phase[k] += formant[k];
                    formant_phase[k] = formant_phase[k] >= 1.0f ? formant_phase[k] - 1.0f : formant_phase[k];
                }
            }
            const Floats envelope = Envelope(carrier_phase, window);
            for (int k = 0; k < kFormants; ++k) {
                next_sample[k] += Grain(envelope, SineOfUnitPhase(formant_phase[k]), bleed, norm);
                grains[k][i] = this_sample[k];
            }
        }
        g.carrier_phase = carrier_phase;
        for (int k = 0; k < kFormants; ++k) {
            g.formant_phase[k] = formant_phase[k];
            g.next_sample[k] = next_sample[k];
        }
    }

    // GrainletOscillator::Grain lane by lane.
    [[gnu::always_inline]] static Floats Grain(Floats envelope, Floats formant, Floats bleed,
                                               Floats norm) noexcept {
        return envelope * (bleed + formant) * norm;
    }

    // ZOscillator::JoinFor lane by lane.
    struct Join {
        Floats offset, shift;
    };
    [[gnu::always_inline]] static Join JoinFor(Floats mode) noexcept {
        const Ints low = mode < 0.333f;
        const Floats shift_high = 0.7495f - 0.75f * (mode - 0.33f);
        Floats offset_high = Splat(0.001f);
        const Ints middle = ~low & (mode < 0.666f);
        if (Any(middle)) offset_high = middle ? -Sine(shift_high) : offset_high;
        return {low ? Splat(1.0f) : offset_high, low ? 0.25f + 1.5f * mode : shift_high};
    }
    // ZOscillator::Z lane by lane.
    [[gnu::always_inline]] static Floats Z(Floats c, Floats d, Floats f, Floats shape,
                                           const Join& join) noexcept {
        Floats ramp = 0.5f * (1.0f + SineOfUnitPhase(0.5f * d + 0.25f));
        const Floats offset = join.offset, shift = join.shift;
        const Floats discontinuity = Sine(f + shift) + offset;
        const Ints smooth = shape < 0.5f;
        Floats contour;
        if (All(smooth)) {
            contour = 1.0f + 2.0f * shape * (Sine(c + 0.25f) - 1.0f);
            ramp = c >= 0.5f ? ramp * (2.0f * shape) : ramp;
        } else if (!Any(smooth)) {
            contour = Sine(c + 0.5f * shape);
        } else {
            const Floats contour_smooth = 1.0f + 2.0f * shape * (Sine(c + 0.25f) - 1.0f);
            contour = smooth ? contour_smooth : Sine(c + 0.5f * shape);
            ramp = (smooth & (c >= 0.5f)) ? ramp * (2.0f * shape) : ramp;
        }
        return (ramp * discontinuity - offset) * contour;
    }

    struct ZLanes {
        Floats carrier_phase, discontinuity_phase, formant_phase, next_sample;
        Ramp cf, ff, shape, mode;
        // As with the grainlets' window: the lanes whose mode holds still keep their join.
        Ints steady_lanes;
        bool steady_mode;
    };
    static void RenderZ(ZLanes& z, LaneSignal& out, std::size_t size) noexcept {
        // A mode that holds still ramps by exactly 0, so its join is the same every sample.
        const Join steady_join = JoinFor(z.mode.value);
        Floats carrier_phase = z.carrier_phase, discontinuity_phase = z.discontinuity_phase;
        Floats formant_phase = z.formant_phase, next_sample = z.next_sample;
        for (std::size_t i = 0; i < size; ++i) {
            const Floats f = z.cf.Next();
            const Floats formant = z.ff.Next();
            const Floats shape = z.shape.Next();
            const Floats mode = z.mode.Next();
            Join m = steady_join;
            if (!z.steady_mode) {
                const Join moving = JoinFor(mode);
                m = {z.steady_lanes ? steady_join.offset : moving.offset,
                     z.steady_lanes ? steady_join.shift : moving.shift};
            }
            Floats this_sample = next_sample;
            next_sample = Splat(0.0f);

            carrier_phase += f;
            discontinuity_phase += 2.0f * f;
            const Ints restart = discontinuity_phase >= 1.0f;
            if (Any(restart)) {
                const Floats phase = discontinuity_phase - 1.0f;
                const Floats t = phase / (2.0f * f);
                const Ints past_cycle = carrier_phase >= 1.0f;
                const Floats before = Z(past_cycle ? Splat(1.0f) : Splat(0.5f), Splat(1.0f),
                                        formant_phase + (1.0f - t) * formant, shape, m);
                const Floats after =
                    Z(past_cycle ? Splat(0.0f) : Splat(0.5f), Splat(0.0f), Splat(0.0f), shape, m);
                const Floats step = after - before;
                this_sample = restart ? this_sample + step * ThisBlepSample(t) : this_sample;
                next_sample = restart ? next_sample + step * NextBlepSample(t) : next_sample;
                const Floats advanced = formant_phase + formant;
                const Floats wrapped = advanced >= 1.0f ? advanced - 1.0f : advanced;
                formant_phase = restart ? t * formant : wrapped;
                carrier_phase = (restart & (carrier_phase > 1.0f)) ? phase * 0.5f : carrier_phase;
                discontinuity_phase = restart ? phase : discontinuity_phase;
            } else {
                formant_phase += formant;
                formant_phase = formant_phase >= 1.0f ? formant_phase - 1.0f : formant_phase;
            }
            carrier_phase = carrier_phase >= 1.0f ? carrier_phase - 1.0f : carrier_phase;
            next_sample += Z(carrier_phase, discontinuity_phase, formant_phase, shape, m);
            out[i] = this_sample;
        }
        z.carrier_phase = carrier_phase;
        z.discontinuity_phase = discontinuity_phase;
        z.formant_phase = formant_phase;
        z.next_sample = next_sample;
    }

    // Writes sample i of lane k to out[k][i] for the lanes in use: eight samples at a time turned
    // from eight lanes a sample into eight samples a lane (an 8 x 8 transpose in registers), the
    // samples past the last eight one by one.
    static void Store(const LaneSignal& signal, float* const (&out)[kLanes], int count,
                      std::size_t size) noexcept {
        std::size_t i = 0;
        for (; i + kLanes <= size; i += kLanes) {
            __m256 rows[kLanes];
            for (int j = 0; j < kLanes; ++j) rows[j] = reinterpret_cast<__m256>(signal[i + j]);
            Transpose8(rows);
            for (int k = 0; k < count; ++k) _mm256_storeu_ps(out[k] + i, rows[k]);
        }
        for (; i < size; ++i) {
            alignas(32) float v[kLanes];
            Scatter(signal[i], v);
            for (int k = 0; k < count; ++k) out[k][i] = v[k];
        }
    }
    static void Render(const LaneBlock& block) noexcept {
        const int count = block.count;
        const std::size_t size = block.size;
        // The lanes' state and settings as GrainletOscillator::Render, ZOscillator::Render and
        // GrainEngine::Render take them at the block's start; lanes not in use stay at zero.
        Gather g_carrier_phase, g_formant_phase[2], g_next_sample[2];
        RampGather g_cf, g_ff[2], g_shape, g_bleed, g_norm;
        Gather z_carrier_phase, z_discontinuity_phase, z_formant_phase, z_next_sample;
        RampGather z_cf, z_ff, z_shape, z_mode;
        Gather dc_g, dc_gi, dc_state[2];
        alignas(32) int32_t steady_shape_lanes[kLanes] = {}, steady_mode_lanes[kLanes] = {};
        bool steady_shape = true, steady_mode = true;
        for (int k = 0; k < count; ++k) {
            GrainEngine& engine = *static_cast<GrainEngine*>(block.engines[k]);
            const EngineParameters& parameters = block.parameters[k];
            const GrainEngine::Settings s = GrainEngine::SettingsFor(parameters);

            GrainletOscillator& grainlet = engine.grainlet_;
            float carrier_frequency = s.f0;
            if (carrier_frequency >= 0.125f) carrier_frequency = 0.125f;
            g_cf.Set(k, grainlet.carrier_frequency_, carrier_frequency, size);
            for (int f = 0; f < 2; ++f) {
                GrainletOscillator::Formant& formant = grainlet.formants_[f];
                float frequency = s.formant[f];
                if (frequency >= 0.25f) frequency = 0.25f;
                g_ff[f].Set(k, formant.frequency, frequency, size);
                formant.frequency = frequency;
                g_formant_phase[f].v[k] = formant.phase;
                g_next_sample[f].v[k] = formant.next_sample;
            }
            g_shape.Set(k, grainlet.carrier_shape_, s.shape, size);
            g_bleed.Set(k, grainlet.carrier_bleed_, s.bleed, size);
            g_norm.Set(k, 0.25f / (1.0f + grainlet.carrier_bleed_), 0.25f / (1.0f + s.bleed), size);
            steady_shape_lanes[k] = grainlet.carrier_shape_ == s.shape ? -1 : 0;
            steady_shape = steady_shape && steady_shape_lanes[k] != 0;
            g_carrier_phase.v[k] = grainlet.carrier_phase_;
            grainlet.carrier_frequency_ = carrier_frequency;
            grainlet.carrier_shape_ = s.shape;
            grainlet.carrier_bleed_ = s.bleed;

            ZOscillator& z = engine.z_oscillator_;
            float z_carrier = s.f0, z_formant = s.z_formant;
            if (z_carrier >= 0.125f) z_carrier = 0.125f;
            if (z_formant >= 0.25f) z_formant = 0.25f;
            z_cf.Set(k, z.carrier_frequency_, z_carrier, size);
            z_ff.Set(k, z.formant_frequency_, z_formant, size);
            z_shape.Set(k, z.carrier_shape_, parameters.morph, size);
            z_mode.Set(k, z.mode_, parameters.harmonics, size);
            steady_mode_lanes[k] = z.mode_ == parameters.harmonics ? -1 : 0;
            steady_mode = steady_mode && steady_mode_lanes[k] != 0;
            z.carrier_frequency_ = z_carrier;
            z.formant_frequency_ = z_formant;
            z.carrier_shape_ = parameters.morph;
            z.mode_ = parameters.harmonics;
            z_carrier_phase.v[k] = z.carrier_phase_;
            z_discontinuity_phase.v[k] = z.discontinuity_phase_;
            z_formant_phase.v[k] = z.formant_phase_;
            z_next_sample.v[k] = z.next_sample_;

            dc_g.v[k] = s.dc_blocker_g;
            dc_gi.v[k] = s.dc_blocker_gi;
            dc_state[0].v[k] = engine.dc_blocker_state_[0];
            dc_state[1].v[k] = engine.dc_blocker_state_[1];
        }

        GrainletLanes grainlets{g_carrier_phase.Load(),
                                {g_formant_phase[0].Load(), g_formant_phase[1].Load()},
                                {g_next_sample[0].Load(), g_next_sample[1].Load()},
                                g_cf.Load(),
                                {g_ff[0].Load(), g_ff[1].Load()},
                                g_shape.Load(),
                                g_bleed.Load(),
                                g_norm.Load(),
                                LoadMask(steady_shape_lanes),
                                steady_shape};
        LaneSignal grains[2], out, aux;
        RenderGrainlets(grainlets, grains, size);
        const Floats g = dc_g.Load(), gi = dc_gi.Load();
        Floats state = dc_state[0].Load();
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = grains[0][i] + grains[1][i];
            DcBlockerHighPass(out[i], g, gi, state);
        }
        Scatter(state, dc_state[0].v);

        ZLanes z{z_carrier_phase.Load(),
                 z_discontinuity_phase.Load(),
                 z_formant_phase.Load(),
                 z_next_sample.Load(),
                 z_cf.Load(),
                 z_ff.Load(),
                 z_shape.Load(),
                 z_mode.Load(),
                 LoadMask(steady_mode_lanes),
                 steady_mode};
        RenderZ(z, aux, size);
        state = dc_state[1].Load();
        for (std::size_t i = 0; i < size; ++i) DcBlockerHighPass(aux[i], g, gi, state);
        Scatter(state, dc_state[1].v);

        Store(out, block.out, count, size);
        Store(aux, block.aux, count, size);

        // The state back into each lane's engine.
        alignas(32) float v[8][kLanes];
        Scatter(grainlets.carrier_phase, v[0]);
        Scatter(grainlets.formant_phase[0], v[1]);
        Scatter(grainlets.formant_phase[1], v[2]);
        Scatter(grainlets.next_sample[0], v[3]);
        Scatter(grainlets.next_sample[1], v[4]);
        Scatter(z.carrier_phase, v[5]);
        Scatter(z.discontinuity_phase, v[6]);
        Scatter(z.formant_phase, v[7]);
        alignas(32) float z_next[kLanes];
        Scatter(z.next_sample, z_next);
        for (int k = 0; k < count; ++k) {
            GrainEngine& engine = *static_cast<GrainEngine*>(block.engines[k]);
            engine.grainlet_.carrier_phase_ = v[0][k];
            engine.grainlet_.formants_[0].phase = v[1][k];
            engine.grainlet_.formants_[1].phase = v[2][k];
            engine.grainlet_.formants_[0].next_sample = v[3][k];
            engine.grainlet_.formants_[1].next_sample = v[4][k];
            engine.z_oscillator_.carrier_phase_ = v[5][k];
            engine.z_oscillator_.discontinuity_phase_ = v[6][k];
            engine.z_oscillator_.formant_phase_ = v[7][k];
            engine.z_oscillator_.next_sample_ = z_next[k];
            engine.dc_blocker_state_[0] = dc_state[0].v[k];
            engine.dc_blocker_state_[1] = dc_state[1].v[k];
        }
    }
};

void RenderGrainLanes(const LaneBlock& block) noexcept {
    GrainLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
