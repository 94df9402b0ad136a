#pragma once

// Slot 23: two hi-hats. Out: six detuned squares summed into metallic noise; aux: three pairs of
// ring-modulated square and saw oscillators. Both are band-passed, mixed with clocked noise,
// shaped by a decaying amplifier and high-passed.

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

// Six square waves at inharmonic ratios, summed.
class SquareNoise {
public:
    void Init() noexcept {
        for (uint32_t& p : phase_) p = 0;
    }
    void Render(float f0, float* out, std::size_t size) noexcept;

private:
    uint32_t phase_[6] = {};
};

// A band-limited square (variable width) or saw.
class HiHatOscillator {
public:
    enum class Shape { kSquare, kSaw };
    void Init() noexcept { *this = HiHatOscillator(); }
    void Render(Shape shape, float frequency, float* out, std::size_t size) noexcept;

private:
    // The ring modulator runs its oscillators side by side on these.
    friend class RingModNoise;

    float phase_ = 0.0f;
    float next_sample_ = 0.0f;
    float frequency_ = 0.001f;
    float pw_ = 0.5f;
    bool high_ = false;
};

// Three pairs of oscillators, each pair's product added up.
class RingModNoise {
public:
    void Init() noexcept {
        for (HiHatOscillator& o : oscillator_) o.Init();
    }
    // The squares run side by side in one vector register, the saws in another, with each
    // oscillator's own arithmetic.
    void Render(float f0, float* out, std::size_t size) noexcept;

private:
    HiHatOscillator oscillator_[6];
};

class HiHatEngine : public Engine {
public:
    // Two scratch blocks of a block's samples each.
    static constexpr std::size_t kWorkBytesNeeded = 2 * kMaxBlockSize * sizeof(float);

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

    // The part both hi-hats share: the filters, the clocked noise and the amplifier.
    struct Hat {
        float envelope = 0.0f;
        float noise_clock = 0.0f;
        float noise_sample = 0.0f;
        float sustain_gain = 0.0f;
        dspkit::Svf noise_coloration_svf;
        dspkit::Svf hpf;
        void Init() noexcept {
            *this = Hat();
            noise_coloration_svf.Init();
            hpf.Init();
        }
    };
    // A hat's source into out, its band-pass set; returns the band's cutoff.
    float Excite(Hat& hat, bool second, const EngineParameters& parameters, float* out,
                 std::size_t size) noexcept;
    // After the band-pass: the clocked noise and the amplifier; the high-pass set.
    void Shape(Hat& hat, bool second, const EngineParameters& parameters, float cutoff, float* out,
               std::size_t size) noexcept;

    Hat hat_[2];
    SquareNoise square_noise_;
    RingModNoise ring_mod_noise_;
    dspkit::Random random_;
    float* temp_buffer_[2] = {nullptr, nullptr};
};

} // namespace glypho
