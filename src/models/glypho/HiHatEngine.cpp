#include "models/glypho/HiHatEngine.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/PolyBlep.h"
#include "models/glypho/DrumShared.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;
using dspkit::FrequencyApproximation;

void SquareNoise::Render(float f0, float* out, std::size_t size) noexcept {
    // Inharmonic ratios of a cymbal-like cluster.
    constexpr float kRatios[6] = {1.0f, 1.304f, 1.466f, 1.787f, 1.932f, 2.536f};
    uint32_t increment[6];
    for (int k = 0; k < 6; ++k)
        increment[k] = static_cast<uint32_t>(std::min(f0 * kRatios[k], 0.499f) * 4294967296.0f);
    for (std::size_t i = 0; i < size; ++i) {
        int high = 0;
        for (int k = 0; k < 6; ++k) {
            phase_[k] += increment[k];
            high += static_cast<int>(phase_[k] >> 31);
        }
        out[i] = 0.33f * static_cast<float>(high) - 1.0f;
    }
}

void HiHatOscillator::Render(Shape shape, float frequency, float* out, std::size_t size) noexcept {
    const float f = Clamp(frequency, 0.000001f, 0.25f);
    const float pw = shape == Shape::kSquare ? Clamp(0.5f, 2.0f * f, 1.0f - 2.0f * f) : 1.0f;
    dspkit::BlockRamp fm(frequency_, f, size), pwm(pw_, pw, size);
    frequency_ = f;
    pw_ = pw;
    for (std::size_t i = 0; i < size; ++i) {
        const float fi = fm.Next(), w = pwm.Next();
        float this_sample = next_sample_;
        float next_sample = 0.0f;
        phase_ += fi;
        if (shape == Shape::kSquare) {
            if (!high_ && phase_ >= w) {
                const float t = Clamp((phase_ - w) / fi, 0.0f, 1.0f);
                this_sample += dspkit::ThisBlepSample(t);
                next_sample += dspkit::NextBlepSample(t);
                high_ = true;
            }
            if (phase_ >= 1.0f) {
                phase_ -= 1.0f;
                const float t = Clamp(phase_ / fi, 0.0f, 1.0f);
                this_sample -= dspkit::ThisBlepSample(t);
                next_sample -= dspkit::NextBlepSample(t);
                high_ = false;
            }
            next_sample += high_ ? 1.0f : 0.0f;
        } else {
            if (phase_ >= 1.0f) {
                phase_ -= 1.0f;
                const float t = Clamp(phase_ / fi, 0.0f, 1.0f);
                this_sample -= dspkit::ThisBlepSample(t);
                next_sample -= dspkit::NextBlepSample(t);
            }
            next_sample += phase_;
        }
        next_sample_ = next_sample;
        out[i] = 2.0f * this_sample - 1.0f;
    }
}

void RingModNoise::Render(float f0, float* temp_1, float* temp_2, float* out, std::size_t size) noexcept {
    // Oscillator pairs in Hz at the pitch of the default note.
    constexpr float kPairs[3][2] = {{200.0f, 7530.0f}, {510.0f, 8075.0f}, {730.0f, 10500.0f}};
    const float ratio = f0 / (f0 + 0.01f);
    const float rate = SampleRate();
    std::fill(out, out + size, 0.0f);
    for (int p = 0; p < 3; ++p) {
        oscillator_[2 * p].Render(HiHatOscillator::Shape::kSquare, kPairs[p][0] * ratio / rate, temp_1, size);
        oscillator_[2 * p + 1].Render(HiHatOscillator::Shape::kSaw, kPairs[p][1] * ratio / rate, temp_2,
                                      size);
        for (std::size_t i = 0; i < size; ++i) out[i] += temp_1[i] * temp_2[i];
    }
}

void HiHatEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (Hat& hat : hat_) hat.Init();
    square_noise_.Init();
    ring_mod_noise_.Init();
    temp_buffer_[0] = temp_buffer_[1] = nullptr;
    if (allocator) {
        float* block = allocator->Allocate<float>(2 * kMaxBlockSize);
        // Without its scratch blocks the second hat stays silent rather than write through null.
        if (block) {
            temp_buffer_[0] = block;
            temp_buffer_[1] = block + kMaxBlockSize;
        }
    }
}

void HiHatEngine::Process(Hat& hat, bool second, const EngineParameters& parameters, float* out,
                          std::size_t size) noexcept {
    const float rate = SampleRate();
    const float f0 = NoteFrequency(parameters.note);
    const float accent = Clamp(parameters.accent, 0.0f, 1.0f);
    const float tone = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float decay = Clamp(parameters.morph, 0.0f, 1.0f);
    const float noisiness = Clamp(parameters.harmonics, 0.0f, 1.0f);
    const bool sustain = Sustained(parameters);

    const float envelope_decay = 1.0f - 0.003f * dspkit::PitchRatio(-decay * 84.0f);
    const float cut_decay = 1.0f - 0.0025f * dspkit::PitchRatio(-decay * 36.0f);
    if (Struck(parameters)) hat.envelope = (0.3f + 0.7f * accent) * (1.5f + 0.5f * (1.0f - decay));

    if (second)
        ring_mod_noise_.Render(2.0f * f0, temp_buffer_[0], temp_buffer_[1], out, size);
    else
        square_noise_.Render(2.0f * f0, out, size);

    // The band never reaches above 16 kHz, whatever the rate.
    const float cutoff = Clamp(150.0f / rate * dspkit::PitchRatio(tone * 72.0f), 0.0f, 16000.0f / rate);
    hat.noise_coloration_svf.set_f_q<FrequencyApproximation::kHighOrder>(cutoff,
                                                                         second ? 1.0f : 3.0f + 3.0f * tone);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = hat.noise_coloration_svf.Process<dspkit::FilterMode::kBandPass>(out[i]);

    const float n = noisiness * noisiness;
    const float noise_f = Clamp(f0 * (16.0f + 16.0f * (1.0f - n)), 0.0f, 0.5f);
    for (std::size_t i = 0; i < size; ++i) {
        hat.noise_clock += noise_f;
        if (hat.noise_clock >= 1.0f) {
            hat.noise_clock -= 1.0f;
            hat.noise_sample = random_.GetFloat() - 0.5f;
        }
        out[i] += n * (hat.noise_sample - out[i]);
    }

    dspkit::BlockRamp sustain_gain(hat.sustain_gain, accent * decay, size);
    hat.sustain_gain = accent * decay;
    for (std::size_t i = 0; i < size; ++i) {
        float gain;
        if (second) {
            hat.envelope *= hat.envelope > 0.5f ? envelope_decay : cut_decay;
            gain = sustain ? sustain_gain.Next() : hat.envelope;
            out[i] *= gain;
        } else {
            hat.envelope *= envelope_decay;
            gain = sustain ? sustain_gain.Next() : hat.envelope;
            const float x = out[i];
            const float v = x * (x > 0.0f ? 4.0f : 0.1f);
            out[i] = (v / (1.0f + std::fabs(v)) + 0.1f) * gain;
        }
    }

    hat.hpf.set_f_q<FrequencyApproximation::kHighOrder>(cutoff, 0.5f);
    for (std::size_t i = 0; i < size; ++i) out[i] = hat.hpf.Process<dspkit::FilterMode::kHighPass>(out[i]);
}

void HiHatEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool*) noexcept {
    detail::FlushDenormals flush_denormals;
    Process(hat_[0], false, parameters, out, size);
    if (temp_buffer_[0] != nullptr)
        Process(hat_[1], true, parameters, aux, size);
    else
        std::fill(aux, aux + size, 0.0f);
}

} // namespace glypho
