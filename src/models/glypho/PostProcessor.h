#pragma once

// What a GLYPHO voice does to an engine's output before it becomes 16-bit frames: the decay and
// low-pass-gate envelopes, a limiter for engines that run hot, and the low-pass gate itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Math.h"

namespace glypho {

// The frame of a sample already scaled to 16-bit units: 1 + the sample truncated toward zero,
// clipped to the 16-bit range. A non-number counts as silence.
inline int16_t ToFrame(float scaled) noexcept {
    // Written as a select, a maximum and a minimum so that a block of conversions vectorises.
    const float number = scaled == scaled ? scaled : 0.0f;
    const float x = dspkit::ClampOrdered(number, -32769.0f, 32766.0f);
    return static_cast<int16_t>(static_cast<int32_t>(x) + 1);
}

// The internal decay envelope, restarted at 1 by every rising trigger.
struct DecayEnvelope {
    float value_ = 0.0f;
};

// A vactrol-like envelope that drives the low-pass gate: a fast attack, a decay that slows as it
// closes, and a filter frequency and high-frequency bleed that follow it.
class LPGEnvelope {
public:
    void Init() noexcept {
        vactrol_state_ = 0.0f;
        gain_ = 1.0f;
        frequency_ = 0.5f;
        hf_bleed_ = 0.0f;
        ramp_up_ = false;
    }
    void Trigger() noexcept { ramp_up_ = true; }

    // Follows a level (the level input is patched).
    void ProcessLP(float level, float short_decay, float decay_tail, float colour) noexcept;
    // Pinged by the trigger: ramps up by attack per block, then decays.
    void ProcessPing(float attack, float short_decay, float decay_tail, float colour) noexcept {
        if (ramp_up_) {
            vactrol_state_ += attack;
            if (vactrol_state_ >= 1.0f) {
                vactrol_state_ = 1.0f;
                ramp_up_ = false;
            }
        }
        ProcessLP(ramp_up_ ? vactrol_state_ : 0.0f, short_decay, decay_tail, colour);
    }

    float gain() const noexcept { return gain_; }
    float frequency() const noexcept { return frequency_; }
    float hf_bleed() const noexcept { return hf_bleed_; }
    float vactrol_state() const noexcept { return vactrol_state_; }
    bool ramp_up() const noexcept { return ramp_up_; }

private:
    float vactrol_state_ = 0.0f;
    float gain_ = 1.0f;
    float frequency_ = 0.5f;
    float hf_bleed_ = 0.0f;
    bool ramp_up_ = false;
};

inline void LPGEnvelope::ProcessLP(float level, float short_decay, float decay_tail, float colour) noexcept {
    const float s = vactrol_state_;
    const float error = level - s;
    const float s2 = s * s, s4 = s2 * s2;
    const float coefficient = error > 0.0f ? 0.6f : short_decay + (1.0f - s4) * decay_tail;
    vactrol_state_ = s + coefficient * error;
    gain_ = vactrol_state_;
    frequency_ = 0.003f + 0.3f * s4 + 0.04f * colour;
    const float t = 1.0f - s, t2 = t * t;
    hf_bleed_ = colour * colour * (t2 + (1.0f - t2) * colour);
}

// A slow peak follower that pulls hot signals back under 1 (per-sample coefficients).
class Limiter {
public:
    void Init() noexcept { peak_ = 0.5f; }
    void Process(float pre_gain, float* in_out, std::size_t size) noexcept {
        for (std::size_t i = 0; i < size; ++i) {
            const float s = in_out[i] * pre_gain;
            const float magnitude = s < 0.0f ? -s : s;
            peak_ += (magnitude > peak_ ? 0.05f : 0.00002f) * (magnitude - peak_);
            // A non-number would stay in the follower for good: it starts again instead.
            if (!(peak_ == peak_) || peak_ > 1.0e30f) peak_ = 0.5f;
            in_out[i] = s * (peak_ > 1.0f ? 1.0f / peak_ : 1.0f) * 0.8f;
        }
    }
    float peak() const noexcept { return peak_; }

private:
    float peak_ = 0.5f;
};

namespace lanes {
struct GateLanes;
} // namespace lanes

// A resonance-free low-pass filter and a VCA moved together, as a vactrol gate does.
class LowPassGate {
public:
    void Init() noexcept {
        previous_gain_ = 0.0f;
        filter_.Init();
    }
    // gain: 16-bit units; frequency: normalised; hf_bleed: how much unfiltered signal passes.
    void Process(float gain, float frequency, float hf_bleed, const float* in, int16_t* out,
                 std::size_t stride, std::size_t size) noexcept {
        const float g = dspkit::TanCubic(frequency), r = 2.5f, h = dspkit::Svf::H(g, r);
        filter_.set_g_r(g, r);
        const float start = previous_gain_;
        const float step = size > 0 ? (gain - start) / static_cast<float>(size) : 0.0f;
        for (std::size_t i = 0; i < size; ++i) {
            const float s = in[i] * (start + step * static_cast<float>(static_cast<int>(i) + 1));
            float low, band, high;
            filter_.Step(s, g, r, h, low, band, high);
            out[i * stride] = ToFrame(low + (s - low) * hf_bleed);
        }
        Finish(gain);
    }

    // Two gates that move together (a voice's out and aux share frequency and bleed), each with
    // its own gain, input and filter, into one interleaved buffer (a, b, a, b, ...) of scaled
    // samples. Non-finite input samples count as silence. The gain ramps are loops over
    // independent samples (they vectorise), and the two filters step as the lanes of one pair
    // with the same arithmetic per channel as one gate alone; only that recursion is serial.
    static void ProcessPair(LowPassGate& a, LowPassGate& b, float gain_a, float gain_b, float frequency,
                            float hf_bleed, const float* in_a, const float* in_b, float* interleaved,
                            std::size_t size) noexcept {
        const float g = dspkit::TanCubic(frequency), r = 2.5f, h = dspkit::Svf::H(g, r);
        a.filter_.set_g_r(g, r);
        b.filter_.set_g_r(g, r);
        const float count = static_cast<float>(size);
        const float start_a = a.previous_gain_, step_a = size > 0 ? (gain_a - start_a) / count : 0.0f;
        const float start_b = b.previous_gain_, step_b = size > 0 ? (gain_b - start_b) / count : 0.0f;
        Interleave(in_a, start_a, step_a, in_b, start_b, step_b, interleaved, size);
        // The pair rides in the low half of a full vector register (a two-float vector would be
        // split into scalars): two samples are loaded and stored at a time and the second moved
        // down for its step. The upper lanes carry copies along and are never read.
        using Quad = float __attribute__((vector_size(4 * sizeof(float))));
        Quad s1 = {a.filter_.state_1(), b.filter_.state_1(), 0.0f, 0.0f};
        Quad s2 = {a.filter_.state_2(), b.filter_.state_2(), 0.0f, 0.0f};
        auto step = [&](Quad x) noexcept {
            const Quad high = (x - r * s1 - g * s1 - s2) * h;
            const Quad band = g * high + s1;
            s1 = g * high + band;
            const Quad low = g * band + s2;
            s2 = g * band + low;
            return low + (x - low) * hf_bleed;
        };
        std::size_t i = 0;
        for (; i + 2 <= size; i += 2) {
            Quad x;
            std::memcpy(&x, interleaved + 2 * i, sizeof x);
            const Quad y0 = step(x);
            const Quad y1 = step(__builtin_shufflevector(x, x, 2, 3, 2, 3));
            const Quad y = __builtin_shufflevector(y0, y1, 0, 1, 4, 5);
            std::memcpy(interleaved + 2 * i, &y, sizeof y);
        }
        if (i < size) {
            Quad x = {interleaved[2 * i], interleaved[2 * i + 1], 0.0f, 0.0f};
            const Quad y = step(x);
            interleaved[2 * i] = y[0];
            interleaved[2 * i + 1] = y[1];
        }
        a.filter_.set_state(s1[0], s2[0]);
        b.filter_.set_state(s1[1], s2[1]);
        a.Finish(gain_a);
        b.Finish(gain_b);
    }

    // x, or 0 for a non-number or an infinity (as a select, so that loops of it vectorise).
    static float Finite(float x) noexcept { return x - x == 0.0f ? x : 0.0f; }

    // Finite(a[i]) (start_a + step_a (i + 1)) and the same of b side by side (a, b, a, b, ...),
    // four samples at a time as vectors with each sample's own arithmetic.
    static void Interleave(const float* a, float start_a, float step_a, const float* b, float start_b,
                           float step_b, float* interleaved, std::size_t size) noexcept {
        using Quad = float __attribute__((vector_size(4 * sizeof(float))));
        const Quad zero = {}, offsets = {1.0f, 2.0f, 3.0f, 4.0f};
        std::size_t i = 0;
        for (; i + 4 <= size; i += 4) {
            Quad x, y;
            std::memcpy(&x, a + i, sizeof x);
            std::memcpy(&y, b + i, sizeof y);
            const Quad k = static_cast<float>(static_cast<int>(i)) + offsets;
            x = (x - x == 0.0f ? x : zero) * (start_a + step_a * k);
            y = (y - y == 0.0f ? y : zero) * (start_b + step_b * k);
            const Quad low = __builtin_shufflevector(x, y, 0, 4, 1, 5);
            const Quad high = __builtin_shufflevector(x, y, 2, 6, 3, 7);
            std::memcpy(interleaved + 2 * i, &low, sizeof low);
            std::memcpy(interleaved + 2 * i + 4, &high, sizeof high);
        }
        for (; i < size; ++i) {
            const float k = static_cast<float>(static_cast<int>(i) + 1);
            interleaved[2 * i] = Finite(a[i]) * (start_a + step_a * k);
            interleaved[2 * i + 1] = Finite(b[i]) * (start_b + step_b * k);
        }
    }

private:
    friend struct lanes::GateLanes; // eight voices' gates side by side

    void Finish(float gain) noexcept { previous_gain_ = gain == gain ? gain : 0.0f; }

    float previous_gain_ = 0.0f;
    dspkit::Svf filter_;
};

// One output channel of a voice: limiter for negative gains, gain, low-pass gate or plain
// conversion to frames.
class ChannelPostProcessor {
public:
    void Init() noexcept {
        limiter_.Init();
        lpg_.Init();
    }
    void Reset() noexcept { limiter_.Init(); }

    void Process(float gain, bool bypass_lpg, float low_pass_gate_gain, float low_pass_gate_frequency,
                 float low_pass_gate_hf_bleed, float* in, int16_t* out, std::size_t stride,
                 std::size_t size) noexcept {
        for (std::size_t i = 0; i < size; ++i) in[i] = LowPassGate::Finite(in[i]);
        const float post_gain = Prepare(gain, in, size);
        if (bypass_lpg) {
            for (std::size_t i = 0; i < size; ++i) out[i * stride] = ToFrame(in[i] * post_gain);
        } else {
            lpg_.Process(post_gain * low_pass_gate_gain, low_pass_gate_frequency, low_pass_gate_hf_bleed, in,
                         out, stride, size);
        }
    }

    // Both channels of a voice, through gates that share the envelope's frequency and bleed, into
    // interleaved frames (a, b, a, b, ...). Writes the two inputs' non-finite samples as 0.
    static void ProcessPair(ChannelPostProcessor& a, float gain_a, float* in_a, ChannelPostProcessor& b,
                            float gain_b, float* in_b, bool bypass_lpg, float low_pass_gate_gain,
                            float low_pass_gate_frequency, float low_pass_gate_hf_bleed, int16_t* interleaved,
                            std::size_t size) noexcept {
        float post_gain_a, post_gain_b;
        PreparePair(a, gain_a, in_a, b, gain_b, in_b, size, post_gain_a, post_gain_b);
        alignas(16) float scaled[2 * kMaxPairSize];
        if (size > kMaxPairSize) size = kMaxPairSize;
        if (bypass_lpg) {
            // A gain that steps by 0 is the gain itself at every sample.
            LowPassGate::Interleave(in_a, post_gain_a, 0.0f, in_b, post_gain_b, 0.0f, scaled, size);
        } else {
            LowPassGate::ProcessPair(a.lpg_, b.lpg_, post_gain_a * low_pass_gate_gain,
                                     post_gain_b * low_pass_gate_gain, low_pass_gate_frequency,
                                     low_pass_gate_hf_bleed, in_a, in_b, scaled, size);
        }
        ToFrames(scaled, interleaved, size);
    }

    // The first stage of ProcessPair: both channels' limiters, and their gains to 16-bit units.
    static void PreparePair(ChannelPostProcessor& a, float gain_a, float* in_a, ChannelPostProcessor& b,
                            float gain_b, float* in_b, std::size_t size, float& post_gain_a,
                            float& post_gain_b) noexcept {
        post_gain_a = a.Prepare(gain_a, in_a, size);
        post_gain_b = b.Prepare(gain_b, in_b, size);
    }

    // The last stage: scaled samples of both channels (a, b, a, b, ...) into frames.
    static void ToFrames(const float* scaled, int16_t* interleaved, std::size_t size) noexcept {
        // One run over both channels (the frames' layout is the buffer's), four at a time as
        // vectors: the same select, limits and conversion as ToFrame.
        using Floats = float __attribute__((vector_size(4 * sizeof(float))));
        using Ints = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
        using Shorts = int16_t __attribute__((vector_size(8 * sizeof(int16_t))));
        std::size_t i = 0;
        for (; i + 8 <= 2 * size; i += 8) {
            Floats v[2];
            std::memcpy(v, scaled + i, sizeof v);
            Ints k[2];
            for (int h = 0; h < 2; ++h) {
                const Floats x = v[h] == v[h] ? v[h] : 0.0f;
                // maxps(x, c) is exactly x > c ? x : c and minps(x, c) is x < c ? x : c; written
                // as those selects, the compiler makes each a compare and three logic instructions.
                const __m128 limited =
                    _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-32769.0f)), _mm_set1_ps(32766.0f));
                k[h] = __builtin_convertvector(static_cast<Floats>(limited), Ints) + 1;
            }
            Shorts halves[2];
            std::memcpy(halves, k, sizeof k);
            const Shorts frames = __builtin_shufflevector(halves[0], halves[1], 0, 2, 4, 6, 8, 10, 12, 14);
            std::memcpy(interleaved + i, &frames, sizeof frames);
        }
        for (; i < 2 * size; ++i) interleaved[i] = ToFrame(scaled[i]);
    }

    LowPassGate& gate() noexcept { return lpg_; }

    const Limiter& limiter() const noexcept { return limiter_; }

    static constexpr std::size_t kMaxPairSize = 32;

private:
    // Runs the limiter for a negative gain (over the input with its non-finite samples silenced
    // first, so that none lodges in the follower); the gain to 16-bit units.
    float Prepare(float gain, float* in, std::size_t size) noexcept {
        if (gain < 0.0f) {
            for (std::size_t i = 0; i < size; ++i) in[i] = LowPassGate::Finite(in[i]);
            limiter_.Process(-gain, in, size);
            gain = 1.0f;
        }
        // The frames carry the engine's signal with inverted polarity.
        return gain * -32767.0f;
    }

    Limiter limiter_;
    LowPassGate lpg_;
};

} // namespace glypho
