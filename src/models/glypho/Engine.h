#pragma once

// What every GLYPHO engine shares: the parameters a voice hands it each block, the settings the
// voice applies to its output, the abstract engine, and the conversion of a note to a frequency.

#include <cstddef>
#include <cstdint>

#include "core/Rates.h"
#include "models/dspkit/BufferAllocator.h"
#include "models/dspkit/Math.h"
#include "models/dspkit/Tables.h"

namespace glypho {

using dspkit::PitchRatio;

// A block never holds more frames than this; engines size their scratch buffers by it.
inline constexpr std::size_t kMaxBlockSize = 32;

// The trigger word: not patched, or rising edge / high when it is.
enum TriggerState : int {
    TRIGGER_RISING_EDGE = 1,
    TRIGGER_UNPATCHED = 2,
    TRIGGER_HIGH = 4,
};

struct EngineParameters {
    int trigger = TRIGGER_UNPATCHED;
    float note = 60.0f; // semitones, MIDI numbering: 69 is 440 Hz
    float timbre = 0.0f;
    float morph = 0.0f;
    float harmonics = 0.0f;
    float accent = 0.0f;
};

struct PostProcessingSettings {
    float out_gain = 1.0f;
    float aux_gain = 1.0f;
    bool already_enveloped = false;
};

// One synthesis engine of a voice. Init takes the engine's scratch buffers from the voice's work
// memory (all engines of a voice share that block, so their buffers overlap); Reset runs whenever
// the voice switches to the engine; Render writes size (at most kMaxBlockSize) samples of the main
// signal into out and the secondary signal into aux.
class Engine {
public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    virtual ~Engine() = default;

    // Bytes of work memory an engine takes in Init (the voice checks at compile time that every
    // engine's fit); engines that take some say so with their own constant.
    static constexpr std::size_t kWorkBytesNeeded = 0;

    virtual void Init(dspkit::BufferAllocator* allocator) noexcept = 0;
    virtual void Reset() noexcept = 0;
    virtual void LoadUserData(const uint8_t* user_data) noexcept = 0;
    virtual void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                        bool* already_enveloped) noexcept = 0;

    PostProcessingSettings post_processing_settings;
};

// Render thread: the sample rate every rate-dependent value is computed from.
inline float SampleRate() noexcept {
    const float rate = SAMPLERATE;
    return rate > 0.0f ? rate : 44100.0f;
}

// A note (69 = 440 Hz) as a normalised frequency (cycles per sample).
inline float NoteFrequency(float note) noexcept {
    const float semitones = dspkit::Clamp(note - 9.0f, -128.0f, 127.0f);
    return (55.0f / SampleRate()) * 0.25f * PitchRatio(semitones);
}

} // namespace glypho
