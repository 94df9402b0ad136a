#pragma once

// A biquad section in direct form I with an output offset, and the first-order high-pass built
// on it (filter type 8 of the voice filters).
//
// Coefficients are set at control rate on the render thread; tick runs per sample on the
// render thread.

#include "core/dsp/filters/FilterMath.h"

class Biquad {
public:
    // a0..a2 feed-forward, b1, b2 feedback; c0 and d0 are wet and dry weights for callers that
    // blend the section with its input (the section itself does not read them).
    struct Coeffs {
        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f, c0 = 1.0f, d0 = 0.0f;
    };

    virtual ~Biquad() = default;

    // Render thread: one sample; y = a0 x + a1 x1 + a2 x2 - b1 y1 - b2 y2, plus the offset.
    float tick(float x) noexcept {
        const float y = m_coeffs.a0 * x + m_coeffs.a1 * m_xnz1 + m_coeffs.a2 * m_xnz2 - m_coeffs.b1 * m_ynz1 -
                        m_coeffs.b2 * m_ynz2;
        if (!(std::fabs(y) < float(zoma::filters::kStateLimit))) {
            reset(); // only a non-finite or absurd input (or coefficient) gets here
            return m_offset;
        }
        m_xnz2 = m_xnz1;
        m_xnz1 = x;
        m_ynz2 = m_ynz1;
        m_ynz1 = y;
        return y + m_offset;
    }
    // Clears the memories (voice start).
    void reset() noexcept { m_xnz1 = m_xnz2 = m_ynz1 = m_ynz2 = 0.0f; }

    float m_xnz1 = 0.0f, m_xnz2 = 0.0f, m_ynz1 = 0.0f, m_ynz2 = 0.0f;
    float m_offset = 0.0f;
    Coeffs m_coeffs; // all zero on construction: a section that is never set is silent
};

class FO_HPF : public Biquad {
public:
    ~FO_HPF() override = default;

    // First-order high-pass at freq Hz (bilinear transform of s / (s + wc)): x = cos w / (1 + sin w),
    // a0 = (1 + x) / 2, a1 = -a0, a2 = 0, b1 = -x, b2 = 0. The corner is held between 1e-5 of the
    // rate and just below Nyquist; non-finite arguments leave the section unchanged.
    void setCutoff(float freq, float sampleRate) noexcept;
};
