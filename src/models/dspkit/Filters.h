#pragma once

// Filters shared by the sound models. All are plain values: they allocate nothing, their
// coefficients are set once per block (or per event) and their per-sample calls are inline.

#include <cstddef>

#include "models/dspkit/Math.h"

namespace dspkit {

// Which tangent approximation turns a normalised frequency into a filter coefficient.
enum class FrequencyApproximation { kCubic, kQuintic, kHighOrder };

template <FrequencyApproximation A> constexpr float Tan(float f) noexcept {
    if constexpr (A == FrequencyApproximation::kCubic)
        return TanCubic(f);
    else if constexpr (A == FrequencyApproximation::kQuintic)
        return TanQuintic(f);
    else
        return TanHighOrder(f);
}

// Which output of a state-variable filter a caller takes.
enum class FilterMode { kLowPass, kBandPass, kHighPass };

// Two-pole state-variable filter (topology-preserving). A fresh filter sits at frequency 0.01 and
// resonance 100 with zero state.
class Svf {
public:
    Svf() noexcept { set_f_q<FrequencyApproximation::kCubic>(0.01f, 100.0f); }

    void Init() noexcept {
        set_f_q<FrequencyApproximation::kCubic>(0.01f, 100.0f);
        Reset();
    }
    void Reset() noexcept { state_1_ = state_2_ = 0.0f; }

    // f: normalised frequency (0..0.5); resonance: q, so r = 1 / q.
    template <FrequencyApproximation A = FrequencyApproximation::kCubic>
    void set_f_q(float f, float resonance) noexcept {
        set_g_r(Tan<A>(f), 1.0f / resonance);
    }
    void set_g_r(float g, float r) noexcept {
        g_ = g;
        r_ = r;
        h_ = 1.0f / (1.0f + r_ * g_ + g_ * g_);
    }

    template <FilterMode M> float Process(float x) noexcept {
        float lp, bp, hp;
        Step(x, lp, bp, hp);
        if constexpr (M == FilterMode::kLowPass)
            return lp;
        else if constexpr (M == FilterMode::kBandPass)
            return bp;
        else
            return hp;
    }
    // One sample, all three outputs.
    void Step(float x, float& lp, float& bp, float& hp) noexcept {
        hp = (x - r_ * state_1_ - g_ * state_1_ - state_2_) * h_;
        bp = g_ * hp + state_1_;
        state_1_ = g_ * hp + bp;
        lp = g_ * bp + state_2_;
        state_2_ = g_ * bp + lp;
    }

    // One sample with coefficients the caller ramps itself (h as set_g_r computes it), for
    // filters swept inside a block: the same arithmetic as set_g_r followed by Step.
    void Step(float x, float g, float r, float h, float& lp, float& bp, float& hp) noexcept {
        hp = (x - r * state_1_ - g * state_1_ - state_2_) * h;
        bp = g * hp + state_1_;
        state_1_ = g * hp + bp;
        lp = g * bp + state_2_;
        state_2_ = g * bp + lp;
    }
    static float H(float g, float r) noexcept { return 1.0f / (1.0f + r * g + g * g); }

    float g() const noexcept { return g_; }
    float r() const noexcept { return r_; }
    float h() const noexcept { return h_; }

    // The two integrator states, for a caller that steps several filters side by side with the
    // same arithmetic as Step.
    float state_1() const noexcept { return state_1_; }
    float state_2() const noexcept { return state_2_; }
    void set_state(float state_1, float state_2) noexcept {
        state_1_ = state_1;
        state_2_ = state_2;
    }

private:
    float g_ = 0.0f, r_ = 0.0f, h_ = 0.0f;
    float state_1_ = 0.0f, state_2_ = 0.0f;
};

// N band-pass sections over one input, each with its own frequency, q and gain; their outputs
// are summed. The one-section form with the low-pass output serves as an excitation filter.
template <int N> class ResonatorSvf {
public:
    void Init() noexcept {
        for (int i = 0; i < N; ++i) state_1_[i] = state_2_[i] = 0.0f;
    }
    template <FilterMode M = FilterMode::kBandPass, bool kAdd = false>
    void Process(const float* f, const float* q, const float* gain, const float* in, float* out,
                 std::size_t size) noexcept {
        float g[N], r[N], r_plus_g[N], h[N];
        for (int i = 0; i < N; ++i) {
            g[i] = TanQuintic(f[i]);
            r[i] = 1.0f / q[i];
            h[i] = 1.0f / (1.0f + r[i] * g[i] + g[i] * g[i]);
            r_plus_g[i] = r[i] + g[i];
        }
        float s1[N], s2[N];
        for (int i = 0; i < N; ++i) {
            s1[i] = state_1_[i];
            s2[i] = state_2_[i];
        }
        for (std::size_t j = 0; j < size; ++j) {
            const float x = in[j];
            float sum = 0.0f;
            for (int i = 0; i < N; ++i) {
                const float hp = (x - r_plus_g[i] * s1[i] - s2[i]) * h[i];
                const float bp = g[i] * hp + s1[i];
                s1[i] = g[i] * hp + bp;
                const float lp = g[i] * bp + s2[i];
                s2[i] = g[i] * bp + lp;
                const float y = M == FilterMode::kLowPass ? lp : (M == FilterMode::kBandPass ? bp : hp);
                sum += gain[i] * y;
            }
            if constexpr (kAdd)
                out[j] += sum;
            else
                out[j] = sum;
        }
        for (int i = 0; i < N; ++i) {
            state_1_[i] = s1[i];
            state_2_[i] = s2[i];
        }
    }

private:
    float state_1_[N] = {};
    float state_2_[N] = {};
};

// One-pole low-pass (and its high-pass complement), topology-preserving.
class OnePole {
public:
    void Init() noexcept {
        set_f<FrequencyApproximation::kCubic>(0.01f);
        Reset();
    }
    void Reset() noexcept { state_ = 0.0f; }
    template <FrequencyApproximation A = FrequencyApproximation::kCubic> void set_f(float f) noexcept {
        set_g(Tan<A>(f));
    }
    void set_g(float g) noexcept {
        g_ = g;
        gi_ = 1.0f / (1.0f + g);
    }
    float LowPass(float x) noexcept {
        const float lp = (g_ * x + state_) * gi_;
        state_ = g_ * (x - lp) + lp;
        return lp;
    }
    float HighPass(float x) noexcept { return x - LowPass(x); }

    float g() const noexcept { return g_; }
    float gi() const noexcept { return gi_; }

private:
    float g_ = 0.0314275f; // the cubic tangent of 0.01
    float gi_ = 1.0f / (1.0f + 0.0314275f);
    float state_ = 0.0f;
};

// Chamberlin state-variable filter: cheap, stable only well below a sixth of the rate, so the
// caller caps its frequency.
class NaiveSvf {
public:
    void Init() noexcept {
        set_f_q(0.01f, 100.0f);
        lp_ = bp_ = 0.0f;
    }
    void set_f_q(float f, float resonance) noexcept {
        f_ = 2.0f * kPi * f;
        damp_ = 1.0f / resonance;
    }
    float LowPass(float x) noexcept {
        Step(x);
        return lp_;
    }
    float BandPass(float x) noexcept {
        Step(x);
        return bp_;
    }

private:
    void Step(float x) noexcept {
        lp_ += f_ * bp_;
        bp_ += f_ * (x - damp_ * bp_ - lp_);
    }
    float f_ = 0.0f, damp_ = 0.0f, lp_ = 0.0f, bp_ = 0.0f;
};

// A first difference smoothed by a one-pole of coefficient c.
class Differentiator {
public:
    void Init() noexcept { lp_ = previous_ = 0.0f; }
    float Process(float c, float x) noexcept {
        lp_ += c * ((x - previous_) - lp_);
        previous_ = x;
        return lp_;
    }

private:
    float lp_ = 0.0f, previous_ = 0.0f;
};

// y = pole * y + x - previous x.
class DCBlocker {
public:
    void Init(float pole) noexcept {
        pole_ = pole;
        x_ = y_ = 0.0f;
    }
    float Process(float x) noexcept {
        y_ = pole_ * y_ + x - x_;
        x_ = x;
        return y_;
    }

private:
    float pole_ = 0.999f, x_ = 0.0f, y_ = 0.0f;
};

} // namespace dspkit
