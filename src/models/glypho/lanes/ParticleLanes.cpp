// Slot 18 (ParticleEngine) eight voices at a time. Each voice's impulses are drawn from its own
// generator in one lane, its six band-passes and its post filter step as lanes of vectors (six
// particles and the post filter are seven independent chains each sample, eight voices wide), and
// each voice's diffuser runs on its own memory. A particle's first impulse in a block (which draws
// its band-pass's new tuning) is rare: the lanes that have one step aside to the engine's own
// scalar code for it.

#include "models/glypho/lanes/ParticleLanes.h"
#include "models/glypho/lanes/Avx2Region.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/ParticleEngine.h"
#include "models/glypho/detail/FlushDenormals.h"
#include "models/glypho/lanes/VectorMath.h"

// Everything from here on is AVX2 code: the lanes only run where the processor has it. The headers
// above stay outside, so their inline functions are not compiled for AVX2 here.
ZOMA_LANES_AVX2_BEGIN

namespace glypho::lanes {

namespace {

using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using Words = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));

constexpr int kParticles = ParticleEngine::kNumParticles;

// One bit per lane where the mask is set.
int Bits(Ints mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask));
}

// Lane k of the vector is v[k], and back.
template <typename V, typename T> V Load(const T (&v)[kLanes]) noexcept {
    static_assert(sizeof(V) == sizeof(v));
    V x;
    std::memcpy(&x, v, sizeof x);
    return x;
}
template <typename V, typename T> void Store(const V& x, T (&v)[kLanes]) noexcept {
    static_assert(sizeof(V) == sizeof(v));
    std::memcpy(v, &x, sizeof v);
}

// dspkit::Random's next state.
Words NextWord(Words state) noexcept {
    return state * 1664525u + 1013904223u;
}

// dspkit::Random::GetFloat of a state. The word converts with one rounding, as the scalar
// conversion does: both 16-bit halves convert exactly and their sum rounds once.
Floats UnitFloat(Words word) noexcept {
    const Floats high = __builtin_convertvector(reinterpret_cast<Ints>(word >> 16), Floats) * 65536.0f;
    const Floats low = __builtin_convertvector(reinterpret_cast<Ints>(word & 0xffffu), Floats);
    return (high + low) / 4294967296.0f;
}

// Samples of eight lanes (one vector per sample) into each lane's own buffer: eight samples at a
// time turned by an 8x8 transposition, the rest one by one.
void StoreLanes(const Floats* samples, std::size_t size, float* const to[kLanes], int lanes) noexcept {
    std::size_t i = 0;
    for (; i + kLanes <= size; i += kLanes) {
        __m256 r[kLanes];
        for (int k = 0; k < kLanes; ++k) r[k] = reinterpret_cast<__m256>(samples[i + k]);
        Transpose8(r);
        for (int k = 0; k < lanes; ++k) _mm256_storeu_ps(to[k] + i, r[k]);
    }
    for (; i < size; ++i)
        for (int k = 0; k < lanes; ++k) to[k][i] = samples[i][k];
}

// Each lane's buffer (padded to whole groups of eight samples) into samples of eight lanes.
void LoadLanes(const float (*from)[kMaxBlockSize], std::size_t size, Floats* samples) noexcept {
    for (std::size_t i = 0; i < size; i += kLanes) {
        __m256 r[kLanes];
        for (int k = 0; k < kLanes; ++k) r[k] = _mm256_load_ps(from[k] + i);
        Transpose8(r);
        for (int k = 0; k < kLanes; ++k) samples[i + k] = reinterpret_cast<Floats>(r[k]);
    }
}

} // namespace

// Friend of the engine and its particles: reads their state into lanes and writes it back.
struct ParticleLanes {
    // The block's lanes: each lane's engine and settings. Lanes from count on copy lane 0's
    // settings so that they compute harmless numbers; nothing of theirs is written.
    struct Setup {
        ParticleEngine* engine[kLanes] = {};
        ParticleEngine::Settings settings[kLanes] = {};
        int count = 0;
        int live = 0; // one bit per lane in use
        std::size_t size = 0;
    };

    // A particle's band-pass in every lane: its tuning at the block's start, the tuning drawn at
    // its first impulse and the sample from which that holds (size where it fires no impulse).
    struct BandPasses {
        alignas(32) float g[kParticles][kLanes] = {}, r[kParticles][kLanes] = {}, h[kParticles][kLanes] = {};
        alignas(32) float next_g[kParticles][kLanes] = {}, next_r[kParticles][kLanes] = {},
                          next_h[kParticles][kLanes] = {};
        alignas(32) int32_t retune[kParticles][kLanes] = {};
    };

    // Particle::Excite for particle p of every lane: impulses added to aux, the band-pass's input
    // into excitation; random holds the lanes' generators.
    static void Excite(const Setup& s, int p, Words& random, Floats* excitation, Floats* aux,
                       BandPasses& bands) noexcept {
        alignas(32) float density[kLanes], gain[kLanes], pre_gain[kLanes];
        alignas(32) int32_t sync[kLanes];
        for (int k = 0; k < kLanes; ++k) {
            const ParticleEngine::Settings& settings = s.settings[k];
            density[k] = settings.density;
            gain[k] = settings.gain;
            sync[k] = settings.sync ? -1 : 0;
            pre_gain[k] = s.engine[k]->particle_[p].pre_gain_;
            bands.retune[p][k] = static_cast<int32_t>(s.size);
        }
        const Floats d = Load<Floats>(density), a = Load<Floats>(gain);
        Floats pre = Load<Floats>(pre_gain);
        Ints waiting = Ints{} - 1; // lanes whose particle has not fired yet in this block
        random = NextWord(random);
        Floats u = Load<Ints>(sync) ? d : UnitFloat(random); // a trigger fires on the first sample
        for (std::size_t i = 0; i < s.size; ++i) {
            const Ints fire = u <= d;
            const Ints first = fire & waiting;
            if (Bits(first) & s.live) [[unlikely]] {
                Retune(s, p, i, Bits(first) & s.live, random, pre_gain, bands);
                pre = Load<Floats>(pre_gain);
                waiting &= ~first;
            }
            const Floats impulse = fire ? u * a : Floats{};
            // aux holds sums of non-negative impulses, never -0, so adding a 0 would change nothing.
            aux[i] = impulse != 0.0f ? aux[i] + impulse : aux[i];
            excitation[i] = pre * impulse;
            random = NextWord(random);
            u = UnitFloat(random);
        }
        for (int k = 0; k < s.count; ++k) s.engine[k]->particle_[p].pre_gain_ = pre_gain[k];
    }

    // The lanes in mask fire particle p's first impulse at sample i: each draws its new tuning
    // from its own generator by the engine's own code.
    [[gnu::noinline]] static void Retune(const Setup& s, int p, std::size_t i, int mask, Words& random,
                                         float (&pre_gain)[kLanes], BandPasses& bands) noexcept {
        alignas(32) uint32_t state[kLanes];
        Store(random, state);
        for (int k = 0; k < s.count; ++k) {
            if (!(mask >> k & 1)) continue;
            const ParticleEngine::Settings& settings = s.settings[k];
            Particle& particle = s.engine[k]->particle_[p];
            dspkit::Random generator;
            generator.Seed(state[k]);
            particle.Retune(settings.density, settings.f0, settings.spread, settings.q, generator);
            state[k] = generator.state();
            pre_gain[k] = particle.pre_gain_;
            dspkit::Svf tuned = particle.filter();
            tuned.set_g_r(particle.next_g(), particle.next_r());
            bands.next_g[p][k] = tuned.g();
            bands.next_r[p][k] = tuned.r();
            bands.next_h[p][k] = tuned.h();
            bands.retune[p][k] = static_cast<int32_t>(i);
        }
        random = Load<Words>(state);
    }

    // The first retuning at sample from or later (size where none is left).
    static std::size_t NextRetune(const Setup& s, const BandPasses& bands, std::size_t from) noexcept {
        std::size_t next = s.size;
        for (int p = 0; p < kParticles; ++p)
            for (int k = 0; k < s.count; ++k) {
                const auto at = static_cast<std::size_t>(bands.retune[p][k]);
                if (at >= from) next = std::min(next, at);
            }
        return next;
    }

    // The six band-passes summed, then the post filter's low-pass, sample by sample.
    static void Filter(const Setup& s, BandPasses& bands, const Floats (*excitation)[kMaxBlockSize],
                       Floats* out) noexcept {
        Floats g[kParticles], r[kParticles], h[kParticles], s1[kParticles], s2[kParticles];
        for (int p = 0; p < kParticles; ++p) {
            alignas(32) float state_1[kLanes] = {}, state_2[kLanes] = {};
            for (int k = 0; k < s.count; ++k) {
                const dspkit::Svf& f = s.engine[k]->particle_[p].filter();
                bands.g[p][k] = f.g();
                bands.r[p][k] = f.r();
                bands.h[p][k] = f.h();
                state_1[k] = f.state_1();
                state_2[k] = f.state_2();
            }
            g[p] = Load<Floats>(bands.g[p]);
            r[p] = Load<Floats>(bands.r[p]);
            h[p] = Load<Floats>(bands.h[p]);
            s1[p] = Load<Floats>(state_1);
            s2[p] = Load<Floats>(state_2);
        }
        alignas(32) float post_g[kLanes] = {}, post_r[kLanes] = {}, post_h[kLanes] = {}, post_1[kLanes] = {},
                          post_2[kLanes] = {};
        for (int k = 0; k < s.count; ++k) {
            dspkit::Svf& f = s.engine[k]->post_filter_;
            f.set_g_r(s.settings[k].post_g, 2.0f);
            post_g[k] = f.g();
            post_r[k] = f.r();
            post_h[k] = f.h();
            post_1[k] = f.state_1();
            post_2[k] = f.state_2();
        }
        const Floats pg = Load<Floats>(post_g), pr = Load<Floats>(post_r), ph = Load<Floats>(post_h);
        Floats ps1 = Load<Floats>(post_1), ps2 = Load<Floats>(post_2);

        std::size_t next_retune = NextRetune(s, bands, 0);
        for (std::size_t i = 0; i < s.size; ++i) {
            if (i == next_retune) [[unlikely]] {
                for (int p = 0; p < kParticles; ++p) {
                    const Ints now = Load<Ints>(bands.retune[p]) == static_cast<int32_t>(i);
                    g[p] = now ? Load<Floats>(bands.next_g[p]) : g[p];
                    r[p] = now ? Load<Floats>(bands.next_r[p]) : r[p];
                    h[p] = now ? Load<Floats>(bands.next_h[p]) : h[p];
                }
                next_retune = NextRetune(s, bands, i + 1);
            }
            Floats sum{}, lp, bp;
            for (int p = 0; p < kParticles; ++p) {
                SvfStep(excitation[p][i], g[p], r[p], h[p], s1[p], s2[p], lp, bp);
                sum += bp;
            }
            SvfStep(sum, pg, pr, ph, ps1, ps2, lp, bp);
            out[i] = lp;
        }

        for (int p = 0; p < kParticles; ++p) {
            alignas(32) float state_1[kLanes], state_2[kLanes];
            Store(s1[p], state_1);
            Store(s2[p], state_2);
            for (int k = 0; k < s.count; ++k) {
                Particle& particle = s.engine[k]->particle_[p];
                if (static_cast<std::size_t>(bands.retune[p][k]) < s.size)
                    particle.filter().set_g_r(particle.next_g(), particle.next_r());
                particle.filter().set_state(state_1[k], state_2[k]);
            }
        }
        Store(ps1, post_1);
        Store(ps2, post_2);
        for (int k = 0; k < s.count; ++k) s.engine[k]->post_filter_.set_state(post_1[k], post_2[k]);
    }

    static void Render(const LaneBlock& block) noexcept {
        detail::FlushDenormals flush_denormals;
        if (block.count <= 0) return;
        Setup s;
        s.count = std::min(block.count, kLanes);
        s.live = (1 << s.count) - 1;
        s.size = std::min(block.size, kMaxBlockSize);
        alignas(32) uint32_t state[kLanes];
        for (int k = 0; k < kLanes; ++k) {
            const int from = k < s.count ? k : 0;
            s.engine[k] = static_cast<ParticleEngine*>(block.engines[from]);
            s.settings[k] = ParticleEngine::SettingsFor(block.parameters[from]);
            state[k] = s.engine[k]->random_.state();
        }
        for (int k = 0; k < s.count; ++k) {
            std::fill(block.out[k], block.out[k] + block.size, 0.0f);
            std::fill(block.aux[k], block.aux[k] + block.size, 0.0f);
        }

        Words random = Load<Words>(state);
        Floats excitation[kParticles][kMaxBlockSize], aux[kMaxBlockSize] = {}, out[kMaxBlockSize];
        BandPasses bands;
        for (int p = 0; p < kParticles; ++p) Excite(s, p, random, excitation[p], aux, bands);
        Store(random, state);
        for (int k = 0; k < s.count; ++k) s.engine[k]->random_.Seed(state[k]);
        Filter(s, bands, excitation, out);

        StoreLanes(out, s.size, block.out, s.count);
        StoreLanes(aux, s.size, block.aux, s.count);
        Diffuse(s, block.out);
    }

    // Diffuser::Process of every lane in its out. The all-passes and lines run lane by lane, each
    // on its own memory, stage by stage over the block in vectors of samples (compiled here, for
    // AVX2: flatten inlines the diffuser's code); the loop's damping, a chain through the block's
    // samples, runs for all lanes at once.
    [[gnu::flatten]] static void Diffuse(const Setup& s, float* const out[kLanes]) noexcept {
        alignas(32) float y[kLanes][kMaxBlockSize] = {}, tail[kLanes][kMaxBlockSize] = {};
        alignas(32) float lp[kLanes] = {}, rt[kLanes] = {};
        Diffuser::Block blocks[kLanes] = {};
        for (int k = 0; k < s.count; ++k) {
            Diffuser& d = s.engine[k]->diffuser_;
            if (!d.has_memory()) continue;
            blocks[k] = d.Begin(s.size);
            d.Front(blocks[k], out[k], y[k], tail[k]);
            lp[k] = d.lp_decay();
            rt[k] = s.settings[k].rt;
        }
        Floats y_lanes[kMaxBlockSize], tail_lanes[kMaxBlockSize];
        LoadLanes(y, s.size, y_lanes);
        LoadLanes(tail, s.size, tail_lanes);
        const Floats rt_lanes = Load<Floats>(rt);
        Floats lp_lanes = Load<Floats>(lp);
        for (std::size_t i = 0; i < s.size; ++i)
            Diffuser::Damp(rt_lanes, tail_lanes[i], lp_lanes, y_lanes[i]);
        Store(lp_lanes, lp);
        float* y_of[kLanes];
        for (int k = 0; k < kLanes; ++k) y_of[k] = y[k];
        StoreLanes(y_lanes, s.size, y_of, s.count);
        for (int k = 0; k < s.count; ++k) {
            Diffuser& d = s.engine[k]->diffuser_;
            if (!d.has_memory()) continue;
            d.set_lp_decay(lp[k]);
            d.Back(blocks[k], s.settings[k].diffusion, y[k], out[k]);
        }
    }
};

void RenderParticleLanes(const LaneBlock& block) noexcept {
    ParticleLanes::Render(block);
}

} // namespace glypho::lanes

ZOMA_LANES_AVX2_END
