#pragma once

// Slot 18: random impulses (density on timbre) ringing band-passes scattered around the note
// (spread on harmonics, resonance on the upper half of morph), through a small reverberating
// diffuser (the lower half of morph); aux is the raw impulses.

#include <cstdint>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/ParticleDiffuser.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

namespace lanes {
struct ParticleLanes;
} // namespace lanes

// One step of dspkit::Svf (the arithmetic of Svf::Step), for filters side by side in the lanes of V
// (a float, or a vector of them): the engine's band-passes and the lane renderer share it. (Vectors
// go by reference, so that eight-lane callers compiled for AVX2 pass them the same way.)
template <typename V>
inline void SvfStep(const V& x, const V& g, const V& r, const V& h, V& state_1, V& state_2, V& lp,
                    V& bp) noexcept {
    const V hp = (x - r * state_1 - g * state_1 - state_2) * h;
    bp = g * hp + state_1;
    state_1 = g * hp + bp;
    lp = g * bp + state_2;
    state_2 = g * bp + lp;
}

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
    // A particle's first impulse in a block: draws its band-pass's offset from the note and sets
    // pre_gain, next_g and next_r.
    void Retune(float density, float frequency, float spread, float q, dspkit::Random& random) noexcept;
    dspkit::Svf& filter() noexcept { return filter_; }
    float next_g() const noexcept { return next_g_; }
    float next_r() const noexcept { return next_r_; }

private:
    friend struct lanes::ParticleLanes;
    float pre_gain_ = 0.0f;
    float next_g_ = 0.0f;
    float next_r_ = 0.0f;
    dspkit::Svf filter_;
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
    // Renders the blocks of several engines side by side.
    friend struct lanes::ParticleLanes;

    // A block's settings from its parameters.
    struct Settings {
        float f0, density, gain, q, spread;
        bool sync;
        // The post filter's coefficient; the diffuser's amount and decay.
        float post_g, diffusion, rt;
    };
    static Settings SettingsFor(const EngineParameters& parameters) noexcept;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    Particle particle_[kNumParticles];
    Diffuser diffuser_;
    dspkit::Svf post_filter_;
    dspkit::Random random_;
};

} // namespace glypho
