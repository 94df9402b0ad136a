#pragma once

// Slot 19: three plucked or bowed strings played in turn. Each is a waveguide with either a
// curved bridge (low structure, a sitar-like buzz) or dispersion (high structure, stiffer and
// more inharmonic), excited by a noise burst on a trigger or by continuous dust without one.

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/detail/WorkDelayLine.h"

namespace glypho {

class String {
public:
    static constexpr std::size_t kDelayLineSize = 1024;
    static constexpr std::size_t kStretchSize = 256;
    static constexpr std::size_t kWorkBytesNeeded = (kDelayLineSize + kStretchSize) * sizeof(float);

    void Init(dspkit::BufferAllocator* allocator) noexcept;
    void Reset() noexcept;
    bool ready() const noexcept { return string_.ready() && stretch_.ready(); }
    // Adds size samples to out.
    void Process(float f0, float non_linearity, float brightness, float damping, const float* in, float* out,
                 std::size_t size, dspkit::Random& random) noexcept;

private:
    template <bool kDispersion>
    void ProcessInternal(float f0, float non_linearity, float brightness, float damping, const float* in,
                         float* out, std::size_t size, dspkit::Random& random) noexcept;

    detail::WorkDelayLine<kDelayLineSize> string_;
    detail::WorkDelayLine<kStretchSize> stretch_;
    dspkit::Svf iir_damping_filter_;
    dspkit::DCBlocker dc_blocker_;
    float delay_ = 100.0f;
    float dispersion_noise_ = 0.0f;
    float curved_bridge_ = 0.0f;
    float src_phase_ = 0.0f;
    float out_sample_[2] = {};
};

class StringVoice {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept;
    void Reset() noexcept;
    bool ready() const noexcept { return string_.ready(); }
    void Render(bool sustain, bool trigger, float accent, float f0, float structure, float brightness,
                float damping, float* temp, float* out, float* aux, std::size_t size,
                dspkit::Random& random) noexcept;

private:
    dspkit::Svf excitation_filter_;
    String string_;
    std::size_t remaining_noise_samples_ = 0;
};

class StringEngine : public Engine {
public:
    static constexpr int kNumStrings = 3;
    static constexpr std::size_t kPitchDelaySize = 16;
    // The pitch a struck string takes: the note of this many blocks ago, so a string that is
    // still ringing keeps the pitch it was struck with.
    static constexpr std::size_t kPitchDelayBlocks = 14;
    static constexpr std::size_t kWorkBytesNeeded = kNumStrings * String::kWorkBytesNeeded +
                                                    kPitchDelaySize * sizeof(float) +
                                                    kMaxBlockSize * sizeof(float) + 4 * alignof(float);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    int active_string() const noexcept { return active_string_; }

private:
    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    StringVoice voice_[kNumStrings];
    float f0_[kNumStrings] = {};
    detail::WorkDelayLine<kPitchDelaySize> f0_delay_;
    bool f0_delay_primed_ = false;
    int active_string_ = 2;
    float* temp_buffer_ = nullptr;
    dspkit::Random random_;
};

} // namespace glypho
