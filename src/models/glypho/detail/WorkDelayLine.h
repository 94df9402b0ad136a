#pragma once

// A delay line over cells taken from a voice's work memory (dspkit's DelayLine holds its cells by
// value, too big to keep three strings' worth in every engine object). Same conventions: writing
// stores at the write position and then moves it back by one, so a read at delay 1 returns the
// sample just written. The size is a power of two; reads wrap, so no delay reads outside the cells.

#include <cstddef>
#include <cstdint>

#include "models/dspkit/BufferAllocator.h"
#include "models/dspkit/Math.h"

namespace glypho::detail {

template <std::size_t N> class WorkDelayLine {
public:
    static_assert(N > 0 && (N & (N - 1)) == 0, "a power of two, so positions wrap with a mask");
    static constexpr std::size_t kBytes = N * sizeof(float);

    // Main thread: the cells, or none when the work memory has no room (ready() is then false).
    void Init(dspkit::BufferAllocator* allocator) noexcept {
        line_ = allocator ? allocator->Allocate<float>(N) : nullptr;
        Reset();
    }
    void Reset() noexcept {
        if (line_)
            for (std::size_t i = 0; i < N; ++i) line_[i] = 0.0f;
        write_ptr_ = 0;
    }
    bool ready() const noexcept { return line_ != nullptr; }
    // The cells and the write position, for code that steps several lines side by side and hands
    // the position back when it is done.
    float* cells() const noexcept { return line_; }
    std::size_t write_position() const noexcept { return write_ptr_; }
    void set_write_position(std::size_t position) noexcept { write_ptr_ = position & (N - 1); }

    void Write(float sample) noexcept {
        line_[write_ptr_] = sample;
        write_ptr_ = (write_ptr_ + N - 1) & (N - 1);
    }
    float Read(std::size_t delay) const noexcept { return line_[(write_ptr_ + delay) & (N - 1)]; }
    // Linear interpolation (delay >= 0).
    // Delays lie below the line's length, so they convert through a 32-bit integer: one
    // instruction, where a conversion to std::size_t takes several.
    float Read(float delay) const noexcept {
        const auto whole = static_cast<int32_t>(delay);
        const float t = delay - static_cast<float>(whole);
        const auto i = static_cast<std::size_t>(whole);
        const float a = Read(i), b = Read(i + 1);
        return a + (b - a) * t;
    }
    // Hermite interpolation over the cells at d - 1 .. d + 2 (delay >= 1).
    float ReadHermite(float delay) const noexcept {
        const auto whole = static_cast<int32_t>(delay);
        const float t = delay - static_cast<float>(whole);
        const auto i = static_cast<std::size_t>(whole);
        return dspkit::Hermite(Read(i - 1), Read(i), Read(i + 1), Read(i + 2), t);
    }

private:
    float* line_ = nullptr;
    std::size_t write_ptr_ = 0;
};

} // namespace glypho::detail
