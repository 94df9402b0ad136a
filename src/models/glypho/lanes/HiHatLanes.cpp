#include "models/glypho/lanes/HiHatLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <cstdint>

#include "models/glypho/HiHatEngine.h"
#include "models/glypho/detail/FlushDenormals.h"

// Everything below is AVX2 code; the headers above stay generic, so no inline function of theirs
// is emitted here in an AVX2 copy that another file could end up calling.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using F8 = float __attribute__((vector_size(kLanes * sizeof(float))));
using I8 = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using U8 = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));

// A block of samples, one vector of eight lanes per sample.
using LaneBuffer = F8[kMaxBlockSize];

// An unsigned word as the nearest float, as a scalar conversion gives it: AVX2 converts only
// signed words, so the upper and lower halves go separately (each exact) and one rounding joins
// them.
F8 ToFloat(U8 word) noexcept {
    const F8 upper = __builtin_convertvector(__builtin_convertvector(word >> 16, I8), F8);
    const F8 lower = __builtin_convertvector(__builtin_convertvector(word & 0xffffu, I8), F8);
    return upper * 65536.0f + lower;
}

F8 Abs(F8 x) noexcept {
    return reinterpret_cast<F8>(reinterpret_cast<I8>(x) & 0x7fffffff);
}

// The six squares of SquareNoise.
struct Squares {
    U8 phase[6], increment[6];
    void Next(F8& out) noexcept {
        I8 high = {};
        for (int j = 0; j < 6; ++j) {
            phase[j] += increment[j];
            high += __builtin_convertvector(phase[j] >> 31, I8);
        }
        out = __builtin_convertvector(high, F8);
        SquareNoise::Level(out);
    }
};

// One hat's clocked noise mixed in, drawing from each lane's own generator (dspkit::Random's
// sequence). Some lane's clock ticks in most samples, so every lane draws and keeps the draw only
// where its own clock ticked.
struct ClockedNoise {
    F8 clock, sample, f, amount;
    void Mix(U8& random, F8& x) noexcept {
        clock += f;
        const I8 tick = clock >= 1.0f;
        clock = tick ? clock - 1.0f : clock;
        random = tick ? random * 1664525u + 1013904223u : random;
        sample = tick ? ToFloat(random) / 4294967296.0f - 0.5f : sample;
        x += amount * (sample - x);
    }
};

// The hats' amplifiers: decaying envelopes, or the sustain ramps where the trigger is unpatched.
struct Amplifiers {
    F8 envelope[2], ramp[2], ramp_step[2], decay, cut_decay;
    I8 sustain;
    // The first hat: a soft clip that favours the upper half.
    void First(F8& x) noexcept {
        envelope[0] *= decay;
        ramp[0] += ramp_step[0];
        const F8 v = x * (x > 0.0f ? F8{} + 4.0f : F8{} + 0.1f);
        x = (v / (1.0f + Abs(v)) + 0.1f) * (sustain ? ramp[0] : envelope[0]);
    }
    // The second: past half its level it decays at the cut rate.
    void Second(F8& x) noexcept {
        envelope[1] *= envelope[1] > 0.5f ? decay : cut_decay;
        ramp[1] += ramp_step[1];
        x *= sustain ? ramp[1] : envelope[1];
    }
};

// Eight samples of eight lanes, turned so that row k holds lane k's samples.
void Transpose(__m256 (&r)[8]) noexcept {
    __m256 t[8], s[8];
    for (int j = 0; j < 8; j += 2) {
        t[j] = _mm256_unpacklo_ps(r[j], r[j + 1]);
        t[j + 1] = _mm256_unpackhi_ps(r[j], r[j + 1]);
    }
    for (int j = 0; j < 8; j += 4) {
        s[j] = _mm256_shuffle_ps(t[j], t[j + 2], 0x44);
        s[j + 1] = _mm256_shuffle_ps(t[j], t[j + 2], 0xee);
        s[j + 2] = _mm256_shuffle_ps(t[j + 1], t[j + 3], 0x44);
        s[j + 3] = _mm256_shuffle_ps(t[j + 1], t[j + 3], 0xee);
    }
    for (int j = 0; j < 4; ++j) {
        r[j] = _mm256_permute2f128_ps(s[j], s[j + 4], 0x20);
        r[j + 4] = _mm256_permute2f128_ps(s[j], s[j + 4], 0x31);
    }
}

// The first count lanes of x into their own buffers.
void Scatter(const LaneBuffer& x, float* const* to, int count, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        __m256 r[8];
        for (int j = 0; j < 8; ++j) r[j] = reinterpret_cast<__m256>(x[i + j]);
        Transpose(r);
        for (int k = 0; k < count; ++k) _mm256_storeu_ps(to[k] + i, r[k]);
    }
    for (; i < size; ++i)
        for (int k = 0; k < count; ++k) to[k][i] = x[i][k];
}

} // namespace

// A friend of the engine: reads its state at a block's start and writes it back at the end.
class HiHatLanes {
public:
    static void Render(const LaneBlock& block) noexcept;

private:
    // One engine's block as the scalar Render begins it.
    struct Start {
        HiHatEngine* engine;
        HiHatEngine::Settings settings;
        uint32_t increment[6];
        RingModNoise::BlockStart ring;
        float ramp_step[2];
    };
    // A vector of one value of every lane's start.
    template <typename V, typename Get> static V Across(const Start* starts, Get get) noexcept {
        V v;
        for (int k = 0; k < kLanes; ++k) v[k] = get(starts[k]);
        return v;
    }

    static void Begin(HiHatEngine& engine, const EngineParameters& parameters, std::size_t size,
                      Start& s) noexcept;

    static void Gather(const Start* starts, Squares& squares) noexcept;
    static void Gather(const Start* starts, SquareSawLanes<F8, I8, false> (&pairs)[3]) noexcept;
    static void Gather(const Start* starts, SvfLanes<F8>& filter, dspkit::Svf HiHatEngine::Hat::*which,
                       int hat) noexcept;
    static void Gather(const Start* starts, ClockedNoise& noise, int hat) noexcept;
    static void Gather(const Start* starts, Amplifiers& amplifiers) noexcept;

    static void Keep(const Start* starts, int count, const Squares& squares,
                     const SquareSawLanes<F8, I8, false> (&pairs)[3]) noexcept;
    static void Keep(const Start* starts, int count, const SvfLanes<F8>& filter,
                     dspkit::Svf HiHatEngine::Hat::*which, int hat) noexcept;
    static void Keep(const Start* starts, int count, const ClockedNoise& noise, int hat) noexcept;
    static void Keep(const Start* starts, int count, const Amplifiers& amplifiers) noexcept;
};

void HiHatLanes::Begin(HiHatEngine& engine, const EngineParameters& parameters, std::size_t size,
                       Start& s) noexcept {
    s.engine = &engine;
    float ramp_from[2] = {engine.hat_[0].sustain_gain, engine.hat_[1].sustain_gain};
    s.settings = engine.BeginBlock(parameters);
    // The sustain ramps as dspkit::BlockRamp steps them.
    for (int h = 0; h < 2; ++h)
        s.ramp_step[h] =
            size > 0 ? (s.settings.sustain_gain - ramp_from[h]) / static_cast<float>(size) : 0.0f;
    SquareNoise::Increments(2.0f * s.settings.f0, s.increment);
    engine.ring_mod_noise_.Begin(2.0f * s.settings.f0, size, s.ring);
}

void HiHatLanes::Gather(const Start* starts, Squares& squares) noexcept {
    for (int j = 0; j < 6; ++j) {
        squares.phase[j] =
            Across<U8>(starts, [j](const Start& s) { return s.engine->square_noise_.phase_[j]; });
        squares.increment[j] = Across<U8>(starts, [j](const Start& s) { return s.increment[j]; });
    }
}

void HiHatLanes::Gather(const Start* starts, SquareSawLanes<F8, I8, false> (&pairs)[3]) noexcept {
    using R = const RingModNoise::BlockStart&;
    for (int p = 0; p < 3; ++p) {
        auto row = [&](auto get) { return Across<F8>(starts, [&](const Start& s) { return get(s.ring); }); };
        pairs[p].sq_f = row([p](R r) { return r.f_from[0][p]; });
        pairs[p].sq_f_step = row([p](R r) { return r.f_step[0][p]; });
        pairs[p].w = row([p](R r) { return r.w_from[p]; });
        pairs[p].w_step = row([p](R r) { return r.w_step[p]; });
        pairs[p].sq_phase = row([p](R r) { return r.phase[0][p]; });
        pairs[p].sq_next = row([p](R r) { return r.next[0][p]; });
        pairs[p].sq_high = Across<I8>(starts, [p](const Start& s) { return s.ring.high[p]; });
        pairs[p].saw_f = row([p](R r) { return r.f_from[1][p]; });
        pairs[p].saw_f_step = row([p](R r) { return r.f_step[1][p]; });
        pairs[p].saw_phase = row([p](R r) { return r.phase[1][p]; });
        pairs[p].saw_next = row([p](R r) { return r.next[1][p]; });
    }
}

void HiHatLanes::Gather(const Start* starts, SvfLanes<F8>& filter, dspkit::Svf HiHatEngine::Hat::*which,
                        int hat) noexcept {
    auto of = [&](auto get) {
        return Across<F8>(starts, [&](const Start& s) { return get(s.engine->hat_[hat].*which); });
    };
    using S = const dspkit::Svf&;
    filter = {of([](S f) { return f.g(); }), of([](S f) { return f.r(); }), of([](S f) { return f.h(); }),
              of([](S f) { return f.state_1(); }), of([](S f) { return f.state_2(); })};
}

void HiHatLanes::Gather(const Start* starts, ClockedNoise& noise, int hat) noexcept {
    noise.clock = Across<F8>(starts, [hat](const Start& s) { return s.engine->hat_[hat].noise_clock; });
    noise.sample = Across<F8>(starts, [hat](const Start& s) { return s.engine->hat_[hat].noise_sample; });
    noise.f = Across<F8>(starts, [](const Start& s) { return s.settings.noise_f; });
    noise.amount = Across<F8>(starts, [](const Start& s) { return s.settings.noise_amount; });
}

void HiHatLanes::Gather(const Start* starts, Amplifiers& amplifiers) noexcept {
    for (int h = 0; h < 2; ++h) {
        amplifiers.envelope[h] =
            Across<F8>(starts, [h](const Start& s) { return s.engine->hat_[h].envelope; });
        amplifiers.ramp[h] =
            Across<F8>(starts, [h](const Start& s) { return s.engine->hat_[h].sustain_gain; });
        amplifiers.ramp_step[h] = Across<F8>(starts, [h](const Start& s) { return s.ramp_step[h]; });
    }
    amplifiers.decay = Across<F8>(starts, [](const Start& s) { return s.settings.envelope_decay; });
    amplifiers.cut_decay = Across<F8>(starts, [](const Start& s) { return s.settings.cut_decay; });
    amplifiers.sustain = Across<I8>(starts, [](const Start& s) { return s.settings.sustain ? -1 : 0; });
}

void HiHatLanes::Keep(const Start* starts, int count, const Squares& squares,
                      const SquareSawLanes<F8, I8, false> (&pairs)[3]) noexcept {
    for (int k = 0; k < count; ++k) {
        HiHatEngine& e = *starts[k].engine;
        for (int j = 0; j < 6; ++j) e.square_noise_.phase_[j] = squares.phase[j][k];
        RingModNoise::BlockStart end = starts[k].ring;
        for (int p = 0; p < 3; ++p) {
            end.phase[0][p] = pairs[p].sq_phase[k];
            end.phase[1][p] = pairs[p].saw_phase[k];
            end.next[0][p] = pairs[p].sq_next[k];
            end.next[1][p] = pairs[p].saw_next[k];
            end.high[p] = pairs[p].sq_high[k];
        }
        e.ring_mod_noise_.End(end);
    }
}

void HiHatLanes::Keep(const Start* starts, int count, const SvfLanes<F8>& filter,
                      dspkit::Svf HiHatEngine::Hat::*which, int hat) noexcept {
    for (int k = 0; k < count; ++k)
        (starts[k].engine->hat_[hat].*which).set_state(filter.s1[k], filter.s2[k]);
}

void HiHatLanes::Keep(const Start* starts, int count, const ClockedNoise& noise, int hat) noexcept {
    for (int k = 0; k < count; ++k) {
        starts[k].engine->hat_[hat].noise_clock = noise.clock[k];
        starts[k].engine->hat_[hat].noise_sample = noise.sample[k];
    }
}

void HiHatLanes::Keep(const Start* starts, int count, const Amplifiers& amplifiers) noexcept {
    for (int k = 0; k < count; ++k)
        for (int h = 0; h < 2; ++h) {
            starts[k].engine->hat_[h].envelope = amplifiers.envelope[h][k];
            starts[k].engine->hat_[h].sustain_gain = starts[k].settings.sustain_gain;
        }
}

void HiHatLanes::Render(const LaneBlock& block) noexcept {
    detail::FlushDenormals flush_denormals;
    const std::size_t size = block.size < kMaxBlockSize ? block.size : kMaxBlockSize;
    Start starts[kLanes];
    float* out[kLanes];
    float* aux[kLanes];
    int count = 0;
    for (int k = 0; k < block.count; ++k) {
        auto* engine = static_cast<HiHatEngine*>(block.engines[k]);
        // Without its scratch blocks an engine plays the first hat alone: rare enough to leave
        // to its own Render.
        if (!engine->SecondHat()) {
            engine->Render(block.parameters[k], block.out[k], block.aux[k], block.size,
                           block.already_enveloped[k]);
            continue;
        }
        Begin(*engine, block.parameters[k], size, starts[count]);
        out[count] = block.out[k];
        aux[count] = block.aux[k];
        ++count;
    }
    if (count == 0) return;
    // Lanes past the last engine repeat the first (their results are dropped), so no lane works
    // on garbage.
    for (int k = count; k < kLanes; ++k) starts[k] = starts[0];

    using dspkit::FilterMode;
    constexpr auto kBand = &HiHatEngine::Hat::noise_coloration_svf;
    constexpr auto kHigh = &HiHatEngine::Hat::hpf;
    alignas(32) LaneBuffer first, second;
    U8 random = Across<U8>(starts, [](const Start& s) { return s.engine->random_.state(); });
    {
        // The sources and their bands; the first hat's noise, whose draws come first.
        Squares squares;
        SquareSawLanes<F8, I8, false> pairs[3];
        SvfLanes<F8> band[2];
        ClockedNoise noise;
        Gather(starts, squares);
        Gather(starts, pairs);
        for (int h = 0; h < 2; ++h) Gather(starts, band[h], kBand, h);
        Gather(starts, noise, 0);
        for (std::size_t i = 0; i < size; ++i) {
            F8 x, y = {}, product;
            squares.Next(x);
            // Each lane adds its three pairs up in the order RingModNoise does.
            for (SquareSawLanes<F8, I8, false>& pair : pairs) {
                pair.Next(product);
                y += product;
            }
            band[0].Step<FilterMode::kBandPass>(x);
            band[1].Step<FilterMode::kBandPass>(y);
            noise.Mix(random, x);
            first[i] = x;
            second[i] = y;
        }
        Keep(starts, count, squares, pairs);
        for (int h = 0; h < 2; ++h) Keep(starts, count, band[h], kBand, h);
        Keep(starts, count, noise, 0);
    }
    {
        // The second hat's noise, the amplifiers and the high-pass filters.
        ClockedNoise noise;
        Amplifiers amplifiers;
        SvfLanes<F8> high[2];
        Gather(starts, noise, 1);
        Gather(starts, amplifiers);
        for (int h = 0; h < 2; ++h) Gather(starts, high[h], kHigh, h);
        for (std::size_t i = 0; i < size; ++i) {
            noise.Mix(random, second[i]);
            amplifiers.First(first[i]);
            amplifiers.Second(second[i]);
            high[0].Step<FilterMode::kHighPass>(first[i]);
            high[1].Step<FilterMode::kHighPass>(second[i]);
        }
        Keep(starts, count, noise, 1);
        Keep(starts, count, amplifiers);
        for (int h = 0; h < 2; ++h) Keep(starts, count, high[h], kHigh, h);
    }
    for (int k = 0; k < count; ++k) starts[k].engine->random_.Seed(random[k]);
    Scatter(first, out, count, size);
    Scatter(second, aux, count, size);
}

void RenderHiHatLanes(const LaneBlock& block) noexcept {
    HiHatLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
