/*
 * Runs stereo blocks in place through delay effects, a formant filter and a limiter. The delay
 * units write through FxEngine, whose Step moves the write position back one word, so a stored
 * sample lies one offset further on after each step. All three address the same FxMemory, so
 * without a clear one unit reads what another left there. Init binds that memory and must come
 * before Process, but does not wipe it.
 */
#include "models/tolla/Fx.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/Math.h"
#include "models/tolla/Tables.h"

namespace tolla {

namespace {

// Reads TOLLA's sine table at a phase in cycles (0..1.25), linearly.
inline float SineOfPhase(float phase) noexcept {
    // At phase 1.25, x is 5120: the index stops at 5119 and the fraction is 1, so the read ends on
    // entry 5120, the last the table must hold.
    const float x = phase * 4096.0f;
    const int i = std::clamp(static_cast<int>(x), 0, 5119);
    return lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) * (x - static_cast<float>(i));
}

inline float Wrap(float phase) noexcept {
    return phase >= 1.0f ? phase - 1.0f : phase;
}

} // namespace

template <std::size_t N> void FxEngine<N>::Write(std::size_t offset, float value) noexcept {
    memory_->dirty = true;
    // The float is limited first because converting one beyond the integer range is undefined; the
    // 16-bit clamp then saturates. A value of 1.5 becomes 49152, then 40000, then 32767.
    memory_->words[(write_ptr_ + offset) & kMask] = static_cast<int16_t>(
        dspkit::ClampInt16(static_cast<int32_t>(dspkit::Clamp(value * 32768.0f, -40000.0f, 40000.0f))));
}

// ---- Reverb

void Reverb::Init(FxMemory* memory, const detail::Timing& timing) noexcept {
    engine_.Init(memory);
    fx_scale_ = timing.fxScale;
    // Ten lines, each followed by one spare word, lengths as tuned scaled to the rate.
    static constexpr float kLengths[kLines] = {150, 214, 319, 527, 2182, 2690, 4501, 2525, 2197, 6312};
    // At scale 1 the second line starts at 151 and the ten take 21627 words. Summing the rounded
    // lengths keeps the lines apart at other scales.
    std::size_t base = 0;
    for (int i = 0; i < kLines; ++i) {
        base_[i] = base;
        length_[i] = static_cast<std::size_t>(std::lround(kLengths[i] * fx_scale_));
        base += length_[i] + 1;
    }
    // The factor 32 is there because Process advances these oscillators once per 32 samples, when
    // Step returns true.
    lfo_[0].InitApproximate(timing.frequency(0.5f * 32.0f / 48000.0f));
    lfo_[1].InitApproximate(timing.frequency(0.3f * 32.0f / 48000.0f));
    lfo_value_[0] = lfo_value_[1] = 0.5f;
    lp_ = 0.7f;
    diffusion_ = 0.625f;
    amount_ = input_gain_ = reverb_time_ = 0.0f;
    lp_decay_1_ = lp_decay_2_ = 0.0f;
}

// Four all-pass lines smear the mono sum, which then feeds two halves joined in one loop: the left
// half reads kDel2 and writes kDel1, the right half reads kDel1 and writes kDel2. reverb_time_
// must stay below 1 for the tail to die away.
void Reverb::Process(float* left, float* right, std::size_t size) noexcept {
    const float kap = diffusion_, klp = lp_, krt = reverb_time_, gain = input_gain_, amount = amount_;
    auto tail = [&](int line) { return engine_.Read(base_[line] + length_[line] - 1); };
    auto write = [&](int line, float v) { engine_.Write(base_[line], v); };
    // Read also fetches the next word, so the offset stops two short of the length to stay inside
    // the line. For kDel2 at scale 1, 6261 + 50 would be 6311 and is held at 6310.
    auto read = [&](int line, float d) {
        return engine_.Read(static_cast<float>(base_[line]) +
                            std::min(d, static_cast<float>(length_[line] - 2)));
    };
    const float del2_at = 6261.0f * fx_scale_, del2_depth = 50.0f * fx_scale_;
    const float del1_at = 4460.0f * fx_scale_, del1_depth = 40.0f * fx_scale_;
    for (std::size_t i = 0; i < size; ++i) {
        if (engine_.Step()) {
            lfo_value_[0] = lfo_[0].Next();
            lfo_value_[1] = lfo_[1].Next();
        }
        float acc = (left[i] + right[i]) * gain;
        for (int line = kAp1; line <= kAp4; ++line) {
            // All-pass step: feeding the delayed word in with kap and the stored sum out with -kap
            // spreads a pulse in time without colouring it.
            const float t = tail(line);
            acc += kap * t;
            write(line, acc);
            acc = -kap * acc + t;
        }
        const float apout = acc;

        acc = apout + krt * read(kDel2, del2_at + del2_depth * lfo_value_[1]);
        // This low-pass sits inside the loop, so high frequencies lose more on each round trip.
        lp_decay_1_ += klp * (acc - lp_decay_1_);
        acc = lp_decay_1_;
        float t = tail(kDap1a);
        acc += -kap * t;
        write(kDap1a, acc);
        acc = kap * acc + t;
        t = tail(kDap1b);
        acc += kap * t;
        write(kDap1b, acc);
        acc = -kap * acc + t;
        write(kDel1, acc);
        left[i] += (2.0f * acc - left[i]) * amount;

        acc = apout + krt * read(kDel1, del1_at + del1_depth * lfo_value_[0]);
        lp_decay_2_ += klp * (acc - lp_decay_2_);
        acc = lp_decay_2_;
        t = tail(kDap2a);
        acc += kap * t;
        write(kDap2a, acc);
        acc = -kap * acc + t;
        t = tail(kDap2b);
        acc += -kap * t;
        write(kDap2b, acc);
        acc = kap * acc + t;
        write(kDel2, acc);
        right[i] += (2.0f * acc - right[i]) * amount;
    }
}

// ---- Chorus

void Chorus::Init(FxMemory* memory, const detail::Timing& timing) noexcept {
    engine_.Init(memory);
    fx_scale_ = timing.fxScale;
    rate_1_ = timing.frequency(0.00000417f);
    rate_2_ = timing.frequency(0.000005417f);
    phase_1_ = phase_2_ = 0.0f;
}

void Chorus::Process(float* left, float* right, std::size_t size) noexcept {
    const float d = depth_ * fx_scale_, a = amount_;
    const float near = 800.0f * fx_scale_, far = 1200.0f * fx_scale_;
    for (std::size_t i = 0; i < size; ++i) {
        engine_.Step();
        phase_1_ = Wrap(phase_1_ + rate_1_);
        phase_2_ = Wrap(phase_2_ + rate_2_);
        // Left taps follow the sines and right taps run a quarter cycle ahead, so the channels
        // drift apart. Offsets must stay positive, as Read casts them to unsigned: a depth of 384
        // brings the near tap down to 416 at scale 1.
        const float s1 = SineOfPhase(phase_1_), c1 = SineOfPhase(phase_1_ + 0.25f);
        const float s2 = SineOfPhase(phase_2_), c2 = SineOfPhase(phase_2_ + 0.25f);
        engine_.Write(0, (left[i] + right[i]) * 0.5f);
        const float wet_l = 0.5f * engine_.Read(s1 * d + far) + 0.5f * engine_.Read(s2 * d + near);
        const float wet_r = 0.5f * engine_.Read(c1 * d + near) + 0.5f * engine_.Read(c2 * d + far);
        left[i] = wet_l * a + left[i] * (1.0f - 0.5f * a);
        right[i] = wet_r * a + right[i] * (1.0f - 0.5f * a);
    }
}

// ---- Ensemble

void Ensemble::Init(FxMemory* memory, const detail::Timing& timing) noexcept {
    engine_.Init(memory);
    fx_scale_ = timing.fxScale;
    rate_1_ = timing.frequency(0.0000157f);
    rate_2_ = timing.frequency(0.000137f);
    phase_1_ = phase_2_ = 0.0f;
}

void Ensemble::Process(float* left, float* right, std::size_t size) noexcept {
    constexpr std::size_t kRight = kWords / 2;
    const float d = depth_, a = amount_;
    for (std::size_t i = 0; i < size; ++i) {
        engine_.Step();
        phase_1_ = Wrap(phase_1_ + rate_1_);
        phase_2_ = Wrap(phase_2_ + rate_2_);
        const auto slow_index = static_cast<uint32_t>(phase_1_ * 4096.0f);
        const auto fast_index = static_cast<uint32_t>(phase_2_ * 4096.0f);
        float mod[3];
        // The three taps sit a third of a cycle apart (1365 of 4096 entries). With set_depth(1)
        // they swing about 141 words around 1024 at scale 1, well inside a 4096-word half.
        for (uint32_t k = 0; k < 3; ++k) {
            const float slow = lut_sine[(slow_index + 1365u * k) & 4095u];
            const float fast = lut_sine[(fast_index + 1365u * k) & 4095u];
            mod[k] = (slow * d + fast * 0.1f * d + 1024.0f) * fx_scale_;
        }
        engine_.Write(0, left[i]);
        engine_.Write(kRight, right[i]);
        const float wet_l =
            0.33f * (engine_.Read(mod[0]) + engine_.Read(mod[1]) + engine_.Read(kRight + mod[2]));
        const float wet_r =
            0.33f * (engine_.Read(kRight + mod[0]) + engine_.Read(kRight + mod[1]) + engine_.Read(mod[2]));
        left[i] = wet_l * a + left[i] * (1.0f - 0.5f * a);
        right[i] = wet_r * a + right[i] * (1.0f - 0.5f * a);
    }
}

// ---- Limiter

void Limiter::Process(float* left, float* right, std::size_t size, float pre_gain) noexcept {
    auto soft = [](float x) { return x * (27.0f + x * x) / (27.0f + 9.0f * x * x); };
    for (std::size_t i = 0; i < size; ++i) {
        const float l = left[i] * pre_gain, r = right[i] * pre_gain;
        // Including the difference of the channels makes opposed signals count for more: 0.8 and
        // -0.8 give a peak of 1.6.
        const float peak = std::max({std::fabs(l), std::fabs(r), std::fabs(r - l)});
        peak_ += (peak - peak_) * (peak > peak_ ? attack_ : release_);
        const float gain = peak_ <= 1.0f ? 1.0f : 1.0f / peak_;
        // peak_ needs time to rise, so sudden overshoots reach this curve and are bent; a steady
        // peak of 1 becomes 0.8 and leaves at about 0.675.
        left[i] = soft(l * gain * 0.8f);
        right[i] = soft(r * gain * 0.8f);
    }
}

// ---- Formant filter

void FormantFilter::Process(float vowel, float shift, float resonance, float* out, float* aux,
                            std::size_t size) noexcept {
    static constexpr float kFormants[5][3] = {
        {700, 1100, 2400}, {500, 1300, 1700}, {400, 2000, 2500}, {600, 800, 2400}, {300, 900, 2200}};
    float in[32];
    const std::size_t n = std::min<std::size_t>(size, 32);
    // The inputs are saved first because out and aux also collect the result. At most 32 samples
    // are handled per call.
    for (std::size_t i = 0; i < n; ++i) {
        in[i] = out[i] + aux[i];
        out[i] = aux[i] = 0.0f;
    }
    // The factor 3.999 keeps k at 3 or below, so k + 1 stays in the table; a vowel of 0.5 gives
    // 1.9995, almost exactly the third row.
    const float x = dspkit::Clamp(vowel, 0.0f, 1.0f) * 3.999f;
    const int k = static_cast<int>(x);
    const float f = x - static_cast<float>(k);
    for (int i = 0; i < 3; ++i) {
        const float hz = (kFormants[k][i] + (kFormants[k + 1][i] - kFormants[k][i]) * f) * shift;
        const float frequency = std::min(timing_.frequency(hz / 48000.0f), 0.49f);
        sections_[i].set_f_q<dspkit::FrequencyApproximation::kCubic>(frequency, resonance);
        // Gives 0.2, 0.5 and 0.8: the lowest formant leans to aux, the highest to out.
        const float pan = 0.2f + 0.3f * static_cast<float>(i);
        for (std::size_t j = 0; j < n; ++j) {
            const float band = sections_[i].Process<dspkit::FilterMode::kBandPass>(in[j]);
            out[j] += band * pan * 0.5f;
            aux[j] += band * (1.0f - pan) * 0.5f;
        }
    }
}

} // namespace tolla
