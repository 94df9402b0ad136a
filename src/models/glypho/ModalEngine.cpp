/*
 * Renders a struck or continuously excited modal voice one block at a time. Render turns the
 * parameters into clamped controls, from which the voice derives one set of coefficients held for
 * the whole block. An excitation is written to a scratch buffer, low-passed in place, added to aux
 * and then fed to the resonator, which adds its modes to out. The filter states carry over between
 * blocks, so a strike keeps ringing through later blocks that have no trigger. Init must run
 * before Render, since it fills the mode amplitudes and obtains the scratch buffer.
 */
#include "models/glypho/ModalEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/glypho/PhysicalModelTables.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

void Resonator::Init(float position, int resolution) noexcept {
    // Modes from this index up get zero gain in ComputeBlockSettings, though Process still runs
    // their filters.
    resolution_ = std::clamp(resolution, 0, kMaxModes);
    // 2 cos(2 pi position) from a parabola, then the cosines of its multiples by recursion: the
    // amplitude of each mode struck at that position along the bar.
    float x = position - 0.25f;
    // The parabola below covers half a cycle, so the branches fold position, expected in 0..1,
    // into x in 0..0.5 and put the sign of the cosine in k.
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
    // For position 0.015, x folds to 0.235 and b = 0.53 * 0.235 * 16 = 1.993, against an exact
    // 1.991. The parabola peaks at 2, which keeps the recursion from growing.
    const float b = (1.0f - 2.0f * x) * x * k;
    // d and c are half the cosines of multiples 0 and -1, so mode 0 gets (0.5 + 0.5) * 0.25 =
    // 0.25, the largest amplitude possible here.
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

void Resonator::Process(const modal::BlockSettings<float>& settings, const float* in, float* out,
                        std::size_t size) noexcept {
    // Four modes to a vector register (a compiler extension GCC and Clang share; plain SSE2 or NEON).
    using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
    constexpr int kGroups = kMaxModes / kLanes;
    Lanes vg[kGroups], vr_plus_g[kGroups], vh[kGroups], vgain[kGroups], s1[kGroups], s2[kGroups];
    for (int k = 0; k < kGroups; ++k) {
        // memcpy makes no demand on the alignment of the float arrays.
        std::memcpy(&vg[k], &settings.g[k * kLanes], sizeof(Lanes));
        std::memcpy(&vr_plus_g[k], &settings.r_plus_g[k * kLanes], sizeof(Lanes));
        std::memcpy(&vh[k], &settings.h[k * kLanes], sizeof(Lanes));
        std::memcpy(&vgain[k], &settings.gain[k * kLanes], sizeof(Lanes));
        std::memcpy(&s1[k], &state_1_[k * kLanes], sizeof(Lanes));
        std::memcpy(&s2[k], &state_2_[k * kLanes], sizeof(Lanes));
    }
    for (std::size_t j = 0; j < size; ++j) {
        const float x = in[j];
        Lanes sum = {};
        for (int k = 0; k < kGroups; ++k) {
            Lanes bp, lp;
            modal::SvfTick(x, vg[k], vr_plus_g[k], vh[k], s1[k], s2[k], bp, lp);
            sum += vgain[k] * bp;
        }
        // Adds to what out already holds, so the caller must clear it first.
        out[j] += (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
    for (int k = 0; k < kGroups; ++k) {
        std::memcpy(&state_1_[k * kLanes], &s1[k], sizeof(Lanes));
        std::memcpy(&state_2_[k * kLanes], &s2[k], sizeof(Lanes));
    }
}

void ModalVoice::Init() noexcept {
    excitation_1_ = excitation_2_ = 0.0f;
    // Struck near one end, with every mode.
    resonator_.Init(0.015f, Resonator::kMaxModes);
}

void ModalVoice::Render(bool sustain, bool trigger, float accent, float f0, float structure, float brightness,
                        float damping, float* temp, float* out, float* aux, std::size_t size,
                        dspkit::Random& random) noexcept {
    modal::BlockSettings<float> settings;
    modal::ComputeBlockSettings(sustain, trigger, accent, f0, structure, brightness, damping,
                                resonator_.resolution_, resonator_.mode_amplitude_, settings);
    // Sustain takes precedence: a trigger arriving with it adds no impulse.
    if (sustain) {
        for (std::size_t i = 0; i < size; ++i)
            modal::Dust(random.GetFloat(), settings.density, settings.accent, temp[i]);
    } else {
        std::fill(temp, temp + size, 0.0f);
        if (size > 0) temp[0] = settings.impulse;
    }
    float s1 = excitation_1_, s2 = excitation_2_;
    // Runs even when the input is all zeros, because the filter may still be releasing an earlier
    // strike.
    for (std::size_t i = 0; i < size; ++i) {
        float bp, lp;
        modal::SvfTick(temp[i], settings.excitation_g, settings.excitation_r_plus_g, settings.excitation_h,
                       s1, s2, bp, lp);
        // Summed from zero, which gives +0 for -0.
        temp[i] = 0.0f + lp;
    }
    excitation_1_ = s1;
    excitation_2_ = s2;
    for (std::size_t i = 0; i < size; ++i) aux[i] += temp[i];
    resonator_.Process(settings, temp, out, size);
}

void ModalEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    voice_.Init();
    temp_buffer_ = allocator ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
    harmonics_lp_ = 0.0f;
}

// Silences the ringing filters but keeps the scratch buffer and the random generator's state.
void ModalEngine::Reset() noexcept {
    voice_.Init();
}

void ModalEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

ModalEngine::Controls ModalEngine::ControlsFor(const EngineParameters& parameters) noexcept {
    Controls c;
    c.sustain = (parameters.trigger & TRIGGER_UNPATCHED) != 0;
    c.trigger = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;
    c.accent = Clamp(parameters.accent, 0.0f, 1.0f);
    // The floor keeps the excitation cut-off above zero, as the impulse is divided by it.
    c.f0 = std::max(NoteFrequency(parameters.note), 1.0e-7f);
    c.structure = Clamp(parameters.harmonics, 0.0f, 1.0f);
    c.brightness = Clamp(parameters.timbre, 0.0f, 1.0f);
    c.damping = Clamp(parameters.morph, 0.0f, 1.0f);
    return c;
}

void ModalEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                              bool*) noexcept {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    // Without a scratch buffer the block stays silent. With one, size must not exceed
    // kMaxBlockSize, the length allocated.
    if (temp_buffer_ == nullptr) return;
    const Controls c = ControlsFor(parameters);
    harmonics_lp_ = c.structure;
    voice_.Render(c.sustain, c.trigger, c.accent, c.f0, c.structure, c.brightness, c.damping, temp_buffer_,
                  out, aux, size, random_);
}

} // namespace glypho
