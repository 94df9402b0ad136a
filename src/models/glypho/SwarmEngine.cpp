/*
 * Renders a swarm of eight voices, each a saw and a sine that wander in pitch and loudness grain
 * by grain, with the saws summed into out and the sines into aux. Once a block, Prepare moves a
 * voice's grain on and turns the result into start values and per-sample steps. RenderBlock copies
 * these and the oscillator states into lanes, runs the sample loop four voices at a time, then
 * stores the states back. The voices share one random generator, so they must be prepared in index
 * order for the same sequence to give the same sound.
 */
#include "models/glypho/SwarmEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"
#include "models/dspkit/Tables.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

void SwarmVoice::Init(float spread_position) noexcept {
    spread_position_ = spread_position;
    start_ = 0.0f;
    interval_ = 1.0f;
    // A phase of 1 makes the first free-running Prepare start a new grain at once.
    phase_ = 1.0f;
    fm_ = 0.0f;
    amplitude_ = 0.5f;
    previous_size_ratio_ = 0.0f;
    filter_coefficient_ = 0.0f;
    saw_phase_ = 0.0f;
    saw_next_sample_ = 0.0f;
    saw_frequency_ = 0.01f;
    saw_gain_ = 0.0f;
    // The sine pair must start on the unit circle: from (0, 0) the rotation would never leave
    // zero.
    sine_x_ = 1.0f;
    sine_y_ = 0.0f;
    sine_epsilon_ = 0.0f;
    sine_amplitude_ = 0.0f;
}

void SwarmVoice::NewGrain(bool burst_mode, dspkit::Random& random) noexcept {
    // A grain starts where the last one ended, and the interval is chosen so that it ends at a
    // fresh random point between 0 and 1. From 0.25, a draw of 0.75 gives an interval of 0.5. The
    // walk therefore has no jumps.
    start_ += interval_;
    interval_ = random.GetFloat() - start_;
    const float r = random.GetFloat();
    // In a burst the grains slow down one after another; free-running they keep a random rate.
    fm_ = burst_mode ? fm_ * (0.8f + 0.2f * r) : 0.5f + 1.5f * r;
}

void SwarmVoice::Prepare(float f0, float density, bool burst_mode, bool start_burst, float spread,
                         float size_ratio, std::size_t size, dspkit::Random& random, Block& block) noexcept {
    if (start_burst) {
        // Half a phase is the middle of the grain, where its window is at its peak, so a burst
        // starts loud.
        phase_ = 0.5f;
        // In burst mode NewGrain scales this at once, so the first grain runs at 12.8 to 16 times
        // the density and later ones more slowly.
        fm_ = 16.0f;
        NewGrain(burst_mode, random);
    } else {
        phase_ += density * fm_;
        if (phase_ >= 1.0f) {
            // The floor takes off all the whole cycles, as a high density can pass several in one
            // block; just one new grain is drawn even then.
            phase_ -= std::floor(phase_);
            NewGrain(burst_mode, random);
        }
    }

    float target;
    // A larger ratio narrows the window round phase 0.5: at 4 the grain sounds from 0.25 to 0.75
    // and is silent outside. Below 1 there is no window and the voice holds a steady level.
    if (size_ratio >= 1.0f) {
        // cos(pi x) as a phase in cycles.
        target = 0.5f + 0.5f * dspkit::Cosine(0.5f * Clamp((phase_ - 0.5f) * size_ratio, -1.0f, 1.0f));
        if (previous_size_ratio_ < 1.0f) filter_coefficient_ = 0.5f;
    } else {
        target = 1.0f;
        if (previous_size_ratio_ >= 1.0f) filter_coefficient_ = 0.5f;
    }
    // Crossing a ratio of 1 sets the coefficient to 0.5, which cuts the step to 0.025 of the
    // distance. As the coefficient decays the step returns towards 0.5, so the change of window
    // does not click.
    amplitude_ += (0.5f - 0.95f * filter_coefficient_) * (target - amplitude_);
    filter_coefficient_ *= 0.95f;
    previous_size_ratio_ = size_ratio;

    // Below a ratio of 1 the pitch glides from the grain's start to its end, mapped to -1 to 1.
    // Otherwise it holds the start value for the whole grain.
    const float walk = size_ratio < 1.0f ? 2.0f * (start_ + interval_ * phase_) - 1.0f : start_;
    const float p = spread_position_;
    // The voice at position 0 stays on f0 whatever the spread. The second factor depends mostly on
    // p squared and raises both sides: at full spread it is 1.2525 for p = 1 and 1.2475 for p =
    // -1.
    const float frequency =
        f0 * dspkit::PitchRatio(48.0f * spread * p * walk) * (1.0f + 0.25f * spread * p * (p + 0.01f));

    const float n = static_cast<float>(size);
    // Besides giving the block its start and step, this moves the voice's own value to the end of
    // the ramp, so the next block goes on from there. A size of 0 gives a step of 0 instead of a
    // division by zero.
    auto ramp = [&](float& from, float to, float& start, float& step) {
        start = from;
        step = size > 0 ? (to - from) / n : 0.0f;
        from = to;
    };
    ramp(saw_frequency_, std::min(frequency, 0.25f), block.saw_frequency, block.saw_frequency_step);
    ramp(saw_gain_, amplitude_ * 0.125f, block.saw_gain, block.saw_gain_step);

    // The sine: pi f per sample (held below a quarter of the rate, where it falls silent), its
    // pair renormalised when rounding has let the radius drift.
    const float sine_amplitude = 0.125f * amplitude_;
    float d, target_amplitude;
    if (frequency >= 0.25f) {
        d = 0.25f * dspkit::kPi;
        target_amplitude = 0.0f;
    } else {
        d = dspkit::kPi * frequency;
        // The sine fades as it nears the limit: at a frequency of 0.125 it has half its level, and
        // at 0.25 none.
        target_amplitude = (1.0f - 4.0f * frequency) * sine_amplitude;
    }
    const float energy = sine_x_ * sine_x_ + sine_y_ * sine_y_;
    // The test is negated so that a non-number, which fails both comparisons, is caught too.
    if (!(energy >= 0.5f && energy <= 2.0f)) {
        if (energy > 0.0f && energy < 1.0e30f) {
            // 1 / sqrt(energy) from its bit pattern and one Newton step.
            const uint32_t bits = 0x5F3759DFu - (std::bit_cast<uint32_t>(energy) >> 1);
            const float y = std::bit_cast<float>(bits);
            const float scale = y * (1.5f - 0.5f * energy * y * y);
            sine_x_ *= scale;
            sine_y_ *= scale;
        } else {
            // Lost altogether (a non-number or a collapse): start again on the unit circle.
            sine_x_ = 1.0f;
            sine_y_ = 0.0f;
        }
    }
    // The polynomial stands in for 2 sin(d), the coefficient that turns the pair by 2 pi f per
    // sample. At the limit, d = pi / 4, it gives about 1.416 against 1.414.
    ramp(sine_epsilon_, d * (2.0f - 0.32f * d * d), block.sine_epsilon, block.sine_epsilon_step);
    ramp(sine_amplitude_, target_amplitude, block.sine_amplitude, block.sine_amplitude_step);
}

void SwarmEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    swarm_voice_ = allocator ? allocator->Allocate<SwarmVoice>(kNumSwarmVoices) : nullptr;
    Reset();
}

void SwarmEngine::Reset() noexcept {
    if (swarm_voice_ == nullptr) return;
    // The positions are a third apart, from -1 for the first voice through 0 for the fourth to 4/3
    // for the last.
    for (int i = 0; i < kNumSwarmVoices; ++i) swarm_voice_[i].Init(static_cast<float>(i - 3) / 3.0f);
}

void SwarmEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void SwarmEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                              bool*) noexcept {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    if (swarm_voice_ == nullptr) return;
    const float f0 = NoteFrequency(parameters.note);
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float morph = Clamp(parameters.morph, 0.0f, 1.0f);
    const float harmonics = Clamp(parameters.harmonics, 0.0f, 1.0f);
    // Multiplying by size makes this a phase step per block, which is how often Prepare adds it.
    const float density = NoteFrequency(timbre * 120.0f) * 0.025f * static_cast<float>(size);
    const float spread = harmonics * harmonics * harmonics;
    // Full morph gives 0.25, the steady unwindowed sound; lower values raise the ratio and shorten
    // the grains.
    float size_ratio = 0.25f * dspkit::PitchRatio((1.0f - morph) * 84.0f);
    const bool burst_mode = !(parameters.trigger & TRIGGER_UNPATCHED);
    const bool start_burst = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;
    size = std::min(size, kMaxBlockSize);
    // The voices' grains first, each drawing from the generator in turn; then their saws and sines
    // side by side in two vector registers of four lanes (a compiler extension GCC and Clang
    // share), each lane with a voice's own arithmetic, summed voice by voice as they were.
    constexpr int kLanes = kNumSwarmVoices;
    static_assert(kLanes == 8);
    alignas(16) float saw_f[kLanes], saw_f_step[kLanes], saw_g[kLanes], saw_g_step[kLanes], sine_e[kLanes],
        sine_e_step[kLanes], sine_a[kLanes], sine_a_step[kLanes], saw_phase[kLanes], saw_next[kLanes],
        sine_x[kLanes], sine_y[kLanes];
    for (int v = 0; v < kLanes; ++v) {
        SwarmVoice& voice = swarm_voice_[v];
        SwarmVoice::Block b;
        voice.Prepare(f0, density, burst_mode, start_burst, spread, size_ratio, size, random_, b);
        // Each voice has a ratio 3 percent below the one before, so the eight do not all cross 1
        // at the same morph setting.
        size_ratio *= 0.97f;
        saw_f[v] = b.saw_frequency;
        saw_f_step[v] = b.saw_frequency_step;
        saw_g[v] = b.saw_gain;
        saw_g_step[v] = b.saw_gain_step;
        sine_e[v] = b.sine_epsilon;
        sine_e_step[v] = b.sine_epsilon_step;
        sine_a[v] = b.sine_amplitude;
        sine_a_step[v] = b.sine_amplitude_step;
        saw_phase[v] = voice.saw_phase_;
        saw_next[v] = voice.saw_next_sample_;
        sine_x[v] = voice.sine_x_;
        sine_y[v] = voice.sine_y_;
    }
    using V = float __attribute__((vector_size(4 * sizeof(float))));
    using I = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
    alignas(16) float saw[kMaxBlockSize * kLanes], sine[kMaxBlockSize * kLanes];
    for (int j = 0; j < kLanes / 4; ++j) {
        auto load = [j](const float* lanes) {
            V x;
            std::memcpy(&x, lanes + 4 * j, sizeof(x));
            return x;
        };
        auto store = [j](float* lanes, V x) { std::memcpy(lanes + 4 * j, &x, sizeof(x)); };
        V fm = load(saw_f), gm = load(saw_g), phase = load(saw_phase), next_sample = load(saw_next);
        const V fm_step = load(saw_f_step), gm_step = load(saw_g_step);
        V e = load(sine_e), a = load(sine_a), x = load(sine_x), y = load(sine_y);
        const V e_step = load(sine_e_step), a_step = load(sine_a_step);
        const V zero = {};
        for (std::size_t i = 0; i < size; ++i) {
            // The step is added before the value is used, so the last sample of the block lands on
            // the ramp's target.
            fm += fm_step;
            // The floor keeps the frequency above zero for the division by fi below.
            const V fi = fm < 1.0e-9f ? zero + 1.0e-9f : fm;
            // The saw comes out one sample late, so that a wrap can still correct the sample
            // before it.
            V this_sample = next_sample;
            V next = zero;
            phase += fi;
            const I wrapped = phase >= 1.0f;
            phase = wrapped ? phase - 1.0f : phase;
            uint64_t any[2];
            std::memcpy(any, &wrapped, sizeof(any));
            // The mask's 16 bytes are tested as two words; the correction is skipped when none of
            // the four lanes wrapped.
            if (any[0] | any[1]) {
                const V q = phase / fi;
                // This is the part of a sample that has passed since the wrap. With phase 0.005
                // and fi 0.02 it is 0.25: the earlier sample loses 0.5 * 0.0625 = 0.03125 and the
                // later one gains 0.5 * 0.5625 = 0.28125, which rounds off the step and cuts
                // aliasing.
                const V t = q > 0.0f ? (q < 1.0f ? q : zero + 1.0f) : zero;
                this_sample = wrapped ? this_sample - 0.5f * t * t : this_sample;
                const V u = 1.0f - t;
                next = wrapped ? next - -0.5f * u * u : next;
            }
            next += phase;
            next_sample = next;
            gm += gm_step;
            store(saw + i * kLanes, (2.0f * this_sample - 1.0f) * gm);
            e += e_step;
            a += a_step;
            // The y update below must use this new x. Working both out from the old pair would
            // make the radius grow with each sample.
            x += e * y;
            store(sine + i * kLanes, x * a);
            y -= e * x;
        }
        store(saw_phase, phase);
        store(saw_next, next_sample);
        store(sine_x, x);
        store(sine_y, y);
    }
    for (int v = 0; v < kLanes; ++v) {
        SwarmVoice& voice = swarm_voice_[v];
        voice.saw_phase_ = saw_phase[v];
        voice.saw_next_sample_ = saw_next[v];
        voice.sine_x_ = sine_x[v];
        voice.sine_y_ = sine_y[v];
    }
    // The voices are added one at a time in index order, because floating-point sums depend on the
    // order.
    for (std::size_t i = 0; i < size; ++i) {
        float o = out[i], s = aux[i];
        for (int v = 0; v < kLanes; ++v) {
            o += saw[i * kLanes + v];
            s += sine[i * kLanes + v];
        }
        out[i] = o;
        aux[i] = s;
    }
}

} // namespace glypho
