#include "models/fm/Cores.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "models/fm/CoreKernels.h"

namespace fm {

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
using kernels::kAudibleAtt;
using kernels::kSilentAtt;

// The log cores' attenuation ramp of an operator (Mark I rules).
struct LogGains : kernels::LogRamp {
    explicit LogGains(const FmOpParams& p) noexcept : LogRamp(p.level_in, p.gain_out) {}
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
constexpr int logLoopStages(int algorithm) noexcept {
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

// The routing of one algorithm, fixed when it is compiled: every operator's busses and whether it
// adds are constants, and which busses hold samples stays in registers. `kLoop`: the feedback
// loop runs this block (its shift is below 16), which in the log cores also reroutes operator 6
// of algorithms 4 and 6. Only an operator's gains and audibility are decided as it renders.
struct Busses {
    bool has[3] = {true, false, false}; // the output is zeroed by the caller and always added to
    int skipTo = -1;                    // operators up to this one were rendered by a loop of two or three
};

// Operator kOp's flags in the log cores (see logFlags).
template <int kAlg, bool kLoop, int kOp> constexpr int logFlagsOf() noexcept {
    if (kOp == 0 && (kAlg == 3 || kAlg == 5) && kLoop) return 0xC4;
    return kAlgorithms[kAlg][kOp];
}

template <int kAlg, bool kLoop, int kOp, typename Logsin>
[[gnu::always_inline]] inline void
logOperator(const Logsin& logsin, const LogFeedback<Logsin>& loops, int32_t (&buf)[2][kBlock], int32_t* out,
            FmOpParams* params, int32_t* fb, int shift, const int32_t* loopRow, Busses& b) noexcept {
    constexpr int flags = logFlagsOf<kAlg, kLoop, kOp>();
    constexpr int outBus = flags & kOutBusMask, inBus = (flags & kInBusMask) >> 4;
    constexpr bool addFlag = (flags & kOutAdd) != 0;
    constexpr bool loop = kLoop && (flags & kFeedbackFlags) == kFeedbackFlags;
    constexpr int stages = loop && (kAlg == 3 || kAlg == 5) ? logLoopStages(kAlg) : 1;
    FmOpParams& p = params[kOp];
    if constexpr (kLoop && (kAlg == 3 || kAlg == 5) && kOp > 0) {
        if (kOp <= b.skipTo) {
            advance(p);
            return;
        }
    }
    int32_t* dest = outBus == 0 ? out : buf[outBus - 1];
    const bool add = addFlag && b.has[outBus];
    const LogGains gains(p);
    const int32_t g1 = gains.g1, dg = gains.dg;
    p.gain_out = gains.g2;
    const uint32_t phase = static_cast<uint32_t>(p.phase), freq = static_cast<uint32_t>(p.freq);
    if (gains.audible()) {
        if (inBus != 0 && b.has[inBus]) {
            logsin.plain(dest, buf[inBus == 0 ? 0 : inBus - 1], phase, freq, g1, dg, add);
        } else if constexpr (loop) {
            if (loopRow != nullptr) {
                // The loops of two and three operators write their samples; one operator's adds.
                for (int s = 1; s < stages; ++s) params[kOp + s].gain_out = followerAtt(params[kOp + s]);
                takeRow(dest, loopRow, add && stages == 1);
            } else {
                const int loopShift = std::min(shift + 2, 16);
                if constexpr (stages == 2) {
                    loops.two(dest, &p, g1, dg, fb, loopShift);
                } else if constexpr (stages == 3) {
                    loops.three(dest, &p, g1, dg, fb, loopShift);
                } else {
                    const int s = kAlg == 31 ? loopShift : shift;
                    add ? loops.template one<true>(dest, phase, freq, g1, dg, fb, s)
                        : loops.template one<false>(dest, phase, freq, g1, dg, fb, s);
                }
            }
            if constexpr (stages > 1) b.skipTo = kOp + stages - 1;
        } else {
            logsin.plain(dest, nullptr, phase, freq, g1, dg, add);
        }
        b.has[outBus] = true;
    } else if constexpr (!addFlag) {
        b.has[outBus] = false;
    }
    advance(p);
}

template <int kAlg, bool kLoop, typename Logsin>
void renderLogAlgorithm(const Logsin& logsin, int32_t (&buf)[2][kBlock], int32_t* out, FmOpParams* params,
                        int32_t* fb, int shift, const int32_t* loopRow) noexcept {
    const LogFeedback<Logsin> loops{logsin};
    Busses b;
    [&]<int... kOps>(std::integer_sequence<int, kOps...>) {
        (logOperator<kAlg, kLoop, kOps>(logsin, loops, buf, out, params, fb, shift, loopRow, b), ...);
    }
    (std::make_integer_sequence<int, 6>{});
}

// One render per algorithm and loop state, [algorithm][loop].
template <typename Fn, template <int, bool> typename Of> constexpr auto algorithmTable() noexcept {
    return []<int... kAlgs>(std::integer_sequence<int, kAlgs...>) {
        return std::array<std::array<Fn, 2>, 32>{{{Of<kAlgs, false>::fn, Of<kAlgs, true>::fn}...}};
    }
    (std::make_integer_sequence<int, 32>{});
}

template <typename Logsin>
using LogRenderFn = void (*)(const Logsin&, int32_t (&)[2][kBlock], int32_t*, FmOpParams*, int32_t*, int,
                             const int32_t*) noexcept;
template <typename Logsin> struct LogRenders {
    template <int kAlg, bool kLoop> struct Of {
        static constexpr LogRenderFn<Logsin> fn = renderLogAlgorithm<kAlg, kLoop, Logsin>;
    };
    static constexpr auto table = algorithmTable<LogRenderFn<Logsin>, Of>();
};

// The log cores' shared render (Mark I rules; the OPL core uses the same routing).
template <typename Logsin>
void renderLog(const Logsin& logsin, int32_t (&buf)[2][kBlock], int32_t* out, FmOpParams* params,
               int algorithm, int32_t* fb, int shift, const int32_t* loopRow) noexcept {
    shift = std::clamp(shift, 0, 16);
    LogRenders<Logsin>::table[algorithm & 31][shift < 16](logsin, buf, out, params, fb, shift, loopRow);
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

namespace {

// ---- Notes side by side. Each lane does exactly what its note's own render does. Where that
// render would find a bus without contents, the lane holds zeros (a silent operator that does
// not add clears its lane), so reading it adds nothing and adding to it writes: the routing and
// the sample loops need not know which lanes sound.
constexpr int kLanes = kLoopLanes;
static_assert(kernels::kLanes == kLanes);
using LaneBlock = int32_t[kBlock][kLanes];

// The first use of bus b (0 the output, 1, 2) in the algorithm: the operator that first reads or
// writes it, and whether it reads it; -1: none.
struct FirstUse {
    int op = -1;
    bool read = false;
};
constexpr FirstUse firstUse(int algorithm, int b) noexcept {
    for (int op = 0; op < 6; ++op) {
        const int flags = kAlgorithms[algorithm][op];
        if (((flags & kInBusMask) >> 4) == b && b != 0) return {op, true};
        if ((flags & kOutBusMask) == b) return {op, false};
    }
    return {};
}
// A bus is cleared before the operators run only when it is read before anything writes it; the
// first operator that writes a bus replaces its contents instead of adding to zeros.
constexpr bool busNeedsClearing(int algorithm, int b) noexcept {
    return firstUse(algorithm, b).read;
}

// The operators' words as logLaneStart reads them.
static_assert(sizeof(FmOpParams) == 4 * sizeof(int32_t) && offsetof(FmOpParams, level_in) == 0 &&
              offsetof(FmOpParams, gain_out) == 4 && offsetof(FmOpParams, freq) == 8 &&
              offsetof(FmOpParams, phase) == 12);

// One operator of the notes in lanes: `operators[l]` are lane l's six (lanes past `count` have
// silent ones).
template <bool kLinear, int kAlg, bool kLoop, int kOp>
[[gnu::always_inline]] inline void laneOperator(const kernels::Set& set, const LaneNote* notes, int count,
                                                FmOpParams* const* operators, int shift,
                                                int32_t (*out)[kLanes], LaneBlock* bus) noexcept {
    constexpr int flags = kAlgorithms[kAlg][kOp];
    constexpr int outBus = flags & kOutBusMask, inBus = (flags & kInBusMask) >> 4;
    constexpr bool addFlag = (flags & kOutAdd) != 0 && firstUse(kAlg, outBus).op != kOp;
    constexpr bool loop = kLoop && (flags & kFeedbackFlags) == kFeedbackFlags;
    kernels::Lanes r;
    bool any = false;
    if constexpr (kLinear) {
        int32_t sounding = 0;
        for (int l = 0; l < count; ++l) {
            FmOpParams& p = notes[l].params[kOp];
            const LinearGains gains(p);
            p.gain_out = gains.g2;
            r.phase[l] = static_cast<uint32_t>(p.phase);
            r.freq[l] = static_cast<uint32_t>(p.freq);
            r.g1[l] = gains.g1;
            r.dg[l] = gains.dg;
            r.mask[l] = gains.audible() ? -1 : 0;
            sounding |= r.mask[l];
            advance(p);
        }
        for (int l = count; l < kLanes; ++l) {
            r.phase[l] = r.freq[l] = 0;
            r.g1[l] = r.dg[l] = r.mask[l] = 0;
        }
        any = sounding != 0;
    } else {
        int32_t* ops[kLanes];
        for (int l = 0; l < kLanes; ++l) ops[l] = reinterpret_cast<int32_t*>(operators[l] + kOp);
        any = set.logLaneStart(ops, r);
    }
    int32_t(*dest)[kLanes] = outBus == 0 ? out : bus[outBus - 1];
    if (!any) { // every lane silent
        if constexpr (!addFlag) std::memset(dest, 0, sizeof(LaneBlock));
        return;
    }
    const void* table = kLinear ? static_cast<const void*>(sharedTables().sintab)
                                : static_cast<const void*>(&kernels::mkiTables());
    if constexpr (loop) {
        alignas(32) int32_t y0[kLanes] = {}, y1[kLanes] = {};
        for (int l = 0; l < count; ++l) {
            y0[l] = notes[l].fb[0];
            y1[l] = notes[l].fb[1];
        }
        const int s = kLinear ? std::max(shift, 0) : kAlg == 31 ? std::min(shift + 2, 16) : shift;
        (kLinear ? set.linearLaneLoop : set.logLaneLoop)(table, dest, r, addFlag, y0, y1, s + 1);
        // A silent loop does not run: its memory stays.
        for (int l = 0; l < count; ++l)
            if (r.mask[l] != 0) {
                notes[l].fb[0] = y0[l];
                notes[l].fb[1] = y1[l];
            }
    } else {
        (kLinear ? set.linearLanes : set.logLanes)(table, dest, inBus == 0 ? nullptr : bus[inBus - 1], r,
                                                   addFlag);
    }
}

template <bool kLinear, int kAlg, bool kLoop>
void renderLanesAlgorithm(const LaneNote* notes, int count, int shift, int32_t (*out)[kLanes]) noexcept {
    alignas(32) LaneBlock bus[2];
    FmOpParams spare[kLanes][6] = {}; // level 0: silent
    FmOpParams* operators[kLanes];
    for (int l = 0; l < kLanes; ++l) operators[l] = l < count ? notes[l].params : spare[l];
    const kernels::Set& set = kernels::active();
    if constexpr (busNeedsClearing(kAlg, 0) || firstUse(kAlg, 0).op < 0)
        std::memset(out, 0, sizeof(LaneBlock));
    if constexpr (busNeedsClearing(kAlg, 1)) std::memset(bus[0], 0, sizeof(LaneBlock));
    if constexpr (busNeedsClearing(kAlg, 2)) std::memset(bus[1], 0, sizeof(LaneBlock));
    [&]<int... kOps>(std::integer_sequence<int, kOps...>) {
        (laneOperator<kLinear, kAlg, kLoop, kOps>(set, notes, count, operators, shift, out, bus), ...);
    }
    (std::make_integer_sequence<int, 6>{});
}

using LaneRenderFn = void (*)(const LaneNote*, int, int, int32_t (*)[kLanes]) noexcept;
template <bool kLinear> struct LaneRenders {
    template <int kAlg, bool kLoop> struct Of {
        static constexpr LaneRenderFn fn = renderLanesAlgorithm<kLinear, kAlg, kLoop>;
    };
    static constexpr auto table = algorithmTable<LaneRenderFn, Of>();
};

} // namespace

bool rendersInLanes(CoreType type, int algorithm, int shift) noexcept {
    if (type == CoreType::HiRes) return true;
    if (type != CoreType::MarkI) return false;
    algorithm &= 31;
    return !((algorithm == 3 || algorithm == 5) && std::clamp(shift, 0, 16) < 16);
}

void renderLanes(CoreType type, const LaneNote* notes, int count, int algorithm, int shift,
                 int32_t (*out)[kLoopLanes]) noexcept {
    count = std::clamp(count, 0, kLanes);
    if (type == CoreType::HiRes) {
        LaneRenders<true>::table[algorithm & 31][shift < 16](notes, count, shift, out);
    } else {
        shift = std::clamp(shift, 0, 16);
        LaneRenders<false>::table[algorithm & 31][shift < 16](notes, count, shift, out);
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
