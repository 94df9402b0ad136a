#include "models/glypho/ModalEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/glypho/PhysicalModelTables.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

void Resonator::Init(float position, int resolution) noexcept {
    resolution_ = std::clamp(resolution, 0, kMaxModes);
    // 2 cos(2 pi position) from a parabola, then the cosines of its multiples by recursion: the
    // amplitude of each mode struck at that position along the bar.
    float x = position - 0.25f;
    float k;
    if (x >= 0.0f) {
        k = -16.0f;
        if (x > 0.5f) {
            x -= 0.5f;
            k = 16.0f;
        }
    } else {
        k = 16.0f;
        x = -x;
    }
    const float b = (1.0f - 2.0f * x) * x * k;
    float d = 0.5f, c = b * 0.25f;
    for (int i = 0; i < kMaxModes; ++i) {
        mode_amplitude_[i] = (d + 0.5f) * 0.25f;
        const float next = b * d - c;
        c = d;
        d = next;
    }
    std::fill(std::begin(state_1_), std::end(state_1_), 0.0f);
    std::fill(std::begin(state_2_), std::end(state_2_), 0.0f);
}

void Resonator::Process(float f0, float structure, float brightness, float damping, const float* in,
                        float* out, std::size_t size) noexcept {
    float stiffness = Interpolate(lut_stiffness, structure * 64.0f);
    f0 *= 1.0f / (1.0f + stiffness + stiffness * (stiffness < 0.0f ? 0.93f : 0.98f));
    brightness *= 1.0f - structure * 0.3f;
    brightness *= 1.0f - damping * 0.3f;
    const float q_loss = brightness * (2.0f - brightness) * 0.85f + 0.15f;
    const float q_root = dspkit::PitchRatio(damping * 79.7f);
    float q = 500.0f * q_root * q_root;

    float stretch_factor = 1.0f;
    float f[kMaxModes], qs[kMaxModes], gain[kMaxModes];
    for (int i = 0; i < kMaxModes; ++i) {
        const float frequency = std::min(stretch_factor * static_cast<float>(i + 1) * f0, 0.499f);
        f[i] = frequency;
        qs[i] = 1.0f + frequency * q;
        gain[i] = i < resolution_ ? (1.0f - 2.0f * frequency) * mode_amplitude_[i] : 0.0f;
        q *= q_loss;
        stretch_factor += stiffness;
        stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
    }
    // The filters' coefficients, once per block.
    float g[kMaxModes], r_plus_g[kMaxModes], h[kMaxModes];
    for (int i = 0; i < kMaxModes; ++i) {
        g[i] = dspkit::TanQuintic(f[i]);
        const float r = 1.0f / qs[i];
        h[i] = 1.0f / (1.0f + r * g[i] + g[i] * g[i]);
        r_plus_g[i] = r + g[i];
    }
    // Four modes to a vector register (a compiler extension GCC and Clang share; plain SSE2 or NEON).
    using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
    constexpr int kGroups = kMaxModes / kLanes;
    Lanes vg[kGroups], vr_plus_g[kGroups], vh[kGroups], vgain[kGroups], s1[kGroups], s2[kGroups];
    for (int k = 0; k < kGroups; ++k) {
        std::memcpy(&vg[k], &g[k * kLanes], sizeof(Lanes));
        std::memcpy(&vr_plus_g[k], &r_plus_g[k * kLanes], sizeof(Lanes));
        std::memcpy(&vh[k], &h[k * kLanes], sizeof(Lanes));
        std::memcpy(&vgain[k], &gain[k * kLanes], sizeof(Lanes));
        std::memcpy(&s1[k], &state_1_[k * kLanes], sizeof(Lanes));
        std::memcpy(&s2[k], &state_2_[k * kLanes], sizeof(Lanes));
    }
    for (std::size_t j = 0; j < size; ++j) {
        const float x = in[j];
        Lanes sum = {};
        for (int k = 0; k < kGroups; ++k) {
            const Lanes hp = (x - vr_plus_g[k] * s1[k] - s2[k]) * vh[k];
            const Lanes bp = vg[k] * hp + s1[k];
            s1[k] = vg[k] * hp + bp;
            const Lanes lp = vg[k] * bp + s2[k];
            s2[k] = vg[k] * bp + lp;
            sum += vgain[k] * bp;
        }
        out[j] += (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
    for (int k = 0; k < kGroups; ++k) {
        std::memcpy(&state_1_[k * kLanes], &s1[k], sizeof(Lanes));
        std::memcpy(&state_2_[k * kLanes], &s2[k], sizeof(Lanes));
    }
}

void ModalVoice::Init() noexcept {
    excitation_filter_.Init();
    // Struck near one end, with every mode.
    resonator_.Init(0.015f, Resonator::kMaxModes);
}

void ModalVoice::Render(bool sustain, bool trigger, float accent, float f0, float structure, float brightness,
                        float damping, float* temp, float* out, float* aux, std::size_t size,
                        dspkit::Random& random) noexcept {
    const float b = brightness + 0.25f * accent * (1.0f - brightness);
    damping += 0.25f * accent * (1.0f - damping);
    const float range = sustain ? 36.0f : 60.0f;
    const float cutoff =
        std::min(f0 * (sustain ? 4.0f : 2.0f) * dspkit::PitchRatio(range * (b * (2.0f - b) - 0.5f)), 0.499f);
    const float q = sustain ? 0.7f : 1.5f;
    const float unity = 1.0f;

    if (sustain) {
        const float b2 = brightness * brightness;
        const float p = 0.99995f * b2 * b2 + 0.00005f;
        for (std::size_t i = 0; i < size; ++i) {
            const float r = random.GetFloat();
            temp[i] = (4.0f - 3.0f * p) * (r < p ? r / p : 0.0f) * accent;
        }
    } else {
        std::fill(temp, temp + size, 0.0f);
        // A lower cut-off lets through less of the impulse; the pulse grows to keep the level.
        if (trigger && cutoff > 0.0f)
            temp[0] = (0.12f + 0.08f * accent) * (1.0f - 0.5f * damping) *
                      dspkit::PitchRatio(24.0f * cutoff * cutoff) / cutoff;
    }
    excitation_filter_.Process<dspkit::FilterMode::kLowPass>(&cutoff, &q, &unity, temp, temp, size);
    for (std::size_t i = 0; i < size; ++i) aux[i] += temp[i];
    resonator_.Process(f0, structure, b, damping, temp, out, size);
}

void ModalEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    voice_.Init();
    temp_buffer_ = allocator ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
    harmonics_lp_ = 0.0f;
}

void ModalEngine::Reset() noexcept {
    voice_.Init();
}

void ModalEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void ModalEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                              bool*) noexcept {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    if (temp_buffer_ == nullptr) return;
    const float f0 = std::max(NoteFrequency(parameters.note), 1.0e-7f);
    harmonics_lp_ = Clamp(parameters.harmonics, 0.0f, 1.0f);
    voice_.Render((parameters.trigger & TRIGGER_UNPATCHED) != 0,
                  (parameters.trigger & TRIGGER_RISING_EDGE) != 0, Clamp(parameters.accent, 0.0f, 1.0f), f0,
                  harmonics_lp_, Clamp(parameters.timbre, 0.0f, 1.0f), Clamp(parameters.morph, 0.0f, 1.0f),
                  temp_buffer_, out, aux, size, random_);
}

} // namespace glypho
