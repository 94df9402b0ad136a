#include "models/fm/Cores.h"

#include <algorithm>
#include <cmath>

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

// The sine table's lookup with the table taken once per block.
inline int32_t sinAt(const int32_t* t, int32_t phase) noexcept {
    const int k = (phase >> 13) & 0x7FE;
    return t[k + 1] + static_cast<int32_t>((static_cast<int64_t>(t[k]) * (phase & 0x3FFF)) >> 14);
}

// Phases wrap: they are stepped in unsigned arithmetic.
inline void advance(FmOpParams& p) noexcept {
    p.phase =
        static_cast<int32_t>(static_cast<uint32_t>(p.phase) + (static_cast<uint32_t>(p.freq) << kLogBlock));
}

// ---- The linear kernels.
void kernel(const int32_t* t, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
            int32_t g2, bool add) noexcept {
    const int32_t dg = (g2 - g1 + kBlock / 2) >> kLogBlock;
    int32_t gain = g1;
    for (int k = 0; k < kBlock; ++k) {
        gain += dg;
        const int32_t y = static_cast<int32_t>(
            (static_cast<int64_t>(sinAt(t, static_cast<int32_t>(phase + static_cast<uint32_t>(in[k])))) *
             gain) >>
            24);
        out[k] = add ? out[k] + y : y;
        phase += freq;
    }
}
void kernelPure(const int32_t* t, int32_t* out, uint32_t phase, uint32_t freq, int32_t g1, int32_t g2,
                bool add) noexcept {
    const int32_t dg = (g2 - g1 + kBlock / 2) >> kLogBlock;
    int32_t gain = g1;
    for (int k = 0; k < kBlock; ++k) {
        gain += dg;
        const int32_t y =
            static_cast<int32_t>((static_cast<int64_t>(sinAt(t, static_cast<int32_t>(phase))) * gain) >> 24);
        out[k] = add ? out[k] + y : y;
        phase += freq;
    }
}
void kernelFb(const int32_t* t, int32_t* out, uint32_t phase, uint32_t freq, int32_t g1, int32_t g2,
              int32_t* fb, int shift, bool add) noexcept {
    const int32_t dg = (g2 - g1 + kBlock / 2) >> kLogBlock;
    int32_t gain = g1;
    int32_t y0 = fb[0], y1 = fb[1];
    for (int k = 0; k < kBlock; ++k) {
        gain += dg;
        const int32_t s = (y0 + y1) >> (shift + 1);
        y0 = y1;
        y1 = static_cast<int32_t>(
            (static_cast<int64_t>(sinAt(t, static_cast<int32_t>(phase + static_cast<uint32_t>(s)))) * gain) >>
            24);
        out[k] = add ? out[k] + y1 : y1;
        phase += freq;
    }
    fb[0] = y0;
    fb[1] = y1;
}

// ---- The log-domain tables.
struct MkITables {
    uint16_t logsin[1024];
    uint16_t exp[1024];
};
MkITables buildMkI() {
    MkITables t{};
    for (int i = 0; i < 1024; ++i) {
        const double s = std::sin((i + 0.5) * M_PI / 2048.0);
        t.logsin[i] = static_cast<uint16_t>(std::lround(-1024.0f * std::log2(static_cast<float>(s))));
        const double p = std::pow(2.0, static_cast<double>(static_cast<float>(i) / 1024.0f));
        t.exp[i] = static_cast<uint16_t>(std::lround((p - 1.0) * 4096.0));
    }
    return t;
}
const MkITables& mkiTables() {
    static const MkITables tables = buildMkI();
    return tables;
}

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

// Sine of a phase at attenuation e, in the log domain (1024 units per halving).
inline int32_t logsinMkI(const MkITables& t, uint32_t phase, int32_t e) noexcept {
    const int j = (phase >> 12) & 0x3FF;
    const int q = (phase >> 22) & 3;
    uint32_t L = t.logsin[(q & 1) == 0 ? j : j ^ 0x3FF];
    if (q >= 2) L += 0x8000;
    const uint32_t v = L + static_cast<uint32_t>(e); // e is held to 0..kSilentAtt (+-16 of ramp rounding)
    int32_t m = static_cast<int32_t>(((t.exp[(~v) & 0x3FF] + 4096u) & 0xFFFFu) >> ((v >> 10) & 31));
    if (v & 0x8000) m = ~m;
    return m * 8192; // << 13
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

template <typename Logsin> struct LogKernels {
    Logsin logsin;
    void plain(int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1, int32_t g2,
               bool add) const noexcept {
        const int32_t dg = (g2 - g1 + kBlock / 2) >> kLogBlock;
        int32_t e = g1;
        for (int k = 0; k < kBlock; ++k) {
            e += dg;
            const int32_t y = logsin(phase + static_cast<uint32_t>(in ? in[k] : 0), e);
            out[k] = add ? out[k] + y : y;
            phase += freq;
        }
    }
    void feedback(int32_t* out, uint32_t phase, uint32_t freq, int32_t g1, int32_t g2, int32_t* fb, int shift,
                  bool add) const noexcept {
        const int32_t dg = (g2 - g1 + kBlock / 2) >> kLogBlock;
        int32_t e = g1;
        int32_t y0 = fb[0], y1 = fb[1];
        for (int k = 0; k < kBlock; ++k) {
            e += dg;
            const int32_t s = (y0 + y1) >> (shift + 1);
            y0 = y1;
            y1 = logsin(phase + static_cast<uint32_t>(s), e);
            out[k] = add ? out[k] + y1 : y1;
            phase += freq;
        }
        fb[0] = y0;
        fb[1] = y1;
    }
    // A -> B with B fed back into A (algorithm 6).
    void feedback2(int32_t* out, FmOpParams* p, int32_t g1, int32_t g2, int32_t* fb,
                   int shift) const noexcept {
        const int32_t dg = (g2 - g1 + kBlock / 2) >> kLogBlock;
        int32_t eA = g1;
        const int32_t eB = kSilentAtt - (p[1].level_in >> 14);
        p[1].gain_out = eB;
        uint32_t phA = p[0].phase, phB = p[1].phase;
        int32_t y0 = fb[0], y1 = fb[1];
        for (int k = 0; k < kBlock; ++k) {
            eA += dg;
            const int32_t s = (y0 + y1) >> (shift + 1);
            const int32_t a = logsin(phA + static_cast<uint32_t>(s), eA);
            const int32_t b = logsin(phB + static_cast<uint32_t>(a), eB);
            out[k] = b;
            y0 = y1;
            y1 = b;
            phA += p[0].freq;
            phB += p[1].freq;
        }
        fb[0] = y0;
        fb[1] = y1;
    }
    // A -> B -> C with C fed back into A (algorithm 4).
    void feedback3(int32_t* out, FmOpParams* p, int32_t g1, int32_t g2, int32_t* fb,
                   int shift) const noexcept {
        const int32_t dg = (g2 - g1 + kBlock / 2) >> kLogBlock;
        int32_t eA = g1;
        const int32_t eB = kSilentAtt - (p[1].level_in >> 14), eC = kSilentAtt - (p[2].level_in >> 14);
        p[1].gain_out = eB;
        p[2].gain_out = eC;
        uint32_t phA = p[0].phase, phB = p[1].phase, phC = p[2].phase;
        int32_t y0 = fb[0], y1 = fb[1];
        for (int k = 0; k < kBlock; ++k) {
            eA += dg;
            const int32_t a = logsin(phA + static_cast<uint32_t>((y0 + y1) >> (shift + 1)), eA);
            const int32_t b = logsin(phB + static_cast<uint32_t>(a), eB);
            const int32_t c = logsin(phC + static_cast<uint32_t>(b), eC);
            out[k] = c;
            y0 = y1;
            y1 = c;
            phA += p[0].freq;
            phB += p[1].freq;
            phC += p[2].freq;
        }
        fb[0] = y0;
        fb[1] = y1;
    }
};

struct MkILogsin {
    const MkITables* t;
    int32_t operator()(uint32_t phase, int32_t e) const noexcept { return logsinMkI(*t, phase, e); }
};
struct OplLogsin {
    const OplTables* t;
    int32_t operator()(uint32_t phase, int32_t e) const noexcept { return logsinOpl(*t, phase, e); }
};

// The log cores' shared render (Mark I rules; the OPL core uses the same routing).
template <typename Logsin>
void renderLog(const LogKernels<Logsin>& kern, int32_t (&buf)[2][kBlock], int32_t* out, FmOpParams* params,
               int algorithm, int32_t* fb, int shift) noexcept {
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
        p.gain_out = g2;
        int skip = 0;
        if (g1 <= kAudibleAtt || g2 <= kAudibleAtt) {
            const int inBus = (flags & kInBusMask) >> 4;
            if (inBus != 0 && hasContents[inBus]) {
                kern.plain(dest, buf[inBus - 1], p.phase, p.freq, g1, g2, add);
            } else if ((flags & kFeedbackFlags) == kFeedbackFlags && shift < 16) {
                const int loopShift = std::min(shift + 2, 16);
                if (algorithm == 31) {
                    kern.feedback(dest, p.phase, p.freq, g1, g2, fb, loopShift, add);
                } else if (algorithm == 5) {
                    kern.feedback2(dest, &p, g1, g2, fb, loopShift);
                    skip = 1;
                } else if (algorithm == 3) {
                    kern.feedback3(dest, &p, g1, g2, fb, loopShift);
                    skip = 2;
                } else {
                    kern.feedback(dest, p.phase, p.freq, g1, g2, fb, shift, add);
                }
            } else {
                kern.plain(dest, nullptr, p.phase, p.freq, g1, g2, add);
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
        p.gain_out = g2;
        if (g1 >= kAudibleLinear || g2 >= kAudibleLinear) {
            const int inBus = (flags & kInBusMask) >> 4;
            if (inBus != 0 && hasContents[inBus])
                kernel(t, dest, buf_[inBus - 1], p.phase, p.freq, g1, g2, add);
            else if ((flags & kFeedbackFlags) == kFeedbackFlags && shift < 16)
                kernelFb(t, dest, p.phase, p.freq, g1, g2, fb, std::max(shift, 0), add);
            else
                kernelPure(t, dest, p.phase, p.freq, g1, g2, add);
            hasContents[outBus] = true;
        } else if ((flags & kOutAdd) == 0) {
            hasContents[outBus] = false;
        }
        advance(p);
    }
}

EngineMkI::EngineMkI() noexcept {
    (void)mkiTables();
}

void EngineMkI::render(int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift) noexcept {
    const LogKernels<MkILogsin> kern{MkILogsin{&mkiTables()}};
    renderLog(kern, buf_, out, params, algorithm, fb, shift);
}

EngineOpl::EngineOpl() noexcept {
    (void)oplTables();
}

void EngineOpl::render(int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift) noexcept {
    const LogKernels<OplLogsin> kern{OplLogsin{&oplTables()}};
    renderLog(kern, buf_, out, params, algorithm, fb, shift);
}

} // namespace fm
