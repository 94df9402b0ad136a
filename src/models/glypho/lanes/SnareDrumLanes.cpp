#include "models/glypho/lanes/SnareDrumLanes.h"
#include "models/glypho/lanes/Avx2Region.h"
#include "models/glypho/lanes/VectorMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

#include "models/dspkit/Tables.h"
#include "models/glypho/SnareDrumEngine.h"
#include "models/glypho/detail/FlushDenormals.h"

// Everything defined below is AVX2 code; the headers above keep their own (generic) target, so
// an inline function of theirs that the compiler keeps out of line stays safe for any processor.
// No fused multiply-add: each lane rounds exactly as the engine's own Render does.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

// One value per voice (a vector extension GCC and Clang share); comparisons give masks of Ints,
// all bits set where true.
using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using Words = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));

Floats Splat(float x) noexcept {
    Floats v;
    for (int k = 0; k < kLanes; ++k) v[k] = x;
    return v;
}

// dspkit::Svf's Step, a filter per lane.
struct SvfLanes {
    Floats g{}, r{}, h{}, state_1{}, state_2{};

    void Gather(int k, const dspkit::Svf& f) noexcept {
        g[k] = f.g();
        r[k] = f.r();
        h[k] = f.h();
        state_1[k] = f.state_1();
        state_2[k] = f.state_2();
    }
    void Scatter(int k, dspkit::Svf& f) const noexcept { f.set_state(state_1[k], state_2[k]); }
    void Step(Floats x, Floats& lp, Floats& bp) noexcept {
        const Floats hp = (x - r * state_1 - g * state_1 - state_2) * h;
        bp = g * hp + state_1;
        state_1 = g * hp + bp;
        lp = g * bp + state_2;
        state_2 = g * bp + lp;
    }
};

// dspkit::OnePole keeps its state private without an accessor. It is a trivially copyable value
// of three floats in this order, so its bytes are read and written here.
struct OnePoleFields {
    float g, gi, state;
};
static_assert(std::is_trivially_copyable_v<dspkit::OnePole> && std::is_standard_layout_v<dspkit::OnePole> &&
              sizeof(dspkit::OnePole) == sizeof(OnePoleFields));

// dspkit::OnePole's LowPass and HighPass, a filter per lane.
struct OnePoleLanes {
    Floats g{}, gi{}, state{};

    void Gather(int k, const dspkit::OnePole& f) noexcept {
        OnePoleFields fields;
        std::memcpy(&fields, &f, sizeof fields);
        g[k] = fields.g;
        gi[k] = fields.gi;
        state[k] = fields.state;
    }
    void Scatter(int k, dspkit::OnePole& f) const noexcept {
        const OnePoleFields fields{g[k], gi[k], state[k]};
        std::memcpy(static_cast<void*>(&f), &fields, sizeof fields);
    }
    Floats LowPass(Floats x) noexcept {
        const Floats lp = (g * x + state) * gi;
        state = g * (x - lp) + lp;
        return lp;
    }
    Floats HighPass(Floats x) noexcept { return x - LowPass(x); }
};

// dspkit::SoftLimit per lane.
Floats SoftLimit(Floats x) noexcept {
    const Floats lo = Splat(-3.0f), hi = Splat(3.0f);
    const Floats t = x > lo ? x : lo;
    const Floats c = t < hi ? t : hi;
    return c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
}

// The synthetic drum's clipped triangle, per lane.
Floats DistortedSine(Floats x) noexcept {
    const Floats side = x < 0.5f ? x : 1.0f - x;
    const Floats triangle = 4.0f * side - 1.3f;
    const Floats magnitude = reinterpret_cast<Floats>(reinterpret_cast<Words>(triangle) & 0x7FFFFFFFu);
    return 2.0f * triangle / (1.0f + magnitude);
}

// The sine table's entries i and i + 1 for each lane's i (0..511). Neighbours in memory, both come
// in one 64-bit read; the pairs are then split into two vectors. This processor's gather
// instruction is slower than these eight reads.
struct TablePairs {
    Floats low, high;
};
TablePairs ReadSinePairs(Ints index) noexcept {
    alignas(32) int32_t i[kLanes];
    std::memcpy(i, &index, sizeof i);
    const float* table = dspkit::lut_sine.data();
    auto two_pairs = [table](int32_t first, int32_t second) {
        const __m128 lanes = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + first));
        return _mm_loadh_pi(lanes, reinterpret_cast<const __m64*>(table + second));
    };
    // Lanes 0, 1 | 4, 5 and 2, 3 | 6, 7, so that the shuffles below (within each 128-bit half)
    // give lanes 0..7 in order.
    const __m256 a = _mm256_set_m128(two_pairs(i[4], i[5]), two_pairs(i[0], i[1]));
    const __m256 b = _mm256_set_m128(two_pairs(i[6], i[7]), two_pairs(i[2], i[3]));
    return {reinterpret_cast<Floats>(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
            reinterpret_cast<Floats>(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))};
}

// glypho::Sines (DrumShared.h) per lane, with the same arithmetic: the phase's fraction of a cycle (a phase
// of 2^23 cycles or more, or not a number, reads as 0), then the table read at its 512th parts.
Floats Sine(Floats phase) noexcept {
    const Words bits = reinterpret_cast<Words>(phase);
    const Words keep = reinterpret_cast<Words>(((bits >> 23) & 0xFFu) < 127u + 23u);
    const Floats p = reinterpret_cast<Floats>(bits & keep);
    const Floats fraction_of_cycle = p - __builtin_convertvector(__builtin_convertvector(p, Ints), Floats);
    const Floats x = (fraction_of_cycle + (fraction_of_cycle < 0.0f ? 1.0f : 0.0f)) * 512.0f;
    const Ints whole = __builtin_convertvector(x, Ints);
    const Floats fraction = x - __builtin_convertvector(whole, Floats);
    const TablePairs pairs = ReadSinePairs(whole & 511);
    return pairs.low + (pairs.high - pairs.low) * fraction;
}

// Eight samples of eight lanes (one vector per sample) written to each lane's buffer at offset:
// an 8 x 8 transpose in registers instead of 64 single stores.
void StoreTransposed(const Floats* samples, float* const* lanes, std::size_t offset) noexcept {
    __m256 r[kLanes];
    for (int i = 0; i < kLanes; ++i) r[i] = reinterpret_cast<__m256>(samples[i]);
    Transpose8(r);
    for (int k = 0; k < kLanes; ++k) _mm256_storeu_ps(lanes[k] + offset, r[k]);
}

// Each lane's samples from vectors of one sample of every lane.
void Scatter(const Floats* samples, float* const* lanes, int count, std::size_t size) noexcept {
    std::size_t i = 0;
    if (count == kLanes)
        for (; i + kLanes <= size; i += kLanes) StoreTransposed(samples + i, lanes, i);
    for (int k = 0; k < count; ++k)
        for (std::size_t j = i; j < size; ++j) lanes[k][j] = samples[j][k];
}

// dspkit::BlockRamp per lane: from each lane's start to its target in n steps, the last one
// landing on it.
class RampLanes {
public:
    void Gather(int k, float start, float target) noexcept {
        value_[k] = start;
        target_[k] = target;
    }
    void Start(std::size_t n) noexcept {
        step_ = n > 0 ? (target_ - value_) / static_cast<float>(n) : Splat(0.0f);
    }
    Floats Next() noexcept { return value_ += step_; }

private:
    Floats value_{}, target_{}, step_{};
};

// dspkit::Random's GetFloat per lane. A word converts to float as one rounding of its exact
// value: both 16-bit halves are exact floats, and so is the high one scaled by 2^16.
Floats ToUnitFloat(Words w) noexcept {
    const Floats high = __builtin_convertvector(reinterpret_cast<Ints>(w >> 16), Floats);
    const Floats low = __builtin_convertvector(reinterpret_cast<Ints>(w & 0xFFFFu), Floats);
    return (high * 65536.0f + low) / 4294967296.0f;
}

} // namespace

// The engines' private state is read here at a block's start and written back at its end.
struct SnareDrumLaneAccess {
    using Settings = SnareDrumEngine::Settings;
    static constexpr int kModes = AnalogSnareDrum::kNumModes;

    static void Render(const LaneBlock& block) noexcept;
    static void DrawNoise(SnareDrumEngine* const* engines, int count, std::size_t size, Floats* analog,
                          Floats* synthetic) noexcept;
    static void RenderAnalog(SnareDrumEngine* const* engines, const Settings* settings, int count,
                             std::size_t size, const Floats* noise, Floats* out) noexcept;
    static void RenderSynthetic(SnareDrumEngine* const* engines, const Settings* settings, int count,
                                std::size_t size, const Floats* noise, Floats* out) noexcept;
};

void SnareDrumLaneAccess::Render(const LaneBlock& block) noexcept {
    // The engines render with denormals flushed; so do their lanes.
    detail::FlushDenormals flush_denormals;
    const int count = std::clamp(block.count, 0, kLanes);
    SnareDrumEngine* engines[kLanes] = {};
    Settings settings[kLanes] = {};
    for (int k = 0; k < count; ++k) {
        engines[k] = static_cast<SnareDrumEngine*>(block.engines[k]);
        settings[k] = SnareDrumEngine::SettingsOf(block.parameters[k]);
    }
    // Held and struck drums take different paths; the voices of a part agree, so a block where
    // they do not renders voice by voice.
    const bool sustain = count > 0 && settings[0].sustain;
    for (int k = 1; k < count; ++k)
        if (settings[k].sustain != sustain) {
            for (int j = 0; j < count; ++j)
                block.engines[j]->Render(block.parameters[j], block.out[j], block.aux[j], block.size,
                                         block.already_enveloped[j]);
            return;
        }

    const std::size_t size = std::min(block.size, kMaxBlockSize);
    Floats analog_noise[kMaxBlockSize], synthetic_noise[kMaxBlockSize];
    DrawNoise(engines, count, size, analog_noise, synthetic_noise);
    Floats out[kMaxBlockSize], aux[kMaxBlockSize];
    RenderAnalog(engines, settings, count, block.size, analog_noise, out);
    RenderSynthetic(engines, settings, count, block.size, synthetic_noise, aux);
    Scatter(out, block.out, count, size);
    Scatter(aux, block.aux, count, size);
}

// Each engine's generator gives the analogue drum a block of draws, then the synthetic one: the
// sequence of dspkit::Random (the same multiplier and increment), a lane per generator.
void SnareDrumLaneAccess::DrawNoise(SnareDrumEngine* const* engines, int count, std::size_t size,
                                    Floats* analog, Floats* synthetic) noexcept {
    Words state{};
    for (int k = 0; k < count; ++k) state[k] = engines[k]->random_.state();
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return ToUnitFloat(state);
    };
    for (std::size_t i = 0; i < size; ++i) analog[i] = next();
    for (std::size_t i = 0; i < size; ++i) synthetic[i] = next();
    for (int k = 0; k < count; ++k) engines[k]->random_.Seed(state[k]);
}

void SnareDrumLaneAccess::RenderAnalog(SnareDrumEngine* const* engines, const Settings* settings, int count,
                                       std::size_t block_size, const Floats* noise, Floats* out) noexcept {
    const std::size_t size = std::min(block_size, kMaxBlockSize);
    const bool sustain = settings[0].sustain;
    Floats gain[kModes] = {}, phase_step[kModes] = {}, phase[kModes] = {};
    Floats noise_envelope_decay{}, exciter_leak{}, snappy_amount{}, pulse_decay{};
    Floats pulse{}, pulse_height{}, pulse_lp{}, noise_envelope{};
    Ints pulse_remaining{};
    SvfLanes resonator[kModes], noise_filter;
    RampLanes sustain_gain;
    for (int k = 0; k < count; ++k) {
        const Settings& s = settings[k];
        AnalogSnareDrum& drum = engines[k]->analog_snare_drum_;
        sustain_gain.Gather(k, drum.sustain_gain_, s.accent * s.decay);
        const AnalogSnareDrum::Block b =
            drum.Begin(s.strike, s.accent, s.f0, s.timbre, s.decay, s.snappy, block_size);
        for (int m = 0; m < kModes; ++m) {
            gain[m][k] = b.gain[m];
            phase_step[m][k] = b.phase_step[m];
            phase[m][k] = drum.phase_[m];
            resonator[m].Gather(k, drum.resonator_[m]);
        }
        noise_filter.Gather(k, drum.noise_filter_);
        noise_envelope_decay[k] = b.noise_envelope_decay;
        exciter_leak[k] = b.exciter_leak;
        snappy_amount[k] = b.snappy_amount;
        pulse_decay[k] = b.pulse_decay;
        pulse[k] = drum.pulse_;
        pulse_height[k] = drum.pulse_height_;
        pulse_lp[k] = drum.pulse_lp_;
        noise_envelope[k] = drum.noise_envelope_;
        pulse_remaining[k] = drum.pulse_remaining_samples_;
    }
    sustain_gain.Start(block_size);

    const Floats dry = 1.0f - snappy_amount;
    for (std::size_t i = 0; i < size; ++i) {
        // The pulse holds its height while samples remain, the last one a step lower, then decays.
        const Ints pulsing = pulse_remaining != 0;
        pulse_remaining += pulsing; // a mask is -1 where set
        const Floats held_pulse = pulse_remaining != 0 ? pulse_height : pulse_height - 1.0f;
        pulse = pulsing ? held_pulse : pulse * pulse_decay;
        const Floats g = sustain ? sustain_gain.Next() : Floats{};
        pulse_lp += 0.75f * (pulse - pulse_lp);

        Floats shell{};
        if (sustain) {
            // Held, the modes are sines.
            for (int m = 0; m < kModes; ++m) {
                phase[m] += phase_step[m];
                phase[m] = phase[m] >= 1.0f ? phase[m] - 1.0f : phase[m];
                shell += gain[m] * (Sine(phase[m]) * g * 0.25f);
            }
        } else {
            const Floats e0 = pulse - pulse_lp + 0.006f * pulse, e = 0.026f * pulse;
            for (int m = 0; m < kModes; ++m) {
                const Floats x = m == 0 ? e0 : e;
                Floats lp, bp;
                resonator[m].Step(x, lp, bp);
                shell += gain[m] * (bp + x * exciter_leak);
            }
        }
        shell = SoftLimit(shell);

        const Floats bipolar = noise[i] * 2.0f - 1.0f;
        const Floats r = bipolar < 0.0f ? Splat(0.0f) : bipolar;
        noise_envelope *= noise_envelope_decay;
        Floats lp, band;
        noise_filter.Step(r * (sustain ? g : noise_envelope) * snappy_amount * 2.0f, lp, band);
        out[i] = band + shell * dry;
    }

    for (int k = 0; k < count; ++k) {
        AnalogSnareDrum& drum = engines[k]->analog_snare_drum_;
        for (int m = 0; m < kModes; ++m) {
            resonator[m].Scatter(k, drum.resonator_[m]);
            drum.phase_[m] = phase[m][k];
        }
        noise_filter.Scatter(k, drum.noise_filter_);
        drum.pulse_ = pulse[k];
        drum.pulse_lp_ = pulse_lp[k];
        drum.noise_envelope_ = noise_envelope[k];
        drum.pulse_remaining_samples_ = pulse_remaining[k];
    }
}

void SnareDrumLaneAccess::RenderSynthetic(SnareDrumEngine* const* engines, const Settings* settings,
                                          int count, std::size_t block_size, const Floats* noise,
                                          Floats* out) noexcept {
    const std::size_t size = std::min(block_size, kMaxBlockSize);
    const bool sustain = settings[0].sustain;
    Floats f0{}, fm_amount{}, drum_decay{}, snare_decay{}, fm_decay{}, drum_level{}, snare_level{};
    Floats phase_0{}, phase_1{}, drum_amplitude{}, snare_amplitude{}, fm{};
    Ints hold_counter{}, half_rate_phase{};
    OnePoleLanes drum_lp, snare_hp;
    SvfLanes snare_lp;
    RampLanes sustain_gain;
    for (int k = 0; k < count; ++k) {
        const Settings& s = settings[k];
        SyntheticSnareDrum& drum = engines[k]->synthetic_snare_drum_;
        sustain_gain.Gather(k, drum.sustain_gain_, s.accent * s.decay);
        const SyntheticSnareDrum::Block b =
            drum.Begin(s.strike, s.accent, s.f0, s.timbre, s.decay, s.snappy, block_size);
        f0[k] = s.f0;
        fm_amount[k] = b.fm_amount;
        drum_decay[k] = b.drum_decay;
        snare_decay[k] = b.snare_decay;
        fm_decay[k] = b.fm_decay;
        drum_level[k] = b.drum_level;
        snare_level[k] = b.snare_level;
        phase_0[k] = drum.phase_[0];
        phase_1[k] = drum.phase_[1];
        drum_amplitude[k] = drum.drum_amplitude_;
        snare_amplitude[k] = drum.snare_amplitude_;
        fm[k] = drum.fm_;
        hold_counter[k] = drum.hold_counter_;
        half_rate_phase[k] = drum.half_rate_phase_ ? -1 : 0; // a mask
        drum_lp.Gather(k, drum.drum_lp_);
        snare_hp.Gather(k, drum.snare_hp_);
        snare_lp.Gather(k, drum.snare_lp_);
    }
    sustain_gain.Start(block_size);

    // Low notes reflect the phases at a noisy threshold instead of wrapping them.
    Floats reset_noise_amount = (0.125f - f0) * 8.0f;
    reset_noise_amount =
        reset_noise_amount > 0.0f ? (reset_noise_amount < 1.0f ? reset_noise_amount : 1.0f) : 0.0f;
    reset_noise_amount *= reset_noise_amount;
    reset_noise_amount *= fm_amount;
    const Ints reflect = reset_noise_amount > 0.1f;
    auto advance = [&reflect](Floats phase, Floats reset_noise) {
        const Floats reflected = phase >= 1.0f + reset_noise ? 1.0f - phase : phase;
        const Floats wrapped = phase >= 1.0f ? phase - 1.0f : phase;
        phase = reflect ? reflected : wrapped;
        return phase > -1.0f ? (phase < 2.0f ? phase : 2.0f) : -1.0f;
    };

    for (std::size_t i = 0; i < size; ++i) {
        if (sustain) {
            drum_amplitude = snare_amplitude = sustain_gain.Next();
            fm = Splat(0.0f);
        } else {
            half_rate_phase = ~half_rate_phase;
            const Ints decaying = (drum_amplitude > 0.03f) | half_rate_phase;
            drum_amplitude = decaying ? drum_amplitude * drum_decay : drum_amplitude;
            const Ints holding = hold_counter != 0;
            hold_counter += holding; // a mask is -1 where set
            snare_amplitude = holding ? snare_amplitude : snare_amplitude * snare_decay;
            fm *= fm_decay;
        }

        Floats reset_noise{};
        reset_noise += phase_0 > 0.5f ? -1.0f : 1.0f;
        reset_noise += phase_1 > 0.5f ? -1.0f : 1.0f;
        reset_noise *= reset_noise_amount * 0.025f;

        const Floats raised = f0 * (1.0f + fm_amount * (4.0f * fm));
        const Floats f = 0.5f < raised ? 0.5f : raised;
        phase_0 = advance(phase_0 + f, reset_noise);
        phase_1 = advance(phase_1 + f * 1.47f, reset_noise);

        Floats d = -0.1f + DistortedSine(phase_0) * 0.60f;
        d += DistortedSine(phase_1) * 0.25f;
        const Floats body = drum_lp.LowPass(d * (drum_amplitude * drum_level));
        Floats snare, band;
        snare_lp.Step(noise[i], snare, band);
        snare = snare_hp.HighPass(snare);
        snare = (snare + 0.1f) * (snare_amplitude + fm) * snare_level;
        out[i] = snare + body;
    }

    for (int k = 0; k < count; ++k) {
        SyntheticSnareDrum& drum = engines[k]->synthetic_snare_drum_;
        drum.phase_[0] = phase_0[k];
        drum.phase_[1] = phase_1[k];
        drum.drum_amplitude_ = drum_amplitude[k];
        drum.snare_amplitude_ = snare_amplitude[k];
        drum.fm_ = fm[k];
        drum.hold_counter_ = hold_counter[k];
        drum.half_rate_phase_ = half_rate_phase[k] != 0;
        drum_lp.Scatter(k, drum.drum_lp_);
        snare_hp.Scatter(k, drum.snare_hp_);
        snare_lp.Scatter(k, drum.snare_lp_);
    }
}

void RenderSnareDrumLanes(const LaneBlock& block) noexcept {
    SnareDrumLaneAccess::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
