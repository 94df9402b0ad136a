#pragma once

// Slot 17: noise clocked at a rate set by timbre, through a filter that morphs from low-pass over
// band-pass to high-pass, its cut-off on the note and its resonance on morph; aux is two
// band-passes, the second harmonics away from the note on a second clocked noise.

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

// Sample-and-hold noise with band-limited steps; above a clock of a quarter of the rate it fades
// into plain white noise.
class ClockedNoise {
public:
    void Init() noexcept {
        phase_ = sample_ = next_sample_ = 0.0f;
        frequency_ = 0.001f;
    }
    void Render(bool sync, float frequency, float* out, std::size_t size, dspkit::Random& random) noexcept;

private:
    float phase_ = 0.0f;
    float sample_ = 0.0f;
    float next_sample_ = 0.0f;
    float frequency_ = 0.001f;
};

class NoiseEngine : public Engine {
public:
    static constexpr std::size_t kWorkBytesNeeded = kMaxBlockSize * sizeof(float) + alignof(float);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    ClockedNoise clocked_noise_[2];
    dspkit::Svf lp_hp_filter_;
    dspkit::Svf bp_filter_[2];
    float previous_f0_ = 0.0f;
    float previous_f1_ = 0.0f;
    float previous_q_ = 0.0f;
    float previous_mode_ = 0.0f;
    float* temp_buffer_ = nullptr;
    dspkit::Random random_;
};

} // namespace glypho
