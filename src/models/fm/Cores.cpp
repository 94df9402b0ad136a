#include "models/fm/Cores.h"

#include <algorithm>
#include <cmath>

#include "models/fm/CoreKernels.h"

namespace fm {

const uint8_t kAlgorithms[32][6] = {
    {0xC1, 0x11, 0x11, 0x14, 0x01, 0x14}, {0x01, 0x11, 0x11, 0x14, 0xC1, 0x14}, // 1, 2
    {0xC1, 0x11, 0x14, 0x01, 0x11, 0x14}, {0xC1, 0x11, 0x94, 0x01, 0x11, 0x14}, // 3, 4
    {0xC1, 0x14, 0x01, 0x14, 0x01, 0x14}, {0xC1, 0x94, 0x01, 0x14, 0x01, 0x14}, // 5, 6
    {0xC1, 0x11, 0x05, 0x14, 0x01, 0x14}, {0x01, 0x11, 0xC5, 0x14, 0x01, 0x14}, // 7, 8
    {0x01, 0x11, 0x05, 0x14, 0xC1, 0x14}, {0x01, 0x05, 0x14, 0xC1, 0x11, 0x14}, // 9, 10
    {0xC1, 0x05, 0x14, 0x01, 0x11, 0x14}, {0x01, 0x05, 0x05, 0x14, 0xC1, 0x14}, // 11, 12
    {0xC1, 0x05, 0x05, 0x14, 0x01, 0x14}, {0xC1, 0x05, 0x11, 0x14, 0x01, 0x14}, // 13, 14
    {0x01, 0x05, 0x11, 0x14, 0xC1, 0x14}, {0xC1, 0x11, 0x02, 0x25, 0x05, 0x14}, // 15, 16
    {0x01, 0x11, 0x02, 0x25, 0xC5, 0x14}, {0x01, 0x11, 0x11, 0xC5, 0x05, 0x14}, // 17, 18
    {0xC1, 0x14, 0x14, 0x01, 0x11, 0x14}, {0x01, 0x05, 0x14, 0xC1, 0x14, 0x14}, // 19, 20
    {0x01, 0x14, 0x14, 0xC1, 0x14, 0x14}, {0xC1, 0x14, 0x14, 0x14, 0x01, 0x14}, // 21, 22
    {0xC1, 0x14, 0x14, 0x01, 0x14, 0x04}, {0xC1, 0x14, 0x14, 0x14, 0x04, 0x04}, // 23, 24
    {0xC1, 0x14, 0x14, 0x04, 0x04, 0x04}, {0xC1, 0x05, 0x14, 0x01, 0x14, 0x04}, // 25, 26
    {0x01, 0x05, 0x14, 0xC1, 0x14, 0x04}, {0x04, 0xC1, 0x11, 0x14, 0x01, 0x14}, // 27, 28
    {0xC1, 0x14, 0x01, 0x14, 0x04, 0x04}, {0x04, 0xC1, 0x11, 0x14, 0x04, 0x04}, // 29, 30
    {0xC1, 0x14, 0x04, 0x04, 0x04, 0x04}, {0xC4, 0x04, 0x04, 0x04, 0x04, 0x04}, // 31, 32
};

bool isCarrier(int algorithm, int op) noexcept {
    if (op < 1 || op > 6) return false;
    return (kAlgorithms[algorithm & 31][6 - op] & kOutBusMask) == 0;
}

namespace {

constexpr int kAudibleLinear = 1120; // linear gains below this, at both ends of a block, are silent

// Phases wrap: they are stepped in unsigned arithmetic.
inline void advance(FmOpParams& p) noexcept {
    p.phase =
        static_cast<int32_t>(static_cast<uint32_t>(p.phase) + (static_cast<uint32_t>(p.freq) << kLogBlock));
}

// The step of a gain ramp over one block.
inline int32_t rampStep(int32_t g1, int32_t g2) noexcept {
    return (g2 - g1 + kBlock / 2) >> kLogBlock;
}

// A loop rendered ahead into its row: written or added like the loop would have.
inline void takeRow(int32_t* dest, const int32_t* row, bool add) noexcept {
    if (add)
        for (int k = 0; k < kBlock; ++k) dest[k] += row[k];
    else
        for (int k = 0; k < kBlock; ++k) dest[k] = row[k];
}

// The linear core's gain ramp of an operator: from where the last block ended to its level now.
struct LinearGains {
    int32_t g1, g2, dg;
    explicit LinearGains(const FmOpParams& p) noexcept
        : g1(p.gain_out), g2(exp2Lookup(p.level_in - (14 << 24))), dg(rampStep(g1, g2)) {}
    bool audible() const noexcept { return g1 >= kAudibleLinear || g2 >= kAudibleLinear; }
};

// The linear core's self-feedback: sample by sample, each one feeds the next.
// Kept out of line (here and in the log loops): inlined, they crowd the routing's registers.
template <bool kAdd>
[[gnu::noinline]] void linearFeedback(const int32_t* t, int32_t* out, uint32_t phase, uint32_t freq,
                                      int32_t g1, int32_t dg, int32_t* fb, int shift) noexcept {
    int32_t gain = g1;
    int32_t y0 = fb[0], y1 = fb[1];
    for (int k = 0; k < kBlock; ++k) {
        gain += dg;
        const int32_t s = (y0 + y1) >> (shift + 1);
        y0 = y1;
        y1 = static_cast<int32_t>(
            (static_cast<int64_t>(kernels::sineAt(t, phase + static_cast<uint32_t>(s))) * gain) >> 24);
        out[k] = kAdd ? out[k] + y1 : y1;
        phase += freq;
    }
    fb[0] = y0;
    fb[1] = y1;
}

// ---- The log-domain cores.
struct OplTables {
    uint16_t logsin[256];
    uint16_t exp[256];
};
OplTables buildOpl() {
    OplTables t{};
    for (int i = 0; i < 256; ++i) {
        const double s = std::sin((i + 0.5) * M_PI / 512.0);
        t.logsin[i] = static_cast<uint16_t>(std::lround(-256.0 * std::log2(s)));
        t.exp[i] = static_cast<uint16_t>(std::lround((std::pow(2.0, i / 256.0) - 1.0) * 1024.0));
    }
    return t;
}
const OplTables& oplTables() {
    static const OplTables tables = buildOpl();
    return tables;
}

// Attenuation gains of the log cores: 0 is loudest, 16384 silent.
constexpr int32_t kSilentAtt = 16384;
constexpr int32_t kAudibleAtt = 16284;

// The log cores' attenuation ramp of an operator (Mark I rules).
struct LogGains {
    int32_t g1, g2, dg;
    explicit LogGains(const FmOpParams& p) noexcept
        : g1(p.gain_out == 0 ? kSilentAtt - 1 : std::clamp(p.gain_out, 16, kSilentAtt)),
          g2(std::clamp(kSilentAtt - (std::max(p.level_in, 0) >> 14), 16, kSilentAtt)), dg(rampStep(g1, g2)) {
    }
    bool audible() const noexcept { return g1 <= kAudibleAtt || g2 <= kAudibleAtt; }
};
// The fixed attenuation of an operator that follows the lead of a two- or three-operator loop.
inline int32_t followerAtt(const FmOpParams& p) noexcept {
    return kSilentAtt - (p.level_in >> 14);
}
// An operator's routing flags in the log cores: in algorithms 4 and 6 with feedback, operator 6
// leads a loop that writes the output. `shift` is already held to 0..16.
inline int logFlags(int algorithm, int op, int shift) noexcept {
    if (op == 0 && (algorithm == 3 || algorithm == 5) && shift <= 15) return 0xC4;
    return kAlgorithms[algorithm][op];
}
// Operators in the log cores' feedback loop of an algorithm.
inline int logLoopStages(int algorithm) noexcept {
    return algorithm == 5 ? 2 : algorithm == 3 ? 3 : 1;
}

inline int32_t logsinOpl(const OplTables& t, uint32_t phase, int32_t e) noexcept {
    // Quarter-wave of 256 entries; attenuation in units of 1/1024 octave brought to 1/256.
    const int j = (phase >> 14) & 0xFF;
    const int q = (phase >> 22) & 3;
    uint32_t L = t.logsin[(q & 1) == 0 ? j : j ^ 0xFF];
    const uint32_t v = L + (static_cast<uint32_t>(std::clamp(e, 0, kSilentAtt)) >> 2);
    int32_t m = static_cast<int32_t>(((t.exp[(~v) & 0xFF] + 1024u) & 0x7FFu) >> ((v >> 8) & 31));
    if (q >= 2) m = ~m;
    return m * 32768; // << 15: the same full scale as the Mark I core
}

// The Mark I sine (e is held to 0..kSilentAtt, +-16 of ramp rounding); its operators without
// feedback run in the kernels of the build in use.
struct MkILogsin {
    const kernels::MkITables* t;
    int32_t operator()(uint32_t phase, int32_t e) const noexcept { return kernels::logsine(*t, phase, e); }
    kernels::OperatorFn loop;
    void plain(int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1, int32_t dg,
               bool add) const noexcept {
        loop(t, out, in, phase, freq, g1, dg, add);
    }
};
struct OplLogsin {
    const OplTables* t;
    int32_t operator()(uint32_t phase, int32_t e) const noexcept { return logsinOpl(*t, phase, e); }
    void plain(int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1, int32_t dg,
               bool add) const noexcept {
        int32_t e = g1;
        for (int k = 0; k < kBlock; ++k) {
            e += dg;
            const int32_t y = (*this)(phase + static_cast<uint32_t>(in ? in[k] : 0), e);
            out[k] = add ? out[k] + y : y;
            phase += freq;
        }
    }
};

// The feedback loops, sample by sample. The feedback sample is the mean of the last two
// outputs shifted down by `shift`.
template <typename Logsin> struct LogFeedback {
    Logsin logsin;
    template <bool kAdd>
    [[gnu::noinline]] void one(int32_t* out, uint32_t phase, uint32_t freq, int32_t g1, int32_t dg,
                               int32_t* fb, int shift) const noexcept {
        int32_t e = g1;
        int32_t y0 = fb[0], y1 = fb[1];
        for (int k = 0; k < kBlock; ++k) {
            e += dg;
            const int32_t s = (y0 + y1) >> (shift + 1);
            y0 = y1;
            y1 = logsin(phase + static_cast<uint32_t>(s), e);
            out[k] = kAdd ? out[k] + y1 : y1;
            phase += freq;
        }
        fb[0] = y0;
        fb[1] = y1;
    }
    // A -> B with B fed back into A (algorithm 6).
    [[gnu::noinline]] void two(int32_t* out, FmOpParams* p, int32_t g1, int32_t dg, int32_t* fb,
                               int shift) const noexcept {
        int32_t eA = g1;
        const int32_t eB = followerAtt(p[1]);
        p[1].gain_out = eB;
        uint32_t phA = static_cast<uint32_t>(p[0].phase), phB = static_cast<uint32_t>(p[1].phase);
        const uint32_t fA = static_cast<uint32_t>(p[0].freq), fB = static_cast<uint32_t>(p[1].freq);
        int32_t y0 = fb[0], y1 = fb[1];
        for (int k = 0; k < kBlock; ++k) {
            eA += dg;
            const int32_t s = (y0 + y1) >> (shift + 1);
            const int32_t a = logsin(phA + static_cast<uint32_t>(s), eA);
            const int32_t b = logsin(phB + static_cast<uint32_t>(a), eB);
            out[k] = b;
            y0 = y1;
            y1 = b;
            phA += fA;
            phB += fB;
        }
        fb[0] = y0;
        fb[1] = y1;
    }
    // A -> B -> C with C fed back into A (algorithm 4).
    [[gnu::noinline]] void three(int32_t* out, FmOpParams* p, int32_t g1, int32_t dg, int32_t* fb,
                                 int shift) const noexcept {
        int32_t eA = g1;
        const int32_t eB = followerAtt(p[1]), eC = followerAtt(p[2]);
        p[1].gain_out = eB;
        p[2].gain_out = eC;
        uint32_t phA = static_cast<uint32_t>(p[0].phase), phB = static_cast<uint32_t>(p[1].phase),
                 phC = static_cast<uint32_t>(p[2].phase);
        const uint32_t fA = static_cast<uint32_t>(p[0].freq), fB = static_cast<uint32_t>(p[1].freq),
                       fC = static_cast<uint32_t>(p[2].freq);
        int32_t y0 = fb[0], y1 = fb[1];
        for (int k = 0; k < kBlock; ++k) {
            eA += dg;
            const int32_t a = logsin(phA + static_cast<uint32_t>((y0 + y1) >> (shift + 1)), eA);
            const int32_t b = logsin(phB + static_cast<uint32_t>(a), eB);
            const int32_t c = logsin(phC + static_cast<uint32_t>(b), eC);
            out[k] = c;
            y0 = y1;
            y1 = c;
            phA += fA;
            phB += fB;
            phC += fC;
        }
        fb[0] = y0;
        fb[1] = y1;
    }
};

// The log cores' shared render (Mark I rules; the OPL core uses the same routing). The routing
// is decided per operator and block; the sample loops see none of it.
template <typename Logsin>
void renderLog(const Logsin& logsin, int32_t (&buf)[2][kBlock], int32_t* out, FmOpParams* params,
               int algorithm, int32_t* fb, int shift, const int32_t* loopRow) noexcept {
    const LogFeedback<Logsin> loops{logsin};
    algorithm &= 31;
    shift = std::clamp(shift, 0, 16);
    bool hasContents[3] = {true, false, false};
    for (int op = 0; op < 6; ++op) {
        const int flags = logFlags(algorithm, op, shift);
        const int outBus = flags & kOutBusMask;
        int32_t* dest = outBus == 0 ? out : buf[outBus - 1];
        const bool add = (flags & kOutAdd) != 0 && hasContents[outBus];
        FmOpParams& p = params[op];
        const LogGains gains(p);
        const int32_t g1 = gains.g1, dg = gains.dg;
        p.gain_out = gains.g2;
        const uint32_t phase = static_cast<uint32_t>(p.phase), freq = static_cast<uint32_t>(p.freq);
        int skip = 0;
        if (gains.audible()) {
            const int inBus = (flags & kInBusMask) >> 4;
            if (inBus != 0 && hasContents[inBus]) {
                logsin.plain(dest, buf[inBus - 1], phase, freq, g1, dg, add);
            } else if ((flags & kFeedbackFlags) == kFeedbackFlags && shift < 16 && loopRow != nullptr) {
                // The loops of two and three operators write their samples; one operator's adds.
                const int stages = logLoopStages(algorithm);
                for (int s = 1; s < stages; ++s) params[op + s].gain_out = followerAtt(params[op + s]);
                takeRow(dest, loopRow, add && stages == 1);
                skip = stages - 1;
            } else if ((flags & kFeedbackFlags) == kFeedbackFlags && shift < 16) {
                const int loopShift = std::min(shift + 2, 16);
                if (algorithm == 5) {
                    loops.two(dest, &p, g1, dg, fb, loopShift);
                    skip = 1;
                } else if (algorithm == 3) {
                    loops.three(dest, &p, g1, dg, fb, loopShift);
                    skip = 2;
                } else {
                    const int s = algorithm == 31 ? loopShift : shift;
                    add ? loops.template one<true>(dest, phase, freq, g1, dg, fb, s)
                        : loops.template one<false>(dest, phase, freq, g1, dg, fb, s);
                }
            } else {
                logsin.plain(dest, nullptr, phase, freq, g1, dg, add);
            }
            hasContents[outBus] = true;
        } else if ((flags & kOutAdd) == 0) {
            hasContents[outBus] = false;
        }
        advance(p);
        // The loop rendered the operators after this one: advance them and skip their entries.
        for (int s = 1; s <= skip; ++s) advance(params[op + s]);
        op += skip;
    }
}

// Several notes' feedback loops side by side, sample by sample: each lane computes exactly what
// the loops above compute for its note, and the lanes' chains overlap in the processor. Lanes past
// `count` repeat the first and are thrown away.
template <int kStages, typename Sine>
void loopLanes(const Sine& sine, const FeedbackLoop* loops, int count, int32_t (*rows)[kBlock]) noexcept {
    constexpr int L = kLoopLanes;
    uint32_t ph[kStages][L], fr[kStages][L];
    int32_t e[L], dg[L], follow[kStages][L], y0[L], y1[L];
    for (int l = 0; l < L; ++l) {
        const FeedbackLoop& f = loops[l < count ? l : 0];
        for (int s = 0; s < kStages; ++s) {
            ph[s][l] = f.phase[s];
            fr[s][l] = f.freq[s];
            follow[s][l] = f.e[s];
        }
        e[l] = f.g1;
        dg[l] = f.dg;
        y0[l] = f.fb[0];
        y1[l] = f.fb[1];
    }
    const int shift = loops[0].shift + 1;
    for (int k = 0; k < kBlock; ++k) {
        for (int l = 0; l < L; ++l) {
            e[l] += dg[l];
            int32_t y = sine(ph[0][l] + static_cast<uint32_t>((y0[l] + y1[l]) >> shift), e[l]);
            if constexpr (kStages >= 2) y = sine(ph[1][l] + static_cast<uint32_t>(y), follow[1][l]);
            if constexpr (kStages >= 3) y = sine(ph[2][l] + static_cast<uint32_t>(y), follow[2][l]);
            y0[l] = y1[l];
            y1[l] = y;
            rows[l][k] = y;
            for (int s = 0; s < kStages; ++s) ph[s][l] += fr[s][l];
        }
    }
    for (int l = 0; l < count; ++l) {
        loops[l].fb[0] = y0[l];
        loops[l].fb[1] = y1[l];
    }
}

template <typename Sine>
void loopLanesOfShape(const Sine& sine, const FeedbackLoop* loops, int count,
                      int32_t (*rows)[kBlock]) noexcept {
    switch (loops[0].stages) {
    case 3:
        loopLanes<3>(sine, loops, count, rows);
        break;
    case 2:
        loopLanes<2>(sine, loops, count, rows);
        break;
    default:
        loopLanes<1>(sine, loops, count, rows);
        break;
    }
}

} // namespace

FeedbackLoop findLoop(CoreType type, const FmOpParams* params, int algorithm, int32_t* fb,
                      int shift) noexcept {
    FeedbackLoop loop;
    loop.fb = fb;
    algorithm &= 31;
    if (type == CoreType::HiRes) {
        for (int op = 0; op < 6; ++op) {
            if ((kAlgorithms[algorithm][op] & kFeedbackFlags) != kFeedbackFlags) continue;
            const LinearGains gains(params[op]);
            if (!gains.audible() || shift >= 16) return loop;
            loop.stages = 1;
            loop.shift = std::max(shift, 0);
            loop.phase[0] = static_cast<uint32_t>(params[op].phase);
            loop.freq[0] = static_cast<uint32_t>(params[op].freq);
            loop.g1 = gains.g1;
            loop.dg = gains.dg;
            return loop;
        }
        return loop;
    }
    shift = std::clamp(shift, 0, 16);
    for (int op = 0; op < 6; ++op) {
        if ((logFlags(algorithm, op, shift) & kFeedbackFlags) != kFeedbackFlags) continue;
        const LogGains gains(params[op]);
        if (!gains.audible() || shift >= 16) return loop;
        loop.stages = logLoopStages(algorithm);
        const int loopShift = std::min(shift + 2, 16);
        loop.shift = loop.stages > 1 || algorithm == 31 ? loopShift : shift;
        for (int s = 0; s < loop.stages; ++s) {
            loop.phase[s] = static_cast<uint32_t>(params[op + s].phase);
            loop.freq[s] = static_cast<uint32_t>(params[op + s].freq);
            if (s > 0) loop.e[s] = followerAtt(params[op + s]);
        }
        loop.g1 = gains.g1;
        loop.dg = gains.dg;
        return loop;
    }
    return loop;
}

namespace {

// One-operator loops of the linear and Mark I cores, in the kernels of the build in use.
void kernelLoops(kernels::LoopsFn fn, const void* table, const FeedbackLoop* loops, int count,
                 int32_t (*rows)[kBlock]) noexcept {
    static_assert(kernels::kLanes == kLoopLanes);
    alignas(32) uint32_t phase[kLoopLanes], freq[kLoopLanes];
    alignas(32) int32_t g1[kLoopLanes], dg[kLoopLanes], y0[kLoopLanes], y1[kLoopLanes];
    for (int l = 0; l < kLoopLanes; ++l) {
        const FeedbackLoop& f = loops[l < count ? l : 0];
        phase[l] = f.phase[0];
        freq[l] = f.freq[0];
        g1[l] = f.g1;
        dg[l] = f.dg;
        y0[l] = f.fb[0];
        y1[l] = f.fb[1];
    }
    fn(table, rows, phase, freq, g1, dg, y0, y1, loops[0].shift + 1);
    for (int l = 0; l < count; ++l) {
        loops[l].fb[0] = y0[l];
        loops[l].fb[1] = y1[l];
    }
}

} // namespace

void renderLoops(CoreType type, const FeedbackLoop* loops, int count, int32_t (*rows)[kBlock]) noexcept {
    if (count <= 0) return;
    count = std::min(count, kLoopLanes);
    switch (type) {
    case CoreType::HiRes:
        kernelLoops(kernels::active().linearLoops, sharedTables().sintab, loops, count, rows);
        break;
    case CoreType::Opl:
        loopLanesOfShape(OplLogsin{&oplTables()}, loops, count, rows);
        break;
    default:
        if (loops[0].stages == 1) {
            kernelLoops(kernels::active().logLoops, &kernels::mkiTables(), loops, count, rows);
        } else {
            const kernels::MkITables* t = &kernels::mkiTables();
            loopLanesOfShape([t](uint32_t phase, int32_t e) { return kernels::logsine(*t, phase, e); }, loops,
                             count, rows);
        }
        break;
    }
}

void FmCore::render(int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift,
                    const int32_t* loopRow) noexcept {
    const int32_t* t = sharedTables().sintab;
    const kernels::OperatorFn linear = kernels::active().linear;
    const uint8_t* flagsRow = kAlgorithms[algorithm & 31];
    bool hasContents[3] = {true, false, false};
    for (int op = 0; op < 6; ++op) {
        const int flags = flagsRow[op];
        const int outBus = flags & kOutBusMask;
        int32_t* dest = outBus == 0 ? out : buf_[outBus - 1];
        const bool add = (flags & kOutAdd) != 0 && hasContents[outBus];
        FmOpParams& p = params[op];
        const LinearGains gains(p);
        const int32_t g1 = gains.g1, dg = gains.dg;
        p.gain_out = gains.g2;
        const uint32_t phase = static_cast<uint32_t>(p.phase), freq = static_cast<uint32_t>(p.freq);
        if (gains.audible()) {
            const int inBus = (flags & kInBusMask) >> 4;
            if (inBus != 0 && hasContents[inBus]) {
                linear(t, dest, buf_[inBus - 1], phase, freq, g1, dg, add);
            } else if ((flags & kFeedbackFlags) == kFeedbackFlags && shift < 16 && loopRow != nullptr) {
                takeRow(dest, loopRow, add);
            } else if ((flags & kFeedbackFlags) == kFeedbackFlags && shift < 16) {
                const int s = std::max(shift, 0);
                add ? linearFeedback<true>(t, dest, phase, freq, g1, dg, fb, s)
                    : linearFeedback<false>(t, dest, phase, freq, g1, dg, fb, s);
            } else {
                linear(t, dest, nullptr, phase, freq, g1, dg, add);
            }
            hasContents[outBus] = true;
        } else if ((flags & kOutAdd) == 0) {
            hasContents[outBus] = false;
        }
        advance(p);
    }
}

EngineMkI::EngineMkI() noexcept {
    (void)kernels::mkiTables();
    (void)kernels::active();
}

void EngineMkI::render(int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift,
                       const int32_t* loopRow) noexcept {
    renderLog(MkILogsin{&kernels::mkiTables(), kernels::active().log}, buf_, out, params, algorithm, fb,
              shift, loopRow);
}

EngineOpl::EngineOpl() noexcept {
    (void)oplTables();
}

void EngineOpl::render(int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift,
                       const int32_t* loopRow) noexcept {
    renderLog(OplLogsin{&oplTables()}, buf_, out, params, algorithm, fb, shift, loopRow);
}

} // namespace fm
