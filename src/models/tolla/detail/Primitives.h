#pragma once

// Small pieces TOLLA needs beside the shared kit: the approximate cosine oscillator, a delay line
// that can be cleared a slice at a time and has an all-pass read, the state-variable section that
// yields its low and high parts from one step, and the budget by which big clears are spread
// over several blocks.

#include <cstddef>
#include <cstdint>

#include "models/dspkit/Math.h"

namespace tolla::detail {

// A recursive cosine as a slow 0..1 modulator, set from a frequency in cycles per step by a
// parabolic approximation (cheap enough to set up once per sample).
class CosineOscillator {
public:
    void InitApproximate(float frequency) noexcept {
        float sign = 16.0f;
        frequency -= 0.25f;
        if (frequency < 0.0f) {
            frequency = -frequency;
        } else if (frequency > 0.5f) {
            frequency -= 0.5f;
        } else {
            sign = -16.0f;
        }
        iir_coefficient_ = sign * frequency * (1.0f - 2.0f * frequency);
        initial_amplitude_ = iir_coefficient_ * 0.25f;
        Start();
    }
    void Start() noexcept {
        y1_ = initial_amplitude_;
        y0_ = 0.5f;
    }
    float value() const noexcept { return y1_ + 0.5f; }
    float Next() noexcept {
        const float t = y0_;
        y0_ = iir_coefficient_ * y0_ - y1_;
        y1_ = t;
        return t + 0.5f;
    }

private:
    float y1_ = 0.0f, y0_ = 0.0f, iir_coefficient_ = 0.0f, initial_amplitude_ = 0.0f;
};

// Bytes of clearing a voice may do in one block. Larger clears (a model's strings, the effect
// memory) proceed over the following blocks while the part they belong to stays quiet.
inline constexpr std::size_t kClearBytesPerBlock = 16384;

struct ClearBudget {
    std::size_t bytes = kClearBytesPerBlock;
};

// Continues clearing `count` cells of `cells` from `cursor`, within the budget. True when done.
template <typename T>
bool ClearSlice(T* cells, std::size_t count, std::size_t& cursor, ClearBudget& budget) noexcept {
    if (cursor >= count) return true;
    std::size_t n = budget.bytes / sizeof(T);
    if (n > count - cursor) n = count - cursor;
    for (std::size_t i = 0; i < n; ++i) cells[cursor + i] = T(0);
    cursor += n;
    budget.bytes -= n * sizeof(T);
    return cursor >= count;
}

// A float delay line of N cells (a power of two). Writing stores at the write position and moves
// it back by one, so a read at delay 1 returns the sample just written.
template <std::size_t N> class DelayLine {
public:
    static_assert((N & (N - 1)) == 0, "a power of two");

    // Starts a clear that ClearSome finishes (cells are read as they are until then). A line not
    // written since its last clear needs none.
    void RequestClear() noexcept {
        write_ptr_ = 0;
        if (dirty_) clear_cursor_ = 0;
    }
    bool Clearing() const noexcept { return clear_cursor_ < N; }
    bool ClearSome(ClearBudget& budget) noexcept {
        if (!Clearing()) return true;
        if (!ClearSlice(line_, N, clear_cursor_, budget)) return false;
        dirty_ = false;
        return true;
    }
    void ClearNow() noexcept {
        ClearBudget all{sizeof line_};
        dirty_ = true;
        RequestClear();
        ClearSome(all);
    }

    void Write(float x) noexcept {
        dirty_ = true;
        line_[write_ptr_] = x;
        write_ptr_ = (write_ptr_ - 1) & kMask;
    }
    float Read(std::size_t d) const noexcept { return line_[(write_ptr_ + d) & kMask]; }
    float Read(float d) const noexcept {
        const auto i = static_cast<std::size_t>(d);
        const float f = d - static_cast<float>(i);
        const float a = Read(i), b = Read(i + 1);
        return a + (b - a) * f;
    }
    float ReadHermite(float d) const noexcept {
        const auto i = static_cast<std::size_t>(d);
        const float t = d - static_cast<float>(i);
        return dspkit::Hermite(Read(i - 1), Read(i), Read(i + 1), Read(i + 2), t);
    }
    // A Schroeder all-pass through the cell at integer delay d.
    float Allpass(float x, std::size_t d, float k) noexcept {
        const float r = Read(d);
        const float y = x + k * r;
        Write(y);
        return -k * y + r;
    }

private:
    static constexpr std::size_t kMask = N - 1;
    std::size_t write_ptr_ = 0;
    std::size_t clear_cursor_ = N;
    bool dirty_ = false;
    float line_[N] = {};
};

// Chamberlin state-variable section that gives its low and high parts of one step.
struct SplitSvf {
    float f = 0.0f, damp = 2.0f, lp = 0.0f, bp = 0.0f;
    void Init(float frequency, float damping) noexcept {
        f = frequency;
        damp = damping;
        lp = bp = 0.0f;
    }
    void Step(float x, float& low, float& high) noexcept {
        lp += f * bp;
        const float hp = x - damp * bp - lp;
        bp += f * hp;
        low = lp;
        high = hp;
    }
};

} // namespace tolla::detail
