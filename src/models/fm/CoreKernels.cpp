/*
 * Renders blocks of operator samples with two kinds of sine: a linear one multiplied by a gain,
 * and a logarithmic one that receives the level together with the phase. Each kind has a plain
 * operator, a self-feedback form and versions that run several lanes side by side, all built from
 * shared loop templates. The kernels are gathered in a table of function pointers, and active()
 * gives callers either this generic table or the wide one, chosen once and then remembered.
 * Kernels take start phases and gains as input and do not hand them back, so stored phase and
 * level must be advanced separately, as logLaneStart does.
 */
#include "models/fm/CoreKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace fm::kernels {

namespace {

MkITables buildMkI() {
    MkITables t{};
    int32_t quarter[1024];
    for (int i = 0; i < 1024; ++i) {
        // The half-step offset keeps the sine above zero, where its logarithm would be infinite.
        // The quarter wave is stored as attenuation, 1024 units per halving: roughly 10600 at the
        // first entry, falling to 0 at the peak.
        const double s = std::sin((i + 0.5) * M_PI / 2048.0);
        quarter[i] = static_cast<int32_t>(std::lround(-1024.0f * std::log2(static_cast<float>(s))));
        const double p = std::pow(2.0, static_cast<double>(static_cast<float>(i) / 1024.0f));
        // The exponential is stored in reverse, so it falls as the index rises: entry 1023 holds
        // 4096 and entry 0 holds 8186.
        t.exp[i ^ 0x3FF] = static_cast<int32_t>(std::lround((p - 1.0) * 4096.0)) + 4096;
    }
    // The full wave is four quarters of 1024 entries. Odd quarters are mirrored, so entry 1024
    // repeats entry 1023, and the second half carries its sign in bit 31, which the attenuation
    // never reaches. Entry 2048 is thus entry 0 with the sign set.
    for (int i = 0; i < 4096; ++i) {
        const int q = i >> 10, j = i & 0x3FF;
        t.wave[i] = static_cast<int32_t>(static_cast<uint32_t>(quarter[(q & 1) == 0 ? j : j ^ 0x3FF]) |
                                         (q >= 2 ? 0x80000000u : 0u));
    }
    return t;
}

// One loop per combination, so neither the input nor the add is decided per sample.
template <bool kIn, bool kAdd>
void linearLoop(const int32_t* t, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
                int32_t dg) noexcept {
    // The gain steps before it is used: the first sample plays at g1 + dg and the last at g1 +
    // kBlock * dg, where the next block's ramp can take over without a repeated step.
    int32_t gain = g1;
    for (int k = 0; k < kBlock; ++k) {
        gain += dg;
        const uint32_t p = kIn ? phase + static_cast<uint32_t>(in[k]) : phase;
        // The product needs 64 bits before the shift; a gain of 1 << 24 leaves the sine unchanged.
        const int32_t y = static_cast<int32_t>((static_cast<int64_t>(sineAt(t, p)) * gain) >> 24);
        out[k] = kAdd ? out[k] + y : y;
        phase += freq;
    }
}

// Same stepping as the linear loop, but the ramped value goes into logsine instead of multiplying
// its result. Without kAdd the output is only written, so it may hold anything beforehand; with
// kAdd it must already contain the sum so far.
template <bool kIn, bool kAdd>
void logLoop(const MkITables& t, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
             int32_t dg) noexcept {
    int32_t e = g1;
    for (int k = 0; k < kBlock; ++k) {
        e += dg;
        const uint32_t p = kIn ? phase + static_cast<uint32_t>(in[k]) : phase;
        const int32_t y = logsine(t, p, e);
        out[k] = kAdd ? out[k] + y : y;
        phase += freq;
    }
}

// A null input selects the unmodulated loops. The table is untyped so that both kinds share one
// signature, which means the compiler cannot catch a mismatch: this kernel needs the plain sine
// table, the logarithmic one an MkITables.
void linear(const void* table, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
            int32_t dg, bool add) noexcept {
    const int32_t* T = static_cast<const int32_t*>(table);
    if (in != nullptr)
        add ? linearLoop<true, true>(T, out, in, phase, freq, g1, dg)
            : linearLoop<true, false>(T, out, in, phase, freq, g1, dg);
    else
        add ? linearLoop<false, true>(T, out, in, phase, freq, g1, dg)
            : linearLoop<false, false>(T, out, in, phase, freq, g1, dg);
}

void log(const void* table, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
         int32_t dg, bool add) noexcept {
    const MkITables& T = *static_cast<const MkITables*>(table);
    if (in != nullptr)
        add ? logLoop<true, true>(T, out, in, phase, freq, g1, dg)
            : logLoop<true, false>(T, out, in, phase, freq, g1, dg);
    else
        add ? logLoop<false, true>(T, out, in, phase, freq, g1, dg)
            : logLoop<false, false>(T, out, in, phase, freq, g1, dg);
}

// The lanes' chains are independent: the processor overlaps them.
template <typename Sine>
void loops(const Sine& sine, int32_t (*rows)[kBlock], const uint32_t* phase, const uint32_t* freq,
           const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1, int shift) noexcept {
    // Each lane modulates its own phase with its last two outputs, a being the older. With a =
    // 1000, b = 3000 and shift 4 the offset is 250, so a larger shift means weaker feedback. All
    // kLanes lanes are read and written, so unused ones still need valid entries.
    uint32_t p[kLanes];
    int32_t g[kLanes], a[kLanes], b[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        p[l] = phase[l];
        g[l] = g1[l];
        a[l] = y0[l];
        b[l] = y1[l];
    }
    for (int k = 0; k < kBlock; ++k) {
        for (int l = 0; l < kLanes; ++l) {
            g[l] += dg[l];
            const int32_t y = sine(p[l] + static_cast<uint32_t>((a[l] + b[l]) >> shift), g[l]);
            a[l] = b[l];
            b[l] = y;
            rows[l][k] = y;
            p[l] += freq[l];
        }
    }
    // The last two outputs are handed back so that the next block continues the feedback without a
    // jump.
    for (int l = 0; l < kLanes; ++l) {
        y0[l] = a[l];
        y1[l] = b[l];
    }
}

void linearLoops(const void* table, int32_t (*rows)[kBlock], const uint32_t* phase, const uint32_t* freq,
                 const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1, int shift) noexcept {
    const int32_t* t = static_cast<const int32_t*>(table);
    loops([t](uint32_t p, int32_t g) { return linearAt(t, p, g); }, rows, phase, freq, g1, dg, y0, y1, shift);
}

void logLoops(const void* table, int32_t (*rows)[kBlock], const uint32_t* phase, const uint32_t* freq,
              const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1, int shift) noexcept {
    const MkITables& t = *static_cast<const MkITables*>(table);
    loops([&t](uint32_t p, int32_t e) { return logsine(t, p, e); }, rows, phase, freq, g1, dg, y0, y1, shift);
}

// Full scale is 1 << 28. The shift drops to 16-bit steps and the clamp limits peaks: 1 << 27 gives
// 0.5, and 1 << 28 is held at 32767 / 32768.
inline float outputSample(int32_t x) noexcept {
    constexpr float kScale = 1.0f / 32768.0f;
    return static_cast<float>(std::clamp(x >> 13, -32768, 32767)) * kScale;
}

void toFloat(const int32_t* in, float* out) noexcept {
    for (int k = 0; k < kBlock; ++k) out[k] = outputSample(in[k]);
}

// One operator in eight lanes; the lanes' chains are independent.
template <bool kIn, bool kAdd, typename Sine>
void laneLoop(const Sine& sine, int32_t (*dest)[kLanes], const int32_t (*in)[kLanes],
              const Lanes& r) noexcept {
    uint32_t p[kLanes];
    int32_t g[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        p[l] = r.phase[l];
        g[l] = r.g1[l];
    }
    for (int k = 0; k < kBlock; ++k) {
        for (int l = 0; l < kLanes; ++l) {
            g[l] += r.dg[l];
            const uint32_t at = kIn ? p[l] + static_cast<uint32_t>(in[k][l]) : p[l];
            // Inaudible lanes are computed like the others and then masked to zero, which avoids a
            // branch per lane. When adding, their destination keeps its value; otherwise it
            // becomes 0.
            const int32_t y = sine(at, g[l]) & r.mask[l];
            dest[k][l] = kAdd ? dest[k][l] + y : y;
            p[l] += r.freq[l];
        }
    }
}

template <typename Sine>
void lanes(const Sine& sine, int32_t (*dest)[kLanes], const int32_t (*in)[kLanes], const Lanes& r,
           bool add) noexcept {
    if (in != nullptr)
        add ? laneLoop<true, true>(sine, dest, in, r) : laneLoop<true, false>(sine, dest, in, r);
    else
        add ? laneLoop<false, true>(sine, dest, in, r) : laneLoop<false, false>(sine, dest, in, r);
}

void linearLanes(const void* table, int32_t (*dest)[kLanes], const int32_t (*in)[kLanes], const Lanes& r,
                 bool add) noexcept {
    const int32_t* t = static_cast<const int32_t*>(table);
    lanes([t](uint32_t p, int32_t g) { return linearAt(t, p, g); }, dest, in, r, add);
}

void logLanes(const void* table, int32_t (*dest)[kLanes], const int32_t (*in)[kLanes], const Lanes& r,
              bool add) noexcept {
    const MkITables& t = *static_cast<const MkITables*>(table);
    lanes([&t](uint32_t p, int32_t e) { return logsine(t, p, e); }, dest, in, r, add);
}

template <typename Sine>
void laneFeedback(const Sine& sine, int32_t (*dest)[kLanes], const Lanes& r, bool add, int32_t* y0,
                  int32_t* y1, int shift) noexcept {
    uint32_t p[kLanes];
    int32_t g[kLanes], a[kLanes], b[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        p[l] = r.phase[l];
        g[l] = r.g1[l];
        a[l] = y0[l];
        b[l] = y1[l];
    }
    for (int k = 0; k < kBlock; ++k) {
        for (int l = 0; l < kLanes; ++l) {
            g[l] += r.dg[l];
            const int32_t y = sine(p[l] + static_cast<uint32_t>((a[l] + b[l]) >> shift), g[l]);
            a[l] = b[l];
            b[l] = y;
            // The mask applies to the output alone. The history above keeps the unmasked sample,
            // so a muted lane's feedback goes on running.
            dest[k][l] = (add ? dest[k][l] : 0) + (y & r.mask[l]);
            p[l] += r.freq[l];
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        y0[l] = a[l];
        y1[l] = b[l];
    }
}

void linearLaneLoop(const void* table, int32_t (*dest)[kLanes], const Lanes& r, bool add, int32_t* y0,
                    int32_t* y1, int shift) noexcept {
    const int32_t* t = static_cast<const int32_t*>(table);
    laneFeedback([t](uint32_t p, int32_t g) { return linearAt(t, p, g); }, dest, r, add, y0, y1, shift);
}

void logLaneLoop(const void* table, int32_t (*dest)[kLanes], const Lanes& r, bool add, int32_t* y0,
                 int32_t* y1, int shift) noexcept {
    const MkITables& t = *static_cast<const MkITables*>(table);
    laneFeedback([&t](uint32_t p, int32_t e) { return logsine(t, p, e); }, dest, r, add, y0, y1, shift);
}

// Turns samples stored lane by lane within each time step into one contiguous row per lane. Only
// the first count rows are touched, so count must not exceed kLanes.
void lanesToFloat(const int32_t (*in)[kLanes], float* const* rows, int count) noexcept {
    for (int l = 0; l < count; ++l)
        for (int k = 0; k < kBlock; ++k) rows[l][k] = outputSample(in[k][l]);
}

// Prepares one operator across all lanes and moves its stored state to the end of the block. False
// means no lane is audible; the levels and phases have advanced even then.
bool logLaneStart(int32_t* const* ops, Lanes& r) noexcept {
    int32_t any = 0;
    for (int l = 0; l < kLanes; ++l) {
        int32_t* op = ops[l]; // level, gain reached, increment, phase
        const LogRamp ramp(op[0], op[1]);
        // The level reached is stored now, so the next block's ramp starts where this one ends.
        op[1] = ramp.g2;
        r.phase[l] = static_cast<uint32_t>(op[3]);
        r.freq[l] = static_cast<uint32_t>(op[2]);
        r.g1[l] = ramp.g1;
        r.dg[l] = ramp.dg;
        r.mask[l] = ramp.audible() ? -1 : 0;
        any |= r.mask[l];
        // The kernels get the old phase while the stored one jumps a whole block. Unsigned
        // wrap-around gives the same result as adding the frequency once per sample, and silent
        // lanes advance too, so they return in phase.
        op[3] = static_cast<int32_t>(r.phase[l] + (r.freq[l] << kLogBlock));
    }
    return any != 0;
}

// The entries are matched by position, and several share a signature, so a swapped pair would
// still compile.
const Set kGeneric{linear,         log,         linearLoops,  logLoops,    toFloat, linearLanes, logLanes,
                   linearLaneLoop, logLaneLoop, lanesToFloat, logLaneStart};

bool hasAvx2() noexcept {
    // This runs during static initialisation, so the processor data is set up explicitly before it
    // is queried.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool kWideAvailable = hasAvx2();
std::atomic<const Set*> gActive{nullptr};

} // namespace

const MkITables& mkiTables() noexcept {
    // Built on the first call, which pays for the sines, logarithms and powers; later calls only
    // return the reference.
    static const MkITables tables = buildMkI();
    return tables;
}

const Set& generic() noexcept {
    return kGeneric;
}

bool wideAvailable() noexcept {
    return kWideAvailable;
}

const Set& active() noexcept {
    // Relaxed order is enough for the pointer: threads racing through a first call work out the
    // same choice.
    const Set* s = gActive.load(std::memory_order_relaxed);
    if (s == nullptr) {
        s = kWideAvailable ? &wide() : &kGeneric;
        gActive.store(s, std::memory_order_relaxed);
    }
    return *s;
}

void useWide(bool on) noexcept {
    // Asking for the wide set without AVX2 falls back to the generic one. The choice holds for
    // later active() calls, while a reference obtained earlier keeps its set.
    gActive.store(on && kWideAvailable ? &wide() : &kGeneric, std::memory_order_relaxed);
}

} // namespace fm::kernels
