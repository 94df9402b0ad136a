#pragma once

// The modal resonator: up to 64 band-pass modes over one excitation, their frequencies stretched
// by structure, their decay set by damping and brightness, picked up at two positions.

#include <cstddef>
#include <cstdint>

#include "models/dspkit/Filters.h"

namespace tolla {

class Resonator {
public:
    static constexpr int kMaxModes = 64;

    void Init() noexcept;
    // Normalised frequency of the fundamental (cycles per sample).
    void set_frequency(float f) noexcept { frequency_ = f; }
    void set_structure(float s) noexcept { structure_ = s; }
    void set_brightness(float b) noexcept { brightness_ = b; }
    void set_damping(float d) noexcept { damping_ = d; }
    void set_position(float p) noexcept { position_ = p; }
    void set_resolution(int r) noexcept { resolution_ = r < 2 ? 2 : (r > kMaxModes ? kMaxModes : r); }
    int resolution() const noexcept { return resolution_; }

    // Overwrites out and aux.
    void Process(const float* in, float* out, float* aux, std::size_t size) noexcept;

private:
    int ComputeFilters() noexcept;

    float frequency_ = 0.0f, structure_ = 0.0f, brightness_ = 0.0f, position_ = 0.0f;
    float previous_position_ = 0.0f, damping_ = 0.0f;
    int32_t resolution_ = kMaxModes;
    dspkit::Svf f_[kMaxModes];
};

} // namespace tolla
