#pragma once

// Slot 16: a swarm of eight saw grains whose pitches wander at random around the note (spread by
// harmonics), windowed or gliding by grain size (morph), their rate set by timbre; aux carries
// the same swarm as sines. With the trigger patched each trigger sets off a burst.

#include <cstddef>
#include <type_traits>

#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

// One grain voice; it lives in the work memory, so it is a plain value of 16 floats.
class SwarmVoice {
public:
    // A block's ramps for the voice's saw and sine, which the engine runs for all voices side by
    // side.
    struct Block {
        float saw_frequency, saw_frequency_step, saw_gain, saw_gain_step;
        float sine_epsilon, sine_epsilon_step, sine_amplitude, sine_amplitude_step;
    };

    void Init(float spread_position) noexcept;
    // Steps the grain envelope for a block and sets the block's ramps (advancing the voice's
    // ramp targets); the oscillators' states are read and written by the engine.
    void Prepare(float f0, float density, bool burst_mode, bool start_burst, float spread, float size_ratio,
                 std::size_t size, dspkit::Random& random, Block& block) noexcept;

    // The saw's phase and delayed sample, and the sine's rotating pair.
    float saw_phase_;
    float saw_next_sample_;
    float sine_x_;
    float sine_y_;

private:
    void NewGrain(bool burst_mode, dspkit::Random& random) noexcept;

    float spread_position_;
    // Grain envelope.
    float start_;
    float interval_;
    float phase_;
    float fm_;
    float amplitude_;
    float previous_size_ratio_;
    float filter_coefficient_;
    // Band-limited saw: the ramps' last targets.
    float saw_frequency_;
    float saw_gain_;
    // A sine from a rotation (the "magic circle"), frequency and amplitude ramped over each block.
    float sine_epsilon_;
    float sine_amplitude_;
};

class SwarmEngine : public Engine {
public:
    static constexpr int kNumSwarmVoices = 8;
    static constexpr std::size_t kWorkBytesNeeded =
        kNumSwarmVoices * sizeof(SwarmVoice) + alignof(SwarmVoice);
    static_assert(sizeof(SwarmVoice) == 64, "eight grain voices take 512 bytes");
    static_assert(std::is_trivially_destructible_v<SwarmVoice>);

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

    SwarmVoice* swarm_voice_ = nullptr;
    dspkit::Random random_;
};

} // namespace glypho
