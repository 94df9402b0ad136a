#pragma once

// The sound models' pseudo-random generator: a 32-bit linear congruential sequence.
//
// Each engine object owns one, so that voices, engines and plugin instances on different threads
// neither race on a shared state nor hear each other's draws. Every generator starts from the same
// state, so a render is reproducible.

#include <cstdint>

namespace dspkit {

class Random {
public:
    static constexpr uint32_t kSeed = 33;

    // Owner's thread (the render thread for an engine's generator).
    uint32_t GetWord() noexcept {
        rng_state_ = rng_state_ * 1664525u + 1013904223u;
        return rng_state_;
    }
    // 0 <= value < 1.
    float GetFloat() noexcept { return static_cast<float>(GetWord()) / 4294967296.0f; }
    // -1 <= value < 1.
    float GetBipolar() noexcept { return 2.0f * GetFloat() - 1.0f; }

    void Seed(uint32_t state = kSeed) noexcept { rng_state_ = state; }
    uint32_t state() const noexcept { return rng_state_; }

private:
    uint32_t rng_state_ = kSeed;
};

} // namespace dspkit
