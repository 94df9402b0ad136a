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

namespace lanes {
struct StringLanes;
}

// The string loop's DC blocker, in place: y = pole * y + x - previous x. Written over the number
// type so that eight strings side by side step with the same arithmetic as one (by reference, so
// that a vector type passes the same way whatever instruction set the caller is built for).
template <typename T> void BlockDc(T& x, T& previous_x, T& y, const T& pole) noexcept {
    y = pole * y + x - previous_x;
    previous_x = x;
    x = y;
}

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
    friend struct lanes::StringLanes;
    // What a block holds constant: set once, then the loop steps sample by sample.
    struct Block {
        float src_ratio = 1.0f, delay_increment = 0.0f;
        // Dispersion (an allpass stretch and noise) or, without it, a curved bridge of this amount.
        bool dispersion = false;
        float bridge_amount = 0.0f;
        float noise_filter = 0.0f, noise_amount = 0.0f, stretch_point = 0.0f, stretch_correction = 1.0f,
              main_delay_factor = 1.0f, ap_gain = 0.0f;
    };
    // Sets the loop filter and the resampling phase for the block, and returns the rest.
    Block BeginBlock(float f0, float non_linearity, float brightness, float damping,
                     std::size_t size) noexcept;
    template <bool kDispersion>
    void ProcessInternal(const Block& block, const float* in, float* out, std::size_t size,
                         dspkit::Random& random) noexcept;

    detail::WorkDelayLine<kDelayLineSize> string_;
    detail::WorkDelayLine<kStretchSize> stretch_;
    dspkit::Svf iir_damping_filter_;
    float dc_pole_ = 0.999f, dc_x_ = 0.0f, dc_y_ = 0.0f;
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

    // A block's settings, once the exciter is set for it.
    struct Block {
        bool sustain = false;
        // Nothing to filter: no noise left, the exciter's filter settled, no dust.
        bool exciter_silent = false;
        float accent = 0.0f;
        // The dust's density while the string is bowed.
        float dust_probability = 0.0f;
        // The string's settings, the accent's share included.
        float f0 = 0.0f, non_linearity = 0.0f, brightness = 0.0f, damping = 0.0f;
    };
    Block BeginBlock(bool sustain, bool trigger, float accent, float f0, float structure, float brightness,
                     float damping) noexcept;
    void Render(const Block& block, float* temp, float* out, float* aux, std::size_t size,
                dspkit::Random& random) noexcept;

private:
    friend struct lanes::StringLanes;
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
    friend struct lanes::StringLanes;
    // The engine's part of a block: the pitches, the turn of the strings and the settings.
    struct Block {
        bool ready = false, sustain = false, rising_edge = false;
        float accent = 0.0f, structure = 0.0f, timbre = 0.0f, damping = 0.0f;
    };
    Block BeginBlock(const EngineParameters& parameters) noexcept;
    // String i's part of the block.
    StringVoice::Block BeginVoiceBlock(int i, const Block& block) noexcept;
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
