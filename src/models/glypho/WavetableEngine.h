#pragma once

// Slot 13: four banks of 8 x 8 integrated waves scanned by row (morph), column (timbre) and bank
// (harmonics), read with Hermite interpolation and differentiated back into a waveform. Above the
// middle of the harmonics range the waves snap to the grid and the banks run backwards. Aux is
// the same signal reduced to 64 levels.

#include "models/dspkit/Filters.h"
#include "models/glypho/Engine.h"

namespace glypho {

class WavetableEngine : public Engine {
public:
    static constexpr int kNumBanks = 4;
    static constexpr int kWavesPerBank = 64;
    static constexpr std::size_t kWorkBytesNeeded = kNumBanks * kWavesPerBank * sizeof(const int16_t*);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t* user_data) noexcept override;
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    // The waves of two banks at one grid position and phase (the Hermite-interpolated samples).
    void ReadWaves(int bank_a, int bank_b, int wave, float x_fraction, float y_fraction, int sample, float t,
                   float& a, float& b) const noexcept;

    float phase_ = 0.0f;
    float x_pre_lp_ = 0.0f, y_pre_lp_ = 0.0f, z_pre_lp_ = 0.0f;
    float x_lp_ = 0.0f, y_lp_ = 0.0f, z_lp_ = 0.0f;
    float previous_x_ = 0.0f, previous_y_ = 0.0f, previous_z_ = 0.0f;
    float previous_f0_ = 0.0f;
    const int16_t** wave_map_ = nullptr;
    dspkit::Differentiator diff_out_;
};

} // namespace glypho
