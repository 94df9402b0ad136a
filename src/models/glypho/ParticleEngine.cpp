#include "models/glypho/ParticleEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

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
                const float f = std::min(frequency * dspkit::PitchRatio(spread * random.GetBipolar()), 0.25f);
                pre_gain_ = 0.5f / std::sqrt(std::sqrt(density) * f * q);
                next_g_ = dspkit::TanCubic(f);
                next_r_ = 1.0f / q;
                retune = i;
            }
        }
        // aux holds sums of non-negative impulses, never -0, so adding a 0 would change nothing.
        if (s != 0.0f) aux[i] += s;
        excitation[i * stride] = pre_gain_ * s;
        u = random.GetFloat();
    }
    return retune;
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

// The line is kept mirrored (position p in cell kCells - 1 - p), so the block's run of one
// line, position start - i for sample i, lies upwards in memory: two contiguous pieces at most
// (when it passes the top and goes on from cell 0), which the compiler converts in vector
// registers.
float Diffuser::Read(std::size_t position) const noexcept {
    return static_cast<float>(line_[~position & (kCells - 1)]) * (1.0f / kCellScale);
}

void Diffuser::ReadRun(std::size_t position, float* to, std::size_t size) const noexcept {
    const std::size_t low = ~position & (kCells - 1);
    const std::size_t first = std::min(size, kCells - low);
    const int16_t* from = line_ + low;
    for (std::size_t i = 0; i < first; ++i) to[i] = static_cast<float>(from[i]) * (1.0f / kCellScale);
    for (std::size_t i = first; i < size; ++i)
        to[i] = static_cast<float>(line_[i - first]) * (1.0f / kCellScale);
}

namespace {

// Saturates like the 16-bit cell it is; a non-number stores silence. The limits are chosen with
// bit masks, which keep the loop in vector registers.
int16_t ToCell(float value) noexcept {
    const float v = value * kCellScale;
    const uint32_t number = v == v ? 0xFFFFFFFFu : 0u;
    const uint32_t above = v > 32767.0f ? 0xFFFFFFFFu : 0u;
    const uint32_t below = v < -32768.0f ? 0xFFFFFFFFu : 0u;
    const uint32_t bits = (std::bit_cast<uint32_t>(v) & number & ~(above | below)) |
                          (std::bit_cast<uint32_t>(32767.0f) & above) |
                          (std::bit_cast<uint32_t>(-32768.0f) & below);
    return static_cast<int16_t>(static_cast<int32_t>(std::bit_cast<float>(bits)));
}

} // namespace

void Diffuser::WriteRun(std::size_t position, const float* from, std::size_t size) noexcept {
    const std::size_t low = ~position & (kCells - 1);
    const std::size_t first = std::min(size, kCells - low);
    int16_t* to = line_ + low;
    for (std::size_t i = 0; i < first; ++i) to[i] = ToCell(from[i]);
    for (std::size_t i = first; i < size; ++i) line_[i - first] = ToCell(from[i]);
}

void Diffuser::Process(float amount, float rt, float* in_out, std::size_t size) noexcept {
    if (line_ == nullptr) return;
    size = std::min(size, kMaxBlockSize);
    constexpr float k = 0.625f;
    // Every line is longer than a block and the regions lie apart, so no sample reads a cell that
    // a later sample of the same block writes, except a region's own tail read before a later
    // stage writes next to it: the block can run stage by stage, each over all its samples, with
    // the same sums in the same order. Sample i writes at top - i (the pointer steps down).
    const std::size_t top = write_ptr_ + kCells - 1;
    // The LFOs step when a sample's write position is a multiple of 32: once in a block, at
    // sample top mod 32, so the modulation holds one value before it and one from it on.
    const std::size_t step_at = top & 31;
    const float m_before = Clamp(lfo_[0].value(), 0.0f, 1.0f);
    if (step_at < size) {
        lfo_[0].Next();
        lfo_[1].Next();
    }
    const float m_after = Clamp(lfo_[0].value(), 0.0f, 1.0f);
    const std::size_t split = std::min(step_at, size);
    write_ptr_ = (top - (size - 1)) & (kCells - 1);

    float y[kMaxBlockSize] = {}, tail[kMaxBlockSize] = {}, head[kMaxBlockSize] = {};
    std::copy(in_out, in_out + size, y);
    auto all_pass = [&](const Line& line) {
        for (std::size_t i = 0; i < size; ++i) {
            head[i] = y[i] + k * tail[i];
            y[i] = tail[i] - k * head[i];
        }
        WriteRun(top + line.base, head, size);
    };
    auto read_interpolated = [&](std::size_t base, float delay, float depth) {
        float a[kMaxBlockSize], b[kMaxBlockSize];
        auto piece = [&](std::size_t i0, std::size_t i1, float m) {
            const float d = delay + depth * m;
            const auto n = static_cast<std::size_t>(d);
            const float t = d - static_cast<float>(n);
            ReadRun(top - i0 + base + n, a + i0, i1 - i0);
            ReadRun(top - i0 + base + n + 1, b + i0, i1 - i0);
            for (std::size_t i = i0; i < i1; ++i) tail[i] = a[i] + (b[i] - a[i]) * t;
        };
        piece(0, split, m_before);
        piece(split, size, m_after);
    };
    ReadRun(top + kAllPass1.tail(), tail, size);
    all_pass(kAllPass1);
    ReadRun(top + kAllPass2.tail(), tail, size);
    all_pass(kAllPass2);
    ReadRun(top + kAllPass3.tail(), tail, size);
    all_pass(kAllPass3);
    read_interpolated(kAllPass4.base, 400.0f, 43.0f);
    all_pass(kAllPass4);
    read_interpolated(kLoop.base, 3070.0f, 340.0f);
    float lp = lp_decay_;
    for (std::size_t i = 0; i < size; ++i) {
        lp += 0.75f * (y[i] + rt * tail[i] - lp);
        y[i] = lp;
    }
    lp_decay_ = lp;
    ReadRun(top + kDampedA.tail(), tail, size);
    for (std::size_t i = 0; i < size; ++i) {
        head[i] = y[i] - k * tail[i];
        y[i] = tail[i] + k * head[i];
    }
    WriteRun(top + kDampedA.base, head, size);
    ReadRun(top + kDampedB.tail(), tail, size);
    all_pass(kDampedB);
    WriteRun(top + kLoop.base, y, size);
    for (std::size_t i = 0; i < size; ++i) {
        const float x = in_out[i];
        const float wet = 2.0f * y[i];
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
                            bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void ParticleEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                                 bool*) noexcept {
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
    size = std::min(size, kMaxBlockSize);
    // Each particle's impulses are drawn in turn (the generator's order), then the six band-passes
    // run side by side in two vector registers of four lanes (a compiler extension GCC and Clang
    // share), the spare lanes at zero, with the same arithmetic as dspkit::Svf::Step.
    constexpr std::size_t kLanes = 8;
    static_assert(kNumParticles <= kLanes);
    alignas(16) float excitation[kMaxBlockSize * kLanes] = {};
    std::size_t retune[kNumParticles];
    for (int p = 0; p < kNumParticles; ++p)
        retune[p] = particle_[p].Excite(sync, density, gain, f0, spread, q, excitation + p, kLanes, aux, size,
                                        random_);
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
            Lanes x;
            std::memcpy(&x, excitation + i * kLanes + 4 * v, sizeof(x));
            const Lanes hp = (x - r[v] * s1[v] - g[v] * s1[v] - s2[v]) * h[v];
            const Lanes bp = g[v] * hp + s1[v];
            s1[v] = g[v] * hp + bp;
            const Lanes lp = g[v] * bp + s2[v];
            s2[v] = g[v] * bp + lp;
            std::memcpy(band + i * kLanes + 4 * v, &bp, sizeof(bp));
        }
    }
    std::memcpy(lane_s1, s1, sizeof(s1));
    std::memcpy(lane_s2, s2, sizeof(s2));
    for (int p = 0; p < kNumParticles; ++p) particle_[p].filter().set_state(lane_s1[p], lane_s2[p]);
    for (std::size_t i = 0; i < size; ++i) {
        float sum = out[i];
        for (int p = 0; p < kNumParticles; ++p) sum += band[i * kLanes + p];
        out[i] = sum;
    }

    post_filter_.set_g_r(dspkit::TanCubic(std::min(f0, 0.49f)), 2.0f);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = post_filter_.Process<dspkit::FilterMode::kLowPass>(out[i]);

    const float a = morph < 0.5f ? (1.0f - 2.0f * morph) * (1.0f - 2.0f * morph) : 0.0f;
    diffuser_.Process(0.8f * a * a, 0.25f + 0.5f * a, out, size);
}

} // namespace glypho
