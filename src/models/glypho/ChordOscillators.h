#pragma once

// The oscillators of the chord engines: a divide-down string/organ voice, a hard-synced square, a
// stepped triangle and a small integrated-wavetable player. All band-limit their edges with the
// step residuals and output one sample late.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"

namespace glypho {

// Four octave-related saws from one phase running over eight segments: the saw over all eight
// is the fundamental, the one restarting every segment three octaves up. A registration of seven
// gains mixes them (odd entries saws, even entries their octave-up differences).
class StringSynthOscillator {
public:
    static constexpr int kNumRegistrations = 7;

    void Init() noexcept { *this = StringSynthOscillator(); }

    // Adds to out.
    void Render(float frequency, const float* registration, float gain, float* out,
                std::size_t size) noexcept {
        float f = 8.0f * dspkit::Clamp(frequency, 0.0f, 0.5f);
        float r[kNumRegistrations];
        std::copy(registration, registration + kNumRegistrations, r);
        int halvings = 0;
        while (f > 0.5f) {
            if (++halvings > 3) return; // even the fundamental would alias
            f *= 0.5f;
            for (int i = kNumRegistrations - 1; i >= 2; --i) r[i] = r[i - 2];
            r[0] = r[1] = 0.0f;
        }
        dspkit::BlockRamp fm(frequency_, f, size);
        dspkit::BlockRamp g8(saw_8_gain_, (2.0f * r[1] + r[0]) * gain, size);
        dspkit::BlockRamp g4(saw_4_gain_, (2.0f * r[3] + r[2] - r[1]) * gain, size);
        dspkit::BlockRamp g2(saw_2_gain_, (2.0f * r[5] + r[4] - r[3]) * gain, size);
        dspkit::BlockRamp g1(saw_1_gain_, (r[6] - r[5]) * gain, size);
        frequency_ = f;
        saw_8_gain_ = (2.0f * r[1] + r[0]) * gain;
        saw_4_gain_ = (2.0f * r[3] + r[2] - r[1]) * gain;
        saw_2_gain_ = (2.0f * r[5] + r[4] - r[3]) * gain;
        saw_1_gain_ = (r[6] - r[5]) * gain;

        for (std::size_t i = 0; i < size; ++i) {
            const float fi = std::max(fm.Next(), 1.0e-9f);
            const float s8 = g8.Next(), s4 = g4.Next(), s2 = g2.Next(), s1 = g1.Next();
            float this_sample = next_sample_;
            float next_sample = 0.0f;
            phase_ += fi;
            int segment = static_cast<int>(phase_);
            if (segment != segment_) {
                float discontinuity = 0.0f;
                if (segment >= 8) {
                    phase_ -= 8.0f;
                    segment = 0;
                    discontinuity -= s8;
                }
                discontinuity -= s1;
                if ((segment & 1) == 0) discontinuity -= s2;
                if ((segment & 3) == 0) discontinuity -= s4;
                const float t = dspkit::Clamp((phase_ - static_cast<float>(segment)) / fi, 0.0f, 1.0f);
                this_sample += discontinuity * dspkit::ThisBlepSample(t);
                next_sample += discontinuity * dspkit::NextBlepSample(t);
                segment_ = segment;
            }
            next_sample += (phase_ - 4.0f) * s8 * 0.125f;
            next_sample += (phase_ - static_cast<float>(segment & 4) - 2.0f) * s4 * 0.25f;
            next_sample += (phase_ - static_cast<float>(segment & 6) - 1.0f) * s2 * 0.5f;
            next_sample += (phase_ - static_cast<float>(segment & 7) - 0.5f) * s1;
            next_sample_ = next_sample;
            out[i] += 2.0f * this_sample;
        }
    }

private:
    float phase_ = 0.0f;
    float next_sample_ = 0.0f;
    int segment_ = 0;
    float frequency_ = 0.001f;
    float saw_8_gain_ = 0.0f;
    float saw_4_gain_ = 0.0f;
    float saw_2_gain_ = 0.0f;
    float saw_1_gain_ = 0.0f;
};

// A square from a slave phase hard-synced to a master phase; the shape sets the slave's ratio
// (below the master for a thin pulse, above it for sync sweeps).
class SuperSquareOscillator {
public:
    void Init() noexcept { *this = SuperSquareOscillator(); }

    // Writes to out.
    void Render(float frequency, float shape, float* out, std::size_t size) noexcept {
        shape = dspkit::Clamp(shape, 0.0f, 1.0f);
        frequency = dspkit::Clamp(frequency, 1.0e-7f, 0.25f);
        const float ratio =
            shape < 0.5f ? 0.51f + 0.98f * shape : 1.0f + 16.0f * (shape - 0.5f) * (shape - 0.5f);
        const float master = std::min(frequency, 0.25f);
        const float slave = std::min(frequency * ratio, 0.25f);
        dspkit::BlockRamp mf(master_frequency_, master, size), sf(slave_frequency_, slave, size);
        master_frequency_ = master;
        slave_frequency_ = slave;

        for (std::size_t i = 0; i < size; ++i) {
            const float m = mf.Next(), s = sf.Next();
            float this_sample = next_sample_;
            float next_sample = 0.0f;
            auto step = [&](float height, float t) {
                t = dspkit::Clamp(t, 0.0f, 1.0f);
                this_sample += height * dspkit::ThisBlepSample(t);
                next_sample += height * dspkit::NextBlepSample(t);
            };

            master_phase_ += m;
            slave_phase_ += s;
            if (master_phase_ >= 1.0f) {
                master_phase_ -= 1.0f;
                const float reset_time = master_phase_ / m; // fraction of the sample since the sync
                // Where the slave was at the sync: an edge it crossed before then still sounds.
                const float slave_at_sync = slave_phase_ - reset_time * s;
                if (!high_ && slave_at_sync >= 0.5f) {
                    step(1.0f, (slave_at_sync - 0.5f) / s + reset_time);
                    high_ = true;
                }
                if (high_) {
                    step(-1.0f, reset_time);
                    high_ = false;
                }
                slave_phase_ = reset_time * s;
            }
            if (!high_ && slave_phase_ >= 0.5f) {
                step(1.0f, (slave_phase_ - 0.5f) / s);
                high_ = true;
            }
            if (slave_phase_ >= 1.0f) {
                slave_phase_ -= 1.0f;
                if (high_) {
                    step(-1.0f, slave_phase_ / s);
                    high_ = false;
                }
            }
            next_sample += high_ ? 1.0f : 0.0f;
            next_sample_ = next_sample;
            out[i] = 2.0f * this_sample - 1.0f;
        }
    }

private:
    float master_phase_ = 0.0f;
    float slave_phase_ = 0.0f;
    float next_sample_ = 0.0f;
    bool high_ = false;
    float master_frequency_ = 0.0f;
    float slave_frequency_ = 0.01f;
};

// A triangle of 2^num_bits levels per half cycle, as a sound chip's bass channel; at high
// frequencies it fades toward a smooth triangle so the steps do not alias.
template <int num_bits> class NESTriangleOscillator {
public:
    static constexpr int kNumSteps = 1 << num_bits;
    static constexpr int kHalf = kNumSteps / 2;
    static constexpr float kTop = static_cast<float>(kHalf - 1);

    void Init() noexcept { *this = NESTriangleOscillator(); }

    // Writes to out.
    void Render(float frequency, float* out, std::size_t size) noexcept {
        const float target = dspkit::Clamp(frequency, 1.0e-7f, 0.25f);
        dspkit::BlockRamp fm(frequency_, target, size);
        frequency_ = target;
        const float g = dspkit::Clamp((target - 1.0f / 64.0f) * 64.0f, 0.0f, 1.0f);

        for (std::size_t i = 0; i < size; ++i) {
            const float f = fm.Next();
            float this_sample = next_sample_;
            float next_sample = 0.0f;
            const float previous_phase = phase_;
            phase_ += f;
            // Slope changes of the smooth part, at the top and at the wrap.
            if (previous_phase < 0.5f && phase_ >= 0.5f) {
                const float t = dspkit::Clamp((phase_ - 0.5f) / f, 0.0f, 1.0f);
                const float h = -4.0f * kTop * g * f;
                this_sample += h * dspkit::ThisIntegratedBlepSample(t);
                next_sample += h * dspkit::NextIntegratedBlepSample(t);
            }
            if (phase_ >= 1.0f) {
                phase_ -= 1.0f;
                const float t = dspkit::Clamp(phase_ / f, 0.0f, 1.0f);
                const float h = 4.0f * kTop * g * f;
                this_sample += h * dspkit::ThisIntegratedBlepSample(t);
                next_sample += h * dspkit::NextIntegratedBlepSample(t);
            }
            const int index = std::min(static_cast<int>(phase_ * kNumSteps), kNumSteps - 1);
            if (index != step_) {
                const float height = index == 0 || index == kHalf ? 0.0f : (index < kHalf ? 1.0f : -1.0f);
                if (height != 0.0f) {
                    const float t = dspkit::Clamp(
                        (phase_ - static_cast<float>(index) / static_cast<float>(kNumSteps)) / f, 0.0f, 1.0f);
                    this_sample += (1.0f - g) * height * dspkit::ThisBlepSample(t);
                    next_sample += (1.0f - g) * height * dspkit::NextBlepSample(t);
                }
                step_ = index;
                ascending_ = index < kHalf;
            }
            const float level = static_cast<float>(index < kHalf ? index : kNumSteps - 1 - index);
            const float smooth = kTop * (phase_ < 0.5f ? 2.0f * phase_ : 2.0f - 2.0f * phase_);
            next_sample += (1.0f - g) * level + g * smooth;
            next_sample_ = next_sample;
            out[i] = this_sample * (2.0f / kTop) - 1.0f;
        }
    }

private:
    float phase_ = 0.0f;
    float next_sample_ = 0.0f;
    int step_ = 0;
    bool ascending_ = true;
    float frequency_ = 0.001f;
};

// Plays integrated single-cycle waves (128 points plus guard samples, the difference scaled by
// `scale`), crossfaded by a waveform index and differentiated back into a waveform.
class WavetableOscillator {
public:
    static constexpr int kWaveSize = 128;

    void Init() noexcept { *this = WavetableOscillator(); }

    // Adds to out. waves: num_waves pointers; waveform 0..1 sweeps them.
    void Render(float frequency, float amplitude, float waveform, const int16_t* const* waves, int num_waves,
                float scale, float* out, std::size_t size) noexcept {
        const float f = dspkit::Clamp(frequency, 0.0000001f, 0.25f);
        const float a = (1.0f - 2.0f * f) * dspkit::Clamp(amplitude, -4.0f, 4.0f) / (kWaveSize * scale * f);
        const float top = static_cast<float>(num_waves - 1) - 0.0001f;
        const float w = dspkit::Clamp(waveform, 0.0f, 1.0f) * top;
        dspkit::BlockRamp fm(frequency_, f, size), am(amplitude_, a, size), wm(waveform_, w, size);
        frequency_ = f;
        amplitude_ = a;
        waveform_ = w;
        for (std::size_t i = 0; i < size; ++i) {
            const float fi = fm.Next(), ai = am.Next();
            const float index = dspkit::Clamp(wm.Next(), 0.0f, top);
            phase_ += fi;
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            const float position = dspkit::Clamp(phase_, 0.0f, 1.0f) * kWaveSize;
            const int p = std::min(static_cast<int>(position), kWaveSize - 1);
            const float pt = position - static_cast<float>(p);
            const int k = static_cast<int>(index);
            const float kt = index - static_cast<float>(k);
            const int16_t* w0 = waves[k];
            const int16_t* w1 = waves[std::min(k + 1, num_waves - 1)];
            const float s0 = w0[p] + (w0[p + 1] - w0[p]) * pt;
            const float s1 = w1[p] + (w1[p + 1] - w1[p]) * pt;
            const float value = s0 + (s1 - s0) * kt;
            const float c = std::min(kWaveSize * fi, 1.0f);
            const float d = differentiator_.Process(c, value);
            lp_ += c * (d - lp_);
            out[i] += lp_ * ai;
        }
    }

private:
    float phase_ = 0.0f;
    float frequency_ = 0.0f;
    float amplitude_ = 0.0f;
    float waveform_ = 0.0f;
    float lp_ = 0.0f;
    dspkit::Differentiator differentiator_;
};

} // namespace glypho
