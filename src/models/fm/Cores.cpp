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

// The linear core's self-feedback: sample by sample, each one feeds the next.
template <bool kAdd>
void linearFeedback(const int32_t* t, int32_t* out, uint32_t phase, uint32_t freq, int32_t g1, int32_t dg,
                    int32_t* fb, int shift) noexcept {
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
    void one(int32_t* out, uint32_t phase, uint32_t freq, int32_t g1, int32_t dg, int32_t* fb,
             int shift) const noexcept {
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
    void two(int32_t* out, FmOpParams* p, int32_t g1, int32_t dg, int32_t* fb, int shift) const noexcept {
        int32_t eA = g1;
        const int32_t eB = kSilentAtt - (p[1].level_in >> 14);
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
    void three(int32_t* out, FmOpParams* p, int32_t g1, int32_t dg, int32_t* fb, int shift) const noexcept {
        int32_t eA = g1;
        const int32_t eB = kSilentAtt - (p[1].level_in >> 14), eC = kSilentAtt - (p[2].level_in >> 14);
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
               int algorithm, int32_t* fb, int shift) noexcept {
    const LogFeedback<Logsin> loops{logsin};
    algorithm &= 31;
    shift = std::clamp(shift, 0, 16);
    const uint8_t* flagsRow = kAlgorithms[algorithm];
    bool hasContents[3] = {true, false, false};
    for (int op = 0; op < 6; ++op) {
        int flags = flagsRow[op];
        // Algorithms 4 and 6 with feedback: operator 6 leads a loop that writes the output.
        if (op == 0 && (algorithm == 3 || algorithm == 5) && shift <= 15) flags = 0xC4;
        const int outBus = flags & kOutBusMask;
        int32_t* dest = outBus == 0 ? out : buf[outBus - 1];
        const bool add = (flags & kOutAdd) != 0 && hasContents[outBus];
        FmOpParams& p = params[op];
        const int32_t g2 = std::clamp(kSilentAtt - (std::max(p.level_in, 0) >> 14), 16, kSilentAtt);
        const int32_t g1 = p.gain_out == 0 ? kSilentAtt - 1 : std::clamp(p.gain_out, 16, kSilentAtt);
        const int32_t dg = rampStep(g1, g2);
        p.gain_out = g2;
        const uint32_t phase = static_cast<uint32_t>(p.phase), freq = static_cast<uint32_t>(p.freq);
        int skip = 0;
        if (g1 <= kAudibleAtt || g2 <= kAudibleAtt) {
            const int inBus = (flags & kInBusMask) >> 4;
            if (inBus != 0 && hasContents[inBus]) {
                logsin.plain(dest, buf[inBus - 1], phase, freq, g1, dg, add);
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

} // namespace

void FmCore::render(int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift) noexcept {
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
        const int32_t g1 = p.gain_out;
        const int32_t g2 = exp2Lookup(p.level_in - (14 << 24));
        const int32_t dg = rampStep(g1, g2);
        p.gain_out = g2;
        const uint32_t phase = static_cast<uint32_t>(p.phase), freq = static_cast<uint32_t>(p.freq);
        if (g1 >= kAudibleLinear || g2 >= kAudibleLinear) {
            const int inBus = (flags & kInBusMask) >> 4;
            if (inBus != 0 && hasContents[inBus]) {
                linear(t, dest, buf_[inBus - 1], phase, freq, g1, dg, add);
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

void EngineMkI::render(int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift) noexcept {
    renderLog(MkILogsin{&kernels::mkiTables(), kernels::active().log}, buf_, out, params, algorithm, fb,
              shift);
}

EngineOpl::EngineOpl() noexcept {
    (void)oplTables();
}

void EngineOpl::render(int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift) noexcept {
    renderLog(OplLogsin{&oplTables()}, buf_, out, params, algorithm, fb, shift);
}

} // namespace fm
