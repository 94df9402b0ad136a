/*
 * Renders a block of up to kLanes bass drum engines together, one engine per vector lane. Gather
 * runs each engine's block start and copies its settings and state into one Data, then an analogue
 * drum with overdrive fills out and a synthetic drum fills aux. Scatter copies the stepped state
 * back, so Gather and Scatter must bracket the rendering and list the same state fields. Data is
 * plain arrays because the gathering code sits outside the AVX2 region, while the loops that step
 * it are inside.
 */
#include "models/glypho/lanes/BassDrumLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "models/dspkit/Math.h"
#include "models/dspkit/Tables.h"
#include "models/glypho/BassDrumEngine.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho::lanes {

// The engines' state and block settings, one value per lane: gathered from the engines at the
// block's start (with each engine's own block start, so strikes and ramps are set up by the same
// code as in Render) and given back at its end. Idle lanes copy lane 0 so that they compute
// ordinary numbers.
struct BassDrumLanes {
    // One field across the lanes as a plain array, so code outside the AVX2 region can address
    // single lanes. Load and Store copy it whole to and from a 32-byte vector, which requires
    // kLanes to be 8.
    struct alignas(32) Floats {
        float x[kLanes];
    };
    // Must keep the size and element width of Floats, because the row fill in Gather walks over
    // both kinds alike.
    struct alignas(32) Ints {
        int32_t x[kLanes];
    };

    // Render leaves this uninitialised, so a new field needs a line in Gather or in VisitState
    // before the loops may load it. A field that the loops change also has to be returned by
    // Scatter.
    struct Data {
        Ints held; // all bits set where the trigger is not patched

        // The analogue drum.
        Floats f0, attack_fm, self_fm;
        Floats scale, q, analog_tone_f, exciter_leak, pulse_decay, pulse_lp_coefficient, retrig_decay;
        // Gain ramps are kept as start and end values; the render loops derive the step from the
        // block size.
        Floats analog_gain_from, analog_gain_to;
        Ints trigger_pulse, fm_pulse;
        Floats pulse, pulse_height, pulse_lp, fm_pulse_lp, retrig_pulse, lp_out, analog_tone_lp, analog_phase;
        Floats resonator_g, resonator_r, resonator_state_1, resonator_state_2;

        // Its overdrive.
        Floats pre_from, pre_to, post_from, post_to;

        // The synthetic drum.
        Floats dirtiness, fm_envelope_amount, fm_decay, body_env_decay, transient_env_decay, synthetic_tone_f;
        Floats transient_level, f0_from, f0_to, synthetic_gain_from, synthetic_gain_to;
        Floats phase, phase_noise, fm, fm_lp, body_env, body_env_lp, transient_env, transient_env_lp;
        Floats synthetic_tone_lp, click_lp, click_hp, click_g, click_r, click_h, click_state_1, click_state_2;
        Floats noise_lp, noise_hp;
        // The generator's 32 unsigned bits travel in signed lanes. Only the casts differ, the bits
        // stay the same.
        Ints body_env_pulse_width, fm_pulse_width, random;
    };
    // Rows of one value per lane and nothing else, so idle lanes can be filled row by row.
    static_assert(sizeof(Data) % sizeof(Floats) == 0);

    // Every state field the lanes step, with its row: Gather reads them, Scatter writes them back.
    template <typename Visit>
    static void VisitState(BassDrumEngine& e, Data& d, int k, Visit visit) noexcept {
        // The visitor decides the direction of the copy, so one list serves both ways. Left out
        // are pulse_height_, which the lanes only read, and the two filters and the generator,
        // which are reached through accessors.
        AnalogBassDrum& a = e.analog_bass_drum_;
        visit(a.trigger_pulse_, d.trigger_pulse.x[k]);
        visit(a.fm_pulse_, d.fm_pulse.x[k]);
        visit(a.pulse_, d.pulse.x[k]);
        visit(a.pulse_lp_, d.pulse_lp.x[k]);
        visit(a.fm_pulse_lp_, d.fm_pulse_lp.x[k]);
        visit(a.retrig_pulse_, d.retrig_pulse.x[k]);
        visit(a.lp_out_, d.lp_out.x[k]);
        visit(a.tone_lp_, d.analog_tone_lp.x[k]);
        visit(a.phase_, d.analog_phase.x[k]);
        SyntheticBassDrum& y = e.synthetic_bass_drum_;
        visit(y.phase_, d.phase.x[k]);
        visit(y.phase_noise_, d.phase_noise.x[k]);
        visit(y.fm_, d.fm.x[k]);
        visit(y.fm_lp_, d.fm_lp.x[k]);
        visit(y.body_env_, d.body_env.x[k]);
        visit(y.body_env_lp_, d.body_env_lp.x[k]);
        visit(y.transient_env_, d.transient_env.x[k]);
        visit(y.transient_env_lp_, d.transient_env_lp.x[k]);
        visit(y.tone_lp_, d.synthetic_tone_lp.x[k]);
        visit(y.click_lp_, d.click_lp.x[k]);
        visit(y.click_hp_, d.click_hp.x[k]);
        visit(y.noise_lp_, d.noise_lp.x[k]);
        visit(y.noise_hp_, d.noise_hp.x[k]);
        visit(y.body_env_pulse_width_, d.body_env_pulse_width.x[k]);
        visit(y.fm_pulse_width_, d.fm_pulse_width.x[k]);
    }

    // Needs block.count from 1 to kLanes: lane 0 is the source for filling the idle lanes.
    static void Gather(const LaneBlock& block, Data& d) noexcept;
    static void Scatter(const LaneBlock& block, Data& d) noexcept;
    static void Render(const LaneBlock& block) noexcept;
};

namespace {
// The lanes of a block are engines of this slot.
BassDrumEngine& EngineOf(const LaneBlock& block, int k) noexcept {
    // The cast is unchecked, so a block may hold nothing but BassDrumEngine objects.
    return *static_cast<BassDrumEngine*>(block.engines[k]);
}
// Outside the AVX2 code below: the table's accessor is shared with other files.
const float* SineTable() noexcept {
    return dspkit::lut_sine.data();
}
} // namespace

void BassDrumLanes::Gather(const LaneBlock& block, Data& d) noexcept {
    for (int k = 0; k < block.count; ++k) {
        BassDrumEngine& e = EngineOf(block, k);
        // Each engine's own block start: strikes and ramps are set up as in Render.
        const BassDrumEngine::Settings s = BassDrumEngine::SettingsFor(block.parameters[k]);
        // The three Start calls come before any state is copied, so that what they write into the
        // engine, such as a new strike's pulse, is already in the values the lanes pick up.
        const AnalogBassDrum::Block ab = e.analog_bass_drum_.Start(s.strike, s.accent, s.f0, s.tone, s.decay);
        const Overdrive::Block ob = e.overdrive_.Start(s.drive);
        const SyntheticBassDrum::Block yb = e.synthetic_bass_drum_.Start(
            s.strike, s.accent, s.f0, s.tone, s.decay, s.dirtiness, s.fm_envelope_decay);
        VisitState(e, d, k, [](const auto& field, auto& lane) { lane = field; });

        // -1 has all bits set, which makes the lane usable directly as a Select mask.
        d.held.x[k] = s.sustain ? -1 : 0;
        d.f0.x[k] = s.f0;
        d.attack_fm.x[k] = s.attack_fm_amount;
        d.self_fm.x[k] = s.self_fm_amount;
        d.scale.x[k] = ab.scale;
        d.q.x[k] = ab.q;
        d.analog_tone_f.x[k] = ab.tone_f;
        d.exciter_leak.x[k] = ab.exciter_leak;
        d.pulse_decay.x[k] = ab.pulse_decay;
        d.pulse_lp_coefficient.x[k] = ab.pulse_lp_coefficient;
        d.retrig_decay.x[k] = ab.retrig_decay;
        d.analog_gain_from.x[k] = ab.sustain_gain_from;
        d.analog_gain_to.x[k] = ab.sustain_gain_to;
        d.pulse_height.x[k] = e.analog_bass_drum_.pulse_height_;
        const dspkit::Svf& resonator = e.analog_bass_drum_.resonator_;
        // The coefficient h is not gathered here: struck lanes compute it anew for every sample
        // and held lanes do not step this filter. The click filter keeps its coefficients for the
        // whole block, so its h is copied further down.
        d.resonator_g.x[k] = resonator.g();
        d.resonator_r.x[k] = resonator.r();
        d.resonator_state_1.x[k] = resonator.state_1();
        d.resonator_state_2.x[k] = resonator.state_2();

        d.pre_from.x[k] = ob.pre_from;
        d.pre_to.x[k] = ob.pre_to;
        d.post_from.x[k] = ob.post_from;
        d.post_to.x[k] = ob.post_to;

        d.dirtiness.x[k] = yb.dirtiness;
        d.fm_envelope_amount.x[k] = s.fm_envelope_amount;
        d.fm_decay.x[k] = yb.fm_decay;
        d.body_env_decay.x[k] = yb.body_env_decay;
        d.transient_env_decay.x[k] = yb.transient_env_decay;
        d.synthetic_tone_f.x[k] = yb.tone_f;
        d.transient_level.x[k] = yb.transient_level;
        d.f0_from.x[k] = yb.f0_from;
        d.f0_to.x[k] = yb.f0_to;
        d.synthetic_gain_from.x[k] = yb.sustain_gain_from;
        d.synthetic_gain_to.x[k] = yb.sustain_gain_to;
        const dspkit::Svf& click_filter = e.synthetic_bass_drum_.click_filter_;
        d.click_g.x[k] = click_filter.g();
        d.click_r.x[k] = click_filter.r();
        d.click_h.x[k] = click_filter.h();
        d.click_state_1.x[k] = click_filter.state_1();
        d.click_state_2.x[k] = click_filter.state_2();
        d.random.x[k] = static_cast<int32_t>(e.random_.state());
    }
    // Each row is 32 bytes with lane 0 at its start. With five engines, bytes 20, 24 and 28 of
    // each row receive copies of bytes 0 to 3. Copying bytes serves float and integer rows alike.
    auto* rows = reinterpret_cast<unsigned char*>(&d);
    for (std::size_t row = 0; row < sizeof(Data); row += sizeof(Floats))
        for (int k = block.count; k < kLanes; ++k)
            std::memcpy(rows + row + k * sizeof(float), rows + row, sizeof(float));
}

// Only the first block.count lanes are returned; what the idle lanes computed is dropped.
void BassDrumLanes::Scatter(const LaneBlock& block, Data& d) noexcept {
    for (int k = 0; k < block.count; ++k) {
        BassDrumEngine& e = EngineOf(block, k);
        VisitState(e, d, k, [](auto& field, const auto& lane) { field = lane; });
        dspkit::Svf& resonator = e.analog_bass_drum_.resonator_;
        // The same coefficient h as the last frequency set in the block computed.
        resonator.set_g_r(d.resonator_g.x[k], d.resonator_r.x[k]);
        resonator.set_state(d.resonator_state_1.x[k], d.resonator_state_2.x[k]);
        // The lanes never change the click filter's coefficients, so only its two states go back.
        e.synthetic_bass_drum_.click_filter_.set_state(d.click_state_1.x[k], d.click_state_2.x[k]);
        // A struck lane has drawn two numbers per sample and a held lane one, so engines that
        // began with equal states can leave the block with different ones.
        e.random_.Seed(static_cast<uint32_t>(d.random.x[k]));
    }
}

// From here on everything is AVX2 code (and only this file's own functions, so that no inline
// function shared with other files is compiled for AVX2 here). No fused multiply-add: each lane
// rounds exactly as the scalar code does.
ZOMA_LANES_AVX2_BEGIN

namespace {

using V = float __attribute__((vector_size(32)));
using I = int32_t __attribute__((vector_size(32)));
using U = uint32_t __attribute__((vector_size(32)));

// Sizes the sample buffers on the stack; Render caps the block to it before any loop runs.
constexpr std::size_t kBlock = kMaxBlockSize;

// The copy through memcpy avoids reading the array through a pointer of another type.
V Load(const BassDrumLanes::Floats& f) noexcept {
    V v;
    std::memcpy(&v, f.x, sizeof v);
    return v;
}
I Load(const BassDrumLanes::Ints& f) noexcept {
    I v;
    std::memcpy(&v, f.x, sizeof v);
    return v;
}
void Store(BassDrumLanes::Floats& f, V v) noexcept {
    std::memcpy(f.x, &v, sizeof v);
}
void Store(BassDrumLanes::Ints& f, I v) noexcept {
    std::memcpy(f.x, &v, sizeof v);
}

// Needed where a Select takes a constant, since both of its choices must be vectors. The eight
// copies tie it to eight lanes.
V Splat(float x) noexcept {
    return V{x, x, x, x, x, x, x, x};
}
// Both choices are already computed when the mask is applied, so a Select cannot keep an
// expression from running. Anything that must not run on certain values, such as a conversion to
// integer, needs its input masked or limited first.
V Select(I mask, V a, V b) noexcept {
    return mask ? a : b;
}
I Select(I mask, I a, I b) noexcept {
    return mask ? a : b;
}
// Clears the sign bit, so negative zero becomes zero and a non-number stays one.
V Abs(V x) noexcept {
    return reinterpret_cast<V>(reinterpret_cast<I>(x) & 0x7FFFFFFF);
}
// std::min, with its own rule for equal values and non-numbers.
V Min(V a, V b) noexcept {
    // The comparison is false for equal values and when either side is a non-number, and then a is
    // returned. Swapping the arguments would therefore change the result in those cases.
    return Select(b < a, b, a);
}
// dspkit::Clamp.
V Clamp(V x, float lo, float hi) noexcept {
    // A non-number fails the first comparison and comes out as lo.
    return Select(x > lo, Select(x < hi, x, Splat(hi)), Splat(lo));
}
// A counter steps down where it is not zero (adding the all-ones mask subtracts 1); the mask says
// where it stepped.
I CountDown(I& counter) noexcept {
    // Counters 3, 1 and 0 become 2, 0 and 0, with the mask set in the first two lanes. A set mask
    // together with a counter that is now zero marks the last sample of a pulse, which
    // RenderAnalog relies on.
    const I running = counter != 0;
    counter += running;
    return running;
}
// A whole cycle less: the phase wraps.
V Wrap(V phase) noexcept {
    // Takes off one cycle at most, so 1.25 becomes 0.25 but 2.25 would stay above 1. The step
    // added before the call has to keep the phase below 2.
    return Select(phase >= 1.0f, phase - 1.0f, phase);
}
// static_cast<float> of 32 unsigned bits, rounded once as the scalar conversion rounds: both
// 16-bit halves are exact floats, and the upper one times 2^16 too, so their sum is the one
// rounding.
V ToFloat(U w) noexcept {
    // The conversion goes through signed integers, which is harmless because each half is at most
    // 65535. For all 32 bits set, 4294901760 + 65535 rounds to 4294967296.
    const V high = __builtin_convertvector(reinterpret_cast<I>(w >> 16), V) * 65536.0f;
    const V low = __builtin_convertvector(reinterpret_cast<I>(w & 0xFFFFu), V);
    return high + low;
}
// dspkit::Random::GetFloat, each lane from its own state.
V RandomFloat(U& state) noexcept {
    // The unsigned multiplication and addition wrap modulo 2^32, which the sequence depends on.
    // The division maps the state to 0 to 1, and 1 itself can occur because the highest states
    // round up to 2^32.
    state = state * 1664525u + 1013904223u;
    return ToFloat(state) / 4294967296.0f;
}

// The sine table's interpolation between index and index + 1. The lanes' indices go through
// memory: plain loads by scalar index take fewer instructions than lane extracts and inserts, and
// on this machine as little time as a gather.
V Interpolate(I index, V fraction) noexcept {
    // Callers mask the index to 0 to 511, and the upper neighbour is read as well, so entry 512 of
    // the table must exist.
    const float* table = SineTable();
    alignas(32) int32_t at[kLanes];
    alignas(32) float low[kLanes], high[kLanes];
    std::memcpy(at, &index, sizeof at);
    for (int k = 0; k < kLanes; ++k) {
        low[k] = table[at[k]];
        high[k] = table[at[k] + 1];
    }
    V l, h;
    std::memcpy(&l, low, sizeof l);
    std::memcpy(&h, high, sizeof h);
    return l + (h - l) * fraction;
}

// The shared drum pieces, lane by lane.
V Diode(V x) noexcept {
    // Positive input passes unchanged and negative input bends towards -0.7. For -0.5, twice is -1
    // and the result is -0.7 / 2 = -0.35.
    const V twice = x * 2.0f;
    return Select(x >= 0.0f, x, 0.7f * twice / (1.0f + Abs(twice)));
}
V SoftLimit(V x) noexcept {
    // The limits at 3 are where the curve reaches 1: 3 * 36 / 108. Beyond them the fraction would
    // grow again, so the input is clamped first. A non-number becomes -3 and so gives -1.
    const V t = Select(x > -3.0f, x, Splat(-3.0f));
    const V c = Select(t < 3.0f, t, Splat(3.0f));
    return c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
}
// dspkit::Sine of a phase in cycles.
V Sine(V phase) noexcept {
    // The limits keep the conversion to integer defined. Truncation goes towards zero, so a
    // negative phase is corrected to its floor: -0.25 truncates to 0, whole becomes -1, and the
    // fraction 0.75 gives table position 384. A tiny negative phase can round to a fraction of
    // exactly 1 and position 512, which the mask with 511 folds back to 0.
    const V p = Select(phase > -8388608.0f, phase, Splat(-8388608.0f));
    const V limited = Select(p < 8388608.0f, p, Splat(8388608.0f));
    const V truncated = __builtin_convertvector(__builtin_convertvector(limited, I), V);
    const V whole = Select(truncated > limited, truncated - 1.0f, truncated);
    const V x = (limited - whole) * 512.0f;
    const I i = __builtin_convertvector(x, I);
    const V t = x - __builtin_convertvector(i, V);
    return Interpolate(i & 511, t);
}
// x less its floor as the drum engines take it: the exact difference from the truncation, a
// cycle on when negative; from 2^23 up (and for non-numbers) the truncation is of 0.
V FractionOfCycle(V x, I small) noexcept {
    // The mask has to be applied before the conversion, because larger values do not fit an
    // integer. Masked lanes yield 0, and -0.25 yields 0.75. As in Sine, a tiny negative x can
    // round up to exactly 1.
    const V p = reinterpret_cast<V>(reinterpret_cast<I>(x) & small);
    const V cut = p - __builtin_convertvector(__builtin_convertvector(p, I), V);
    return cut + Select(cut < 0.0f, Splat(1.0f), V{});
}
// Where a float is below 2^23 in size (so its truncation is defined and may not be whole).
I Small(V x) noexcept {
    // Compares the exponent field alone: 1.0 has 127 and 2^23 has 150, so the latter already
    // fails. Infinities and non-numbers have 255 and fail too. The mask with 0xFF removes the sign
    // bits that the arithmetic shift brings in.
    return ((reinterpret_cast<I>(x) >> 23) & 0xFF) < 127 + 23;
}
// The drums' block of sines (glypho::Sines).
V BlockSine(V phase) noexcept {
    // A fraction that rounded to 1 gives index 512 with remainder 0, and the mask turns it into
    // entry 0. The remainder is taken from the unmasked index, so it stays right in that case.
    const V x = FractionOfCycle(phase, Small(phase)) * 512.0f;
    const I k = __builtin_convertvector(x, I);
    return Interpolate(k & 511, x - __builtin_convertvector(k, V));
}

// A state-variable filter step with its coefficients (dspkit::Svf::Step).
struct SvfOut {
    V lp, bp;
};
// h must equal 1 / (1 + r * g + g * g) for the given g and r, which solves the filter's feedback
// within the same sample. With both states 0, x = 3 and g = r = 1, h is 1/3, so hp, bp and lp are
// each 1 and both states become 2. Each state is read for its output before it is overwritten.
SvfOut SvfStep(V x, V g, V r, V h, V& state_1, V& state_2) noexcept {
    const V hp = (x - r * state_1 - g * state_1 - state_2) * h;
    const V bp = g * hp + state_1;
    state_1 = g * hp + bp;
    const V lp = g * bp + state_2;
    state_2 = g * bp + lp;
    return {lp, bp};
}

// Which kinds of lanes a block has: some held (no trigger patched), some struck, or both; the
// loops leave out the branch no lane takes.
enum class Mix { kStruck, kHeld, kBoth };

// The analogue drum (AnalogBassDrum::Render).
template <Mix kMix> void RenderAnalog(BassDrumLanes::Data& d, V* out, std::size_t size) noexcept {
    // In a block of one kind, if constexpr removes the other kind's code, and state that only the
    // other kind steps leaves the loop as it came in. In a mixed block both are computed for all
    // lanes and held picks the results.
    constexpr bool kAnyHeld = kMix != Mix::kStruck, kAnyStruck = kMix != Mix::kHeld;
    const I held = Load(d.held);
    const V f0 = Load(d.f0), attack_fm = Load(d.attack_fm), self_fm = Load(d.self_fm);
    const V scale = Load(d.scale), q = Load(d.q), tone_f = Load(d.analog_tone_f);
    const V exciter_leak = Load(d.exciter_leak), pulse_decay = Load(d.pulse_decay);
    const V pulse_lp_coefficient = Load(d.pulse_lp_coefficient), retrig_decay = Load(d.retrig_decay);
    const V pulse_height = Load(d.pulse_height);
    const V gain_from = Load(d.analog_gain_from);
    // Divides by size, so the block must not be empty; Render checks that. The step is added
    // before the gain is used, so a ramp from 0 to 1 over four samples runs 0.25, 0.5, 0.75, 1.
    const V gain_step = (Load(d.analog_gain_to) - gain_from) / static_cast<float>(size);
    V gain = gain_from;
    I trigger_pulse = Load(d.trigger_pulse), fm_pulse = Load(d.fm_pulse);
    V pulse_state = Load(d.pulse), pulse_lp = Load(d.pulse_lp), fm_pulse_lp = Load(d.fm_pulse_lp);
    V retrig_pulse = Load(d.retrig_pulse), lp_out = Load(d.lp_out), tone_lp = Load(d.analog_tone_lp);
    V phase = Load(d.analog_phase);
    V g = Load(d.resonator_g), r = Load(d.resonator_r);
    V state_1 = Load(d.resonator_state_1), state_2 = Load(d.resonator_state_2);

    for (std::size_t i = 0; i < size; ++i) {
        // A counter of 3 gives two samples at pulse_height and a third at pulse_height - 1, from
        // which the decay then starts. The inner Select tests the counter after its step to find
        // that third sample.
        const I triggering = CountDown(trigger_pulse);
        pulse_state = Select(triggering, Select(trigger_pulse != 0, pulse_height, pulse_height - 1.0f),
                             pulse_state * pulse_decay);
        V pulse = pulse_state;
        // Only the value sent onwards is silenced in held lanes; pulse_state keeps counting and
        // decaying.
        if constexpr (kAnyHeld) pulse = Select(held, V{}, pulse);
        // The low-pass moves first, then its new value is subtracted, which leaves the pulse's
        // edges plus a 0.044 share of the pulse itself.
        pulse_lp += pulse_lp_coefficient * (pulse - pulse_lp);
        const V p = Diode(pulse - pulse_lp + 0.044f * pulse);

        const I fm_on = CountDown(fm_pulse);
        V fm = Select(fm_on, Splat(1.0f), V{});
        // The retrigger pulse is 0 while the frequency pulse runs, drops to -0.8 on its last
        // sample, then decays back towards 0.
        retrig_pulse = Select(fm_on, Select(fm_pulse != 0, V{}, Splat(-0.8f)), retrig_pulse * retrig_decay);
        if constexpr (kAnyHeld) fm = Select(held, V{}, fm);
        fm_pulse_lp += pulse_lp_coefficient * (fm - fm_pulse_lp);

        // Reads lp_out from the previous sample, since the resonator has not run yet; this is the
        // feedback behind self_fm. With lp_out at 0, the diode gives about -0.467 and punch is
        // about 0.233.
        const V punch = 0.7f + Diode(10.0f * lp_out - 1.0f);
        // The frequency is in cycles per sample. The upper limit keeps the cubic in g_now within a
        // bounded range, and a non-number becomes 0.
        const V f = Clamp(f0 * (1.0f + 1.7f * fm_pulse_lp * attack_fm + 0.08f * punch * self_fm), 0.0f, 0.4f);

        V band, held_band, held_lp_out, held_phase;
        if constexpr (kAnyHeld) {
            // Held lanes replace the resonator with an oscillator. The sine stands in for its
            // band-pass output and the sine a quarter cycle ahead for its low-pass output, which
            // drives punch on the next sample.
            held_phase = Wrap(phase + Min(f, Splat(0.5f)));
            gain += gain_step;
            held_band = gain * Sine(held_phase);
            held_lp_out = gain * Sine(held_phase + 0.25f);
        }
        if constexpr (kAnyStruck) {
            // set_f_q with the cubic tangent, then Step.
            const V g_now = f * (dspkit::kPi + 11.583945f * f * f);
            // Damping falls as q * f grows: at 0 it is 1, at 9 it is 0.1.
            const V r_now = 1.0f / (1.0f + q * f);
            const V h = 1.0f / (1.0f + r_now * g_now + g_now * g_now);
            V s1 = state_1, s2 = state_2;
            // The retrigger pulse is negative, so subtracting it pushes upwards: at -0.8 it adds
            // 0.16 before scaling. The step works on copies of the states so that held lanes can
            // discard it.
            const SvfOut o = SvfStep((p - 0.2f * retrig_pulse) * scale, g_now, r_now, h, s1, s2);
            if constexpr (kAnyHeld) {
                // Held lanes keep the resonator's coefficients and states, struck lanes keep the
                // oscillator's phase. Each engine thus finds the unused half of its drum as it
                // left it when the patching changes.
                g = Select(held, g, g_now);
                r = Select(held, r, r_now);
                state_1 = Select(held, state_1, s1);
                state_2 = Select(held, state_2, s2);
                band = Select(held, held_band, o.bp);
                lp_out = Select(held, held_lp_out, o.lp);
                phase = Select(held, held_phase, phase);
            } else {
                g = g_now;
                r = r_now;
                state_1 = s1;
                state_2 = s2;
                band = o.bp;
                lp_out = o.lp;
            }
        } else {
            band = held_band;
            lp_out = held_lp_out;
            phase = held_phase;
        }
        // The shaped pulse leaks in beside the resonator, and one low-pass smooths both. Its state
        // is also the drum's output.
        tone_lp += tone_f * (p * exciter_leak + band - tone_lp);
        out[i] = tone_lp;
    }

    // The gain ramp is not stored: Data has no field for its running value, and both ends come
    // from Start in every block.
    Store(d.trigger_pulse, trigger_pulse);
    Store(d.fm_pulse, fm_pulse);
    Store(d.pulse, pulse_state);
    Store(d.pulse_lp, pulse_lp);
    Store(d.fm_pulse_lp, fm_pulse_lp);
    Store(d.retrig_pulse, retrig_pulse);
    Store(d.lp_out, lp_out);
    Store(d.analog_tone_lp, tone_lp);
    Store(d.analog_phase, phase);
    Store(d.resonator_g, g);
    Store(d.resonator_r, r);
    Store(d.resonator_state_1, state_1);
    Store(d.resonator_state_2, state_2);
}

// Overdrive::Process.
void RenderOverdrive(const BassDrumLanes::Data& d, V* in_out, std::size_t size) noexcept {
    // Works in place on the analogue drum's output. SoftLimit stays within -1 to 1, so the result
    // never exceeds the size of post, however large pre gets.
    const V pre_from = Load(d.pre_from), post_from = Load(d.post_from);
    const V pre_step = (Load(d.pre_to) - pre_from) / static_cast<float>(size);
    const V post_step = (Load(d.post_to) - post_from) / static_cast<float>(size);
    V pre = pre_from, post = post_from;
    for (std::size_t i = 0; i < size; ++i) {
        pre += pre_step;
        post += post_step;
        in_out[i] = SoftLimit(pre * in_out[i]) * post;
    }
}

// The synthetic drum (SyntheticBassDrum::Render): the states step sample by sample, then the
// body's curves, the amplifier and the tone filter run over the block.
template <Mix kMix> void RenderSynthetic(BassDrumLanes::Data& d, V* out, std::size_t size) noexcept {
    // The first loop leaves phase, noise, gain and transient of each sample in buffers; the second
    // turns them into sound without touching the envelopes or the generator.
    constexpr bool kAnyHeld = kMix != Mix::kStruck, kAnyStruck = kMix != Mix::kHeld;
    const I held = Load(d.held);
    const V dirtiness = Load(d.dirtiness), fm_envelope_amount = Load(d.fm_envelope_amount);
    const V fm_decay = Load(d.fm_decay), body_env_decay = Load(d.body_env_decay);
    const V transient_env_decay = Load(d.transient_env_decay), tone_f = Load(d.synthetic_tone_f);
    const V transient_level = Load(d.transient_level);
    const V f0_from = Load(d.f0_from), gain_from = Load(d.synthetic_gain_from);
    const V f0_step = (Load(d.f0_to) - f0_from) / static_cast<float>(size);
    const V gain_step = (Load(d.synthetic_gain_to) - gain_from) / static_cast<float>(size);
    V f0 = f0_from, sustain_gain = gain_from;
    V phase = Load(d.phase), phase_noise = Load(d.phase_noise), fm = Load(d.fm), fm_lp = Load(d.fm_lp);
    V body_env = Load(d.body_env), body_env_lp = Load(d.body_env_lp);
    V transient_env = Load(d.transient_env), transient_env_lp = Load(d.transient_env_lp);
    V click_lp = Load(d.click_lp), click_hp = Load(d.click_hp);
    const V click_g = Load(d.click_g), click_r = Load(d.click_r), click_h = Load(d.click_h);
    V click_state_1 = Load(d.click_state_1), click_state_2 = Load(d.click_state_2);
    V noise_lp = Load(d.noise_lp), noise_hp = Load(d.noise_hp);
    I body_env_pulse_width = Load(d.body_env_pulse_width), fm_pulse_width = Load(d.fm_pulse_width);
    U random = reinterpret_cast<U>(Load(d.random));

    V phases[kBlock], noises[kBlock], gains[kBlock], transient_parts[kBlock];
    for (std::size_t i = 0; i < size; ++i) {
        // Held and struck lanes both make this draw. It must stay ahead of the attack noise draw,
        // or the two would swap their numbers of the sequence.
        phase_noise += 0.002f * (RandomFloat(random) - 0.5f - phase_noise);
        f0 += f0_step;
        const V f = f0;
        V held_phase, held_gain;
        if constexpr (kAnyHeld) {
            held_phase = Wrap(phase + f);
            sustain_gain += gain_step;
            held_gain = sustain_gain;
        }
        if constexpr (kAnyStruck) {
            // Counters are stepped on copies, because held lanes must keep theirs. While this one
            // runs, fm does not decay and the phase is pinned at a quarter cycle, so every strike
            // starts the body from the same point.
            I fm_width = fm_pulse_width;
            const I fm_pulsing = CountDown(fm_width);
            const V fm_now = Select(fm_pulsing, fm, fm * fm_decay);
            // Uses fm_lp from before this sample's update; moving that update up would shift the
            // sweep by one sample. The step is capped at half a cycle, which keeps the sum within
            // what Wrap can handle.
            const V struck_phase =
                Select(fm_pulsing, Splat(0.25f),
                       Wrap(phase + Min(f * (1.0f + fm_envelope_amount * 3.5f * fm_lp), Splat(0.5f))));
            I body_width = body_env_pulse_width;
            const I body_pulsing = CountDown(body_width);
            // Both envelopes hold their level until the counter has run out and only then decay.
            // The low-passes below round off their corners.
            const V body_env_now = Select(body_pulsing, body_env, body_env * body_env_decay);
            const V transient_env_now =
                Select(body_pulsing, transient_env, transient_env * transient_env_decay);
            const V fm_lp_now = fm_lp + 0.1f * (fm_now - fm_lp);
            const V body_env_lp_now = body_env_lp + 0.1f * (body_env_now - body_env_lp);
            const V transient_env_lp_now = transient_env_lp + 0.1f * (transient_env_now - transient_env_lp);

            // Click: attack low-pass, high-pass, then its low-pass filter.
            const V x = Select(body_width != 0, V{}, Splat(1.0f));
            // The click's input is 0 while samples of the body pulse remain and 1 from its last
            // sample on. Rising uses the faster coefficient: from 0 the low-pass goes to 0.5, then
            // 0.75.
            const V click_lp_now = click_lp + (x - click_lp) * Select(x > click_lp, Splat(0.5f), Splat(0.1f));
            const V click_hp_now = click_hp + 0.04f * (click_lp_now - click_hp);
            V s1 = click_state_1, s2 = click_state_2;
            const V click = SvfStep(click_lp_now - click_hp_now, click_g, click_r, click_h, s1, s2).lp;

            // Attack noise: a second draw, two one-pole stages.
            U random_now = random;
            // Draws from a copy of the generator, so that a held lane does not advance a second
            // time.
            const V noise = RandomFloat(random_now);
            const V noise_lp_now = noise_lp + 0.05f * (noise - noise_lp);
            // The noise lies between 0 and 1, so it has an average of about one half. Subtracting
            // this slow follower removes that offset from the transient.
            const V noise_hp_now = noise_hp + 0.005f * (noise_lp_now - noise_hp);
            const V transient = click + (noise_lp_now - noise_hp_now);
            const V transient_part = transient * transient_env_lp_now * transient_level;

            if constexpr (kAnyHeld) {
                fm_pulse_width = Select(held, fm_pulse_width, fm_width);
                body_env_pulse_width = Select(held, body_env_pulse_width, body_width);
                fm = Select(held, fm, fm_now);
                phase = Select(held, held_phase, struck_phase);
                body_env = Select(held, body_env, body_env_now);
                transient_env = Select(held, transient_env, transient_env_now);
                fm_lp = Select(held, fm_lp, fm_lp_now);
                body_env_lp = Select(held, body_env_lp, body_env_lp_now);
                transient_env_lp = Select(held, transient_env_lp, transient_env_lp_now);
                click_lp = Select(held, click_lp, click_lp_now);
                click_hp = Select(held, click_hp, click_hp_now);
                click_state_1 = Select(held, click_state_1, s1);
                click_state_2 = Select(held, click_state_2, s2);
                // Select has no unsigned form, so the states pass through it as signed bits.
                random = reinterpret_cast<U>(
                    Select(held, reinterpret_cast<I>(random), reinterpret_cast<I>(random_now)));
                noise_lp = Select(held, noise_lp, noise_lp_now);
                noise_hp = Select(held, noise_hp, noise_hp_now);
                gains[i] = Select(held, held_gain, body_env_lp_now);
                transient_parts[i] = Select(held, V{}, transient_part);
            } else {
                fm_pulse_width = fm_width;
                body_env_pulse_width = body_width;
                fm = fm_now;
                phase = struck_phase;
                body_env = body_env_now;
                transient_env = transient_env_now;
                fm_lp = fm_lp_now;
                body_env_lp = body_env_lp_now;
                transient_env_lp = transient_env_lp_now;
                click_lp = click_lp_now;
                click_hp = click_hp_now;
                click_state_1 = s1;
                click_state_2 = s2;
                random = random_now;
                noise_lp = noise_lp_now;
                noise_hp = noise_hp_now;
                gains[i] = body_env_lp_now;
                transient_parts[i] = transient_part;
            }
        } else {
            // With all lanes held, envelopes, click and attack noise stay frozen, while the phase,
            // its noise and the generator move on.
            phase = held_phase;
            gains[i] = held_gain;
            transient_parts[i] = V{};
        }
        phases[i] = phase;
        noises[i] = phase_noise;
    }

    V tone_lp = Load(d.synthetic_tone_lp);
    const V clean = 1.0f - dirtiness;
    for (std::size_t i = 0; i < size; ++i) {
        // The body: a clipped triangle (Bodies) mixed with a sine.
        const V x = phases[i] + noises[i] * dirtiness;
        const I small = Small(x);
        // x - x is 0 for finite values and a non-number for infinities and non-numbers. Lanes too
        // large for a fraction therefore get 0 when finite, and the others carry a non-number
        // onwards.
        const V whole = x - x;
        const V f = reinterpret_cast<V>((reinterpret_cast<I>(FractionOfCycle(x, small)) & small) |
                                        (reinterpret_cast<I>(whole) & ~small));
        // The triangle is -1 at phase 0, 0 at 0.25 and 1 at 0.5. The shaping fattens it without
        // moving its ends: 0.5 becomes 0.667 and 1 stays 1.
        const V side = Select(f < 0.5f, f, 1.0f - f);
        const V triangle = 4.0f * side - 1.0f;
        const V shaped = 2.0f * triangle / (1.0f + Abs(triangle));
        // Three quarters of a cycle put the sine's lowest point at phase 0 and its peak at 0.5, in
        // line with the triangle, so mixing the two does not cancel them.
        const V sine = BlockSine(f + 0.75f);
        // The amplifier (Vca).
        const V u = (shaped + clean * (sine - shaped) - 0.6f) * gains[i];
        // The first term saturates towards 3 on either side, with u = 1 giving 1. Both terms
        // vanish with the gain, so a closed envelope is silent despite the offsets.
        const V vca = 3.0f * u / (2.0f + Abs(u)) + 0.3f * gains[i];
        V mix = -vca;
        if constexpr (kAnyStruck) mix = Select(held, mix, -vca - transient_parts[i]);
        tone_lp += tone_f * (mix - tone_lp);
        out[i] = tone_lp;
    }

    Store(d.phase, phase);
    Store(d.phase_noise, phase_noise);
    Store(d.fm, fm);
    Store(d.fm_lp, fm_lp);
    Store(d.body_env, body_env);
    Store(d.body_env_lp, body_env_lp);
    Store(d.transient_env, transient_env);
    Store(d.transient_env_lp, transient_env_lp);
    Store(d.synthetic_tone_lp, tone_lp);
    Store(d.click_lp, click_lp);
    Store(d.click_hp, click_hp);
    Store(d.click_state_1, click_state_1);
    Store(d.click_state_2, click_state_2);
    Store(d.noise_lp, noise_lp);
    Store(d.noise_hp, noise_hp);
    Store(d.body_env_pulse_width, body_env_pulse_width);
    Store(d.fm_pulse_width, fm_pulse_width);
    Store(d.random, reinterpret_cast<I>(random));
}

// The overdrive must follow the analogue drum, whose samples it rewrites in out. The synthetic
// drum changes none of the fields the other two use.
template <Mix kMix> void RenderMix(BassDrumLanes::Data& d, V* out, V* aux, std::size_t size) noexcept {
    RenderAnalog<kMix>(d, out, size);
    RenderOverdrive(d, out, size);
    RenderSynthetic<kMix>(d, aux, size);
}

// Lane k of each sample to lane k's own buffer.
void Deal(const V* lanes, float* const* buffers, int count, std::size_t size) noexcept {
    // Stops at count because the caller provides buffers for real engines only.
    for (int k = 0; k < count; ++k)
        for (std::size_t i = 0; i < size; ++i) buffers[k][i] = lanes[i][k];
}

} // namespace

void BassDrumLanes::Render(const LaneBlock& block) noexcept {
    // Declared first so that it also covers the engines' Start calls in Gather, and it lasts until
    // Scatter is done. Decaying envelopes and filters would otherwise drift into denormal numbers,
    // which can slow the loops greatly.
    detail::FlushDenormals flush_denormals;
    Data d;
    // Runs even for an empty block, so the block start of each engine still takes place and its
    // effects are kept.
    Gather(block, d);
    const std::size_t size = block.size < kBlock ? block.size : kBlock;
    if (size > 0) {
        int held = 0;
        // Counting the real lanes is enough: idle ones copy lane 0 along with its mask, so they
        // never bring in a kind of lane that the chosen loops leave out.
        for (int k = 0; k < block.count; ++k) held += d.held.x[k] != 0;
        V out[kBlock], aux[kBlock];
        if (held == 0)
            RenderMix<Mix::kStruck>(d, out, aux, size);
        else if (held == block.count)
            RenderMix<Mix::kHeld>(d, out, aux, size);
        else
            RenderMix<Mix::kBoth>(d, out, aux, size);
        // Samples beyond kBlock are not written if the caller asks for a longer block.
        Deal(out, block.out, block.count, size);
        Deal(aux, block.aux, block.count, size);
    }
    Scatter(block, d);
}

// Inside the AVX2 region as well, so it may be called only on a processor that has AVX2.
void RenderBassDrumLanes(const LaneBlock& block) noexcept {
    BassDrumLanes::Render(block);
}

ZOMA_LANES_AVX2_END

} // namespace glypho::lanes
