/*
 * Turns an excitation into a bank of ringing partials. Each block first retunes the band-pass
 * filters from the current settings, then runs every sample through the modes up to the highest
 * one below the frequency limit. Their outputs go alternately into two channels, the fundamental
 * into out. Filter states and the last pickup position carry over between blocks.
 */
#include "models/tolla/Resonator.h"

#include "models/tolla/Tables.h"
#include "models/tolla/detail/Primitives.h"

namespace tolla {

using dspkit::FilterMode;
using dspkit::FrequencyApproximation;

void Resonator::Init() noexcept {
    for (dspkit::Svf& f : f_) f.Init();
    frequency_ = 220.0f / 48000.0f;
    structure_ = 0.25f;
    brightness_ = 0.5f;
    damping_ = 0.3f;
    position_ = 0.999f;
    previous_position_ = 0.0f;
    resolution_ = kMaxModes;
}

int Resonator::ComputeFilters() noexcept {
    float stiffness = Interpolate(lut_stiffness, structure_, 256.0f);
    float q = 500.0f * Interpolate(lut_4_decades, damping_, 256.0f);
    const float a = 1.0f - structure_;
    const float a2 = a * a, a4 = a2 * a2;
    const float brightness = brightness_ * (1.0f - 0.2f * a4 * a4);
    // Sets how much q each mode keeps of the one below: at brightness 0 and structure 0 the factor
    // stays 0.15, so the second mode gets 15% of the first one's q.
    float q_loss = brightness * (2.0f - brightness) * 0.85f + 0.15f;
    const float q_loss_rate = structure_ * (2.0f - structure_) * 0.1f;
    float harmonic = frequency_, stretch = 1.0f;
    int modes = 0;
    const int n = resolution_ < kMaxModes ? resolution_ : kMaxModes;
    for (int i = 0; i < n; ++i) {
        float p = harmonic * stretch;
        if (p >= 0.49f)
            p = 0.49f;
        else
            modes = i + 1;
        f_[i].set_f_q<FrequencyApproximation::kQuintic>(p, 1.0f + p * q);
        stretch += stiffness;
        stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
        q_loss += q_loss_rate * (1.0f - q_loss);
        harmonic += frequency_;
        q *= q_loss;
    }
    return modes;
}

void Resonator::Process(const float* in, float* out, float* aux, std::size_t size) noexcept {
    const int modes = ComputeFilters();
    float position = previous_position_;
    const float step = (position_ - previous_position_) / static_cast<float>(size);
    for (std::size_t n = 0; n < size; ++n) {
        position += step;
        // The pickup: each mode weighted by a cosine over the mode number.
        detail::CosineOscillator amplitudes;
        amplitudes.InitApproximate(position);
        const float x = in[n] * 0.125f;
        float odd = 0.0f, even = 0.0f;
        // Modes run in pairs, so an odd count also runs the filter after the last counted one. The
        // count is at most 64, so i + 1 stays inside f_.
        for (int i = 0; i < modes; i += 2) {
            odd += amplitudes.Next() * f_[i].Process<FilterMode::kBandPass>(x);
            even += amplitudes.Next() * f_[i + 1].Process<FilterMode::kBandPass>(x);
        }
        out[n] = odd;
        aux[n] = even;
    }
    previous_position_ = position_;
}

} // namespace tolla
