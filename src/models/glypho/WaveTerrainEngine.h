#pragma once

// Slot 5: a circular path over one of eight two-dimensional terrains (five formulas, three built
// from the integrated-wave banks read as surfaces), rendered at twice the rate. Timbre sets the
// path's radius, morph moves it across the terrain, harmonics picks (and blends) the terrain.

#include "models/dspkit/Oscillators.h"
#include "models/glypho/Engine.h"

namespace glypho {

namespace lanes {
struct LaneBlock;
void RenderWaveTerrainLanes(const LaneBlock& block) noexcept;
} // namespace lanes

class WaveTerrainEngine : public Engine {
public:
    static constexpr int kNumTerrains = 8;
    // Two oversampled x values and two y values per output sample.
    static constexpr std::size_t kTempFloats = 4 * kMaxBlockSize;
    static constexpr std::size_t kWorkBytesNeeded = kTempFloats * sizeof(float);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t* user_data) noexcept override { user_terrain_ = user_data; }
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    // The height of terrain k (0..7) at (x, y), both about -1..1.
    static float Terrain(int k, float x, float y) noexcept;

private:
    // Reads and writes back the state of the engines it renders side by side.
    friend void lanes::RenderWaveTerrainLanes(const lanes::LaneBlock& block) noexcept;

    // What a block's parameters ask for: the path's frequency (it turns at half the note, since
    // two points are taken per sample) and radius, the path's offset and the terrain (0..7).
    struct Targets {
        float path_frequency, radius, offset, terrain;
    };
    static Targets TargetsOf(const EngineParameters& parameters) noexcept;

    dspkit::FastSineOscillator path_;
    float offset_ = 0.0f;
    float terrain_ = 0.0f;
    float* temp_buffer_ = nullptr;
    const uint8_t* user_terrain_ = nullptr;
};

} // namespace glypho
