#pragma once

// What a GLYPHO voice does to an engine's output before it becomes 16-bit frames: the decay and
// low-pass-gate envelopes, a limiter for engines that run hot, and the low-pass gate itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Math.h"

namespace glypho {

// The frame of a sample already scaled to 16-bit units: 1 + the sample truncated toward zero,
// clipped to the 16-bit range. A non-number counts as silence.
inline int16_t ToFrame(float scaled) noexcept {
    // Written as min, max and a select so that a block of conversions vectorises.
    const float limited = dspkit::ClampOrdered(scaled, -32769.0f, 32766.0f);
    const float x = scaled == scaled ? limited : 0.0f;
    return static_cast<int16_t>(static_cast<int32_t>(x) + 1);
}

// Frames from a block of scaled samples.
inline void ToFrames(const float* scaled, int16_t* out, std::size_t stride, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) out[i * stride] = ToFrame(scaled[i]);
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
        LowPassGate* gates[1] = {this};
        const float gains[1] = {gain};
        const float* ins[1] = {in};
        int16_t* outs[1] = {out};
        ProcessGates<1>(gates, gains, frequency, hf_bleed, ins, outs, stride, size);
    }

    // N gates that move together (a voice's out and aux share frequency and bleed), each with
    // its own gain, input and filter. Their filters step in one loop (two of them as the lanes of
    // one vector), the same arithmetic per channel as one gate alone.
    template <std::size_t N>
    static void ProcessGates(LowPassGate* const (&gates)[N], const float (&gains)[N], float frequency,
                             float hf_bleed, const float* const (&in)[N], int16_t* const (&out)[N],
                             std::size_t stride, std::size_t size) noexcept {
        const float g = dspkit::TanCubic(frequency), r = 2.5f, h = dspkit::Svf::H(g, r);
        float steps[N];
        for (std::size_t c = 0; c < N; ++c) {
            gates[c]->filter_.set_g_r(g, r);
            steps[c] = size > 0 ? (gains[c] - gates[c]->previous_gain_) / static_cast<float>(size) : 0.0f;
        }
        // In chunks: the gain ramp and the conversion to frames run as loops over independent
        // samples (they vectorise); only the filters' recursions are serial.
        for (std::size_t done = 0; done < size; done += kChunk) {
            const std::size_t n = size - done < kChunk ? size - done : kChunk;
            float buffer[N][kChunk];
            for (std::size_t c = 0; c < N; ++c) {
                const float start = gates[c]->previous_gain_, step = steps[c];
                for (std::size_t i = 0; i < n; ++i)
                    buffer[c][i] =
                        in[c][done + i] * (start + step * static_cast<float>(static_cast<int>(done + i) + 1));
            }
            if constexpr (N == 2) {
                // The two filters as the lanes of one pair: each lane does Step's arithmetic.
                using Pair = float __attribute__((vector_size(2 * sizeof(float))));
                dspkit::Svf& fa = gates[0]->filter_;
                dspkit::Svf& fb = gates[1]->filter_;
                Pair s1 = {fa.state_1(), fb.state_1()}, s2 = {fa.state_2(), fb.state_2()};
                for (std::size_t i = 0; i < n; ++i) {
                    const Pair x = {buffer[0][i], buffer[1][i]};
                    const Pair high = (x - r * s1 - g * s1 - s2) * h;
                    const Pair band = g * high + s1;
                    s1 = g * high + band;
                    const Pair low = g * band + s2;
                    s2 = g * band + low;
                    const Pair y = low + (x - low) * hf_bleed;
                    buffer[0][i] = y[0];
                    buffer[1][i] = y[1];
                }
                fa.set_state(s1[0], s2[0]);
                fb.set_state(s1[1], s2[1]);
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    for (std::size_t c = 0; c < N; ++c) {
                        const float s = buffer[c][i];
                        float low, band, high;
                        gates[c]->filter_.Step(s, g, r, h, low, band, high);
                        buffer[c][i] = low + (s - low) * hf_bleed;
                    }
                }
            }
            for (std::size_t c = 0; c < N; ++c) ToFrames(buffer[c], out[c] + done * stride, stride, n);
        }
        for (std::size_t c = 0; c < N; ++c) {
            gates[c]->previous_gain_ = gains[c];
            if (!(gains[c] == gains[c])) gates[c]->previous_gain_ = 0.0f;
        }
    }

private:
    static constexpr std::size_t kChunk = 32;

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
        const float post_gain = Prepare(gain, in, size);
        if (bypass_lpg) {
            for (std::size_t i = 0; i < size; ++i) out[i * stride] = ToFrame(in[i] * post_gain);
        } else {
            lpg_.Process(post_gain * low_pass_gate_gain, low_pass_gate_frequency, low_pass_gate_hf_bleed, in,
                         out, stride, size);
        }
    }

    // Both channels of a voice, through gates that share the envelope's frequency and bleed.
    static void ProcessPair(ChannelPostProcessor& a, float gain_a, float* in_a, int16_t* out_a,
                            ChannelPostProcessor& b, float gain_b, float* in_b, int16_t* out_b,
                            bool bypass_lpg, float low_pass_gate_gain, float low_pass_gate_frequency,
                            float low_pass_gate_hf_bleed, std::size_t stride, std::size_t size) noexcept {
        const float post_gain_a = a.Prepare(gain_a, in_a, size);
        const float post_gain_b = b.Prepare(gain_b, in_b, size);
        if (bypass_lpg) {
            for (std::size_t i = 0; i < size; ++i) out_a[i * stride] = ToFrame(in_a[i] * post_gain_a);
            for (std::size_t i = 0; i < size; ++i) out_b[i * stride] = ToFrame(in_b[i] * post_gain_b);
        } else {
            LowPassGate::ProcessGates<2>(
                {&a.lpg_, &b.lpg_}, {post_gain_a * low_pass_gate_gain, post_gain_b * low_pass_gate_gain},
                low_pass_gate_frequency, low_pass_gate_hf_bleed, {in_a, in_b}, {out_a, out_b}, stride, size);
        }
    }

    const Limiter& limiter() const noexcept { return limiter_; }

private:
    // Silences non-finite samples, runs the limiter for a negative gain; the gain to 16-bit units.
    float Prepare(float gain, float* in, std::size_t size) noexcept {
        // An engine's non-finite sample is silenced here, before it can lodge in the limiter or
        // the gate's filter.
        for (std::size_t i = 0; i < size; ++i) in[i] = in[i] - in[i] == 0.0f ? in[i] : 0.0f;
        if (gain < 0.0f) {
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
