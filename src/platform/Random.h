#pragma once

// A small pseudo-random generator (PCG32: 64-bit state, 32-bit output) to be owned by one engine
// or voice. No locks, no global state, the same sequence for the same seed on every machine, so
// renders stay reproducible. Not for anything that needs to be unpredictable.

#include <cstdint>

namespace zoma {

class Random {
public:
    // Any value works; this is the example state from the PCG reference code.
    static constexpr std::uint64_t kDefaultSeed = 0x853c49e6748fea9bULL;

    explicit Random(std::uint64_t seed = kDefaultSeed) noexcept { setSeed(seed); }

    // Owner's thread. Restarts the sequence that belongs to this seed.
    void setSeed(std::uint64_t seed) noexcept {
        state_ = 0;
        next();
        state_ += seed;
        next();
    }

    // Owner's thread (the render thread for an engine's generator). Uniform over all 32-bit values.
    std::uint32_t next() noexcept {
        const std::uint64_t old = state_;
        state_ = old * kMultiplier + kIncrement;
        const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<std::uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }

    // Owner's thread. Uniform in [0, 1): the top 24 bits fill a float's mantissa exactly, so 1.0
    // can never come out through rounding.
    float nextFloat() noexcept { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }

    // Owner's thread. Uniform in [-1, 1).
    float nextBipolar() noexcept { return nextFloat() * 2.0f - 1.0f; }

private:
    // The reference PCG32 multiplier and default stream increment.
    static constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
    static constexpr std::uint64_t kIncrement = 1442695040888963407ULL;

    std::uint64_t state_ = 0;
};

} // namespace zoma
