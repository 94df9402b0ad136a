#pragma once

// Flush-to-zero and denormals-are-zero for the length of a render call: resonators, loops and
// decaying envelopes sink toward zero, and sums of values below the float range's normal floor
// cost a hundred times a normal one on x86. The previous mode comes back on exit.

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace glypho::detail {

class FlushDenormals {
public:
#if defined(__SSE__) || defined(__x86_64__)
    FlushDenormals() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushBits);
    }
    ~FlushDenormals() {
        _mm_setcsr(saved_);
    }

private:
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of the SSE control register.
    static constexpr unsigned kFlushBits = 0x8040u;
    unsigned saved_;
#else
    FlushDenormals() noexcept = default;
#endif
public:
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;
};

} // namespace glypho::detail
