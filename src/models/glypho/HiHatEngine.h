#pragma once

// Slot 23: two hi-hats. Out: six detuned squares summed into metallic noise; aux: three pairs of
// ring-modulated square and saw oscillators. Both are band-passed, mixed with clocked noise,
// shaped by a decaying amplifier and high-passed.

#include <cstdint>
#include <cstring>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

namespace lanes {
class HiHatLanes;
} // namespace lanes

// Six square waves at inharmonic ratios, summed.
class SquareNoise {
public:
    void Init() noexcept {
        for (uint32_t& p : phase_) p = 0;
    }
    void Render(float f0, float* out, std::size_t size) noexcept;
    // The phase increments of the six squares at f0.
    static void Increments(float f0, uint32_t increment[6]) noexcept;
    // The sum of the squares (0 to 6 of them high) as a sample, in place. (Vectors go by
    // reference, so that eight-lane callers compiled for AVX2 pass them the same way.)
    template <typename V> [[gnu::always_inline]] static void Level(V& x) noexcept { x = 0.33f * x - 1.0f; }

private:
    friend class lanes::HiHatLanes;
    uint32_t phase_[6] = {};
};

// A band-limited square (variable width) or saw.
class HiHatOscillator {
public:
    enum class Shape { kSquare, kSaw };
    void Init() noexcept { *this = HiHatOscillator(); }
    void Render(Shape shape, float frequency, float* out, std::size_t size) noexcept;

private:
    // The ring modulator runs its oscillators side by side on these.
    friend class RingModNoise;

    float phase_ = 0.0f;
    float next_sample_ = 0.0f;
    float frequency_ = 0.001f;
    float pw_ = 0.5f;
    bool high_ = false;
};

// Pairs of a square and a saw oscillator side by side in the lanes of vectors V (comparisons give
// I), each lane with the arithmetic of HiHatOscillator::Render: a block's frequency and width ramp
// from where the last block left them. A square's edges are rare, so their corrections are worked
// out only when some lane has one; so are the saws' with kSkipQuietSaws, while without it every
// lane works them out and keeps them only where its saw falls (many lanes of fast saws, where some
// lane has an edge most of the time). (Vectors go by reference, so that eight-lane callers
// compiled for AVX2 pass them the same way.)
template <typename V, typename I, bool kSkipQuietSaws> struct SquareSawLanes {
    V sq_f, sq_f_step, w, w_step, sq_phase, sq_next;
    I sq_high;
    V saw_f, saw_f_step, saw_phase, saw_next;

    [[gnu::always_inline]] static bool Any(const I& mask) noexcept {
        uint64_t part[sizeof(I) / sizeof(uint64_t)];
        std::memcpy(part, &mask, sizeof(part));
        uint64_t any = 0;
        for (uint64_t p : part) any |= p;
        return any != 0;
    }
    // Where mask is set, a step of +1 (kRise) or -1 a fraction t of a sample (clamped to 0..1)
    // before the current sample: the polyBLEP corrections of the delayed sample and the current one.
    template <bool kRise>
    [[gnu::always_inline]] static void Blep(const I& mask, V& t, V& this_sample, V& next_sample) noexcept {
        const V zero = {}, one = zero + 1.0f;
        t = t > 0.0f ? (t < 1.0f ? t : one) : zero;
        const V u = 1.0f - t;
        if constexpr (kRise) {
            this_sample = mask ? this_sample + 0.5f * t * t : this_sample;
            next_sample = mask ? next_sample + -0.5f * u * u : next_sample;
        } else {
            this_sample = mask ? this_sample - 0.5f * t * t : this_sample;
            next_sample = mask ? next_sample - -0.5f * u * u : next_sample;
        }
    }
    // The next sample of each pair: the square's output times the saw's.
    [[gnu::always_inline]] void Next(V& product) noexcept {
        const V zero = {}, one = zero + 1.0f;
        // The square: up at the width, down at the end of the cycle.
        sq_f += sq_f_step;
        w += w_step;
        V sq_this = sq_next, sq_n = zero;
        sq_phase += sq_f;
        const I rise = ~sq_high & (sq_phase >= w);
        // The rise leaves the phase alone, so one test covers both edges in most samples.
        const I sq_fall = sq_phase >= 1.0f;
        if (Any(rise | sq_fall)) {
            if (Any(rise)) {
                V t = (sq_phase - w) / sq_f;
                Blep<true>(rise, t, sq_this, sq_n);
                sq_high |= rise;
            }
            if (Any(sq_fall)) {
                sq_phase = sq_fall ? sq_phase - 1.0f : sq_phase;
                V t = sq_phase / sq_f;
                Blep<false>(sq_fall, t, sq_this, sq_n);
                sq_high &= ~sq_fall;
            }
        }
        sq_n += sq_high ? one : zero;
        sq_next = sq_n;
        // The saw.
        saw_f += saw_f_step;
        V saw_this = saw_next, saw_n = zero;
        saw_phase += saw_f;
        const I saw_fall = saw_phase >= 1.0f;
        if (!kSkipQuietSaws || Any(saw_fall)) {
            saw_phase = saw_fall ? saw_phase - 1.0f : saw_phase;
            V t = saw_phase / saw_f;
            Blep<false>(saw_fall, t, saw_this, saw_n);
        }
        saw_n += saw_phase;
        saw_next = saw_n;
        product = (2.0f * sq_this - 1.0f) * (2.0f * saw_this - 1.0f);
    }
};

// Three pairs of oscillators, each pair's product added up.
class RingModNoise {
public:
    void Init() noexcept {
        for (HiHatOscillator& o : oscillator_) o.Init();
    }
    // The squares run side by side in one vector register, the saws in another, with each
    // oscillator's own arithmetic.
    void Render(float f0, float* out, std::size_t size) noexcept;

    // A block's start for the three pairs: pair p in column p, the square in row 0 and the saw in
    // row 1 (the saw has no width).
    struct BlockStart {
        float f_from[2][4] = {}, f_step[2][4] = {}, w_from[4] = {}, w_step[4] = {}, phase[2][4] = {},
              next[2][4] = {};
        int32_t high[4] = {};
    };
    // Sets the oscillators' frequency and width targets for a block of size samples at f0, and
    // gives where the block starts from.
    void Begin(float f0, std::size_t size, BlockStart& start) noexcept;
    // Keeps where the block ended.
    void End(const BlockStart& end) noexcept;

private:
    HiHatOscillator oscillator_[6];
};

// State-variable filters side by side in the lanes of vectors V, with the arithmetic of
// dspkit::Svf::Step. (Vectors go by reference, as above.)
template <typename V> struct SvfLanes {
    V g, r, h, s1, s2;
    // One sample in x, replaced by the output of mode M.
    template <dspkit::FilterMode M> [[gnu::always_inline]] void Step(V& x) noexcept {
        const V in = x;
        const V hp = (in - r * s1 - g * s1 - s2) * h;
        const V bp = g * hp + s1;
        s1 = g * hp + bp;
        const V lp = g * bp + s2;
        s2 = g * bp + lp;
        x = M == dspkit::FilterMode::kBandPass ? bp : (M == dspkit::FilterMode::kHighPass ? hp : lp);
    }
};

class HiHatEngine : public Engine {
public:
    // Two scratch blocks of a block's samples each.
    static constexpr std::size_t kWorkBytesNeeded = 2 * kMaxBlockSize * sizeof(float);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    // Renders blocks of several engines side by side.
    friend class lanes::HiHatLanes;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    // The part both hi-hats share: the filters, the clocked noise and the amplifier.
    struct Hat {
        float envelope = 0.0f;
        float noise_clock = 0.0f;
        float noise_sample = 0.0f;
        float sustain_gain = 0.0f;
        dspkit::Svf noise_coloration_svf;
        dspkit::Svf hpf;
        void Init() noexcept {
            *this = Hat();
            noise_coloration_svf.Init();
            hpf.Init();
        }
    };
    // What a block's settings give the hats, worked out once per block.
    struct Settings {
        float f0;
        float envelope_decay, cut_decay;
        // The clocked noise: its clock's increment and how much of it the mix takes.
        float noise_f, noise_amount;
        float sustain_gain;
        bool sustain;
    };
    // Whether the second hat plays: it needs the scratch blocks.
    bool SecondHat() const noexcept { return temp_buffer_[0] != nullptr; }
    // The block's settings; strikes the hats that play and sets their filters.
    Settings BeginBlock(const EngineParameters& parameters) noexcept;
    // After the band-pass: the clocked noise and the amplifier.
    void Shape(Hat& hat, bool second, const Settings& settings, float* out, std::size_t size) noexcept;

    Hat hat_[2];
    SquareNoise square_noise_;
    RingModNoise ring_mod_noise_;
    dspkit::Random random_;
    float* temp_buffer_[2] = {nullptr, nullptr};
};

} // namespace glypho
