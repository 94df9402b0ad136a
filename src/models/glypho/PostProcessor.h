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
        filter_.set_g_r(dspkit::TanCubic(frequency), 2.5f);
        const float g = filter_.g(), r = filter_.r(), h = filter_.h();
        const float step = size > 0 ? (gain - previous_gain_) / static_cast<float>(size) : 0.0f;
        // In chunks: the gain ramp and the conversion to frames run as loops over independent
        // samples (they vectorise); only the filter's recursion is serial.
        for (std::size_t done = 0; done < size; done += kChunk) {
            const std::size_t n = size - done < kChunk ? size - done : kChunk;
            float buffer[kChunk];
            for (std::size_t i = 0; i < n; ++i)
                buffer[i] = in[done + i] *
                            (previous_gain_ + step * static_cast<float>(static_cast<int>(done + i) + 1));
            for (std::size_t i = 0; i < n; ++i) {
                const float s = buffer[i];
                float low, band, high;
                filter_.Step(s, g, r, h, low, band, high);
                buffer[i] = low + (s - low) * hf_bleed;
            }
            ToFrames(buffer, out + done * stride, stride, n);
        }
        previous_gain_ = gain;
        if (!(previous_gain_ == previous_gain_)) previous_gain_ = 0.0f;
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
        // An engine's non-finite sample is silenced here, before it can lodge in the limiter or
        // the gate's filter.
        for (std::size_t i = 0; i < size; ++i) in[i] = in[i] - in[i] == 0.0f ? in[i] : 0.0f;
        if (gain < 0.0f) {
            limiter_.Process(-gain, in, size);
            gain = 1.0f;
        }
        // The frames carry the engine's signal with inverted polarity.
        const float post_gain = gain * -32767.0f;
        if (bypass_lpg) {
            for (std::size_t i = 0; i < size; ++i) out[i * stride] = ToFrame(in[i] * post_gain);
        } else {
            lpg_.Process(post_gain * low_pass_gate_gain, low_pass_gate_frequency, low_pass_gate_hf_bleed, in,
                         out, stride, size);
        }
    }

    const Limiter& limiter() const noexcept { return limiter_; }

private:
    Limiter limiter_;
    LowPassGate lpg_;
};

} // namespace glypho
