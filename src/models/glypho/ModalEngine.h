#pragma once

// Slot 20: a bank of 24 band-pass modes (a bar, plate or bell by structure) struck by a filtered
// impulse on a trigger, or excited continuously by dust without one.

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

class Resonator {
public:
    static constexpr int kMaxModes = 24;
    void Init(float position, int resolution) noexcept;
    // Adds size samples to out.
    void Process(float f0, float structure, float brightness, float damping, const float* in, float* out,
                 std::size_t size) noexcept;
    float mode_amplitude(int i) const noexcept { return mode_amplitude_[i]; }

private:
    // Modes are updated side by side, a group of four lanes at a time, so the per-sample loop runs
    // on vector registers; each lane keeps its own sum until the end of the sample.
    static constexpr int kLanes = 4;
    static_assert(kMaxModes % kLanes == 0);

    int resolution_ = kMaxModes;
    float mode_amplitude_[kMaxModes] = {};
    // Band-pass state-variable filters, one per mode: the two integrator states.
    float state_1_[kMaxModes] = {};
    float state_2_[kMaxModes] = {};
};

class ModalVoice {
public:
    void Init() noexcept;
    void Render(bool sustain, bool trigger, float accent, float f0, float structure, float brightness,
                float damping, float* temp, float* out, float* aux, std::size_t size,
                dspkit::Random& random) noexcept;

private:
    dspkit::ResonatorSvf<1> excitation_filter_;
    Resonator resonator_;
};

class ModalEngine : public Engine {
public:
    static constexpr std::size_t kWorkBytesNeeded = kMaxBlockSize * sizeof(float) + alignof(float);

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

    ModalVoice voice_;
    float* temp_buffer_ = nullptr;
    float harmonics_lp_ = 0.0f;
    dspkit::Random random_;
};

} // namespace glypho
