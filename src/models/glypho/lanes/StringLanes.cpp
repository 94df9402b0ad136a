#include "models/glypho/lanes/StringLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "models/dspkit/Math.h"
#include "models/glypho/StringEngine.h"
#include "models/glypho/detail/FlushDenormals.h"

// Everything from here on is AVX2 code: the lanes only run where the processor has it. The
// headers above stay outside, so their inline functions are not compiled for AVX2 here.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using Words = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));

constexpr uint32_t kLineMask = String::kDelayLineSize - 1;
constexpr uint32_t kStretchMask = String::kStretchSize - 1;

// One bit per lane where the mask is set.
int Bits(Ints mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask));
}

// dspkit::Clamp lane by lane: a non-number gives lo.
Floats Clamp(Floats x, float lo, float hi) noexcept {
    return x > lo ? (x < hi ? x : hi) : lo;
}

Floats Abs(Floats x) noexcept {
    return reinterpret_cast<Floats>(reinterpret_cast<Words>(x) & 0x7fffffffu);
}

Ints Truncate(Floats x) noexcept {
    return __builtin_convertvector(x, Ints);
}

Floats ToFloats(Ints x) noexcept {
    return __builtin_convertvector(x, Floats);
}

// dspkit::Random's next state.
Words NextWord(Words state) noexcept {
    return state * 1664525u + 1013904223u;
}

// dspkit::Random::GetFloat of a state. The word converts with one rounding, as the scalar
// conversion does: both 16-bit halves convert exactly and their sum rounds once.
Floats UnitFloat(Words word) noexcept {
    const Floats high = ToFloats(reinterpret_cast<Ints>(word >> 16)) * 65536.0f;
    const Floats low = ToFloats(reinterpret_cast<Ints>(word & 0xffffu));
    return (high + low) / 4294967296.0f;
}

// dspkit::Svf's step with its low-pass output; the states move only where step is set.
Floats LowPass(Floats x, Floats g, Floats r, Floats h, Floats& state_1, Floats& state_2, Ints step) noexcept {
    const Floats hp = (x - r * state_1 - g * state_1 - state_2) * h;
    const Floats bp = g * hp + state_1;
    const Floats lp = g * bp + state_2;
    state_1 = step ? g * hp + bp : state_1;
    state_2 = step ? g * bp + lp : state_2;
    return lp;
}

// Four neighbouring cells of every lane's line, as four rows of lanes.
struct Window {
    Floats cell[4];
};

// A 4x4 transposition in each half of four vectors: element j of r[i] goes to element i of r[j].
void TransposeHalves(__m256 r[4]) noexcept {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    r[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    r[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Lanes 0-3 come in the low halves, 4-7 in the high ones.
Window Transpose(const __m128 row[kLanes]) noexcept {
    __m256 r[4];
    for (int j = 0; j < 4; ++j) r[j] = _mm256_set_m128(row[j + 4], row[j]);
    TransposeHalves(r);
    return Window{{reinterpret_cast<Floats>(r[0]), reinterpret_cast<Floats>(r[1]),
                   reinterpret_cast<Floats>(r[2]), reinterpret_cast<Floats>(r[3])}};
}

// The windows where at least one runs past its line's end and wraps to the start.
[[gnu::noinline]] Window ReadWrappedWindows(float* const line[kLanes], const uint32_t from[kLanes]) noexcept {
    __m128 row[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        const float* c = line[k];
        const uint32_t s = from[k];
        row[k] = _mm_setr_ps(c[s], c[(s + 1) & kLineMask], c[(s + 2) & kLineMask], c[(s + 3) & kLineMask]);
    }
    return Transpose(row);
}

// The windows from start: one load per lane and a transposition, where reading cell by cell takes
// 32 loads. A window wraps three times in a thousand.
[[gnu::always_inline]] inline Window ReadWindows(float* const line[kLanes], Words start) noexcept {
    alignas(32) uint32_t from[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(from), reinterpret_cast<__m256i>(start));
    if (Bits(reinterpret_cast<Ints>(start) > static_cast<int32_t>(kLineMask - 3)) != 0) [[unlikely]]
        return ReadWrappedWindows(line, from);
    __m128 row[kLanes];
    for (int k = 0; k < kLanes; ++k) row[k] = _mm_loadu_ps(line[k] + from[k]);
    return Transpose(row);
}

// Samples of eight lanes (one vector per sample) into each lane's own buffer: eight samples at a
// time turned by an 8x8 transposition, the rest one by one.
void StoreLanes(const Floats* samples, std::size_t size, float* const to[kLanes], int lanes) noexcept {
    std::size_t i = 0;
    for (; i + kLanes <= size; i += kLanes) {
        __m256 r[kLanes];
        for (int k = 0; k < kLanes; ++k) r[k] = reinterpret_cast<__m256>(samples[i + k]);
        TransposeHalves(r);
        TransposeHalves(r + 4);
        // r[0..3] hold lanes 0-3 and 4-7 of samples i .. i + 3, r[4..7] those of i + 4 .. i + 7.
        for (int k = 0; k < 4; ++k) {
            if (k < lanes) _mm256_storeu_ps(to[k] + i, _mm256_permute2f128_ps(r[k], r[k + 4], 0x20));
            if (k + 4 < lanes) _mm256_storeu_ps(to[k + 4] + i, _mm256_permute2f128_ps(r[k], r[k + 4], 0x31));
        }
    }
    for (; i < size; ++i)
        for (int k = 0; k < lanes; ++k) to[k][i] = samples[i][k];
}

// dspkit::HermiteOf's arithmetic over a window at fraction t (a copy: the template built here for
// eight-lane vectors would be compiled outside AVX2, where such vectors pass differently).
Floats Hermite(const Window& w, Floats t) noexcept {
    const Floats c = (w.cell[2] - w.cell[0]) * 0.5f;
    const Floats v = w.cell[1] - w.cell[2];
    const Floats wv = c + v;
    const Floats a = wv + v + (w.cell[3] - w.cell[1]) * 0.5f;
    const Floats b = wv + a;
    return ((a * t - b) * t + c) * t + w.cell[1];
}

// One cell of every lane's line, each at its own position.
Floats ReadCells(float* const line[kLanes], Words at) noexcept {
    alignas(32) uint32_t i[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), reinterpret_cast<__m256i>(at));
    return Floats{line[0][i[0]], line[1][i[1]], line[2][i[2]], line[3][i[3]],
                  line[4][i[4]], line[5][i[5]], line[6][i[6]], line[7][i[7]]};
}

// A delay line's write in the lanes whose bit is set; the write positions then move back by one
// there (mask is the line's length less one).
[[gnu::always_inline]] inline void WriteCells(float* const line[kLanes], Words& position, Floats x, int bits,
                                              Ints step, uint32_t mask) noexcept {
    alignas(32) uint32_t at[kLanes];
    alignas(32) float value[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), reinterpret_cast<__m256i>(position));
    _mm256_store_ps(value, reinterpret_cast<__m256>(x));
    if (bits == (1 << kLanes) - 1) {
        for (int k = 0; k < kLanes; ++k) line[k][at[k]] = value[k];
    } else {
        for (int b = bits; b != 0; b &= b - 1) {
            const int k = __builtin_ctz(static_cast<unsigned>(b));
            line[k][at[k]] = value[k];
        }
    }
    position = step ? (position + mask) & mask : position;
}

} // namespace

// The engines' state and block settings, one value per lane: gathered from the engines after
// each engine set its block up with its own code (pitches, turns of the strings, exciters, loop
// filters), and given back at the block's end. Idle lanes copy lane 0 so that they compute
// ordinary numbers; they are never written back and never write a line.
struct StringLanes {
    // One exciter of every lane.
    struct Exciters {
        Ints sustain, filtered;
        Ints remaining;
        Floats dust_scale, dust_probability, accent;
        Floats g, r, h, state_1, state_2;
    };
    // One string's delay lines in every lane.
    struct Lines {
        float* line[kLanes];
        float* stretch[kLanes];
    };
    // One string of every lane (copied into the loops, so that no write to a line can touch it).
    struct Strings {
        Words line_write, stretch_write;
        Ints dispersion;
        Floats ratio, increment, bridge_amount;
        Floats noise_filter, noise_amount, stretch_point, stretch_correction, main_delay_factor, ap_gain;
        Floats g, r, h, dc_pole;
        Floats phase, delay, noise, curved, dc_x, dc_y, state_1, state_2, out_0, out_1;
    };
    // What each lane's engine set up for the block.
    struct Setup {
        int lanes = 0;
        StringEngine* engine[kLanes] = {};
        StringVoice::Block voice[kLanes][StringEngine::kNumStrings];
        String::Block string[kLanes][StringEngine::kNumStrings];
    };

    static void Render(const LaneBlock& block) noexcept;
    static void GatherExciters(const Setup& setup, int i, Exciters& e) noexcept;
    static void ScatterExciters(const Setup& setup, int i, const Exciters& e) noexcept;
    static void GatherStrings(const Setup& setup, int i, Lines& lines, Strings& s) noexcept;
    static void ScatterStrings(const Setup& setup, int i, const Strings& s) noexcept;
    // Ring with the loop made for the lanes at hand.
    static void Ring(const Lines& lines, Strings& strings, Words& random, const Floats* in, Floats* out,
                     std::size_t size, int live) noexcept;
    static void Excite(Exciters& exciters, Words& random, std::size_t size, Floats* temp,
                       Floats* aux) noexcept;
    template <bool kBridge, bool kDispersion, bool kEverySample>
    static void RingLoop(const Lines& lines, Strings& strings, Words& random, const Floats* in, Floats* out,
                         std::size_t size, int live) noexcept;
};

void StringLanes::GatherExciters(const Setup& setup, int i, Exciters& e) noexcept {
    for (int k = 0; k < kLanes; ++k) {
        const int from = k < setup.lanes ? k : 0;
        const StringVoice& voice = setup.engine[from]->voice_[i];
        const StringVoice::Block& b = setup.voice[from][i];
        e.sustain[k] = b.sustain ? -1 : 0;
        e.filtered[k] = b.exciter_silent ? 0 : -1;
        e.remaining[k] = static_cast<int32_t>(voice.remaining_noise_samples_);
        e.dust_scale[k] = 8.0f - 6.0f * b.dust_probability;
        e.dust_probability[k] = b.dust_probability;
        e.accent[k] = b.accent;
        e.g[k] = voice.excitation_filter_.g();
        e.r[k] = voice.excitation_filter_.r();
        e.h[k] = voice.excitation_filter_.h();
        e.state_1[k] = voice.excitation_filter_.state_1();
        e.state_2[k] = voice.excitation_filter_.state_2();
    }
}

void StringLanes::ScatterExciters(const Setup& setup, int i, const Exciters& e) noexcept {
    for (int k = 0; k < setup.lanes; ++k) {
        StringVoice& voice = setup.engine[k]->voice_[i];
        voice.remaining_noise_samples_ = static_cast<std::size_t>(e.remaining[k]);
        voice.excitation_filter_.set_state(e.state_1[k], e.state_2[k]);
    }
}

void StringLanes::GatherStrings(const Setup& setup, int i, Lines& lines, Strings& s) noexcept {
    for (int k = 0; k < kLanes; ++k) {
        const int from = k < setup.lanes ? k : 0;
        const String& string = setup.engine[from]->voice_[i].string_;
        const String::Block& b = setup.string[from][i];
        lines.line[k] = string.string_.cells();
        lines.stretch[k] = string.stretch_.cells();
        s.line_write[k] = static_cast<uint32_t>(string.string_.write_position());
        s.stretch_write[k] = static_cast<uint32_t>(string.stretch_.write_position());
        s.dispersion[k] = b.dispersion ? -1 : 0;
        s.ratio[k] = b.src_ratio;
        s.increment[k] = b.delay_increment;
        s.bridge_amount[k] = b.bridge_amount;
        s.noise_filter[k] = b.noise_filter;
        s.noise_amount[k] = b.noise_amount;
        s.stretch_point[k] = b.stretch_point;
        s.stretch_correction[k] = b.stretch_correction;
        s.main_delay_factor[k] = b.main_delay_factor;
        s.ap_gain[k] = b.ap_gain;
        s.g[k] = string.iir_damping_filter_.g();
        s.r[k] = string.iir_damping_filter_.r();
        s.h[k] = string.iir_damping_filter_.h();
        s.dc_pole[k] = string.dc_pole_;
        s.phase[k] = string.src_phase_;
        s.delay[k] = string.delay_;
        s.noise[k] = string.dispersion_noise_;
        s.curved[k] = string.curved_bridge_;
        s.dc_x[k] = string.dc_x_;
        s.dc_y[k] = string.dc_y_;
        s.state_1[k] = string.iir_damping_filter_.state_1();
        s.state_2[k] = string.iir_damping_filter_.state_2();
        s.out_0[k] = string.out_sample_[0];
        s.out_1[k] = string.out_sample_[1];
    }
}

void StringLanes::ScatterStrings(const Setup& setup, int i, const Strings& s) noexcept {
    for (int k = 0; k < setup.lanes; ++k) {
        String& string = setup.engine[k]->voice_[i].string_;
        string.string_.set_write_position(s.line_write[k]);
        string.stretch_.set_write_position(s.stretch_write[k]);
        string.iir_damping_filter_.set_state(s.state_1[k], s.state_2[k]);
        string.src_phase_ = s.phase[k];
        string.delay_ = s.delay[k];
        string.dispersion_noise_ = s.noise[k];
        string.curved_bridge_ = s.curved[k];
        string.dc_x_ = s.dc_x[k];
        string.dc_y_ = s.dc_y[k];
        string.out_sample_[0] = s.out_0[k];
        string.out_sample_[1] = s.out_1[k];
    }
}

// StringVoice::Render's exciter: noise for one period after a strike, dust while bowed, through
// the exciter's filter unless it has settled; added to aux and kept in temp for the string.
void StringLanes::Excite(Exciters& exciters, Words& random_words, std::size_t size, Floats* temp,
                         Floats* aux) noexcept {
    if (Bits(exciters.filtered) == 0) {
        // Silent everywhere: no draws, nothing to filter, zeros for the strings.
        for (std::size_t i = 0; i < size; ++i) temp[i] = Floats{};
        return;
    }
    Exciters e = exciters;
    Words random = random_words;
    for (std::size_t i = 0; i < size; ++i) {
        const Ints noise_left = e.remaining > 0;
        const Ints draw = e.sustain | noise_left;
        random = draw ? NextWord(random) : random;
        const Floats r = UnitFloat(random);
        const Floats dust =
            e.dust_scale * (r < e.dust_probability ? r / e.dust_probability : 0.0f) * e.accent;
        const Floats noise = 2.0f * r - 1.0f;
        Floats x = e.sustain ? dust : (noise_left ? noise : 0.0f);
        // The mask is -1 where a struck string's noise counts down.
        e.remaining += noise_left & ~e.sustain;
        const Floats lp = LowPass(x, e.g, e.r, e.h, e.state_1, e.state_2, e.filtered);
        x = e.filtered ? lp : x;
        temp[i] = x;
        aux[i] += x;
    }
    exciters = e;
    random_words = random;
}

// String::ProcessInternal for eight strings, each of its own kind: the lanes compute what the
// kinds present need and take their own. kBridge and kDispersion say whether any lane has a
// curved bridge and any has dispersion; kEverySample that every lane steps at the rate.
template <bool kBridge, bool kDispersion, bool kEverySample>
void StringLanes::RingLoop(const Lines& lines, Strings& strings, Words& random_words, const Floats* in,
                           Floats* out, std::size_t size, int live) noexcept {
    constexpr float kMaxRead = static_cast<float>(String::kDelayLineSize) - 3.0f;
    Strings s = strings;
    Words random = random_words;
    for (std::size_t i = 0; i < size; ++i) {
        Ints step = Ints{} - 1;
        if constexpr (!kEverySample) {
            // Lanes slower than the rate step only where their phase wraps. (At the rate the phase
            // stays at exactly 1: 1 + 1 - 1.)
            s.phase += s.ratio;
            step = s.phase > 1.0f;
        }
        if (kEverySample || Bits(step) != 0) {
            if constexpr (!kEverySample) s.phase = step ? s.phase - 1.0f : s.phase;
            s.delay = step ? s.delay + s.increment : s.delay;
            Floats bridge_delay{}, d{}, ap_delay{}, main_delay{};
            Ints allpass{};
            if constexpr (kBridge) {
                const Floats amount = s.bridge_amount;
                bridge_delay = Clamp(s.delay * (1.0f - s.curved * amount * amount * 0.01f), 1.0f, kMaxRead);
            }
            if constexpr (kDispersion) {
                const Ints draw = step & s.dispersion;
                random = draw ? NextWord(random) : random;
                const Floats noise = s.noise + s.noise_filter * (UnitFloat(random) - 0.5f - s.noise);
                s.noise = draw ? noise : s.noise;
                d = Clamp(s.delay * (1.0f + s.noise * s.noise_amount), 1.0f, kMaxRead);
                ap_delay = s.stretch_point * d;
                main_delay = d - ap_delay * s.main_delay_factor * s.stretch_correction;
                allpass = s.dispersion & (ap_delay >= 4.0f) & (main_delay >= 4.0f);
            }
            Floats hermite_delay;
            if constexpr (kBridge && kDispersion)
                hermite_delay = s.dispersion ? d : bridge_delay;
            else if constexpr (kBridge)
                hermite_delay = bridge_delay;
            else
                hermite_delay = d;
            // One window serves both reads: a Hermite read at d takes cells d - 1 .. d + 2, a linear
            // one the middle two.
            const Floats read = allpass ? main_delay : hermite_delay;
            const Ints whole = Truncate(read);
            const Floats t = read - ToFloats(whole);
            const Window w =
                ReadWindows(lines.line, (s.line_write + reinterpret_cast<Words>(whole) - 1u) & kLineMask);
            Floats x = Hermite(w, t);
            if constexpr (kBridge) {
                const Floats value = Abs(x) - 0.025f;
                const Floats sign = x > 0.0f ? 1.0f : -1.5f;
                const Floats curved = sign * 2.0f * (value < 0.0f ? 0.0f : value);
                s.curved = (step & ~s.dispersion) ? curved : s.curved;
            }
            if constexpr (kDispersion) {
                const int allpass_bits = Bits(step & allpass) & live;
                if (Bits(allpass) != 0) {
                    const Floats linear = w.cell[1] + (w.cell[2] - w.cell[1]) * t;
                    const Words tap_at =
                        (s.stretch_write + reinterpret_cast<Words>(Truncate(ap_delay))) & kStretchMask;
                    const Floats tap = ReadCells(lines.stretch, tap_at);
                    const Floats into = linear + s.ap_gain * tap;
                    WriteCells(lines.stretch, s.stretch_write, into, allpass_bits, step & allpass,
                               kStretchMask);
                    x = allpass ? tap - s.ap_gain * into : x;
                }
            }
            x = Clamp(x + in[i], -20.0f, 20.0f);
            Floats dc_x = s.dc_x, dc_y = s.dc_y;
            BlockDc(x, dc_x, dc_y, s.dc_pole);
            s.dc_x = step ? dc_x : s.dc_x;
            s.dc_y = step ? dc_y : s.dc_y;
            x = LowPass(x, s.g, s.r, s.h, s.state_1, s.state_2, step);
            WriteCells(lines.line, s.line_write, x, Bits(step) & live, step, kLineMask);
            s.out_1 = step ? s.out_0 : s.out_1;
            s.out_0 = step ? x : s.out_0;
        }
        out[i] += s.out_1 + (s.out_0 - s.out_1) * s.phase;
    }
    strings = s;
    random_words = random;
}

void StringLanes::Ring(const Lines& lines, Strings& s, Words& random, const Floats* in, Floats* out,
                       std::size_t size, int live) noexcept {
    const bool any_bridge = Bits(~s.dispersion) != 0, any_dispersion = Bits(s.dispersion) != 0;
    if (Bits(s.ratio == 1.0f) == (1 << kLanes) - 1) {
        if (any_bridge && any_dispersion)
            RingLoop<true, true, true>(lines, s, random, in, out, size, live);
        else if (any_bridge)
            RingLoop<true, false, true>(lines, s, random, in, out, size, live);
        else
            RingLoop<false, true, true>(lines, s, random, in, out, size, live);
    } else {
        if (any_bridge && any_dispersion)
            RingLoop<true, true, false>(lines, s, random, in, out, size, live);
        else if (any_bridge)
            RingLoop<true, false, false>(lines, s, random, in, out, size, live);
        else
            RingLoop<false, true, false>(lines, s, random, in, out, size, live);
    }
}

void StringLanes::Render(const LaneBlock& block) noexcept {
    detail::FlushDenormals flush_denormals;
    const std::size_t size = block.size;
    Setup setup;
    int lane_of[kLanes] = {};
    for (int k = 0; k < block.count; ++k) {
        StringEngine& engine = *static_cast<StringEngine*>(block.engines[k]);
        const StringEngine::Block b = engine.BeginBlock(block.parameters[k]);
        if (!b.ready) {
            // Without its memory the engine renders silence; its own Render says so.
            engine.Render(block.parameters[k], block.out[k], block.aux[k], size, block.already_enveloped[k]);
            continue;
        }
        const int j = setup.lanes++;
        lane_of[j] = k;
        setup.engine[j] = &engine;
        for (int i = 0; i < StringEngine::kNumStrings; ++i) {
            setup.voice[j][i] = engine.BeginVoiceBlock(i, b);
            const StringVoice::Block& v = setup.voice[j][i];
            setup.string[j][i] =
                engine.voice_[i].string_.BeginBlock(v.f0, v.non_linearity, v.brightness, v.damping, size);
        }
    }
    if (setup.lanes == 0) return;

    Words random;
    for (int k = 0; k < kLanes; ++k) random[k] = setup.engine[k < setup.lanes ? k : 0]->random_.state();
    const int live = (1 << setup.lanes) - 1;
    Floats out[kMaxBlockSize], aux[kMaxBlockSize], temp[kMaxBlockSize];
    for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = Floats{};
    for (int i = 0; i < StringEngine::kNumStrings; ++i) {
        Exciters e;
        GatherExciters(setup, i, e);
        Excite(e, random, size, temp, aux);
        ScatterExciters(setup, i, e);

        Lines lines;
        Strings s;
        GatherStrings(setup, i, lines, s);
        Ring(lines, s, random, temp, out, size, live);
        ScatterStrings(setup, i, s);
    }
    float* out_of[kLanes] = {};
    float* aux_of[kLanes] = {};
    for (int j = 0; j < setup.lanes; ++j) {
        setup.engine[j]->random_.Seed(random[j]);
        out_of[j] = block.out[lane_of[j]];
        aux_of[j] = block.aux[lane_of[j]];
    }
    StoreLanes(out, size, out_of, setup.lanes);
    StoreLanes(aux, size, aux_of, setup.lanes);
}

void RenderStringLanes(const LaneBlock& block) noexcept {
    StringLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
