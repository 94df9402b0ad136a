#pragma once

// Slot 18: random impulses (density on timbre) ringing band-passes scattered around the note
// (spread on harmonics, resonance on the upper half of morph), through a small reverberating
// diffuser (the lower half of morph); aux is the raw impulses.

#include <cstdint>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Oscillators.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

class Particle {
public:
    void Init() noexcept {
        pre_gain_ = 0.0f;
        filter_.Init();
    }
    // Draws the block's impulses (adding them to aux) and writes the band-pass's input to every
    // stride-th cell of excitation; returns the sample from which the band-pass takes the retuned
    // coefficients next_g, next_r (size when it keeps its own). The caller runs the band-pass.
    std::size_t Excite(bool sync, float density, float gain, float frequency, float spread, float q,
                       float* excitation, std::size_t stride, float* aux, std::size_t size,
                       dspkit::Random& random) noexcept;
    dspkit::Svf& filter() noexcept { return filter_; }
    float next_g() const noexcept { return next_g_; }
    float next_r() const noexcept { return next_r_; }

private:
    float pre_gain_ = 0.0f;
    float next_g_ = 0.0f;
    float next_r_ = 0.0f;
    dspkit::Svf filter_;
};

// Four all-passes, then a loop of two damped all-passes and a delay, over 8192 cells of 16 bits
// (values x 4096) of work memory.
class Diffuser {
public:
    static constexpr std::size_t kCells = 8192;
    static constexpr std::size_t kWorkBytesNeeded = kCells * sizeof(int16_t);

    void Init(dspkit::BufferAllocator* allocator) noexcept;
    void Reset() noexcept;
    void Process(float amount, float rt, float* in_out, std::size_t size) noexcept;

private:
    // Cells at position - i (modulo the line) for the block's samples i: a line read at one
    // offset from each sample's write position.
    void ReadRun(std::size_t position, float* to, std::size_t size) const noexcept;
    void WriteRun(std::size_t position, const float* from, std::size_t size) noexcept;
    float Read(std::size_t position) const noexcept;

    int16_t* line_ = nullptr;
    std::size_t write_ptr_ = 0;
    dspkit::CosineOscillator lfo_[2];
    float lp_decay_ = 0.0f;
};

class ParticleEngine : public Engine {
public:
    static constexpr int kNumParticles = 6;
    // The diffuser takes the whole work memory.
    static constexpr std::size_t kWorkBytesNeeded = Diffuser::kWorkBytesNeeded;

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    Particle particle_[kNumParticles];
    Diffuser diffuser_;
    dspkit::Svf post_filter_;
    dspkit::Random random_;
};

} // namespace glypho
