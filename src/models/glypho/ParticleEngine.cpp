#include "models/glypho/ParticleEngine.h"

#include <algorithm>
#include <cmath>

#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

void Particle::Render(bool sync, float density, float gain, float frequency, float spread, float q,
                      float* out, float* aux, std::size_t size, dspkit::Random& random) noexcept {
    float u = random.GetFloat();
    if (sync) u = density; // a trigger fires a particle on the first sample
    bool can_randomize_frequency = true;
    for (std::size_t i = 0; i < size; ++i) {
        float s = 0.0f;
        if (u <= density) {
            s = u * gain;
            if (can_randomize_frequency) {
                const float f = std::min(frequency * dspkit::PitchRatio(spread * random.GetBipolar()), 0.25f);
                pre_gain_ = 0.5f / std::sqrt(std::sqrt(density) * f * q);
                filter_.set_g_r(dspkit::TanCubic(f), 1.0f / q);
                can_randomize_frequency = false;
            }
        }
        aux[i] += s;
        out[i] += filter_.Process<dspkit::FilterMode::kBandPass>(pre_gain_ * s);
        u = random.GetFloat();
    }
}

namespace {

// The diffuser's lines as (offset from the write position, length) in cells.
struct Line {
    std::size_t base, length;
    std::size_t tail() const noexcept { return base + length - 1; }
};
constexpr Line kAllPass1{0, 126}, kAllPass2{127, 180}, kAllPass3{308, 269}, kAllPass4{578, 444};
constexpr Line kDampedA{1023, 1653}, kDampedB{2677, 2010}, kLoop{4688, 3411};
static_assert(kLoop.base + kLoop.length <= Diffuser::kCells);
constexpr float kCellScale = 4096.0f;

} // namespace

void Diffuser::Init(dspkit::BufferAllocator* allocator) noexcept {
    line_ = allocator ? allocator->Allocate<int16_t>(kCells) : nullptr;
    // About 0.00018 cycle per step: a modulation of a few seconds.
    lfo_[0].Init(0.00018f);
    lfo_[1].Init(0.00018f);
    lp_decay_ = 0.0f;
    Reset();
}

void Diffuser::Reset() noexcept {
    if (line_)
        for (std::size_t i = 0; i < kCells; ++i) line_[i] = 0;
    write_ptr_ = 0;
    lp_decay_ = 0.0f;
}

float Diffuser::Read(std::size_t offset) const noexcept {
    return static_cast<float>(line_[(write_ptr_ + offset) & (kCells - 1)]) * (1.0f / kCellScale);
}

float Diffuser::ReadInterpolated(std::size_t base, float delay) const noexcept {
    const auto n = static_cast<std::size_t>(delay);
    const float t = delay - static_cast<float>(n);
    const float a = Read(base + n), b = Read(base + n + 1);
    return a + (b - a) * t;
}

void Diffuser::Write(std::size_t offset, float value) noexcept {
    // Saturates like the 16-bit cell it is; a non-number stores silence.
    const float scaled = value == value ? Clamp(value * kCellScale, -32768.0f, 32767.0f) : 0.0f;
    line_[(write_ptr_ + offset) & (kCells - 1)] = static_cast<int16_t>(scaled);
}

void Diffuser::Process(float amount, float rt, float* in_out, std::size_t size) noexcept {
    if (line_ == nullptr) return;
    constexpr float k = 0.625f;
    for (std::size_t i = 0; i < size; ++i) {
        const float x = in_out[i];
        write_ptr_ = (write_ptr_ + kCells - 1) & (kCells - 1);
        if ((write_ptr_ & 31) == 0) {
            lfo_[0].Next();
            lfo_[1].Next();
        }
        const float m = Clamp(lfo_[0].value(), 0.0f, 1.0f);

        auto all_pass = [&](const Line& line, float input, float tail) {
            const float head = input + k * tail;
            Write(line.base, head);
            return tail - k * head;
        };
        float y = all_pass(kAllPass1, x, Read(kAllPass1.tail()));
        y = all_pass(kAllPass2, y, Read(kAllPass2.tail()));
        y = all_pass(kAllPass3, y, Read(kAllPass3.tail()));
        y = all_pass(kAllPass4, y, ReadInterpolated(kAllPass4.base, 400.0f + 43.0f * m));

        lp_decay_ += 0.75f * (y + rt * ReadInterpolated(kLoop.base, 3070.0f + 340.0f * m) - lp_decay_);

        const float tail_a = Read(kDampedA.tail());
        const float head_a = lp_decay_ - k * tail_a;
        Write(kDampedA.base, head_a);
        const float out_a = tail_a + k * head_a;

        const float tail_b = Read(kDampedB.tail());
        const float head_b = out_a + k * tail_b;
        Write(kDampedB.base, head_b);
        const float out_b = tail_b - k * head_b;

        Write(kLoop.base, out_b);
        const float wet = 2.0f * out_b;
        in_out[i] = x + amount * (wet - x);
    }
}

void ParticleEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (Particle& p : particle_) p.Init();
    diffuser_.Init(allocator);
    post_filter_.Init();
}

void ParticleEngine::Reset() noexcept {
    diffuser_.Reset();
}

void ParticleEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                            bool*) noexcept {
    detail::FlushDenormals flush_denormals;
    const float f0 = NoteFrequency(parameters.note);
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float morph = Clamp(parameters.morph, 0.0f, 1.0f);
    const float harmonics = Clamp(parameters.harmonics, 0.0f, 1.0f);
    const float density_sqrt = NoteFrequency(60.0f + timbre * timbre * 72.0f);
    const float density = density_sqrt * density_sqrt * (1.0f / kNumParticles);
    const float gain = 1.0f / density;
    const float q_sqrt = morph >= 0.5f ? dspkit::PitchRatio((morph - 0.5f) * 120.0f) : 1.0f;
    const float q = 0.5f + q_sqrt * q_sqrt;
    const float spread = 48.0f * harmonics * harmonics;
    const bool sync = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;

    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    for (Particle& p : particle_) p.Render(sync, density, gain, f0, spread, q, out, aux, size, random_);

    post_filter_.set_g_r(dspkit::TanCubic(std::min(f0, 0.49f)), 2.0f);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = post_filter_.Process<dspkit::FilterMode::kLowPass>(out[i]);

    const float a = morph < 0.5f ? (1.0f - 2.0f * morph) * (1.0f - 2.0f * morph) : 0.0f;
    diffuser_.Process(0.8f * a * a, 0.25f + 0.5f * a, out, size);
}

} // namespace glypho
