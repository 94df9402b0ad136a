/*
 * Makes pitched noise from clocked random steps, a block at a time. Render passes through the
 * block runner to RenderBlock, where two ClockedNoise sources fill aux and temp_buffer_ and one
 * vector loop filters both, writing out and overwriting aux. Settings glide from the last block's
 * values, so those, the filter states and the clock phases carry over between blocks. Init must
 * come first: without its buffer the output is silence.
 */
#include "models/glypho/NoiseEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/dspkit/PolyBlep.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

// Holds a random value until the phase wraps, then jumps to a new one. The jump is smoothed over
// two samples; the later half waits in next_sample_, so the held path comes out one sample late.
void ClockedNoise::Render(bool sync, float frequency, float* out, std::size_t size,
                          dspkit::Random& random) noexcept {
    // A full phase makes the first sample wrap at any clock, so a trigger takes a new value at
    // once.
    if (sync) phase_ = 1.0f;
    const float target = Clamp(frequency, 0.0f, 1.0f);
    dspkit::BlockRamp fm(frequency_, target, size);
    frequency_ = target;
    for (std::size_t i = 0; i < size; ++i) {
        const float f = fm.Next();
        phase_ += f;
        const float fade = Clamp((f - 0.25f) * 4.0f, 0.0f, 1.0f);
        // Drawn on every sample, used or not, so the clock rate does not change how far the
        // generator advances.
        const float raw = random.GetBipolar();
        float this_sample = next_sample_;
        float next_sample = 0.0f;
        if (phase_ >= 1.0f) {
            phase_ -= std::floor(phase_);
            // Time since the wrap in samples: with f at 0.3, a phase going from 0.9 to 1.2 leaves
            // 0.2, so t is about 0.67. After a sync f may be zero, hence the test before dividing.
            const float t = f > 0.0f ? Clamp(phase_ / f, 0.0f, 1.0f) : 0.0f;
            const float discontinuity = raw - sample_;
            this_sample += discontinuity * dspkit::ThisBlepSample(t);
            next_sample += discontinuity * dspkit::NextBlepSample(t);
            sample_ = raw;
        }
        next_sample += sample_;
        next_sample_ = next_sample;
        out[i] = this_sample + fade * (raw - this_sample);
    }
}

void NoiseEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (ClockedNoise& noise : clocked_noise_) noise.Init();
    lp_hp_filter_.Init();
    for (dspkit::Svf& f : bp_filter_) f.Init();
    previous_f0_ = previous_f1_ = previous_q_ = previous_mode_ = 0.0f;
    temp_buffer_ = allocator ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
}

void NoiseEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void NoiseEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                              bool*) noexcept {
    if (temp_buffer_ == nullptr) {
        std::fill(out, out + size, 0.0f);
        std::fill(aux, aux + size, 0.0f);
        return;
    }
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float morph = Clamp(parameters.morph, 0.0f, 1.0f);
    const float harmonics = Clamp(parameters.harmonics, 0.0f, 1.0f);
    // Kept below the Nyquist frequency, where the tangent runs away.
    constexpr float kMaxFrequency = 0.49f;
    const float f0 = std::min(NoteFrequency(parameters.note), kMaxFrequency);
    const float f1 = std::min(NoteFrequency(parameters.note + harmonics * 48.0f - 24.0f), kMaxFrequency);
    const float lowest_clock_note = (parameters.trigger & TRIGGER_UNPATCHED) ? 0.0f : -24.0f;
    const float clock = NoteFrequency(lowest_clock_note + timbre * (128.0f - lowest_clock_note));
    const float q = 0.5f * dspkit::PitchRatio(morph * 120.0f);
    const bool sync = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;

    clocked_noise_[0].Render(sync, clock, aux, size, random_);
    // The second clock keeps the ratio of the two cut-offs: harmonics at 0.75 puts f1 12 notes up,
    // doubling the clock unless a limit cuts in. Both calls share random_, so swapping them
    // changes both noises.
    clocked_noise_[1].Render(sync, clock * f1 / f0, temp_buffer_, size, random_);

    dspkit::BlockRamp f0_m(previous_f0_, f0, size), f1_m(previous_f1_, f1, size), q_m(previous_q_, q, size),
        mode_m(previous_mode_, harmonics, size);
    previous_f0_ = f0;
    previous_f1_ = f1;
    previous_q_ = q;
    previous_mode_ = harmonics;

    // The ramps step one after another; the coefficients they give are then worked out four
    // samples at a time, and the three filters run side by side in the lanes of one vector
    // register (a compiler extension GCC and Clang share), all with the arithmetic of
    // dspkit::Svf's set_g_r and Step.
    size = std::min(size, kMaxBlockSize);
    using V = float __attribute__((vector_size(4 * sizeof(float))));
    alignas(16) float f0s[kMaxBlockSize] = {}, f1s[kMaxBlockSize] = {}, qs[kMaxBlockSize] = {},
                      modes[kMaxBlockSize] = {};
    for (std::size_t i = 0; i < size; ++i) {
        f0s[i] = f0_m.Next();
        f1s[i] = f1_m.Next();
        qs[i] = q_m.Next();
        modes[i] = mode_m.Next();
    }
    alignas(16) float g0s[kMaxBlockSize], g1s[kMaxBlockSize], rs[kMaxBlockSize], h0s[kMaxBlockSize],
        h1s[kMaxBlockSize], gains[kMaxBlockSize];
    const V zero = {};
    // Covers the whole arrays, not just size, in groups of four, so kMaxBlockSize must be a
    // multiple of 4. Unused entries are zero, as are the ramps' starts after Init; the floors keep
    // the divisions finite for both.
    for (std::size_t i = 0; i < kMaxBlockSize; i += 4) {
        V f0i, f1i, qi;
        std::memcpy(&f0i, f0s + i, sizeof(V));
        std::memcpy(&f1i, f1s + i, sizeof(V));
        std::memcpy(&qi, qs + i, sizeof(V));
        // std::max(x, floor): the floor where x is below it, x otherwise (a non-number stays).
        f0i = f0i < 1.0e-7f ? zero + 1.0e-7f : f0i;
        qi = qi < 0.5f ? zero + 0.5f : qi;
        auto tan = [](V f) {
            const V x = f * f;
            return f * (dspkit::kPi +
                        x * (10.335366f +
                             x * (40.820698f + x * (161.2053f + x * (86.462036f + x * 2799.8835f)))));
        };
        const V g0 = tan(f0i), g1 = tan(f1i);
        const V r = 1.0f / qi;
        const V h0 = 1.0f / (1.0f + r * g0 + g0 * g0), h1 = 1.0f / (1.0f + r * g1 + g1 * g1);
        // Evens out loudness, as the power a resonant band passes from broadband noise grows with
        // q times cut-off. With q at 0.5, a cut-off of 0.025 gives a root of 1 and gain 1; 0.1
        // gives 4 and gain 0.5.
        const V root = (qi + 0.5f) * 40.0f * f0i;
        V gain;
        for (int k = 0; k < 4; ++k) gain[k] = std::sqrt(root[k]);
        gain = 1.0f / gain;
        std::memcpy(g0s + i, &g0, sizeof(V));
        std::memcpy(g1s + i, &g1, sizeof(V));
        std::memcpy(rs + i, &r, sizeof(V));
        std::memcpy(h0s + i, &h0, sizeof(V));
        std::memcpy(h1s + i, &h1, sizeof(V));
        std::memcpy(gains + i, &gain, sizeof(V));
    }
    // Lane 0 the low/high-pass, lane 1 and 2 the band-passes.
    V s1 = {lp_hp_filter_.state_1(), bp_filter_[0].state_1(), bp_filter_[1].state_1(), 0.0f};
    V s2 = {lp_hp_filter_.state_2(), bp_filter_[0].state_2(), bp_filter_[1].state_2(), 0.0f};
    for (std::size_t i = 0; i < size; ++i) {
        // Read the first noise from aux here, before this same pass overwrites it with the
        // band-pass sum. Both noises take the gain worked out from f0.
        const float n0 = gains[i] * aux[i], n1 = gains[i] * temp_buffer_[i];
        const V x = {n0, n0, n1, 0.0f};
        const V g = {g0s[i], g0s[i], g1s[i], 0.0f}, h = {h0s[i], h0s[i], h1s[i], 0.0f};
        const V r = zero + rs[i];
        const V hp = (x - r * s1 - g * s1 - s2) * h;
        const V bp = g * hp + s1;
        s1 = g * hp + bp;
        const V lp = g * bp + s2;
        s2 = g * bp + lp;
        const float mode = modes[i];
        const float l = 1.0f - 2.0f * mode;
        // Mode 0 is pure low-pass, 0.25 half low-pass and half band-pass, 0.5 pure band-pass, and
        // 1 the high-pass with its sign turned.
        out[i] = std::max(l, 0.0f) * lp[0] + std::min(l, 0.0f) * hp[0] +
                 (1.0f - 2.0f * std::fabs(mode - 0.5f)) * bp[0];
        aux[i] = bp[1] + bp[2];
    }
    auto set = [](dspkit::Svf& f, float g, float r, float state_1, float state_2) {
        f.set_g_r(g, r);
        f.set_state(state_1, state_2);
    };
    // An empty block has no last sample to take coefficients from, and size - 1 would wrap round.
    if (size > 0) {
        set(lp_hp_filter_, g0s[size - 1], rs[size - 1], s1[0], s2[0]);
        set(bp_filter_[0], g0s[size - 1], rs[size - 1], s1[1], s2[1]);
        set(bp_filter_[1], g1s[size - 1], rs[size - 1], s1[2], s2[2]);
    }
}

} // namespace glypho
