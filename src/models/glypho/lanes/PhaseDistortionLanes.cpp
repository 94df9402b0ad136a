// Slot 1 (PhaseDistortionEngine) eight voices at a time: each voice's two phase oscillators walk
// in one lane of AVX2 vectors, with per lane the arithmetic of the engine's own Render in the same
// order. A sample where some lane meets an edge, a wrap or a sync restart works out those events
// for every lane and each lane keeps its own; a kind of event no lane meets is skipped.

#include "models/glypho/lanes/PhaseDistortionLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

#include "models/dspkit/Math.h"
#include "models/dspkit/Tables.h"
#include "models/glypho/PhaseDistortionEngine.h"
#include "models/glypho/VariableShapeOscillator.h"
#include "models/glypho/lanes/VectorMath.h"

// Everything included above keeps the build's own target; only the code below uses AVX2, which
// brings no fused multiply-add.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

constexpr std::size_t kPhases = 2 * kMaxBlockSize; // two oversampled phases per output sample

[[gnu::always_inline]] inline Floats Splat(float x) noexcept {
    return Floats{} + x;
}
[[gnu::always_inline]] inline bool Any(Ints mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
}

// The oscillator's state, field for field in the order VariableShapeOscillator declares it. The
// oscillator keeps it private and is shared with other engines, so it is copied in and out whole;
// the assertions and the lane test (every bit of every sample) hold the two layouts together.
struct OscillatorState {
    float master_phase, slave_phase, next_sample;
    bool high;
    float master_frequency, slave_frequency, pw, waveshape, phase_modulation;
};
static_assert(sizeof(OscillatorState) == sizeof(VariableShapeOscillator));
static_assert(std::is_trivially_copyable_v<VariableShapeOscillator>);
static_assert(std::is_standard_layout_v<VariableShapeOscillator>);

OscillatorState StateOf(const VariableShapeOscillator& oscillator) noexcept {
    return std::bit_cast<OscillatorState>(oscillator);
}
void SetState(VariableShapeOscillator& oscillator, const OscillatorState& s) noexcept {
    oscillator = std::bit_cast<VariableShapeOscillator>(s);
}

// The oscillator's per-sample controls, each ramped over the block.
enum Control { kMasterFrequency, kFrequency, kPw, kWaveshape, kAmount, kUp, kDown, kControls };

struct Ramps {
    float start[kControls][kLanes];
    float step[kControls][kLanes];
};

// dspkit::BlockRamp(from, to, size): the value starts at from and each sample adds step.
void SetRamp(Ramps& ramps, int control, int lane, float from, float to, std::size_t size) noexcept {
    ramps.start[control][lane] = from;
    ramps.step[control][lane] = size > 0 ? (to - from) / static_cast<float>(size) : 0.0f;
}

// The start of VariableShapeOscillator::RenderPhase for one lane: the limits, the ramps from the
// held controls to the new ones, and the new ones held. A block whose controls hold still ramps
// by exactly 0, so the per-sample walk below gives what the oscillator's steady form gives.
void Prepare(OscillatorState& s, float master_frequency, float frequency, float pw, float amount,
             std::size_t size, Ramps& ramps, int lane) noexcept {
    const float waveshape = 0.0f; // the phase form has no shape of its own
    if (frequency >= 0.25f) {
        frequency = 0.25f;
        pw = 0.5f;
    } else {
        pw = dspkit::Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
    }
    if (master_frequency >= 0.25f) master_frequency = 0.25f;
    SetRamp(ramps, kMasterFrequency, lane, s.master_frequency, master_frequency, size);
    SetRamp(ramps, kFrequency, lane, s.slave_frequency, frequency, size);
    SetRamp(ramps, kPw, lane, s.pw, pw, size);
    SetRamp(ramps, kWaveshape, lane, s.waveshape, waveshape, size);
    SetRamp(ramps, kAmount, lane, s.phase_modulation, amount, size);
    SetRamp(ramps, kUp, lane, 1.0f / s.pw, 1.0f / pw, size);
    SetRamp(ramps, kDown, lane, 1.0f / (1.0f - s.pw), 1.0f / (1.0f - pw), size);
    s.master_frequency = master_frequency;
    s.slave_frequency = frequency;
    s.pw = pw;
    s.waveshape = waveshape;
    s.phase_modulation = amount;
}

// dspkit's polyBLEP residuals lane by lane, with the same arithmetic.
[[gnu::always_inline]] inline Floats ThisBlep(Floats t) noexcept {
    return 0.5f * t * t;
}
[[gnu::always_inline]] inline Floats NextBlep(Floats t) noexcept {
    const Floats u = 1.0f - t;
    return -0.5f * u * u;
}
[[gnu::always_inline]] inline Floats IntegratedBlepResidual(Floats u) noexcept {
    const Floats u2 = u * u;
    return 0.1875f - u + 1.5f * u2 - u2 * u2;
}
[[gnu::always_inline]] inline Floats ThisIntegratedBlep(Floats t) noexcept {
    return IntegratedBlepResidual(0.5f * (1.0f - t));
}
[[gnu::always_inline]] inline Floats NextIntegratedBlep(Floats t) noexcept {
    return IntegratedBlepResidual(0.5f * t);
}

// One sample's controls in every lane, as the oscillator derives them from its ramps.
struct Controls {
    Floats mf, f, p, a, up, down, square_amount, triangle_amount, slope_jump;
};

// The oscillator's naive waveform with both blends (a blend by exactly 0 leaves its base as it is,
// so this is also what the oscillator's one-blend forms give).
[[gnu::always_inline]] inline Floats NaiveSample(Floats phase, const Controls& c) noexcept {
    const Ints rising = phase < c.p;
    const Floats v = phase + ((rising ? Floats{} : Splat(1.0f)) - phase) * c.square_amount;
    const Floats triangle = rising ? phase * c.up : 1.0f - (phase - c.p) * c.down;
    return v + (triangle - v) * c.triangle_amount;
}

// The walk's state in every lane.
struct Walker {
    Floats master, slave, next_sample;
    Ints high;
};

// A sample in which some lane meets an event: the slave advanced (to the restart instant where the
// carrier wrapped), then the edge at the width, the wrap and the restart in turn, each applied in
// the lanes that meet it. this_sample and next_sample take the residuals.
template <bool kSync>
[[gnu::always_inline]] inline void Events(const Controls& c, Ints reset, Walker& w, Floats& this_sample,
                                          Floats& next_sample) noexcept {
    const Floats reset_time = reset ? w.master / c.mf : Floats{};
    w.slave += c.f * (reset ? 1.0f - reset_time : Splat(1.0f));
    const Ints edge = ~w.high & (w.slave >= c.p);
    if (Any(edge)) {
        const Floats t = (w.slave - c.p) / c.f + reset_time;
        this_sample =
            edge ? this_sample + (c.square_amount * ThisBlep(t) - c.slope_jump * ThisIntegratedBlep(t))
                 : this_sample;
        next_sample =
            edge ? next_sample + (c.square_amount * NextBlep(t) - c.slope_jump * NextIntegratedBlep(t))
                 : next_sample;
        w.high |= edge;
    }
    const Ints wrap = w.slave >= 1.0f;
    if (Any(wrap)) {
        w.slave = wrap ? w.slave - 1.0f : w.slave;
        const Floats t = w.slave / c.f + reset_time;
        const Floats step = -(1.0f - c.triangle_amount);
        this_sample =
            wrap ? this_sample + (step * ThisBlep(t) + c.slope_jump * ThisIntegratedBlep(t)) : this_sample;
        next_sample =
            wrap ? next_sample + (step * NextBlep(t) + c.slope_jump * NextIntegratedBlep(t)) : next_sample;
        w.high &= ~wrap;
    }
    if constexpr (kSync) {
        if (Any(reset)) {
            const Floats at_reset = NaiveSample(w.slave, c);
            this_sample = reset ? this_sample - at_reset * ThisBlep(reset_time) : this_sample;
            next_sample = reset ? next_sample - at_reset * NextBlep(reset_time) : next_sample;
            w.slave = reset ? reset_time * c.f : w.slave;
            w.high &= ~reset;
        }
    }
}

// The controls of the next sample: every ramp one step on, then what the oscillator derives.
[[gnu::always_inline]] inline Controls Advance(Floats (&value)[kControls],
                                               const Floats (&step)[kControls]) noexcept {
    for (int k = 0; k < kControls; ++k) value[k] += step[k];
    Controls c;
    c.mf = value[kMasterFrequency];
    c.f = value[kFrequency];
    c.p = value[kPw];
    c.a = value[kAmount];
    c.up = value[kUp];
    c.down = value[kDown];
    const Floats ws = value[kWaveshape];
    const Floats square = (ws - 0.5f) * 2.0f, triangle = 1.0f - 2.0f * ws;
    c.square_amount = square > 0.0f ? square : Floats{};
    c.triangle_amount = triangle > 0.0f ? triangle : Floats{};
    c.slope_jump = c.triangle_amount * (c.up + c.down) * c.f;
    return c;
}

// One sample of the oscillator's walk in every lane: its phase.
template <bool kSync> [[gnu::always_inline]] inline Floats Step(const Controls& c, Walker& w) noexcept {
    Floats this_sample = w.next_sample;
    Floats next_sample = Floats{};
    w.master += c.mf;
    Ints reset = Ints{};
    if constexpr (kSync) reset = w.master >= 1.0f;
    w.master = w.master >= 1.0f ? w.master - 1.0f : w.master;
    // Most samples meet no event in any lane: the slave just steps on.
    const Floats stepped = w.slave + c.f;
    if (__builtin_expect(Any(reset | (~w.high & (stepped >= c.p)) | (stepped >= 1.0f)), 0))
        Events<kSync>(c, reset, w, this_sample, next_sample);
    else
        w.slave = stepped;
    w.next_sample = next_sample + NaiveSample(w.slave, c);

    const Floats m = w.master;
    if constexpr (kSync) {
        const Floats width = c.p > 0.5f ? c.p - 0.5f : 0.5f - c.p;
        const Floats wm = 4.0f * m * (1.0f - m);
        const Floats m2 = m * m;
        return m + 2.0f * width * (m2 * m2 - m) + c.a * wm * (2.0f - wm) * this_sample;
    } else {
        return m + c.a * this_sample;
    }
}

// One oscillator's ramps as vectors, the value before the block's first sample and the step.
struct RampLanes {
    Floats value[kControls], step[kControls];

    explicit RampLanes(const Ramps& ramps) noexcept {
        for (int k = 0; k < kControls; ++k) {
            std::memcpy(&value[k], ramps.start[k], sizeof value[k]);
            std::memcpy(&step[k], ramps.step[k], sizeof step[k]);
        }
    }
    // Whether every ramp steps by exactly 0 (of either sign) in every lane: such a ramp gives the
    // same bits at every sample after its first step, so the controls are derived once.
    bool Still() const noexcept {
        Ints still = ~Ints{};
        for (int k = 0; k < kControls; ++k) still &= step[k] == 0.0f;
        return _mm256_movemask_ps(reinterpret_cast<__m256>(still)) == 0xFF;
    }
};

// VariableShapeOscillator::RenderPhase of the carrier (with sync) and of the modulator (free) in
// every lane: n phases of each. The two walks are independent chains, so they go step by step
// together and each one's latency hides the other's.
void Walk(RampLanes& shaper_ramps, RampLanes& modulator_ramps, Walker& shaper, Walker& modulator,
          std::size_t n, Floats* shaper_phase, Floats* modulator_phase) noexcept {
    if (shaper_ramps.Still() && modulator_ramps.Still()) {
        const Controls s = Advance(shaper_ramps.value, shaper_ramps.step);
        const Controls m = Advance(modulator_ramps.value, modulator_ramps.step);
        for (std::size_t i = 0; i < n; ++i) {
            shaper_phase[i] = Step<true>(s, shaper);
            modulator_phase[i] = Step<false>(m, modulator);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            shaper_phase[i] = Step<true>(Advance(shaper_ramps.value, shaper_ramps.step), shaper);
            modulator_phase[i] = Step<false>(Advance(modulator_ramps.value, modulator_ramps.step), modulator);
        }
    }
}

// dspkit::Sine(float) lane by lane.
[[gnu::always_inline]] inline Floats Sine(Floats phase) noexcept {
    Floats p = phase > -8388608.0f ? phase : Splat(-8388608.0f);
    p = p < 8388608.0f ? p : Splat(8388608.0f);
    const Floats truncated = __builtin_convertvector(__builtin_convertvector(p, Ints), Floats);
    const Floats whole = truncated > p ? truncated - 1.0f : truncated;
    const Floats x = (p - whole) * 512.0f;
    const Ints i = __builtin_convertvector(x, Ints);
    const Floats t = x - __builtin_convertvector(i, Floats);
    __m256 a, b;
    TablePairs(dspkit::lut_sine.data(), reinterpret_cast<__m256i>(i & 511), a, b);
    return Floats(a) + (Floats(b) - Floats(a)) * t;
}

// The engine's decimation: each output sample the mean of the cosines of its two phases, written
// to the first count lanes' rows.
void Decimate(const Floats* phase, std::size_t size, float* const* rows, int count) noexcept {
    for (std::size_t j0 = 0; j0 < size; j0 += kLanes) {
        __m256 r[kLanes];
        for (std::size_t j = 0; j < static_cast<std::size_t>(kLanes); ++j) {
            const std::size_t s = j0 + j < size ? j0 + j : j0;
            r[j] = 0.5f * (Sine(phase[2 * s] + 0.25f) + Sine(phase[2 * s + 1] + 0.25f));
        }
        Transpose8(r);
        const std::size_t n = size - j0 < static_cast<std::size_t>(kLanes) ? size - j0 : kLanes;
        for (int k = 0; k < count && k < kLanes; ++k) {
            if (n == static_cast<std::size_t>(kLanes))
                _mm256_storeu_ps(rows[k] + j0, r[k]);
            else
                std::memcpy(rows[k] + j0, &r[k], n * sizeof(float));
        }
    }
}

} // namespace

struct PhaseDistortionLaneAccess {
    // Lanes from count on repeat lane 0, so every lane computes on values an engine really holds;
    // only the first count are written back.
    static void Render(PhaseDistortionEngine* const* engines, const EngineParameters* parameters,
                       float* const* out, float* const* aux, int count, std::size_t size) noexcept {
        const std::size_t n = 2 * size;
        Ramps shaper_ramps, modulator_ramps;
        OscillatorState shaper[kLanes], modulator[kLanes];
        for (int k = 0; k < kLanes; ++k) {
            const int j = k < count ? k : 0;
            const auto [f, m, pw, amount] = PhaseDistortionEngine::SettingsFor(parameters[j]);
            shaper[k] = StateOf(engines[j]->shaper_);
            modulator[k] = StateOf(engines[j]->modulator_);
            Prepare(shaper[k], f, m, pw, amount, n, shaper_ramps, k);
            Prepare(modulator[k], f, m, pw, amount, n, modulator_ramps, k);
        }
        Floats shaper_phase[kPhases], modulator_phase[kPhases];
        Walker sw = Load(shaper), mw = Load(modulator);
        RampLanes shaper_lanes(shaper_ramps), modulator_lanes(modulator_ramps);
        Walk(shaper_lanes, modulator_lanes, sw, mw, n, shaper_phase, modulator_phase);
        Store(sw, shaper);
        Store(mw, modulator);
        for (int k = 0; k < count; ++k) {
            SetState(engines[k]->shaper_, shaper[k]);
            SetState(engines[k]->modulator_, modulator[k]);
        }
        Decimate(shaper_phase, size, out, count);
        Decimate(modulator_phase, size, aux, count);
    }

    static bool HasMemory(const PhaseDistortionEngine& e) noexcept { return e.temp_buffer_ != nullptr; }

private:
    static Walker Load(const OscillatorState (&s)[kLanes]) noexcept {
        Walker w;
        for (int k = 0; k < kLanes; ++k) {
            w.master[k] = s[k].master_phase;
            w.slave[k] = s[k].slave_phase;
            w.next_sample[k] = s[k].next_sample;
            w.high[k] = s[k].high ? -1 : 0;
        }
        return w;
    }
    static void Store(const Walker& w, OscillatorState (&s)[kLanes]) noexcept {
        for (int k = 0; k < kLanes; ++k) {
            s[k].master_phase = w.master[k];
            s[k].slave_phase = w.slave[k];
            s[k].next_sample = w.next_sample[k];
            s[k].high = w.high[k] != 0;
        }
    }
};

void RenderPhaseDistortionLanes(const LaneBlock& block) noexcept {
    // An engine without work memory renders silence on its own; the others go side by side.
    PhaseDistortionEngine* engines[kLanes];
    EngineParameters parameters[kLanes];
    float* out[kLanes];
    float* aux[kLanes];
    int count = 0;
    for (int k = 0; k < block.count; ++k) {
        auto* engine = static_cast<PhaseDistortionEngine*>(block.engines[k]);
        if (!PhaseDistortionLaneAccess::HasMemory(*engine)) {
            engine->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                           block.already_enveloped[k]);
            continue;
        }
        engines[count] = engine;
        parameters[count] = block.parameters[k];
        out[count] = block.out[k];
        aux[count] = block.aux[k];
        ++count;
    }
    if (count > 0) PhaseDistortionLaneAccess::Render(engines, parameters, out, aux, count, block.size);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
