/*
 * Synthesises two hi-hats per block, one into out from six summed squares and one into aux from
 * three square and saw pairs. BeginBlock comes first, since it strikes the envelopes and sets the
 * filter coefficients that the later stages use. Both sources then pass through a band pass, Shape
 * (clocked noise, then gain) and a high pass. Phases, filter states, envelopes and the last ramped
 * values stay in the objects, so consecutive blocks join without a break.
 */
#include "models/glypho/HiHatEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/dspkit/PolyBlep.h"
#include "models/glypho/DrumShared.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;
using dspkit::FrequencyApproximation;

// The cap of 0.499 keeps each partial below half the sample rate and the product within 32 bits:
// at f0 = 0.25 the top partial would be 0.634 and is held at 0.499.
void SquareNoise::Increments(float f0, uint32_t increment[6]) noexcept {
    // Inharmonic ratios of a cymbal-like cluster.
    constexpr float kRatios[6] = {1.0f, 1.304f, 1.466f, 1.787f, 1.932f, 2.536f};
    for (int k = 0; k < 6; ++k)
        increment[k] = static_cast<uint32_t>(std::min(f0 * kRatios[k], 0.499f) * 4294967296.0f);
}

void SquareNoise::Render(float f0, float* out, std::size_t size) noexcept {
    uint32_t increment[6];
    Increments(f0, increment);
    for (std::size_t i = 0; i < size; ++i) {
        int high = 0;
        for (int k = 0; k < 6; ++k) {
            phase_[k] += increment[k];
            // The top bit of a phase is its square wave, 1 in the second half of the cycle, and
            // the unsigned addition wraps by itself. The count ends between 0 and 6.
            high += static_cast<int>(phase_[k] >> 31);
        }
        float x = static_cast<float>(high);
        Level(x);
        out[i] = x;
    }
}

// Each edge is smoothed by a residual split over two samples, so the plain waveform goes into the
// next sample and the output runs one sample late.
void HiHatOscillator::Render(Shape shape, float frequency, float* out, std::size_t size) noexcept {
    // The floor keeps the frequency that fi ramps towards above 0, because the edge times below
    // divide by fi.
    const float f = Clamp(frequency, 0.000001f, 0.25f);
    // With f at most 0.25 the two bounds can meet at 0.5 but not pass it, so the square keeps an
    // even width.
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
                // t is how far back the edge lies, in samples: phase 0.53, width 0.5 and step 0.1
                // give 0.3. The width may itself be ramping, so the quotient can leave 0..1 and is
                // clamped.
                const float t = Clamp((phase_ - w) / fi, 0.0f, 1.0f);
                this_sample += dspkit::ThisBlepSample(t);
                next_sample += dspkit::NextBlepSample(t);
                high_ = true;
            }
            // Tested after the rising edge, so a step that passes both adds both residuals in
            // order and ends low.
            if (phase_ >= 1.0f) {
                phase_ -= 1.0f;
                const float t = Clamp(phase_ / fi, 0.0f, 1.0f);
                this_sample -= dspkit::ThisBlepSample(t);
                next_sample -= dspkit::NextBlepSample(t);
                high_ = false;
            }
            next_sample += high_ ? 1.0f : 0.0f;
        } else {
            // The saw drops by 1 at the wrap, hence a residual that is subtracted and no rising
            // edge to handle.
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

// Lays the six oscillators out in rows, k = 0 for squares and k = 1 for saws, with the pair as the
// column. It also moves the stored frequencies and widths on to their targets, so call it once per
// block and close with End.
void RingModNoise::Begin(float f0, std::size_t size, BlockStart& start) noexcept {
    // Oscillator pairs in Hz at the pitch of the default note.
    constexpr float kPairs[3][2] = {{200.0f, 7530.0f}, {510.0f, 8075.0f}, {730.0f, 10500.0f}};
    // The ratio levels off below 1 as the note rises: f0 = 0.01 gives 0.5 and f0 = 0.09 gives 0.9,
    // so the pairs stay under their listed frequencies.
    const float ratio = f0 / (f0 + 0.01f);
    const float rate = SampleRate();
    const float n = static_cast<float>(size);
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 2; ++k) {
            HiHatOscillator& o = oscillator_[2 * p + k];
            const float f = Clamp(kPairs[p][k] * ratio / rate, 0.000001f, 0.25f);
            const float pw = k == 0 ? Clamp(0.5f, 2.0f * f, 1.0f - 2.0f * f) : 1.0f;
            start.f_from[k][p] = o.frequency_;
            start.f_step[k][p] = size > 0 ? (f - o.frequency_) / n : 0.0f;
            if (k == 0) {
                start.w_from[p] = o.pw_;
                start.w_step[p] = size > 0 ? (pw - o.pw_) / n : 0.0f;
                // All bits set is how a vector comparison expresses true, so the flag can serve as
                // a lane mask.
                start.high[p] = o.high_ ? -1 : 0;
            }
            o.frequency_ = f;
            o.pw_ = pw;
            start.phase[k][p] = o.phase_;
            start.next[k][p] = o.next_sample_;
        }
}

// Only phases, pending samples and the squares' levels return here; Begin has already stored the
// frequencies and widths.
void RingModNoise::End(const BlockStart& end) noexcept {
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 2; ++k) {
            HiHatOscillator& o = oscillator_[2 * p + k];
            o.phase_ = end.phase[k][p];
            o.next_sample_ = end.next[k][p];
            if (k == 0) o.high_ = end.high[p] != 0;
        }
}

namespace {

// The first lanes of a row as a vector.
template <typename T, typename E> T Load(const E* lanes) noexcept {
    // Copying bytes asks no vector alignment of the row, but the row must be at least as long as
    // the vector.
    T x;
    std::memcpy(&x, lanes, sizeof(x));
    return x;
}

} // namespace

void RingModNoise::Render(float f0, float* out, std::size_t size) noexcept {
    size = std::min(size, kMaxBlockSize);
    // Lane p of each vector is pair p; lane 3 idles.
    using V = float __attribute__((vector_size(4 * sizeof(float))));
    using I = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
    BlockStart s;
    Begin(f0, size, s);
    SquareSawLanes<V, I, true> pairs{Load<V>(s.f_from[0]), Load<V>(s.f_step[0]), Load<V>(s.w_from),
                                     Load<V>(s.w_step),    Load<V>(s.phase[0]),  Load<V>(s.next[0]),
                                     Load<I>(s.high),      Load<V>(s.f_from[1]), Load<V>(s.f_step[1]),
                                     Load<V>(s.phase[1]),  Load<V>(s.next[1])};
    for (std::size_t i = 0; i < size; ++i) {
        V p;
        pairs.Next(p);
        // Float addition depends on its order, so the brackets pin down the exact bits of the sum.
        out[i] = ((0.0f + p[0]) + p[1]) + p[2];
    }
    std::memcpy(s.phase[0], &pairs.sq_phase, sizeof(V));
    std::memcpy(s.phase[1], &pairs.saw_phase, sizeof(V));
    std::memcpy(s.next[0], &pairs.sq_next, sizeof(V));
    std::memcpy(s.next[1], &pairs.saw_next, sizeof(V));
    std::memcpy(s.high, &pairs.sq_high, sizeof(I));
    End(s);
}

void HiHatEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (Hat& hat : hat_) hat.Init();
    square_noise_.Init();
    ring_mod_noise_.Init();
    temp_buffer_[0] = temp_buffer_[1] = nullptr;
    if (allocator) {
        // One allocation holds both scratch blocks end to end, so they are either both present or
        // both null.
        float* block = allocator->Allocate<float>(2 * kMaxBlockSize);
        // Without its scratch blocks the second hat stays silent rather than write through null.
        if (block) {
            temp_buffer_[0] = block;
            temp_buffer_[1] = block + kMaxBlockSize;
        }
    }
}

namespace {

// Two state-variable filters side by side in the lanes of one vector register (a compiler
// extension GCC and Clang share); b may be absent.
template <dspkit::FilterMode M>
void FilterPair(dspkit::Svf& a, float* x, dspkit::Svf* b, float* y, std::size_t size) noexcept {
    using V = float __attribute__((vector_size(4 * sizeof(float))));
    // Lane 0 is a and lane 1 is b. With b null its lane runs on zeros, and y is neither read nor
    // written.
    SvfLanes<V> filters{{a.g(), b ? b->g() : 0.0f, 0.0f, 0.0f},
                        {a.r(), b ? b->r() : 0.0f, 0.0f, 0.0f},
                        {a.h(), b ? b->h() : 0.0f, 0.0f, 0.0f},
                        {a.state_1(), b ? b->state_1() : 0.0f, 0.0f, 0.0f},
                        {a.state_2(), b ? b->state_2() : 0.0f, 0.0f, 0.0f}};
    for (std::size_t i = 0; i < size; ++i) {
        V o = {x[i], b ? y[i] : 0.0f, 0.0f, 0.0f};
        filters.template Step<M>(o);
        x[i] = o[0];
        if (b) y[i] = o[1];
    }
    // The coefficients did not change, so only the two state values go back.
    a.set_state(filters.s1[0], filters.s2[0]);
    if (b) b->set_state(filters.s1[1], filters.s2[1]);
}

} // namespace

// Does the once-per-block work: it strikes the envelopes, sets all filter coefficients and returns
// what Shape needs.
HiHatEngine::Settings HiHatEngine::BeginBlock(const EngineParameters& parameters) noexcept {
    const float rate = SampleRate();
    const float accent = Clamp(parameters.accent, 0.0f, 1.0f);
    const float tone = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float decay = Clamp(parameters.morph, 0.0f, 1.0f);
    const float noisiness = Clamp(parameters.harmonics, 0.0f, 1.0f);
    const bool second = SecondHat();
    Settings s;
    s.f0 = NoteFrequency(parameters.note);
    if (Struck(parameters)) {
        // Runs from 2.0 (full accent, shortest decay) down to 0.45 (no accent, longest decay).
        const float level = (0.3f + 0.7f * accent) * (1.5f + 0.5f * (1.0f - decay));
        hat_[0].envelope = level;
        if (second) hat_[1].envelope = level;
    }

    // The band never reaches above 16 kHz, whatever the rate.
    const float cutoff = Clamp(150.0f / rate * dspkit::PitchRatio(tone * 72.0f), 0.0f, 16000.0f / rate);
    // Every filter of both hats sits at the one cutoff: its tangent is worked out once.
    const float g = dspkit::Tan<FrequencyApproximation::kHighOrder>(cutoff);
    for (int h = 0; h < (second ? 2 : 1); ++h) {
        // The first hat's damping falls from 1/3 to 1/6 as tone rises, so it rings more; the
        // second hat's stays at 1.
        hat_[h].noise_coloration_svf.set_g_r(g, 1.0f / (h ? 1.0f : 3.0f + 3.0f * tone));
        hat_[h].hpf.set_g_r(g, 1.0f / 0.5f);
    }

    s.sustain = Sustained(parameters);
    // Per-sample factors: decay 0 gives 0.997, while decay 1 shrinks the loss by seven octaves, to
    // about 0.99998. The cut factor only moves by three, from 0.9975 to about 0.9997.
    s.envelope_decay = 1.0f - 0.003f * dspkit::PitchRatio(-decay * 84.0f);
    s.cut_decay = 1.0f - 0.0025f * dspkit::PitchRatio(-decay * 36.0f);
    s.noise_amount = noisiness * noisiness;
    // The clock slows from 32 to 16 times f0 as noise takes over. The cap of 0.5 means one
    // subtraction per sample is enough to wrap it in Shape.
    s.noise_f = Clamp(s.f0 * (16.0f + 16.0f * (1.0f - s.noise_amount)), 0.0f, 0.5f);
    s.sustain_gain = accent * decay;
    return s;
}

void HiHatEngine::Shape(Hat& hat, bool second, const Settings& settings, float* out,
                        std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) {
        hat.noise_clock += settings.noise_f;
        if (hat.noise_clock >= 1.0f) {
            hat.noise_clock -= 1.0f;
            hat.noise_sample = random_.GetFloat() - 0.5f;
        }
        // A crossfade: amount 0 leaves the source as it is, amount 1 replaces it with the held
        // noise value.
        out[i] += settings.noise_amount * (hat.noise_sample - out[i]);
    }

    dspkit::BlockRamp sustain_gain(hat.sustain_gain, settings.sustain_gain, size);
    hat.sustain_gain = settings.sustain_gain;
    for (std::size_t i = 0; i < size; ++i) {
        float gain;
        if (second) {
            // Two stages: the slow factor applies down to 0.5, then the cut factor closes the hat.
            // A strike at 0.45 starts in the second stage.
            hat.envelope *= hat.envelope > 0.5f ? settings.envelope_decay : settings.cut_decay;
            gain = settings.sustain ? sustain_gain.Next() : hat.envelope;
            out[i] *= gain;
        } else {
            // The envelope keeps falling while sustain supplies the gain, so it is not frozen for
            // later.
            hat.envelope *= settings.envelope_decay;
            gain = settings.sustain ? sustain_gain.Next() : hat.envelope;
            const float x = out[i];
            // Lopsided clipping: x = 0.5 becomes about 0.77 and x = -0.5 about 0.05, before the
            // gain. The offset this leaves is for the high pass that follows Shape.
            const float v = x * (x > 0.0f ? 4.0f : 0.1f);
            out[i] = (v / (1.0f + std::fabs(v)) + 0.1f) * gain;
        }
    }
}

void HiHatEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool* already_enveloped) noexcept {
    // The guard has to be a named local so that it lasts until Run returns; decaying envelopes and
    // filter states sink towards denormal values.
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void HiHatEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                              bool*) noexcept {
    // Both hats stage by stage, so their filters run side by side; the clocked noise draws from
    // the generator for the first hat and then the second, as ever.
    const bool second = SecondHat();
    // Must precede both FilterPair calls, which read the coefficients set here.
    const Settings settings = BeginBlock(parameters);
    square_noise_.Render(2.0f * settings.f0, out, size);
    if (second) ring_mod_noise_.Render(2.0f * settings.f0, aux, size);
    FilterPair<dspkit::FilterMode::kBandPass>(hat_[0].noise_coloration_svf, out,
                                              second ? &hat_[1].noise_coloration_svf : nullptr, aux, size);
    Shape(hat_[0], false, settings, out, size);
    if (second) Shape(hat_[1], true, settings, aux, size);
    FilterPair<dspkit::FilterMode::kHighPass>(hat_[0].hpf, out, second ? &hat_[1].hpf : nullptr, aux, size);
    // Without its scratch blocks the second hat stays silent.
    if (!second) std::fill(aux, aux + size, 0.0f);
}

} // namespace glypho
