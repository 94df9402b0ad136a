#pragma once

// A delay line of N cells over storage it holds by value. Writing stores at the write position
// and then moves it back by one, so a read at delay 1 returns the sample just written.

#include <cstddef>

#include "models/dspkit/Math.h"

namespace dspkit {

template <typename T, std::size_t N> class DelayLine {
public:
    static_assert(N > 0);

    void Init() noexcept { Reset(); }
    void Reset() noexcept {
        for (T& cell : line_) cell = T(0);
        write_ptr_ = 0;
    }
    void Write(T sample) noexcept {
        line_[write_ptr_] = sample;
        write_ptr_ = (write_ptr_ + N - 1) % N;
    }
    // The cell d positions after the write position (any d >= 0).
    T Read(std::size_t delay) const noexcept { return line_[(write_ptr_ + delay) % N]; }
    // Fractional delay, linear interpolation (delay >= 0).
    T Read(float delay) const noexcept {
        const auto i = static_cast<std::size_t>(delay);
        const T t = static_cast<T>(delay - static_cast<float>(i));
        const T a = Read(i), b = Read(i + 1);
        return a + (b - a) * t;
    }
    // Fractional delay, Hermite interpolation over the cells at d - 1 .. d + 2 (delay >= 1).
    T ReadHermite(float delay) const noexcept {
        const auto i = static_cast<std::size_t>(delay);
        const float t = delay - static_cast<float>(i);
        return Hermite(Read(i - 1), Read(i), Read(i + 1), Read(i + 2), t);
    }

    std::size_t write_ptr() const noexcept { return write_ptr_; }

private:
    std::size_t write_ptr_ = 0;
    T line_[N] = {};
};

} // namespace dspkit
