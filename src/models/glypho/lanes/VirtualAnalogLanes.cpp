#include "models/glypho/lanes/VirtualAnalogLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/glypho/VirtualAnalogEngine.h"
#include "models/glypho/lanes/VectorMath.h"

// Only what this file defines is AVX2 code: the headers' inline functions above stay generic, so
// no other file can be linked to an AVX2 copy of them. AVX2 brings no fused multiply-add and
// nothing reorders the arithmetic, so each lane gives the bits of the engine's own Render.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using F = __m256;                                                 // one float per voice
using M = __attribute__((vector_size(kLanes * sizeof(int)))) int; // a comparison: all bits set where it holds

[[gnu::always_inline]] inline bool Any(M m) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<F>(m)) != 0;
}
[[gnu::always_inline]] inline F Splat(float x) noexcept {
    return _mm256_set1_ps(x);
}
// std::max(0.0f, x): x where 0 < x, else 0 (also for a non-number).
[[gnu::always_inline]] inline F AtLeastZero(F x) noexcept {
    return x > 0.0f ? x : Splat(0.0f);
}

// The residuals of a step or a change of slope, with the arithmetic of the one-voice ones.
[[gnu::always_inline]] inline F ThisBlep(F t) noexcept {
    return 0.5f * t * t;
}
[[gnu::always_inline]] inline F NextBlep(F t) noexcept {
    const F u = 1.0f - t;
    return -0.5f * u * u;
}
[[gnu::always_inline]] inline F IntegratedResidual(F u) noexcept {
    const F u2 = u * u;
    return 0.1875f - u + 1.5f * u2 - u2 * u2;
}
[[gnu::always_inline]] inline F ThisIntegratedBlep(F t) noexcept {
    return IntegratedResidual(0.5f * (1.0f - t));
}
[[gnu::always_inline]] inline F NextIntegratedBlep(F t) noexcept {
    return IntegratedResidual(0.5f * t);
}

// A block ramp in each lane: start + step, start + 2 step, ...
struct Ramp {
    F value, step;
    [[gnu::always_inline]] F Next() noexcept { return value += step; }
    // Whether no lane moves: after its first step, which may turn -0 into +0, the value then
    // stays what it is, so the first step's value serves the whole block.
    [[gnu::always_inline]] bool Steady() const noexcept { return !Any(step != 0.0f); }
};

// rows[k][i] = columns[i][k] for i below n and the first count rows: eight samples at a time
// turned into eight rows, the rest one by one.
inline void StoreColumns(const F* columns, std::size_t n, float* const* rows, int count) noexcept {
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        F m[kLanes];
        for (int j = 0; j < kLanes; ++j) m[j] = columns[i + j];
        Transpose8(m);
        for (int k = 0; k < count; ++k) _mm256_storeu_ps(rows[k] + i, m[k]);
    }
    for (; i < n; ++i)
        for (int k = 0; k < count; ++k) rows[k][i] = columns[i][k];
}

// One value per lane: lane(k) for the lanes in use, lane 0's in the others (which then run lane
// 0's sound and are never written back, instead of idling through events on made-up values).
template <typename Lane> F Across(int count, Lane lane) noexcept {
    alignas(32) float v[kLanes];
    for (int k = 0; k < kLanes; ++k) v[k] = lane(k < count ? k : 0);
    return _mm256_load_ps(v);
}
template <typename Lane> M MaskAcross(int count, Lane lane) noexcept {
    alignas(32) int v[kLanes];
    for (int k = 0; k < kLanes; ++k) v[k] = lane(k < count ? k : 0) ? -1 : 0;
    return reinterpret_cast<M>(_mm256_load_si256(reinterpret_cast<const __m256i*>(v)));
}

// A one-voice block ramp's start and step, as dspkit::BlockRamp sets them.
struct RampStart {
    float value, step;
};
inline RampStart RampOf(float start, float target, std::size_t n) noexcept {
    return {start, n > 0 ? (target - start) / static_cast<float>(n) : 0.0f};
}

} // namespace

// The engines' four oscillators and their mix, one engine in each lane: their state is read at the
// block's start and written back at its end.
struct VirtualAnalogLanes {
    using E = VirtualAnalogEngine;
    using Shape = VariableShapeOscillator;
    using Saw = VariableSawOscillator;

    // A variable-shape oscillator's block in one voice: its state and its controls' ramps.
    struct ShapeStart {
        float master, slave, next;
        bool high;
        RampStart mf, f, p, ws, up, down;
    };
    struct SawStart {
        float phase, next;
        bool high;
        RampStart f, p, ws, up, down;
    };

    // The start of a synced oscillator's block of samples, as its Render works it out: the
    // controls limited and ramped from the previous block's, which move to this block's.
    static ShapeStart StartShape(Shape& o, float master_frequency, float frequency, float pw, float waveshape,
                                 std::size_t size) noexcept {
        if (frequency >= 0.25f) {
            frequency = 0.25f;
            pw = 0.5f;
        } else {
            pw = dspkit::Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
        }
        if (master_frequency >= 0.25f) master_frequency = 0.25f;
        const ShapeStart s{o.master_phase_,
                           o.slave_phase_,
                           o.next_sample_,
                           o.high_,
                           RampOf(o.master_frequency_, master_frequency, size),
                           RampOf(o.slave_frequency_, frequency, size),
                           RampOf(o.pw_, pw, size),
                           RampOf(o.waveshape_, waveshape, size),
                           RampOf(1.0f / o.pw_, 1.0f / pw, size),
                           RampOf(1.0f / (1.0f - o.pw_), 1.0f / (1.0f - pw), size)};
        o.master_frequency_ = master_frequency;
        o.slave_frequency_ = frequency;
        o.pw_ = pw;
        o.waveshape_ = waveshape;
        o.phase_modulation_ = 0.0f;
        return s;
    }
    static SawStart StartSaw(Saw& o, float frequency, float pw, float waveshape, std::size_t size) noexcept {
        if (frequency >= 0.25f) {
            frequency = 0.25f;
            pw = 0.5f;
        } else {
            pw = dspkit::Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
        }
        const SawStart s{o.phase_,
                         o.next_sample_,
                         o.high_,
                         RampOf(o.frequency_, frequency, size),
                         RampOf(o.pw_, pw, size),
                         RampOf(o.waveshape_, waveshape, size),
                         RampOf(1.0f / o.pw_, 1.0f / pw, size),
                         RampOf(1.0f / (1.0f - o.pw_), 1.0f / (1.0f - pw), size)};
        o.frequency_ = frequency;
        o.pw_ = pw;
        o.waveshape_ = waveshape;
        return s;
    }

    // Eight oscillators' running state and ramps, one per lane.
    struct ShapeLanes {
        F master, slave, next;
        M high;
        Ramp mf, f, p, ws, up, down;
    };
    struct SawLanes {
        F phase, next;
        M high;
        Ramp f, p, ws, up, down;
    };

    template <typename Start>
    static Ramp RampAcross(int count, const Start* starts, RampStart Start::*field) noexcept {
        return {Across(count, [&](int k) { return (starts[k].*field).value; }),
                Across(count, [&](int k) { return (starts[k].*field).step; })};
    }
    static Ramp Gains(int count, const RampStart* gains) noexcept {
        return {Across(count, [&](int k) { return gains[k].value; }),
                Across(count, [&](int k) { return gains[k].step; })};
    }
    static ShapeLanes ShapeAcross(int count, const ShapeStart* s) noexcept {
        using S = ShapeStart;
        return {Across(count, [&](int k) { return s[k].master; }),
                Across(count, [&](int k) { return s[k].slave; }),
                Across(count, [&](int k) { return s[k].next; }),
                MaskAcross(count, [&](int k) { return s[k].high; }),
                RampAcross(count, s, &S::mf),
                RampAcross(count, s, &S::f),
                RampAcross(count, s, &S::p),
                RampAcross(count, s, &S::ws),
                RampAcross(count, s, &S::up),
                RampAcross(count, s, &S::down)};
    }
    static SawLanes SawAcross(int count, const SawStart* s) noexcept {
        using S = SawStart;
        return {Across(count, [&](int k) { return s[k].phase; }),
                Across(count, [&](int k) { return s[k].next; }),
                MaskAcross(count, [&](int k) { return s[k].high; }),
                RampAcross(count, s, &S::f),
                RampAcross(count, s, &S::p),
                RampAcross(count, s, &S::ws),
                RampAcross(count, s, &S::up),
                RampAcross(count, s, &S::down)};
    }

    // The variable-shape oscillator's waveform before its residuals, at a phase.
    [[gnu::always_inline]] static F Naive(F phase, F pw, F up, F down, F square_amount,
                                          F triangle_amount) noexcept {
        const M rising = phase < pw;
        F v = phase;
        v += ((rising ? Splat(0.0f) : Splat(1.0f)) - phase) * square_amount;
        const F triangle = rising ? phase * up : 1.0f - (phase - pw) * down;
        return v + (triangle - v) * triangle_amount;
    }

    // The controls of one sample of eight synced variable-shape oscillators, as their ramps give
    // them.
    struct ShapeControls {
        F mf, f, p, up, down, square_amount, triangle_amount, slope_jump;
    };
    [[gnu::always_inline]] static ShapeControls NextControls(ShapeLanes& s) noexcept {
        const F mf = s.mf.Next(), f = s.f.Next(), p = s.p.Next(), ws = s.ws.Next();
        const F up = s.up.Next(), down = s.down.Next();
        const F triangle_amount = AtLeastZero(1.0f - 2.0f * ws);
        return {mf,
                f,
                p,
                up,
                down,
                AtLeastZero((ws - 0.5f) * 2.0f),
                triangle_amount,
                triangle_amount * (up + down) * f};
    }
    static bool Steady(const ShapeLanes& s) noexcept {
        return s.mf.Steady() && s.f.Steady() && s.p.Steady() && s.ws.Steady() && s.up.Steady() &&
               s.down.Steady();
    }

    // One sample of eight synced variable-shape oscillators, with the one-voice loop's arithmetic
    // in every lane. The residuals of an event go where it happens (the blend); the work of an
    // event no lane has this sample is left out.
    [[gnu::always_inline]] static F ShapeStep(ShapeLanes& s, const ShapeControls& c) noexcept {
        const F mf = c.mf, f = c.f, p = c.p, up = c.up, down = c.down;
        const F square_amount = c.square_amount, triangle_amount = c.triangle_amount;
        const F slope_jump = c.slope_jump;

        F this_sample = s.next;
        F next_sample = Splat(0.0f);

        s.master += mf;
        const M reset = s.master >= 1.0f;
        F reset_time = Splat(0.0f);
        if (Any(reset)) {
            s.master = reset ? s.master - 1.0f : s.master;
            reset_time = reset ? s.master / mf : reset_time;
        }
        s.slave += f * (reset ? 1.0f - reset_time : Splat(1.0f));
        const M edge = ~s.high & (s.slave >= p);
        if (Any(edge)) {
            const F t = (s.slave - p) / f + reset_time;
            this_sample =
                edge ? this_sample + (square_amount * ThisBlep(t) - slope_jump * ThisIntegratedBlep(t))
                     : this_sample;
            next_sample =
                edge ? next_sample + (square_amount * NextBlep(t) - slope_jump * NextIntegratedBlep(t))
                     : next_sample;
            s.high |= edge;
        }
        const M wrap = s.slave >= 1.0f;
        if (Any(wrap)) {
            s.slave = wrap ? s.slave - 1.0f : s.slave;
            const F t = s.slave / f + reset_time;
            const F step = -(1.0f - triangle_amount);
            this_sample =
                wrap ? this_sample + (step * ThisBlep(t) + slope_jump * ThisIntegratedBlep(t)) : this_sample;
            next_sample =
                wrap ? next_sample + (step * NextBlep(t) + slope_jump * NextIntegratedBlep(t)) : next_sample;
            s.high &= ~wrap;
        }
        if (Any(reset)) {
            // Hard sync: from wherever the slave is to the start of its cycle.
            const F at_reset = Naive(s.slave, p, up, down, square_amount, triangle_amount);
            this_sample = reset ? this_sample - at_reset * ThisBlep(reset_time) : this_sample;
            next_sample = reset ? next_sample - at_reset * NextBlep(reset_time) : next_sample;
            s.slave = reset ? reset_time * f : s.slave;
            s.high &= ~reset;
        }
        s.next = next_sample + Naive(s.slave, p, up, down, square_amount, triangle_amount);
        return 2.0f * this_sample - 1.0f;
    }

    // The controls of one sample of eight notched saws.
    struct SawControls {
        F f, p, ws, up, down, slope_jump;
    };
    [[gnu::always_inline]] static SawControls NextControls(SawLanes& s) noexcept {
        const F f = s.f.Next(), p = s.p.Next(), ws = s.ws.Next();
        const F up = s.up.Next(), down = s.down.Next();
        return {f, p, ws, up, down, ws * (up + down) * f};
    }
    static bool Steady(const SawLanes& s) noexcept {
        return s.f.Steady() && s.p.Steady() && s.ws.Steady() && s.up.Steady() && s.down.Steady();
    }

    // One sample of eight notched saws.
    [[gnu::always_inline]] static F SawStep(SawLanes& s, const SawControls& c) noexcept {
        constexpr float kNotch = Saw::kNotch;
        const F f = c.f, p = c.p, ws = c.ws, up = c.up, down = c.down, slope_jump = c.slope_jump;

        F this_sample = s.next;
        F next_sample = Splat(0.0f);
        s.phase += f;
        const M edge = ~s.high & (s.phase >= p);
        if (Any(edge)) {
            const F t = (s.phase - p) / f;
            const F step = (kNotch - p) * (1.0f - ws);
            this_sample =
                edge ? this_sample + (step * ThisBlep(t) - slope_jump * ThisIntegratedBlep(t)) : this_sample;
            next_sample =
                edge ? next_sample + (step * NextBlep(t) - slope_jump * NextIntegratedBlep(t)) : next_sample;
            s.high |= edge;
        }
        const M wrap = s.phase >= 1.0f;
        if (Any(wrap)) {
            s.phase = wrap ? s.phase - 1.0f : s.phase;
            const F t = s.phase / f;
            const F step = -kNotch * (1.0f - ws);
            this_sample =
                wrap ? this_sample + (step * ThisBlep(t) + slope_jump * ThisIntegratedBlep(t)) : this_sample;
            next_sample =
                wrap ? next_sample + (step * NextBlep(t) + slope_jump * NextIntegratedBlep(t)) : next_sample;
            s.high &= ~wrap;
        }
        const M rising = s.phase < p;
        const F notch_saw = rising ? s.phase : Splat(kNotch);
        const F triangle = rising ? s.phase * up : 1.0f - (s.phase - p) * down;
        s.next = next_sample + (notch_saw + (triangle - notch_saw) * ws);
        return (2.0f * this_sample - 1.0f) / kNotch;
    }

    static float Lane(F v, int k) noexcept {
        alignas(32) float x[kLanes];
        _mm256_store_ps(x, v);
        return x[k];
    }
    static bool Lane(M v, int k) noexcept {
        alignas(32) int x[kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i*>(x), reinterpret_cast<__m256i>(v));
        return x[k] != 0;
    }
    static void Store(Shape& o, const ShapeLanes& s, int k) noexcept {
        o.master_phase_ = Lane(s.master, k);
        o.slave_phase_ = Lane(s.slave, k);
        o.next_sample_ = Lane(s.next, k);
        o.high_ = Lane(s.high, k);
    }
    static void Store(Saw& o, const SawLanes& s, int k) noexcept {
        o.phase_ = Lane(s.phase, k);
        o.next_sample_ = Lane(s.next, k);
        o.high_ = Lane(s.high, k);
    }

    // Blocks whose controls all hold still take each sample's controls once.
    template <bool kSteady>
    static void RenderPair(ShapeLanes& a, ShapeLanes& b, F* aux, std::size_t size) noexcept {
        ShapeControls ca, cb;
        auto next = [&]() noexcept {
            ca = NextControls(a);
            cb = NextControls(b);
        };
        if constexpr (kSteady) next();
        for (std::size_t i = 0; i < size; ++i) {
            if constexpr (!kSteady) next();
            const F first = ShapeStep(a, ca);
            aux[i] = (ShapeStep(b, cb) - first) * 0.5f;
        }
    }
    template <bool kSteady>
    static void RenderMix(ShapeLanes& square, SawLanes& saw, Ramp& square_m, Ramp& saw_m, F* mix,
                          std::size_t size) noexcept {
        ShapeControls cq;
        SawControls cs;
        F square_gain, saw_gain;
        auto next = [&]() noexcept {
            cq = NextControls(square);
            cs = NextControls(saw);
            square_gain = square_m.Next();
            saw_gain = saw_m.Next();
        };
        if constexpr (kSteady) next();
        for (std::size_t i = 0; i < size; ++i) {
            if constexpr (!kSteady) next();
            const F q = ShapeStep(square, cq);
            mix[i] = SawStep(saw, cs) * saw_gain + q * square_gain;
        }
    }

    static void Render(const LaneBlock& block) noexcept {
        const int count = block.count;
        const std::size_t size = block.size, size2 = 2 * size;
        if (count <= 0) return;
        // An engine without its work memory renders silence on its own; it is rare, so the whole
        // block goes voice by voice.
        for (int k = 0; k < count; ++k)
            if (static_cast<E*>(block.engines[k])->temp_buffer_ == nullptr) return RenderAlone(block);

        ShapeStart primary[kLanes], auxiliary[kLanes], sync[kLanes];
        SawStart saw[kLanes];
        RampStart square_gain[kLanes], saw_gain[kLanes];
        for (int k = 0; k < count; ++k) {
            E& e = *static_cast<E*>(block.engines[k]);
            const E::BlockSettings s = E::Settings(block.parameters[k]);
            primary[k] = StartShape(e.primary_, s.f1, s.s1, s.pw, s.waveshape, size);
            auxiliary[k] = StartShape(e.auxiliary_, s.f2, s.s2, s.pw, s.waveshape, size);
            sync[k] = StartShape(e.sync_, s.square_f, s.square_slave_f, s.square_pw, 1.0f, size2);
            saw[k] = StartSaw(e.variable_saw_, s.saw_f, s.saw_pw, s.saw_shape, size2);
            square_gain[k] = RampOf(e.auxiliary_amount_, s.square_amount, size2);
            saw_gain[k] = RampOf(e.xmod_amount_, s.saw_amount, size2);
            e.auxiliary_amount_ = s.square_amount;
            e.xmod_amount_ = s.saw_amount;
        }

        // The detuned pair: their difference on aux.
        ShapeLanes a = ShapeAcross(count, primary), b = ShapeAcross(count, auxiliary);
        F aux[kMaxBlockSize];
        if (Steady(a) && Steady(b))
            RenderPair<true>(a, b, aux, size);
        else
            RenderPair<false>(a, b, aux, size);
        StoreColumns(aux, size, block.aux, count);

        // The square and the saw at twice the rate, mixed, then each lane's own decimator.
        ShapeLanes square = ShapeAcross(count, sync);
        SawLanes notched = SawAcross(count, saw);
        Ramp square_m = Gains(count, square_gain), saw_m = Gains(count, saw_gain);
        F mix[2 * kMaxBlockSize];
        if (Steady(square) && Steady(notched) && square_m.Steady() && saw_m.Steady())
            RenderMix<true>(square, notched, square_m, saw_m, mix, size2);
        else
            RenderMix<false>(square, notched, square_m, saw_m, mix, size2);
        alignas(32) float mixed[kLanes][2 * kMaxBlockSize];
        float* const rows[kLanes] = {mixed[0], mixed[1], mixed[2], mixed[3],
                                     mixed[4], mixed[5], mixed[6], mixed[7]};
        StoreColumns(mix, size2, rows, count);

        for (int k = 0; k < count; ++k) {
            E& e = *static_cast<E*>(block.engines[k]);
            e.decimator_.Process(mixed[k], block.out[k], size);
            Store(e.primary_, a, k);
            Store(e.auxiliary_, b, k);
            Store(e.sync_, square, k);
            Store(e.variable_saw_, notched, k);
        }
    }

    static void RenderAlone(const LaneBlock& block) noexcept {
        for (int k = 0; k < block.count; ++k)
            block.engines[k]->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                                     block.already_enveloped[k]);
    }
};

void RenderVirtualAnalogLanes(const LaneBlock& block) noexcept {
    VirtualAnalogLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
