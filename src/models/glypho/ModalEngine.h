#pragma once

// Slot 20: a bank of 24 band-pass modes (a bar, plate or bell by structure) struck by a filtered
// impulse on a trigger, or excited continuously by dust without one.

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/Random.h"
#include "models/dspkit/Tables.h"
#include "models/glypho/Engine.h"
#include "models/glypho/PhysicalModelTables.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

namespace lanes {
struct ModalLaneAccess;
} // namespace lanes

// The modal voice's arithmetic, written once for a float (one voice: the engine's own Render) and
// for a vector of floats (voices side by side, one in each lane, with a vector of int32 masks for
// the flags), so that both do the same operations in the same order. Always inlined, and vectors
// pass by reference: the vector forms are used only from AVX2 code, which these generic
// definitions become part of.
namespace modal {

inline constexpr int kModes = 24;

// y = f(x) in each lane: the table lookups, which have no exact vector form.
template <typename T, typename F>
[[gnu::always_inline]] inline void EachLane(const T& x, F f, T& y) noexcept {
    if constexpr (sizeof(T) == sizeof(float)) {
        y = f(x);
    } else {
        for (std::size_t i = 0; i < sizeof(T) / sizeof(float); ++i) y[i] = f(x[i]);
    }
}

// One sample of a topology-preserving state-variable filter at g = tan(pi f), damping r (the
// coefficients r + g and h = 1 / (1 + r g + g g)); s1 and s2 are its integrators.
template <typename T, typename X>
[[gnu::always_inline]] inline void SvfTick(const X& x, const T& g, const T& r_plus_g, const T& h, T& s1,
                                           T& s2, T& bp, T& lp) noexcept {
    const T hp = (x - r_plus_g * s1 - s2) * h;
    bp = g * hp + s1;
    s1 = g * hp + bp;
    lp = g * bp + s2;
    s2 = g * bp + lp;
}

// A filter's g, r + g and h from its frequency and quality; g is dspkit::TanQuintic of f.
template <typename T, typename Q>
[[gnu::always_inline]] inline void SvfCoefficients(const T& f, const Q& q, T& g, T& r_plus_g, T& h) noexcept {
    const T f2 = f * f;
    g = f * (dspkit::kPi + f2 * (10.108047f + 55.787388f * f2));
    const auto r = 1.0f / q;
    h = 1.0f / (1.0f + r * g + g * g);
    r_plus_g = r + g;
}

// What a block of the voice needs, from its controls.
template <typename T> struct BlockSettings {
    // The low-pass filter that shapes the excitation.
    T excitation_g, excitation_r_plus_g, excitation_h;
    // A strike's first sample (0 without one).
    T impulse;
    // The dust: density and level.
    T density, accent;
    // The modes' band-pass filters and their levels in the sum.
    T g[kModes], r_plus_g[kModes], h[kModes], gain[kModes];
};

// M is bool for a float, a vector of int32 masks for a vector; I is int or a vector of int32.
template <typename T, typename M, typename I>
[[gnu::always_inline]] inline void
ComputeBlockSettings(const M& sustain, const M& trigger, const T& accent, const T& note_f0,
                     const T& structure, const T& brightness, const T& damping_control, const I& resolution,
                     const T* mode_amplitude, BlockSettings<T>& s) noexcept {
    const auto pitch_ratio = [](float semitones) { return dspkit::PitchRatio(semitones); };
    // The excitation.
    const T b = brightness + 0.25f * accent * (1.0f - brightness);
    const T damping = damping_control + 0.25f * accent * (1.0f - damping_control);
    const T range = sustain ? 36.0f : 60.0f;
    T cutoff_ratio;
    EachLane(range * (b * (2.0f - b) - 0.5f), pitch_ratio, cutoff_ratio);
    const T unlimited = note_f0 * (sustain ? 4.0f : 2.0f) * cutoff_ratio;
    // std::min(unlimited, 0.499f).
    const T cutoff = 0.499f < unlimited ? 0.499f : unlimited;
    SvfCoefficients(cutoff, sustain ? 0.7f : 1.5f, s.excitation_g, s.excitation_r_plus_g, s.excitation_h);
    // A lower cut-off lets through less of the impulse; the pulse grows to keep the level.
    if constexpr (sizeof(T) == sizeof(float)) {
        s.impulse = 0.0f;
        if (trigger && cutoff > 0.0f) {
            T impulse_ratio;
            EachLane(24.0f * cutoff * cutoff, pitch_ratio, impulse_ratio);
            s.impulse = (0.12f + 0.08f * accent) * (1.0f - 0.5f * damping) * impulse_ratio / cutoff;
        }
    } else {
        // Every lane computes it; those without a strike take 0.
        T impulse_ratio;
        EachLane(24.0f * cutoff * cutoff, pitch_ratio, impulse_ratio);
        const T impulse = (0.12f + 0.08f * accent) * (1.0f - 0.5f * damping) * impulse_ratio / cutoff;
        s.impulse = (trigger & (cutoff > 0.0f)) ? impulse : T{};
    }
    const T b2 = brightness * brightness;
    s.density = 0.99995f * b2 * b2 + 0.00005f;
    s.accent = accent;

    // The modes: stiffness spreads them away from whole multiples, damping sets their quality
    // and brightness how fast it falls toward the top.
    T stiffness;
    EachLane(
        structure * 64.0f, [](float x) { return Interpolate(lut_stiffness, x); }, stiffness);
    const T f0 = note_f0 * (1.0f / (1.0f + stiffness + stiffness * (stiffness < 0.0f ? 0.93f : 0.98f)));
    T bright = b * (1.0f - structure * 0.3f);
    bright *= 1.0f - damping * 0.3f;
    const T q_loss = bright * (2.0f - bright) * 0.85f + 0.15f;
    T q_root;
    EachLane(damping * 79.7f, pitch_ratio, q_root);
    T q = 500.0f * q_root * q_root;
    T stretch_factor = T{} + 1.0f;
    T frequency[kModes], quality[kModes];
    for (int i = 0; i < kModes; ++i) {
        const T unlimited_frequency = stretch_factor * static_cast<float>(i + 1) * f0;
        // std::min(unlimited_frequency, 0.499f).
        frequency[i] = 0.499f < unlimited_frequency ? 0.499f : unlimited_frequency;
        quality[i] = 1.0f + frequency[i] * q;
        s.gain[i] = i < resolution ? (1.0f - 2.0f * frequency[i]) * mode_amplitude[i] : T{};
        q *= q_loss;
        stretch_factor += stiffness;
        stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
    }
    // Apart from the recurrences above, so that a float's modes vectorise.
    for (int i = 0; i < kModes; ++i) SvfCoefficients(frequency[i], quality[i], s.g[i], s.r_plus_g[i], s.h[i]);
}

// One sample of dust from a uniform draw r: a sparse train of random pulses.
template <typename T>
[[gnu::always_inline]] inline void Dust(const T& r, const T& density, const T& accent, T& dust) noexcept {
    dust = (4.0f - 3.0f * density) * (r < density ? r / density : T{}) * accent;
}

} // namespace modal

class Resonator {
public:
    static constexpr int kMaxModes = modal::kModes;
    void Init(float position, int resolution) noexcept;
    // Adds size samples to out.
    void Process(const modal::BlockSettings<float>& settings, const float* in, float* out,
                 std::size_t size) noexcept;
    float mode_amplitude(int i) const noexcept { return mode_amplitude_[i]; }

private:
    friend class ModalVoice;
    friend struct lanes::ModalLaneAccess;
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
    friend struct lanes::ModalLaneAccess;
    // The excitation's low-pass filter: its two integrator states.
    float excitation_1_ = 0.0f;
    float excitation_2_ = 0.0f;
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
    friend struct lanes::ModalLaneAccess;
    // A block's controls, from the parameters as the voice gets them.
    struct Controls {
        bool sustain, trigger;
        float accent, f0, structure, brightness, damping;
    };
    static Controls ControlsFor(const EngineParameters& parameters) noexcept;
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
