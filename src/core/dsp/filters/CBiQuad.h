#pragma once

// Cookbook biquad (RBJ Audio EQ Cookbook), direct form I, normalised by a0.
//
// SetFilter runs on the main thread or at a block boundary on the render thread; tick/Compute
// run per sample on the render thread: plain arithmetic, no allocation.
//
// Settings that would make the cookbook formulas blow up are clamped (see SetFilter), so a
// filter never produces a non-number from a finite input.

#include <cmath>

class CBiQuad {
public:
    // Filter types of SetFilter.
    enum Type { kLowPass = 0, kHighPass, kBandPass, kNotch, kPeaking, kLowShelf, kHighShelf };

    CBiQuad() = default;
    virtual ~CBiQuad() = default;

    // Designs the filter: type (see Type; any other type leaves the filter unchanged), gain in dB
    // (peaking and shelves), corner or centre frequency in Hz, sample rate in Hz, bandwidth in
    // octaves (low-pass, high-pass, band-pass, notch, peaking). Non-finite arguments or a rate
    // that is not above 0 leave the filter unchanged. Main or render thread (block boundary).
    void SetFilter(int type, float dBgain, float freq, float srate, float bandwidth);

    // Render thread: one sample through the filter.
    float tick(float x) noexcept {
        const float y = m_a0 * x + m_a1 * m_x1 + m_a2 * m_x2 - m_a3 * m_y1 - m_a4 * m_y2;
        return shift(x, y);
    }
    // Render thread: tick with a tiny offset that keeps a decaying tail out of denormals.
    float Compute(float x) noexcept {
        const float y = m_a0 * x + m_a1 * m_x1 + m_a2 * m_x2 - m_a3 * m_y1 - m_a4 * m_y2 + 1e-11f;
        return shift(x, y);
    }
    // Clears the memories (render thread at a voice start, or main thread).
    void init() noexcept { m_x1 = m_x2 = m_y1 = m_y2 = 0.0f; }
    // Takes over another filter's design (gain and normalised coefficients), not its memories.
    void CopyParamFrom(const CBiQuad* other) noexcept;

    // Interpolation targets and glide state for callers that glide between designs.
    float m_a0_i = 0.0f, m_a1_i = 0.0f, m_a2_i = 0.0f, m_a3_i = 0.0f, m_a4_i = 0.0f;
    float m_x1 = 0.0f, m_x2 = 0.0f, m_y1 = 0.0f, m_y2 = 0.0f;
    // Normalised b0, b1, b2, a1, a2. Zero on construction: a fresh filter is silent.
    float m_a0 = 0.0f, m_a1 = 0.0f, m_a2 = 0.0f, m_a3 = 0.0f, m_a4 = 0.0f;
    float m_factor = 0.005f;
    float m_ip_i = 1.0f;
    float m_ip = 1.0f;
    float gain = 1.0f;           // linear amplitude A = 10^(dB / 40) of the last design
    float coeffTransfer[5] = {}; // copy of the normalised coefficients for other users
    float m_srate = 0.0f;        // sample rate of the last accepted design (0 before the first)

private:
    float shift(float x, float y) noexcept {
        // A non-number or overflow can only come from a non-finite or absurd input: drop the
        // memories so that the filter recovers on the next sample instead of staying poisoned.
        if (!(std::fabs(y) < 1e30f)) {
            init();
            return 0.0f;
        }
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }
};
