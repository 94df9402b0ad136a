/*
 * Builds a texture from random impulses that ring tuned band-passes. For each block SettingsFor
 * turns the parameters into shared settings, each Particle draws its impulses and at most one new
 * tuning, and RenderBlock runs all the band-passes together, sums them, then applies a low-pass
 * and the diffuser. Excite only prepares a tuning; RenderBlock must apply it at the sample Excite
 * returns, or impulse gain and filter disagree.
 */
#include "models/glypho/ParticleEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

// Fires when a random draw is at or below density, so density is the chance per sample. The draw
// also sets the height: with density 0.01 and gain 100, a draw of 0.004 gives 0.4. Returns the
// sample of the first impulse, or size if there was none; later impulses in the block keep that
// tuning.
std::size_t Particle::Excite(bool sync, float density, float gain, float frequency, float spread, float q,
                             float* excitation, std::size_t stride, float* aux, std::size_t size,
                             dspkit::Random& random) noexcept {
    float u = random.GetFloat();
    if (sync) u = density; // a trigger fires a particle on the first sample
    std::size_t retune = size;
    for (std::size_t i = 0; i < size; ++i) {
        float s = 0.0f;
        if (u <= density) {
            s = u * gain;
            if (retune == size) {
                Retune(density, frequency, spread, q, random);
                retune = i;
            }
        }
        // aux holds sums of non-negative impulses, never -0, so adding a 0 would change nothing.
        if (s != 0.0f) aux[i] += s;
        // Uses the gain Retune has just set. Changing it mid-block is harmless, since the samples
        // before the first impulse are zero.
        excitation[i * stride] = pre_gain_ * s;
        u = random.GetFloat();
    }
    return retune;
}

void Particle::Retune(float density, float frequency, float spread, float q,
                      dspkit::Random& random) noexcept {
    const float f = std::min(frequency * dspkit::PitchRatio(spread * random.GetBipolar()), 0.25f);
    // Keeps the level even as particles get denser, higher or more resonant: sixteen times the
    // density halves the gain, and so does four times f or q.
    pre_gain_ = 0.5f / std::sqrt(std::sqrt(density) * f * q);
    next_g_ = dspkit::TanCubic(f);
    next_r_ = 1.0f / q;
}

void ParticleEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (Particle& p : particle_) p.Init();
    diffuser_.Init(allocator);
    post_filter_.Init();
}

// Clears only the diffuser; the particles' filters and the post filter keep ringing from their
// states.
void ParticleEngine::Reset() noexcept {
    diffuser_.Reset();
}

void ParticleEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                            bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

ParticleEngine::Settings ParticleEngine::SettingsFor(const EngineParameters& parameters) noexcept {
    Settings s;
    s.f0 = NoteFrequency(parameters.note);
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float morph = Clamp(parameters.morph, 0.0f, 1.0f);
    const float harmonics = Clamp(parameters.harmonics, 0.0f, 1.0f);
    // Squared below, so an octave more here means four times the impulses, shared out among the
    // particles.
    const float density_sqrt = NoteFrequency(60.0f + timbre * timbre * 72.0f);
    s.density = density_sqrt * density_sqrt * (1.0f / kNumParticles);
    s.gain = 1.0f / s.density;
    const float q_sqrt = morph >= 0.5f ? dspkit::PitchRatio((morph - 0.5f) * 120.0f) : 1.0f;
    s.q = 0.5f + q_sqrt * q_sqrt;
    s.spread = 48.0f * harmonics * harmonics;
    s.sync = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;
    s.post_g = dspkit::TanCubic(std::min(s.f0, 0.49f));
    // Morph below a half adds diffusion, above it resonance. At 0 a is 1, giving diffusion 0.8 and
    // rt 0.75; at 0.25 a is 0.25, giving 0.05 and 0.375; from 0.5 on diffusion is 0.
    const float a = morph < 0.5f ? (1.0f - 2.0f * morph) * (1.0f - 2.0f * morph) : 0.0f;
    s.diffusion = 0.8f * a * a;
    s.rt = 0.25f + 0.5f * a;
    return s;
}

void ParticleEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                                 bool*) noexcept {
    const Settings s = SettingsFor(parameters);

    // Cleared before size is capped, so samples past kMaxBlockSize stay silent. Excite adds to aux
    // and needs it zeroed.
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    size = std::min(size, kMaxBlockSize);
    // Each particle's impulses are drawn in turn (the generator's order), then the six band-passes
    // run side by side in two vector registers of four lanes (a compiler extension GCC and Clang
    // share), the spare lanes at zero, with the same arithmetic as dspkit::Svf::Step.
    constexpr std::size_t kLanes = 8;
    static_assert(kNumParticles <= kLanes);
    alignas(16) float excitation[kMaxBlockSize * kLanes] = {};
    std::size_t retune[kNumParticles];
    for (int p = 0; p < kNumParticles; ++p)
        retune[p] = particle_[p].Excite(s.sync, s.density, s.gain, s.f0, s.spread, s.q, excitation + p,
                                        kLanes, aux, size, random_);
    using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
    alignas(16) float lane_g[kLanes] = {}, lane_r[kLanes] = {}, lane_h[kLanes] = {}, lane_s1[kLanes] = {},
                      lane_s2[kLanes] = {};
    for (int p = 0; p < kNumParticles; ++p) {
        const dspkit::Svf& f = particle_[p].filter();
        lane_g[p] = f.g();
        lane_r[p] = f.r();
        lane_h[p] = f.h();
        lane_s1[p] = f.state_1();
        lane_s2[p] = f.state_2();
    }
    Lanes g[2], r[2], h[2], s1[2], s2[2];
    auto load = [](Lanes* v, const float* lanes) { std::memcpy(v, lanes, 2 * sizeof(Lanes)); };
    load(g, lane_g);
    load(r, lane_r);
    load(h, lane_h);
    load(s1, lane_s1);
    load(s2, lane_s2);
    std::size_t next_retune = *std::min_element(retune, retune + kNumParticles);
    alignas(16) float band[kMaxBlockSize * kLanes];
    for (std::size_t i = 0; i < size; ++i) {
        // Loads new coefficients while s1 and s2 stay, so a particle's old ringing carries on at
        // its new pitch. With retunes at 5, 5 and 9, two lanes change at 5 and next_retune becomes
        // 9; size means none are left.
        if (i == next_retune) {
            next_retune = size;
            for (int p = 0; p < kNumParticles; ++p) {
                if (retune[p] == i) {
                    dspkit::Svf& f = particle_[p].filter();
                    f.set_g_r(particle_[p].next_g(), particle_[p].next_r());
                    lane_g[p] = f.g();
                    lane_r[p] = f.r();
                    lane_h[p] = f.h();
                } else if (retune[p] > i) {
                    next_retune = std::min(next_retune, retune[p]);
                }
            }
            load(g, lane_g);
            load(r, lane_r);
            load(h, lane_h);
        }
        for (int v = 0; v < 2; ++v) {
            Lanes x, lp, bp;
            std::memcpy(&x, excitation + i * kLanes + 4 * v, sizeof(x));
            SvfStep(x, g[v], r[v], h[v], s1[v], s2[v], lp, bp);
            std::memcpy(band + i * kLanes + 4 * v, &bp, sizeof(bp));
        }
    }
    std::memcpy(lane_s1, s1, sizeof(s1));
    std::memcpy(lane_s2, s2, sizeof(s2));
    // Only the states go back, as set_g_r has already put any new coefficients into the filters.
    for (int p = 0; p < kNumParticles; ++p) particle_[p].filter().set_state(lane_s1[p], lane_s2[p]);
    for (std::size_t i = 0; i < size; ++i) {
        float sum = out[i];
        for (int p = 0; p < kNumParticles; ++p) sum += band[i * kLanes + p];
        out[i] = sum;
    }

    post_filter_.set_g_r(s.post_g, 2.0f);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = post_filter_.Process<dspkit::FilterMode::kLowPass>(out[i]);

    // Works on out alone, so aux keeps the bare impulses. At zero diffusion out passes unchanged,
    // yet the delay lines still fill, ready for when morph drops.
    diffuser_.Process(s.diffusion, s.rt, out, size);
}

} // namespace glypho
