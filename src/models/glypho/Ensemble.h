#pragma once

// A three-tap stereo chorus over 1024 floats of work memory: each side is read at three delays
// swept by a slow and a fast sine, one tap crossing over from the other side.

#include <cstddef>
#include <cstdint>

#include "models/dspkit/BufferAllocator.h"
#include "models/dspkit/Math.h"
#include "models/dspkit/Tables.h"

namespace glypho {

namespace lanes {
struct StringMachineLanes;
}

class Ensemble {
public:
    static constexpr std::size_t kLineSize = 1024;
    static constexpr std::size_t kWorkBytesNeeded = kLineSize * sizeof(float);

    // Main thread: the delay memory, or none when the work memory has no room (the ensemble then
    // passes the signal through).
    void Init(dspkit::BufferAllocator* allocator) noexcept {
        line_ = allocator ? allocator->Allocate<float>(kLineSize) : nullptr;
        phase_1_ = phase_2_ = 0;
        amount_ = depth_ = 0.0f;
        Reset();
    }
    // Render thread: the delay memory cleared (another engine may have written over it).
    void Reset() noexcept {
        if (line_)
            for (std::size_t i = 0; i < kLineSize; ++i) line_[i] = 0.0f;
        write_ptr_ = 0;
    }
    void set_amount(float amount) noexcept { amount_ = dspkit::Clamp(amount, 0.0f, 1.0f); }
    void set_depth(float depth) noexcept { depth_ = dspkit::Clamp(depth, 0.0f, 1.0f); }

    // In place on both channels.
    void Process(float* left, float* right, std::size_t size) noexcept {
        if (line_ == nullptr) return;
        // A third of a cycle between the taps; the phase steps are per sample at any rate.
        constexpr uint32_t kThird = 1417339208u; // 0.33 x 2^32
        constexpr uint32_t kSlowStep = 67289u, kFastStep = 589980u;
        constexpr std::size_t kHalf = kLineSize / 2, kMask = kLineSize - 1;
        // The state in locals: the line's stores are floats too, so the members would otherwise be
        // read again after every store.
        float* const line = line_;
        std::size_t write_ptr = write_ptr_;
        uint32_t phase_1 = phase_1_, phase_2 = phase_2_;
        const float slow_depth = 160.0f * depth_, fast_depth = 16.0f * depth_;
        const float dry = 1.0f - 0.5f * amount_, amount = amount_;
        for (std::size_t i = 0; i < size; ++i) {
            const float l = left[i], r = right[i];
            write_ptr = (write_ptr + kMask) & kMask;
            line[write_ptr] = l;
            line[(write_ptr + kHalf) & kMask] = r;
            phase_1 += kSlowStep;
            phase_2 += kFastStep;
            float delay[3];
            for (uint32_t k = 0; k < 3; ++k) {
                const float slow = dspkit::lut_sine[(phase_1 + k * kThird) >> 23];
                const float fast = dspkit::lut_sine[(phase_2 + k * kThird) >> 23];
                delay[k] = 192.0f + slow_depth * slow + fast_depth * fast;
            }
            auto read = [&](std::size_t base, float d) {
                const auto n = static_cast<std::size_t>(d);
                const float t = d - static_cast<float>(n);
                const float a = line[(write_ptr + base + n) & kMask];
                const float b = line[(write_ptr + base + n + 1) & kMask];
                return a + (b - a) * t;
            };
            const float wet_l = 0.33f * (read(0, delay[0]) + read(0, delay[1]) + read(kHalf, delay[2]));
            const float wet_r = 0.33f * (read(kHalf, delay[0]) + read(kHalf, delay[1]) + read(0, delay[2]));
            left[i] = l * dry + amount * wet_l;
            right[i] = r * dry + amount * wet_r;
        }
        write_ptr_ = write_ptr;
        phase_1_ = phase_1;
        phase_2_ = phase_2;
    }

private:
    friend struct lanes::StringMachineLanes;

    float* line_ = nullptr;
    std::size_t write_ptr_ = 0;
    float amount_ = 0.0f;
    float depth_ = 0.0f;
    uint32_t phase_1_ = 0;
    uint32_t phase_2_ = 0;
};

} // namespace glypho
