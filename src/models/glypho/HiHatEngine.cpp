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

void SquareNoise::Render(float f0, float* out, std::size_t size) noexcept {
    // Inharmonic ratios of a cymbal-like cluster.
    constexpr float kRatios[6] = {1.0f, 1.304f, 1.466f, 1.787f, 1.932f, 2.536f};
    uint32_t increment[6];
    for (int k = 0; k < 6; ++k)
        increment[k] = static_cast<uint32_t>(std::min(f0 * kRatios[k], 0.499f) * 4294967296.0f);
    for (std::size_t i = 0; i < size; ++i) {
        int high = 0;
        for (int k = 0; k < 6; ++k) {
            phase_[k] += increment[k];
            high += static_cast<int>(phase_[k] >> 31);
        }
        out[i] = 0.33f * static_cast<float>(high) - 1.0f;
    }
}

void HiHatOscillator::Render(Shape shape, float frequency, float* out, std::size_t size) noexcept {
    const float f = Clamp(frequency, 0.000001f, 0.25f);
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
                const float t = Clamp((phase_ - w) / fi, 0.0f, 1.0f);
                this_sample += dspkit::ThisBlepSample(t);
                next_sample += dspkit::NextBlepSample(t);
                high_ = true;
            }
            if (phase_ >= 1.0f) {
                phase_ -= 1.0f;
                const float t = Clamp(phase_ / fi, 0.0f, 1.0f);
                this_sample -= dspkit::ThisBlepSample(t);
                next_sample -= dspkit::NextBlepSample(t);
                high_ = false;
            }
            next_sample += high_ ? 1.0f : 0.0f;
        } else {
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

void RingModNoise::Render(float f0, float* out, std::size_t size) noexcept {
    // Oscillator pairs in Hz at the pitch of the default note.
    constexpr float kPairs[3][2] = {{200.0f, 7530.0f}, {510.0f, 8075.0f}, {730.0f, 10500.0f}};
    const float ratio = f0 / (f0 + 0.01f);
    const float rate = SampleRate();
    size = std::min(size, kMaxBlockSize);
    using V = float __attribute__((vector_size(4 * sizeof(float))));
    using I = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
    // Lane p of the first vector is the square of pair p, of the second its saw; lane 3 idles.
    alignas(16) float f_from[2][4] = {}, f_step[2][4] = {}, w_from[4] = {}, w_step[4] = {}, phase[2][4] = {},
                      next[2][4] = {};
    alignas(16) int32_t high[4] = {};
    const float n = static_cast<float>(size);
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 2; ++k) {
            HiHatOscillator& o = oscillator_[2 * p + k];
            const float f = Clamp(kPairs[p][k] * ratio / rate, 0.000001f, 0.25f);
            const float pw = k == 0 ? Clamp(0.5f, 2.0f * f, 1.0f - 2.0f * f) : 1.0f;
            f_from[k][p] = o.frequency_;
            f_step[k][p] = size > 0 ? (f - o.frequency_) / n : 0.0f;
            if (k == 0) {
                w_from[p] = o.pw_;
                w_step[p] = size > 0 ? (pw - o.pw_) / n : 0.0f;
                high[p] = o.high_ ? -1 : 0;
            }
            o.frequency_ = f;
            o.pw_ = pw;
            phase[k][p] = o.phase_;
            next[k][p] = o.next_sample_;
        }
    auto load = [](const float* lanes) {
        V x;
        std::memcpy(&x, lanes, sizeof(x));
        return x;
    };
    auto any = [](I mask) {
        uint64_t half[2];
        std::memcpy(half, &mask, sizeof(half));
        return (half[0] | half[1]) != 0;
    };
    const V zero = {}, one = zero + 1.0f;
    V sq_f = load(f_from[0]), saw_f = load(f_from[1]), w = load(w_from), sq_phase = load(phase[0]),
      saw_phase = load(phase[1]), sq_next = load(next[0]), saw_next = load(next[1]);
    const V sq_f_step = load(f_step[0]), saw_f_step = load(f_step[1]), w_step_v = load(w_step);
    I sq_high;
    std::memcpy(&sq_high, high, sizeof(sq_high));
    auto clamp01 = [&](V x) { return x > 0.0f ? (x < 1.0f ? x : one) : zero; };
    for (std::size_t i = 0; i < size; ++i) {
        // The square: up at the width, down at the end of the cycle.
        sq_f += sq_f_step;
        w += w_step_v;
        V sq_this = sq_next, sq_n = zero;
        sq_phase += sq_f;
        const I rise = ~sq_high & (sq_phase >= w);
        if (any(rise)) {
            const V t = clamp01((sq_phase - w) / sq_f);
            const V u = 1.0f - t;
            sq_this = rise ? sq_this + 0.5f * t * t : sq_this;
            sq_n = rise ? sq_n + -0.5f * u * u : sq_n;
            sq_high |= rise;
        }
        const I sq_fall = sq_phase >= 1.0f;
        if (any(sq_fall)) {
            sq_phase = sq_fall ? sq_phase - 1.0f : sq_phase;
            const V t = clamp01(sq_phase / sq_f);
            const V u = 1.0f - t;
            sq_this = sq_fall ? sq_this - 0.5f * t * t : sq_this;
            sq_n = sq_fall ? sq_n - -0.5f * u * u : sq_n;
            sq_high &= ~sq_fall;
        }
        sq_n += sq_high ? one : zero;
        sq_next = sq_n;
        // The saw.
        saw_f += saw_f_step;
        V saw_this = saw_next, saw_n = zero;
        saw_phase += saw_f;
        const I saw_fall = saw_phase >= 1.0f;
        if (any(saw_fall)) {
            saw_phase = saw_fall ? saw_phase - 1.0f : saw_phase;
            const V t = clamp01(saw_phase / saw_f);
            const V u = 1.0f - t;
            saw_this = saw_fall ? saw_this - 0.5f * t * t : saw_this;
            saw_n = saw_fall ? saw_n - -0.5f * u * u : saw_n;
        }
        saw_n += saw_phase;
        saw_next = saw_n;
        alignas(16) float product[4];
        const V p = (2.0f * sq_this - 1.0f) * (2.0f * saw_this - 1.0f);
        std::memcpy(product, &p, sizeof(p));
        out[i] = ((0.0f + product[0]) + product[1]) + product[2];
    }
    std::memcpy(phase[0], &sq_phase, sizeof(sq_phase));
    std::memcpy(phase[1], &saw_phase, sizeof(saw_phase));
    std::memcpy(next[0], &sq_next, sizeof(sq_next));
    std::memcpy(next[1], &saw_next, sizeof(saw_next));
    std::memcpy(high, &sq_high, sizeof(sq_high));
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 2; ++k) {
            HiHatOscillator& o = oscillator_[2 * p + k];
            o.phase_ = phase[k][p];
            o.next_sample_ = next[k][p];
            if (k == 0) o.high_ = high[p] != 0;
        }
}

void HiHatEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (Hat& hat : hat_) hat.Init();
    square_noise_.Init();
    ring_mod_noise_.Init();
    temp_buffer_[0] = temp_buffer_[1] = nullptr;
    if (allocator) {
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
// extension GCC and Clang share), with the arithmetic of dspkit::Svf::Step; b may be absent.
template <dspkit::FilterMode M>
void FilterPair(dspkit::Svf& a, float* x, dspkit::Svf* b, float* y, std::size_t size) noexcept {
    using V = float __attribute__((vector_size(4 * sizeof(float))));
    V g = {a.g(), b ? b->g() : 0.0f, 0.0f, 0.0f}, r = {a.r(), b ? b->r() : 0.0f, 0.0f, 0.0f},
      h = {a.h(), b ? b->h() : 0.0f, 0.0f, 0.0f}, s1 = {a.state_1(), b ? b->state_1() : 0.0f, 0.0f, 0.0f},
      s2 = {a.state_2(), b ? b->state_2() : 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < size; ++i) {
        const V in = {x[i], b ? y[i] : 0.0f, 0.0f, 0.0f};
        const V hp = (in - r * s1 - g * s1 - s2) * h;
        const V bp = g * hp + s1;
        s1 = g * hp + bp;
        const V lp = g * bp + s2;
        s2 = g * bp + lp;
        const V o = M == dspkit::FilterMode::kBandPass ? bp : (M == dspkit::FilterMode::kHighPass ? hp : lp);
        x[i] = o[0];
        if (b) y[i] = o[1];
    }
    a.set_state(s1[0], s2[0]);
    if (b) b->set_state(s1[1], s2[1]);
}

} // namespace

float HiHatEngine::Excite(Hat& hat, bool second, const EngineParameters& parameters, float* out,
                          std::size_t size) noexcept {
    const float rate = SampleRate();
    const float f0 = NoteFrequency(parameters.note);
    const float accent = Clamp(parameters.accent, 0.0f, 1.0f);
    const float tone = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float decay = Clamp(parameters.morph, 0.0f, 1.0f);
    if (Struck(parameters)) hat.envelope = (0.3f + 0.7f * accent) * (1.5f + 0.5f * (1.0f - decay));

    if (second)
        ring_mod_noise_.Render(2.0f * f0, out, size);
    else
        square_noise_.Render(2.0f * f0, out, size);

    // The band never reaches above 16 kHz, whatever the rate.
    const float cutoff = Clamp(150.0f / rate * dspkit::PitchRatio(tone * 72.0f), 0.0f, 16000.0f / rate);
    hat.noise_coloration_svf.set_f_q<FrequencyApproximation::kHighOrder>(cutoff,
                                                                         second ? 1.0f : 3.0f + 3.0f * tone);
    return cutoff;
}

void HiHatEngine::Shape(Hat& hat, bool second, const EngineParameters& parameters, float cutoff, float* out,
                        std::size_t size) noexcept {
    const float f0 = NoteFrequency(parameters.note);
    const float accent = Clamp(parameters.accent, 0.0f, 1.0f);
    const float decay = Clamp(parameters.morph, 0.0f, 1.0f);
    const float noisiness = Clamp(parameters.harmonics, 0.0f, 1.0f);
    const bool sustain = Sustained(parameters);
    const float envelope_decay = 1.0f - 0.003f * dspkit::PitchRatio(-decay * 84.0f);
    const float cut_decay = 1.0f - 0.0025f * dspkit::PitchRatio(-decay * 36.0f);

    const float n = noisiness * noisiness;
    const float noise_f = Clamp(f0 * (16.0f + 16.0f * (1.0f - n)), 0.0f, 0.5f);
    for (std::size_t i = 0; i < size; ++i) {
        hat.noise_clock += noise_f;
        if (hat.noise_clock >= 1.0f) {
            hat.noise_clock -= 1.0f;
            hat.noise_sample = random_.GetFloat() - 0.5f;
        }
        out[i] += n * (hat.noise_sample - out[i]);
    }

    dspkit::BlockRamp sustain_gain(hat.sustain_gain, accent * decay, size);
    hat.sustain_gain = accent * decay;
    for (std::size_t i = 0; i < size; ++i) {
        float gain;
        if (second) {
            hat.envelope *= hat.envelope > 0.5f ? envelope_decay : cut_decay;
            gain = sustain ? sustain_gain.Next() : hat.envelope;
            out[i] *= gain;
        } else {
            hat.envelope *= envelope_decay;
            gain = sustain ? sustain_gain.Next() : hat.envelope;
            const float x = out[i];
            const float v = x * (x > 0.0f ? 4.0f : 0.1f);
            out[i] = (v / (1.0f + std::fabs(v)) + 0.1f) * gain;
        }
    }
    hat.hpf.set_f_q<FrequencyApproximation::kHighOrder>(cutoff, 0.5f);
}

void HiHatEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void HiHatEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                              bool*) noexcept {
    // Both hats stage by stage, so their filters run side by side; the clocked noise draws from
    // the generator for the first hat and then the second, as ever.
    const bool second = temp_buffer_[0] != nullptr;
    const float cutoff_0 = Excite(hat_[0], false, parameters, out, size);
    const float cutoff_1 = second ? Excite(hat_[1], true, parameters, aux, size) : 0.0f;
    FilterPair<dspkit::FilterMode::kBandPass>(hat_[0].noise_coloration_svf, out,
                                              second ? &hat_[1].noise_coloration_svf : nullptr, aux, size);
    Shape(hat_[0], false, parameters, cutoff_0, out, size);
    if (second) Shape(hat_[1], true, parameters, cutoff_1, aux, size);
    FilterPair<dspkit::FilterMode::kHighPass>(hat_[0].hpf, out, second ? &hat_[1].hpf : nullptr, aux, size);
    // Without its scratch blocks the second hat stays silent.
    if (!second) std::fill(aux, aux + size, 0.0f);
}

} // namespace glypho
