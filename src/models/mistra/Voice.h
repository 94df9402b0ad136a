#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/RelaxedAccess.h"
#include "models/SoundModel.h"
#include "models/mistra/Granular.h"

namespace mistra {

// The MISTRA settings of one part, written by the parameter table.
struct Parameters {
    float position = 0.0f, size = 0.0f, pitch = 0.0f, density = 0.0f, texture = 0.0f;
    float dry_wet = 0.0f, stereo_spread = 0.0f, feedback = 0.0f, reverb = 0.0f;
    bool freeze = false, trigger = false, gate = false;
    struct {
        float overlap = 0.0f, window_shape = 0.0f, stereo_spread = 0.0f;
        bool use_deterministic_seed = false;
    } granular;
    struct {
        float quantization = 0.0f, refresh_rate = 0.0f, phase_randomization = 0.0f, warp = 0.0f;
    } spectral;
    float blend = 0.0f, gain = 0.0f;
    uint16_t playback_mode = 0, quality = 0, blend_parameter = 0;
    uint16_t input_l_source = 0, input_r_source = 0; // cooked module inputs: output slots
    uint16_t position_msource = 0, size_msource = 0, pitch_msource = 0, density_msource = 0,
             texture_msource = 0, blend_msource = 0, freeze_msource = 0, trigger_msource = 0;
};

// Render thread: a copy of a part's settings for one block, read field by field as the parameter
// writer stores it. A field added to Parameters is added here.
inline Parameters snapshot(const Parameters& shared) noexcept {
    using zoma::loadRelaxed;
    Parameters p;
    p.position = loadRelaxed(shared.position);
    p.size = loadRelaxed(shared.size);
    p.pitch = loadRelaxed(shared.pitch);
    p.density = loadRelaxed(shared.density);
    p.texture = loadRelaxed(shared.texture);
    p.dry_wet = loadRelaxed(shared.dry_wet);
    p.stereo_spread = loadRelaxed(shared.stereo_spread);
    p.feedback = loadRelaxed(shared.feedback);
    p.reverb = loadRelaxed(shared.reverb);
    p.freeze = loadRelaxed(shared.freeze);
    p.trigger = loadRelaxed(shared.trigger);
    p.gate = loadRelaxed(shared.gate);
    p.granular.overlap = loadRelaxed(shared.granular.overlap);
    p.granular.window_shape = loadRelaxed(shared.granular.window_shape);
    p.granular.stereo_spread = loadRelaxed(shared.granular.stereo_spread);
    p.granular.use_deterministic_seed = loadRelaxed(shared.granular.use_deterministic_seed);
    p.spectral.quantization = loadRelaxed(shared.spectral.quantization);
    p.spectral.refresh_rate = loadRelaxed(shared.spectral.refresh_rate);
    p.spectral.phase_randomization = loadRelaxed(shared.spectral.phase_randomization);
    p.spectral.warp = loadRelaxed(shared.spectral.warp);
    p.blend = loadRelaxed(shared.blend);
    p.gain = loadRelaxed(shared.gain);
    p.playback_mode = loadRelaxed(shared.playback_mode);
    p.quality = loadRelaxed(shared.quality);
    p.blend_parameter = loadRelaxed(shared.blend_parameter);
    p.input_l_source = loadRelaxed(shared.input_l_source);
    p.input_r_source = loadRelaxed(shared.input_r_source);
    p.position_msource = loadRelaxed(shared.position_msource);
    p.size_msource = loadRelaxed(shared.size_msource);
    p.pitch_msource = loadRelaxed(shared.pitch_msource);
    p.density_msource = loadRelaxed(shared.density_msource);
    p.texture_msource = loadRelaxed(shared.texture_msource);
    p.blend_msource = loadRelaxed(shared.blend_msource);
    p.freeze_msource = loadRelaxed(shared.freeze_msource);
    p.trigger_msource = loadRelaxed(shared.trigger_msource);
    return p;
}

// What a part hands its granular voices: its settings and its captured buffer image (200000
// bytes, meaningful while settings.freeze is set).
struct Patch {
    Parameters settings;
    const uint8_t* image = nullptr;
};

// The modulation inputs of one voice, filled by the voice render before every block: the sampled
// value of each control's source (0 where the part's selector is 0).
struct Modulations {
    float position = 0.0f, size = 0.0f, pitch = 0.0f, density = 0.0f, texture = 0.0f, blend = 0.0f;
    float freeze = 0.0f, trigger = 0.0f;
};

// The granular voice.
//
// It prepares its processor's memory when a note starts and keeps what a part's image holds, but
// renders silence: nothing records into the buffers or plays them back.
//
// Threads: bind and reset on the main thread while no block renders; start and render on the
// render thread; saveAudioBuffer on the thread that sets the freeze parameter. A start queues the
// clearing and copying it needs; each render carries it on by a bounded slice.
class Voice {
public:
    using Patch = mistra::Patch;
    using Modulations = mistra::Modulations;
    struct Rows {
        float in_l[zoma::models::kBlockFrames]; // input collected during the previous block
        float in_r[zoma::models::kBlockFrames];
        float out_l[zoma::models::kBlockFrames];
        float out_r[zoma::models::kBlockFrames];
    };
    // The processor's two work memories, one after the other.
    static constexpr std::size_t kLargeBytes = GranularProcessor::kLargeBytes;
    static constexpr std::size_t kSmallBytes = GranularProcessor::kSmallBytes;
    static constexpr std::size_t kWorkBytes = kLargeBytes + kSmallBytes;

    void bind(std::span<std::byte> memory) noexcept {
        const bool fits = memory.size() >= kWorkBytes;
        block_mem = fits ? reinterpret_cast<uint8_t*>(memory.data()) : nullptr;
        block_ccm = fits ? block_mem + kLargeBytes : nullptr;
    }
    void setRate(float rate) noexcept { m_sampleRate = rate; }
    void reset() noexcept {
        granular.Init(block_mem, kLargeBytes, block_ccm, kSmallBytes);
        sample_loaded = false;
    }
    // Lays the memory out when it must, and takes a frozen part's image once per instrument.
    void start(Patch& patch, const zoma::models::NoteStart&) noexcept {
        granular.Prepare();
        if (patch.settings.freeze) loadAudioBuffer(patch.image);
    }
    void release(Patch&, const zoma::models::NoteRelease&) noexcept {}
    void render(Patch&, Modulations&, Rows& rows) noexcept {
        granular.Continue();
        for (int j = 0; j < zoma::models::kBlockFrames; ++j) rows.out_l[j] = rows.out_r[j] = 0.0f;
    }

    // Writes the voice's recorded state into a part's 200000-byte image; false (and nothing
    // written) when the voice never laid its memory out or is still doing so.
    bool saveAudioBuffer(uint8_t* image) noexcept { return granular.Capture(image); }
    // Takes a part's image unless this voice already took one since the instrument was loaded. An
    // image that does not check out changes nothing and is tried again at the next start.
    bool loadAudioBuffer(const uint8_t* image) noexcept {
        if (sample_loaded) return true;
        sample_loaded = granular.LoadPersistentData(image);
        return sample_loaded;
    }

    float sampleRate() const noexcept { return m_sampleRate; }
    const GranularProcessor& processor() const noexcept { return granular; }

    bool sample_loaded = false;

private:
    GranularProcessor granular;
    uint8_t* block_mem = nullptr; // kLargeBytes
    uint8_t* block_ccm = nullptr; // kSmallBytes
    float m_sampleRate = 44100.0f;
};

} // namespace mistra
