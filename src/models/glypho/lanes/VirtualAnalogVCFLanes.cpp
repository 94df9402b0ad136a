#include "models/glypho/lanes/VirtualAnalogVCFLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <cstdint>

#include "models/dspkit/Math.h"
#include "models/glypho/VariableShapeOscillator.h"
#include "models/glypho/VirtualAnalogVCFEngine.h"
#include "models/glypho/lanes/VectorMath.h"

// Everything below is AVX2 code; the headers above stay generic, so no inline function of theirs
// is emitted here in an AVX2 copy that another file could end up calling.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using F8 = float __attribute__((vector_size(kLanes * sizeof(float))));
using I8 = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

// Whether a comparison holds in any lane.
inline bool Any(I8 mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
}

// A dspkit::BlockRamp in every lane: Next adds the step, then gives the value.
struct Ramp {
    F8 value, step;
    F8 Next() noexcept { return value += step; }
    // A step of 0 leaves every value at the first (even a start of -0, which the first step
    // turns into +0 or keeps).
    F8 First() const noexcept { return value + step; }
    // Whether the step is 0 in every lane.
    bool Held() const noexcept { return !Any(step != 0.0f); }
};

// The band-limiting residuals of dspkit/PolyBlep.h, lane by lane with the same arithmetic.
inline F8 ThisBlep(F8 t) noexcept {
    return 0.5f * t * t;
}
inline F8 NextBlep(F8 t) noexcept {
    const F8 u = 1.0f - t;
    return -0.5f * u * u;
}
inline F8 IntegratedResidual(F8 u) noexcept {
    const F8 u2 = u * u;
    return 0.1875f - u + 1.5f * u2 - u2 * u2;
}
inline F8 ThisIntegratedBlep(F8 t) noexcept {
    return IntegratedResidual(0.5f * (1.0f - t));
}
inline F8 NextIntegratedBlep(F8 t) noexcept {
    return IntegratedResidual(0.5f * t);
}

// A state-variable filter stage whose coefficients the caller ramps, in every lane with
// dspkit::Svf::Step's arithmetic.
struct SvfStage {
    F8 s1, s2;
    void Step(F8 x, F8 g, F8 r, F8 h, F8& lp, F8& hp) noexcept {
        hp = (x - r * s1 - g * s1 - s2) * h;
        const F8 bp = g * hp + s1;
        s1 = g * hp + bp;
        lp = g * bp + s2;
        s2 = g * bp + lp;
    }
};

// The engine's limiter, lane by lane.
inline F8 Limited(F8 x) noexcept {
    SoftLimitInPlace(x);
    return x;
}

// A block of samples, one vector of eight lanes per sample.
using LaneBuffer = F8[kMaxBlockSize];

// The first count lanes of x into their own buffers.
void Scatter(const LaneBuffer& x, float* const* to, int count, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + kLanes <= size; i += kLanes) {
        __m256 r[kLanes];
        for (int j = 0; j < kLanes; ++j) r[j] = reinterpret_cast<__m256>(x[i + j]);
        Transpose8(r);
        for (int k = 0; k < count; ++k) _mm256_storeu_ps(to[k] + i, r[k]);
    }
    for (; i < size; ++i)
        for (int k = 0; k < count; ++k) to[k][i] = x[i][k];
}

} // namespace

// A friend of the engine and of its oscillators: reads their state at a block's start and writes
// it back at the end.
class VirtualAnalogVCFLanes {
public:
    static void Render(const LaneBlock& block) noexcept;

private:
    using Oscillator = VariableShapeOscillator;

    // One oscillator's block as its Render begins it (a free-running oscillator with sample
    // output): its controls at the last block's end and at this block's.
    struct OscillatorStart {
        float f_from, f_to, p_from, p_to, ws_from, ws_to;
    };
    // One engine's block.
    struct Start {
        VirtualAnalogVCFEngine* engine;
        VirtualAnalogVCFEngine::BlockSettings settings;
        OscillatorStart oscillator, sub;
        float* out;
        float* aux;
    };

    // An oscillator's controls in one sample, as Oscillator::Derive gives them.
    struct Controls {
        F8 f, p, up, down, square_amount, triangle_amount, slope_jump;
    };
    static Controls Derive(F8 f, F8 p, F8 ws, F8 up, F8 down) noexcept;
    // Their ramps in eight lanes.
    struct ControlRamps {
        Ramp f, p, ws, up, down;
        Controls Next() noexcept { return Derive(f.Next(), p.Next(), ws.Next(), up.Next(), down.Next()); }
        Controls First() const noexcept {
            return Derive(f.First(), p.First(), ws.First(), up.First(), down.First());
        }
        bool Held() const noexcept { return f.Held() && p.Held() && ws.Held() && up.Held() && down.Held(); }
    };
    // Eight lanes of an oscillator.
    struct OscillatorLanes {
        ControlRamps controls;
        F8 phase, next;
        I8 high;
        // Inlined into the sample loop, so that the lanes' state stays in registers.
        [[gnu::always_inline]] inline F8 Next(const Controls& c) noexcept;
    };

    // The filters' and the gains' settings in one sample, and their ramps.
    struct FilterControls {
        F8 stage2, gain, sub_gain, g, r1, h1, r2, h2;
    };
    struct FilterRamps {
        Ramp stage2, gain, sub_gain, g, r1, h1, r2, h2;
        FilterControls Next() noexcept {
            return {stage2.Next(), gain.Next(), sub_gain.Next(), g.Next(),
                    r1.Next(),     h1.Next(),   r2.Next(),       h2.Next()};
        }
        FilterControls First() const noexcept {
            return {stage2.First(), gain.First(), sub_gain.First(), g.First(),
                    r1.First(),     h1.First(),   r2.First(),       h2.First()};
        }
        bool Held() const noexcept {
            return stage2.Held() && gain.Held() && sub_gain.Held() && g.Held() && r1.Held() && h1.Held() &&
                   r2.Held() && h2.Held();
        }
    };

    // Everything the sample loop steps.
    struct Lanes {
        OscillatorLanes oscillator, sub;
        FilterRamps filter;
        SvfStage first, second;
    };
    // The block's samples. Where every lane's controls hold still (held notes, mostly), they are
    // derived once instead of ramped per sample: the same numbers, since each ramp adds 0.
    template <bool kHeldOscillators, bool kHeldFilter>
    static void Samples(Lanes& lanes, std::size_t size, LaneBuffer& out, LaneBuffer& aux) noexcept;

    template <typename V, typename Get> static V Across(const Start* starts, Get get) noexcept {
        V v;
        for (int k = 0; k < kLanes; ++k) v[k] = get(starts[k]);
        return v;
    }
    static OscillatorStart Begin(Oscillator& o, float frequency, float pw, float waveshape) noexcept;
    static void Gather(const Start* starts, Oscillator VirtualAnalogVCFEngine::*which,
                       OscillatorStart Start::*ends, F8 size, OscillatorLanes& lanes) noexcept;
    static void Gather(const Start* starts, F8 size, FilterRamps& filter) noexcept;
    static void Keep(const Start* starts, int count, Oscillator VirtualAnalogVCFEngine::*which,
                     const OscillatorLanes& lanes) noexcept;
};

// The start of Oscillator::RenderInternal for a free-running oscillator with sample output (the
// master frequency and the phase modulation stay 0).
VirtualAnalogVCFLanes::OscillatorStart VirtualAnalogVCFLanes::Begin(Oscillator& o, float frequency, float pw,
                                                                    float waveshape) noexcept {
    if (frequency >= 0.25f) {
        frequency = 0.25f;
        pw = 0.5f;
    } else {
        pw = dspkit::Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
    }
    const OscillatorStart s = {o.slave_frequency_, frequency, o.pw_, pw, o.waveshape_, waveshape};
    o.master_frequency_ = 0.0f;
    o.slave_frequency_ = frequency;
    o.pw_ = pw;
    o.waveshape_ = waveshape;
    o.phase_modulation_ = 0.0f;
    return s;
}

// Oscillator::Derive, lane by lane.
VirtualAnalogVCFLanes::Controls VirtualAnalogVCFLanes::Derive(F8 f, F8 p, F8 ws, F8 up, F8 down) noexcept {
    const F8 zero = {};
    const F8 scaled_square = (ws - 0.5f) * 2.0f, scaled_triangle = 1.0f - 2.0f * ws;
    const F8 square_amount = zero < scaled_square ? scaled_square : zero;
    const F8 triangle_amount = zero < scaled_triangle ? scaled_triangle : zero;
    return {f, p, up, down, square_amount, triangle_amount, triangle_amount * (up + down) * f};
}

// One sample of Oscillator::Loop (no sync, sample output) in every lane. A block whose controls
// hold still is rendered by the oscillator's SteadyLoop, which gives the same bits as this with
// its ramps' steps of 0. The residuals of an edge or a wrap come a few times per cycle: they are
// worked out only when some lane has one, and kept only in the lanes that do.
inline F8 VirtualAnalogVCFLanes::OscillatorLanes::Next(const Controls& c) noexcept {
    const F8 zero = {};
    const F8 fv = c.f, pv = c.p, upv = c.up, downv = c.down;
    const F8 square_amount = c.square_amount, triangle_amount = c.triangle_amount;
    const F8 slope_jump = c.slope_jump;

    F8 this_sample = next;
    F8 next_sample = zero;
    phase += fv * 1.0f;
    const I8 edge = ~high & (phase >= pv);
    if (Any(edge)) {
        const F8 t = (phase - pv) / fv + 0.0f;
        const F8 this_term = square_amount * ThisBlep(t) - slope_jump * ThisIntegratedBlep(t);
        const F8 next_term = square_amount * NextBlep(t) - slope_jump * NextIntegratedBlep(t);
        this_sample = edge ? this_sample + this_term : this_sample;
        next_sample = edge ? next_sample + next_term : next_sample;
        high |= edge;
    }
    const I8 wrap = phase >= 1.0f;
    if (Any(wrap)) {
        phase = wrap ? phase - 1.0f : phase;
        const F8 t = phase / fv + 0.0f;
        const F8 step = -(1.0f - triangle_amount);
        const F8 this_term = step * ThisBlep(t) + slope_jump * ThisIntegratedBlep(t);
        const F8 next_term = step * NextBlep(t) + slope_jump * NextIntegratedBlep(t);
        this_sample = wrap ? this_sample + this_term : this_sample;
        next_sample = wrap ? next_sample + next_term : next_sample;
        high &= ~wrap;
    }
    // Oscillator::NaiveSample.
    const I8 rising = phase < pv;
    F8 v = phase;
    v += ((rising ? zero : zero + 1.0f) - phase) * square_amount;
    const F8 triangle = rising ? phase * upv : 1.0f - (phase - pv) * downv;
    next = next_sample + (v + (triangle - v) * triangle_amount);
    return 2.0f * this_sample - 1.0f;
}

// dspkit::BlockRamp from one end to the other over a block of size samples (never 0 here).
inline Ramp RampBetween(F8 from, F8 to, F8 size) noexcept {
    return {from, (to - from) / size};
}

void VirtualAnalogVCFLanes::Gather(const Start* starts, Oscillator VirtualAnalogVCFEngine::*which,
                                   OscillatorStart Start::*ends, F8 size, OscillatorLanes& lanes) noexcept {
    auto across = [&](float OscillatorStart::*end) {
        return Across<F8>(starts, [&](const Start& s) { return (s.*ends).*end; });
    };
    using O = OscillatorStart;
    const F8 p_from = across(&O::p_from), p_to = across(&O::p_to);
    // The slopes' reciprocals are ramped between the block's ends, as the oscillator does.
    lanes.controls = {RampBetween(across(&O::f_from), across(&O::f_to), size),
                      RampBetween(p_from, p_to, size),
                      RampBetween(across(&O::ws_from), across(&O::ws_to), size),
                      RampBetween(1.0f / p_from, 1.0f / p_to, size),
                      RampBetween(1.0f / (1.0f - p_from), 1.0f / (1.0f - p_to), size)};
    lanes.phase = Across<F8>(starts, [&](const Start& s) { return (s.engine->*which).slave_phase_; });
    lanes.next = Across<F8>(starts, [&](const Start& s) { return (s.engine->*which).next_sample_; });
    lanes.high = Across<I8>(starts, [&](const Start& s) { return (s.engine->*which).high_ ? -1 : 0; });
}

// The gains' and the filters' ramps, as the engine's Render takes them; coefficients that hold
// still take the block's end in every sample (a step of 0).
void VirtualAnalogVCFLanes::Gather(const Start* starts, F8 size, FilterRamps& filter) noexcept {
    using Settings = VirtualAnalogVCFEngine::BlockSettings;
    auto ramp = [&](float Settings::*from, float Settings::*to) {
        return RampBetween(Across<F8>(starts, [&](const Start& s) { return s.settings.*from; }),
                           Across<F8>(starts, [&](const Start& s) { return s.settings.*to; }), size);
    };
    const I8 steady = Across<I8>(starts, [](const Start& s) { return s.settings.steady_filter ? -1 : 0; });
    auto coefficient = [&](float VirtualAnalogVCFEngine::Coefficients::*c) {
        const F8 to = Across<F8>(starts, [&](const Start& s) { return s.settings.to.*c; });
        const Ramp moving =
            RampBetween(Across<F8>(starts, [&](const Start& s) { return s.settings.from.*c; }), to, size);
        return Ramp{steady ? to : moving.value, steady ? F8{} : moving.step};
    };
    using C = VirtualAnalogVCFEngine::Coefficients;
    filter = {ramp(&Settings::stage2_from, &Settings::stage2_to),
              ramp(&Settings::gain_from, &Settings::gain_to),
              ramp(&Settings::sub_from, &Settings::sub_to),
              coefficient(&C::g),
              coefficient(&C::r1),
              coefficient(&C::h1),
              coefficient(&C::r2),
              coefficient(&C::h2)};
}

void VirtualAnalogVCFLanes::Keep(const Start* starts, int count, Oscillator VirtualAnalogVCFEngine::*which,
                                 const OscillatorLanes& lanes) noexcept {
    for (int k = 0; k < count; ++k) {
        Oscillator& o = starts[k].engine->*which;
        o.slave_phase_ = lanes.phase[k];
        o.next_sample_ = lanes.next[k];
        o.high_ = lanes.high[k] != 0;
    }
}

template <bool kHeldOscillators, bool kHeldFilter>
void VirtualAnalogVCFLanes::Samples(Lanes& lanes, std::size_t size, LaneBuffer& out,
                                    LaneBuffer& aux) noexcept {
    // The state in locals through the loop, so it stays in registers.
    OscillatorLanes oscillator = lanes.oscillator, sub = lanes.sub;
    FilterRamps filter = lanes.filter;
    SvfStage first = lanes.first, second = lanes.second;
    const Controls held_oscillator = oscillator.controls.First(), held_sub = sub.controls.First();
    const FilterControls held_filter = filter.First();
    for (std::size_t i = 0; i < size; ++i) {
        const Controls oc = kHeldOscillators ? held_oscillator : oscillator.controls.Next();
        const Controls sc = kHeldOscillators ? held_sub : sub.controls.Next();
        const FilterControls c = kHeldFilter ? held_filter : filter.Next();
        const F8 o = oscillator.Next(oc), s = sub.Next(sc);
        // The engine's Render from here on, sample by sample.
        const F8 x = Limited((o + s * c.sub_gain) * c.gain);
        F8 lp1, hp1, lp2, hp2;
        first.Step(x, c.g, c.r1, c.h1, lp1, hp1);
        const F8 a = Limited(c.gain * lp1);
        second.Step(a, c.g, c.r2, c.h2, lp2, hp2);
        out[i] = a + (Limited(lp2) - a) * c.stage2;
        aux[i] = Limited(c.gain * hp1);
    }
    lanes.oscillator = oscillator;
    lanes.sub = sub;
    lanes.first = first;
    lanes.second = second;
}

void VirtualAnalogVCFLanes::Render(const LaneBlock& block) noexcept {
    const std::size_t size = block.size;
    // Empty blocks only move the controls; longer ones than a voice renders are not split here.
    if (size == 0 || size > kMaxBlockSize) {
        for (int k = 0; k < block.count; ++k)
            block.engines[k]->Render(block.parameters[k], block.out[k], block.aux[k], size,
                                     block.already_enveloped[k]);
        return;
    }
    const int count = block.count;
    if (count <= 0) return;
    Start starts[kLanes];
    for (int k = 0; k < count; ++k) {
        Start& s = starts[k];
        s.engine = static_cast<VirtualAnalogVCFEngine*>(block.engines[k]);
        s.settings = s.engine->BeginBlock(block.parameters[k]);
        s.oscillator = Begin(s.engine->oscillator_, s.settings.f0, s.settings.pw, s.settings.waveshape);
        s.sub = Begin(s.engine->sub_oscillator_, s.settings.f0 * 0.501f, 0.5f, 1.0f);
        s.out = block.out[k];
        s.aux = block.aux[k];
    }
    // Lanes past the last engine repeat the first (their results are dropped), so no lane works
    // on garbage.
    for (int k = count; k < kLanes; ++k) starts[k] = starts[0];

    Lanes lanes;
    const F8 size_lanes = F8{} + static_cast<float>(size);
    Gather(starts, &VirtualAnalogVCFEngine::oscillator_, &Start::oscillator, size_lanes, lanes.oscillator);
    Gather(starts, &VirtualAnalogVCFEngine::sub_oscillator_, &Start::sub, size_lanes, lanes.sub);

    Gather(starts, size_lanes, lanes.filter);
    lanes.first = {Across<F8>(starts, [](const Start& s) { return s.engine->svf_[0].state_1(); }),
                   Across<F8>(starts, [](const Start& s) { return s.engine->svf_[0].state_2(); })};
    lanes.second = {Across<F8>(starts, [](const Start& s) { return s.engine->svf_[1].state_1(); }),
                    Across<F8>(starts, [](const Start& s) { return s.engine->svf_[1].state_2(); })};

    alignas(32) LaneBuffer out, aux;
    const bool held_oscillators = lanes.oscillator.controls.Held() && lanes.sub.controls.Held();
    if (lanes.filter.Held()) {
        if (held_oscillators)
            Samples<true, true>(lanes, size, out, aux);
        else
            Samples<false, true>(lanes, size, out, aux);
    } else {
        if (held_oscillators)
            Samples<true, false>(lanes, size, out, aux);
        else
            Samples<false, false>(lanes, size, out, aux);
    }

    Keep(starts, count, &VirtualAnalogVCFEngine::oscillator_, lanes.oscillator);
    Keep(starts, count, &VirtualAnalogVCFEngine::sub_oscillator_, lanes.sub);
    for (int k = 0; k < count; ++k) {
        starts[k].engine->svf_[0].set_state(lanes.first.s1[k], lanes.first.s2[k]);
        starts[k].engine->svf_[1].set_state(lanes.second.s1[k], lanes.second.s2[k]);
    }
    float* out_lanes[kLanes];
    float* aux_lanes[kLanes];
    for (int k = 0; k < count; ++k) {
        out_lanes[k] = starts[k].out;
        aux_lanes[k] = starts[k].aux;
    }
    Scatter(out, out_lanes, count, size);
    Scatter(aux, aux_lanes, count, size);
}

void RenderVirtualAnalogVCFLanes(const LaneBlock& block) noexcept {
    VirtualAnalogVCFLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
