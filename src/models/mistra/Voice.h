#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/RelaxedAccess.h"
#include "models/SoundModel.h"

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
// Stand-in: renders silence; the granular processor arrives with its own work. What a start does
// with a frozen part is already here: the voice takes the part's image once per instrument.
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
    static constexpr std::size_t kWorkBytes = 0;

    void bind(std::span<std::byte>) noexcept {}
    void setRate(float rate) noexcept { m_sampleRate = rate; }
    void reset() noexcept { sample_loaded = false; }
    void start(Patch& patch, const zoma::models::NoteStart&) noexcept {
        if (patch.settings.freeze) loadAudioBuffer(patch.image);
    }
    void release(Patch&, const zoma::models::NoteRelease&) noexcept {}
    void render(Patch&, Modulations&, Rows& rows) noexcept {
        for (int j = 0; j < zoma::models::kBlockFrames; ++j) rows.out_l[j] = rows.out_r[j] = 0.0f;
    }

    // Thread that sets the freeze parameter: writes the voice's recorded state into a part's
    // 200000-byte image.
    void saveAudioBuffer(uint8_t* /*image*/) noexcept {}
    // Thread that starts the voice: takes a part's image unless this voice already took one since
    // the instrument was loaded.
    void loadAudioBuffer(const uint8_t* image) noexcept {
        if (image == nullptr) return;
        sample_loaded = true;
    }

    float sampleRate() const noexcept { return m_sampleRate; }

    bool sample_loaded = false;

private:
    float m_sampleRate = 44100.0f;
};

} // namespace mistra
