#pragma once

// Slot 13: four banks of 8 x 8 integrated waves scanned by row (morph), column (timbre) and bank
// (harmonics), read with Hermite interpolation and differentiated back into a waveform. Above the
// middle of the harmonics range the waves snap to the grid and the banks run backwards. Aux is
// the same signal reduced to 64 levels.

#include <type_traits>

#include "models/glypho/Engine.h"

namespace glypho {

namespace lanes {
struct WavetableLanes;
}

class WavetableEngine : public Engine {
public:
    static constexpr int kNumBanks = 4;
    static constexpr int kWavesPerBank = 64;
    static constexpr std::size_t kWorkBytesNeeded = kNumBanks * kWavesPerBank * sizeof(const int16_t*);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t* user_data) noexcept override;
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    // Voices side by side step the same per-sample arithmetic below on vectors of lanes.
    friend struct lanes::WavetableLanes;

    // The highest coordinate whose integer part still has a neighbour in the grid (0..6 + fraction).
    static constexpr float kGridTop = 6.9999f;

    // A value ramped linearly over a block: sample k (counting from 1) of n is
    // start + (target - start) * k / n. Open, so that a lane can step it in a vector.
    template <typename F> struct Ramp {
        F value, step;
        F Next() noexcept { return value += step; }
    };
    static Ramp<float> RampOver(float start, float target, std::size_t n) noexcept {
        return {start, n > 0 ? (target - start) / static_cast<float>(n) : 0.0f};
    }

    // What the samples of a block need from its parameters.
    struct BlockStart {
        float c; // the grid coordinates' smoothing coefficient
        Ramp<float> x, y, z, f0, make_up;
    };
    // Smooths the parameters once per block and ramps from the previous block's ends.
    BlockStart StartBlock(const EngineParameters& parameters, std::size_t size) noexcept;

    // What runs from sample to sample: smoothed coordinates, phase and the output differentiator.
    template <typename F> struct Running {
        F x_lp, y_lp, z_lp, phase;
        F diff_lp, diff_previous;
    };

    // Where one sample reads: the first wave of its 2 x 2 square, the two banks between which it
    // fades, the first of its four points, and the fractions between them all.
    template <typename F, typename I> struct Reading {
        I wave, bank_a, bank_b, sample;
        F t, x_fraction, y_fraction, z_fraction;
    };

    // F is float or a lane type of floats, I int or the lane type of ints of the same width: one
    // definition of the arithmetic for one voice and for lanes of voices, so that they give the
    // same bits. A lane type is made from a number (every lane alike), has the arithmetic and the
    // comparisons, and T::Select, Truncated and Converted for ?: and the conversions.
    template <typename T, typename C> static T Select(const C& condition, const T& a, const T& b) noexcept {
        if constexpr (std::is_arithmetic_v<T>)
            return condition ? a : b;
        else
            return T::Select(condition, a, b);
    }
    template <typename I, typename F> static I Truncate(const F& v) noexcept {
        if constexpr (std::is_arithmetic_v<F>)
            return static_cast<int>(v);
        else
            return v.Truncated();
    }
    template <typename F, typename I> static F ToFloat(const I& v) noexcept {
        if constexpr (std::is_arithmetic_v<I>)
            return static_cast<float>(v);
        else
            return v.Converted();
    }
    // lo when v is below it or not a number, hi when above (lo <= hi).
    template <typename F> static F Limit(const F& v, float lo, float hi) noexcept {
        if constexpr (std::is_arithmetic_v<F>) {
            return dspkit::ClampOrdered(v, lo, hi);
        } else {
            const F low(lo), high(hi);
            const F t = Select(v > low, v, low);
            return Select(t < high, t, high);
        }
    }

    // One sample's step of the smoothed coordinates and the phase, and where it reads the grid.
    template <typename F, typename I>
    [[gnu::always_inline]] static Reading<F, I> Advance(Running<F>& s, const F& c, const F& x, const F& y,
                                                        const F& z, const F& f) noexcept {
        s.x_lp += c * (x - s.x_lp);
        s.y_lp += c * (y - s.y_lp);
        s.z_lp += c * (z - s.z_lp);
        s.phase += f;
        s.phase = Select(s.phase >= F(1.0f), s.phase - F(1.0f), s.phase);

        // Indices kept inside the grid whatever the smoothing does.
        const F xs = Limit(s.x_lp, 0.0f, kGridTop), ys = Limit(s.y_lp, 0.0f, kGridTop),
                zs = Limit(s.z_lp, 0.0f, kGridTop);
        const I xi = Truncate<I>(xs), yi = Truncate<I>(ys), zi = Truncate<I>(zs);
        Reading<F, I> r;
        r.wave = xi + I(8) * yi;
        r.bank_a = Select(zi < I(4), zi, I(7) - zi);
        r.bank_b = Select(zi < I(3), zi + I(1), I(6) - zi);
        const F position = Limit(s.phase, 0.0f, 1.0f) * F(128.0f);
        const I sample = Truncate<I>(position);
        r.t = position - ToFloat<F>(sample);
        r.sample = Select(sample > I(127), I(127), sample);
        r.x_fraction = xs - ToFloat<F>(xi);
        r.y_fraction = ys - ToFloat<F>(yi);
        r.z_fraction = zs - ToFloat<F>(zi);
        return r;
    }

    // The waveform back from the integrated wave (value), with its make-up gain; aux is it
    // reduced to 64 levels.
    template <typename F, typename I>
    [[gnu::always_inline]] static F Output(Running<F>& s, const F& f, const F& make_up, const F& value,
                                           F& aux) noexcept {
        const F f128 = F(128.0f) * f;
        const F c = Select(f128 < F(1.0f), f128, F(1.0f));
        s.diff_lp += c * ((value - s.diff_previous) - s.diff_lp);
        s.diff_previous = value;
        const F sample_out = make_up * s.diff_lp;
        const F inside = Select(sample_out < F(1.0e4f), sample_out, F(1.0e4f));
        const F limited = Select(sample_out > F(-1.0e4f), inside, F(-1.0e4f));
        aux = ToFloat<F>(Truncate<I>(limited * F(32.0f))) / F(32.0f);
        return sample_out;
    }

    // The waves of two banks at one grid position and phase (the Hermite-interpolated samples).
    // Inlined into the sample loop: a call there costs more than the read itself.
    [[gnu::always_inline]] inline void ReadWaves(int bank_a, int bank_b, int wave, float x_fraction,
                                                 float y_fraction, int sample, float t, float& a,
                                                 float& b) const noexcept;

    float x_pre_lp_ = 0.0f, y_pre_lp_ = 0.0f, z_pre_lp_ = 0.0f;
    float previous_x_ = 0.0f, previous_y_ = 0.0f, previous_z_ = 0.0f;
    float previous_f0_ = 0.0f;
    Running<float> running_ = {};
    const int16_t** wave_map_ = nullptr;
};

} // namespace glypho
