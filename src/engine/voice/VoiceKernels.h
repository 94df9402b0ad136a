#pragma once

// The per-sample voice modules: one sample of one module of one voice. The block render calls
// them interleaved over the voices of a part (every voice runs its modules in the fixed order,
// sample by sample, so the voices' feedback chains overlap on the CPU); the single-slot members
// CEngineZOMA::_OSC1 .. _AMP call the same code for one voice.
//
// Everything a module reads from its part is copied once per block into a PartBlock, so the
// per-sample code reads locals and the voice's own records. Render thread only; nothing here
// allocates, locks or calls a transcendental function (the ladder filter's own tick aside).

#include <cmath>
#include <cstdint>

#include "engine/CEngineZOMA.h"
#include "core/dsp/CTLParameter.h"

namespace zoma::voice {

constexpr uint32_t kPhaseMask = 0x1ffffffu;    // 25-bit oscillator phase
constexpr uint32_t kAfsPhaseMask = 0xffffffu;  // 24-bit phase of the spectral partials
constexpr float kSampleLimit = 1e30f;          // larger magnitudes count as blown up
constexpr float kShortScale = 1.0f / 32768.0f; // a 16-bit sample as a float

// Module-off bits of cMUTEMODUL (a set bit means the module is not computed).
enum ModuleBit : uint32_t {
    kBitOSC1 = 1u << 0,
    kBitOSC2 = 1u << 1,
    kBitOSC3 = 1u << 2,
    kBitRM = 1u << 3,
    kBitPink = 1u << 4,
    kBitMix13 = 1u << 5,
    kBitMix45 = 1u << 6,
    kBitShaper = 1u << 7,
    kBitWG = 1u << 8,
    kBitFLT1 = 1u << 9,
    kBitOverdrive = 1u << 10,
    kBitTR808 = 1u << 11,
    kBitFLT2 = 1u << 12,
    kBitFormant = 1u << 13,
    kBitMulti = 1u << 14,
    kBitTerrain = 1u << 15,
    kBitWT1 = 1u << 16,
    kBitWT2 = 1u << 17,
    kBitGlypho = 1u << 18,
    kBitFM = 1u << 20,
    kBitTolla = 1u << 21,
    kBitMistra = 1u << 22,
    kBitInput = 1u << 23,
};

// What the modules of one part read from the part, taken once per block.
struct PartBlock {
    int part = 0;
    uint32_t flags = ~0u;
    // Input selectors as output-slot indices, each checked to lie inside sVoiceII::out.
    int32_t terrainIn = 0, osc2Fm = 0, osc3Fm = 0, wt1Fm = 0, wt2Fm = 0, rm1 = 0, rm2 = 0;
    int32_t mix[5] = {};
    int32_t ws1 = 0, flt = 0, fltInp2 = 0, fltInpSum = 0, wg1 = 0, wg2 = 0, amp = 0, ff = 0;
    int32_t flt2 = 0, flt2Inp2 = 0, flt2InpSum = 0, cross = 0, ampL = 0, ampR = 0;
    // Module settings.
    int32_t osc1X6 = 0, osc1Pm = 0, osc2Pm = 0, osc3Pm = 0, wt1Pm = 0, wt2Pm = 0;
    int32_t osc2Sync = 0, osc3Sync = 0, wt1Sync = 0, wt2Sync = 0;
    int32_t rmMode = 0, wgDamper = 0, wg3x = 0, fltType = 0, flt2Type = 0, ffType = 0;
    float fltB0 = 0.0f, fltB1 = 0.0f, flt2B0 = 0.0f, flt2B1 = 0.0f;
    bool singlePartial = false; // spectral raster 8: one partial on both outputs
    bool mixFilters = false;    // some input listens to the mixer's shelved outputs
    bool envelopesRead = false; // some input listens to an envelope or LFO output
    // Who listens to the outputs a group may leave out (OSC2, OSC3, sub oscillator, pink
    // noise, ring modulator): an input of a running module other than the mixer, or the mixer
    // inputs (bit k: input k + 1) that read it.
    struct Listeners {
        bool other = false;
        uint8_t mixer = 0;
    };
    Listeners osc2Listeners, osc3Listeners, subListeners, pinkListeners, rmListeners;
    // The outputs of the switched-off modules (kSwitchedOffOutputs), which read 0.
    int32_t offOutputs[48] = {};
    int offCount = 0;
    // The same as a mask over the outputs (-1 where an output is switched off, else 0), for
    // clearing them a vector at a time.
    int32_t offMask[kNumVoiceOutputs] = {};
    // The rows the lane renders read or write, each once (laneRows): worked out once per part
    // and block rather than for every group of voices.
    int laneRowList[kNumVoiceOutputs] = {};
    int laneRowCount = 0;
    float inputGain = 0.0f; // 2 * cEXTINPUT_GAIN
    // Tables.
    const float* filterLimiter = nullptr;
    const float* outputLimiter = nullptr;
    const float* shape = nullptr; // the shaper's table; null: the shaper is silent
    const CTLParameterTables* tl = nullptr;
    CWavetable* wavetable1 = nullptr;
    CWavetable* wavetable2 = nullptr;
};

// Main or render thread: fills a PartBlock from part `part` of the engine.
void makePartBlock(CEngineZOMA& engine, int part, PartBlock& pb);

// ---------------------------------------------------------------------------------------------
// Table reads.

// Oscillator wave: 512 segments over the 25-bit phase.
inline float waveAt(const float* t, uint32_t x) {
    const uint32_t k = (x >> 15) & 0x3feu;
    return t[k] * static_cast<float>(x) + t[k + 1];
}

// Additive sub-table: 256 segments over the 24-bit phase.
inline float partialAt(const float* t, uint32_t x) {
    const uint32_t k = (x >> 15) & 0x1feu;
    return t[k] * static_cast<float>(x) + t[k + 1];
}

// Conversion table of n pairs at a normalised u (0..1); out-of-range and NaN read the ends.
inline float tableAt(const float* t, int n, float u) {
    float x = u * static_cast<float>(n);
    const float top = static_cast<float>(n);
    x = x > 0.0f ? x : 0.0f; // NaN too
    x = x < top ? x : top;
    int k = static_cast<int>(x);
    k = k < n - 1 ? k : n - 1;
    return t[2 * k] * x + t[2 * k + 1];
}

// Saturation curve of 4096 pairs over -2048..2048 (filters, amplifier); NaN reads as 0.
inline float curveAt(const float* t, float x) {
    float c = x > -2048.0f ? x : -2048.0f;
    c = c < 2048.0f ? c : 2048.0f;
    c = x == x ? c : 0.0f;
    int k = static_cast<int>(c + 2048.0f);
    k = k < 4095 ? k : 4095;
    return t[2 * k] * c + t[2 * k + 1];
}

// Shaper curve as the shaper reads it: pair 0 below -2048, pair 4094 at 2046 and above.
inline float shapeAt(const float* t, float u) {
    float e = u * 2048.0f;
    int k;
    if (!(e >= -2048.0f)) { // also a non-number
        k = 0;
        e = -2048.0f;
    } else if (e < 2046.0f) {
        k = static_cast<int>(e + 2048.0f);
    } else {
        k = 4094;
        e = 2046.0f;
    }
    return t[2 * k] * e + t[2 * k + 1];
}

// A phase offset from an FM product: a non-number gives 0, anything huge is held at +-2^30 (the
// offset only matters modulo one cycle), so the conversion to an integer is always defined.
inline uint32_t fmOffset(float fm) {
    constexpr float kLimit = 1073741824.0f;
    if (!(std::fabs(fm) < kLimit)) fm = fm > 0.0f ? kLimit : (fm < 0.0f ? -kLimit : 0.0f);
    return static_cast<uint32_t>(static_cast<int32_t>(fm));
}

inline bool sane(float x) {
    return std::fabs(x) < kSampleLimit;
}

// Whether a ramp stays below `limit` in magnitude from its current value to its value after the
// block. The smoothed controls settle on values like 1e-12 rather than 0, so "off" is a size.
inline bool negligible(float current, float delta, float limit) {
    return std::fabs(current) < limit && std::fabs(current + 32.0f * delta) < limit;
}
// A mixer level below this adds less than -130 dB of the largest sum the mixer passes (32).
constexpr float kSilentLevel = 1e-8f;
// An FM amount below this moves the read position by less than one phase unit for any input up
// to +-1000 (the largest a voice produces).
constexpr float kNoFm = 1e-3f;
// A cutoff shift below this moves the cutoff by less than 1e-4 table entries per unit of input.
constexpr float kNoShift = 1e-7f;

// ---------------------------------------------------------------------------------------------
// Oscillators.

// Hard sync of the slaves of OSC1 at a wrap to phase x with increment c.
inline void hardSync(sVoiceII& v, const PartBlock& pb, uint32_t x, int32_t c) {
    if (c <= 0) return;
    auto sync = [x, c](int32_t mode, uint32_t& phase, int32_t frq) {
        if (mode == 1 || (mode != 0 && phase > 0x1000000u))
            phase = static_cast<uint32_t>(static_cast<int64_t>(x) * frq / c) & kPhaseMask;
    };
    sync(pb.osc2Sync, v.cOSC2_PHASE, v.cOSC2_FRQ_II);
    sync(pb.osc3Sync, v.cOSC3_PHASE, v.cOSC3_FRQ_II);
    sync(pb.wt1Sync, v.cWT1_PHASE, v.cWT1_FRQ_II);
    sync(pb.wt2Sync, v.cWT2_PHASE, v.cWT2_FRQ_II);
}

// OSC1's six-phase mode: six detuned phases summed; the slaves follow no sync in this mode.
// Returns the sum and whether phase 1 wrapped.
inline float osc1SixPhases(sVoiceII& v, const PartBlock& pb, const float* t, uint32_t c, bool& wrapped) {
    auto step = [c](uint32_t& phase, int32_t detune) {
        phase = (phase + static_cast<uint32_t>(detune) + c) & kPhaseMask;
        return phase;
    };
    const uint32_t old1 = v.cOSC1_PHASE1;
    const uint32_t p1 = step(v.cOSC1_PHASE1, v.cOSC1_DETUNE1);
    const uint32_t p2 = step(v.cOSC1_PHASE2, v.cOSC1_DETUNE2);
    const uint32_t p3 = step(v.cOSC1_PHASE3, v.cOSC1_DETUNE3);
    const uint32_t p4 = step(v.cOSC1_PHASE4, v.cOSC1_DETUNE4);
    const uint32_t p5 = step(v.cOSC1_PHASE5, v.cOSC1_DETUNE5);
    const uint32_t p6 = step(v.cOSC1_PHASE6, v.cOSC1_DETUNE6);
    wrapped = p1 < old1;
    float e = waveAt(t, p1) + waveAt(t, p2) + waveAt(t, p3) + waveAt(t, p4) + waveAt(t, p5) + waveAt(t, p6);
    if (pb.osc1Pm != 0) {
        // A pulse from two saws at each phase.
        const uint32_t d = v.cOSC1_PM_II;
        e -= waveAt(t, (p1 + d) & kPhaseMask) + waveAt(t, (p2 + d) & kPhaseMask) +
             waveAt(t, (p3 + d) & kPhaseMask) + waveAt(t, (p4 + d) & kPhaseMask) +
             waveAt(t, (p5 + d) & kPhaseMask) + waveAt(t, (p6 + d) & kPhaseMask);
        v.cOSC1_PM_II += v.cOSC1_PM_D;
    }
    return e;
}

// OSC1; true when its phase wrapped. A null wave leaves the output and the phase alone.
[[gnu::always_inline]] inline bool osc1(sVoiceII& v, const PartBlock& pb) {
    const float* t = v.cOSC1_WT;
    if (t == nullptr) return false;
    const uint32_t c = static_cast<uint32_t>(v.cOSC1_FRQ_II) + static_cast<uint32_t>(v.cOSC1_FRQ_D);
    v.cOSC1_FRQ_II = static_cast<int32_t>(c);
    float e;
    bool wrapped;
    if (pb.osc1X6 != 0) {
        e = osc1SixPhases(v, pb, t, c, wrapped);
    } else {
        const uint32_t old = v.cOSC1_PHASE;
        const uint32_t x = (old + c) & kPhaseMask;
        v.cOSC1_PHASE = x;
        wrapped = x < old;
        if (wrapped) hardSync(v, pb, x, static_cast<int32_t>(c));
        e = waveAt(t, x);
        if (pb.osc1Pm != 0) {
            e -= waveAt(t, (x + v.cOSC1_PM_II) & kPhaseMask);
            v.cOSC1_PM_II += v.cOSC1_PM_D;
        }
    }
    v.out[cOSC1_OUT] = -e;
    return wrapped;
}

// OSC1 switched off: only its phase runs on (the scope still follows its wraps).
inline bool osc1PhaseOnly(sVoiceII& v) {
    const uint32_t c = static_cast<uint32_t>(v.cOSC1_FRQ_II) + static_cast<uint32_t>(v.cOSC1_FRQ_D);
    v.cOSC1_FRQ_II = static_cast<int32_t>(c);
    const uint32_t old = v.cOSC1_PHASE;
    v.cOSC1_PHASE = (old + c) & kPhaseMask;
    return v.cOSC1_PHASE < old;
}

// The fields of OSC2 or OSC3.
struct Osc2Fields {
    static constexpr const float* sVoiceII::*WT = &sVoiceII::cOSC2_WT;
    static constexpr int32_t sVoiceII::*FRQ_II = &sVoiceII::cOSC2_FRQ_II;
    static constexpr int32_t sVoiceII::*FRQ_D = &sVoiceII::cOSC2_FRQ_D;
    static constexpr uint32_t sVoiceII::*PHASE = &sVoiceII::cOSC2_PHASE;
    static constexpr float sVoiceII::*FMA_II = &sVoiceII::cOSC2_FMA_II;
    static constexpr float sVoiceII::*FMA_D = &sVoiceII::cOSC2_FMA_D;
    static constexpr uint32_t sVoiceII::*PM_II = &sVoiceII::cOSC2_PM_II;
    static constexpr uint32_t sVoiceII::*PM_D = &sVoiceII::cOSC2_PM_D;
    static constexpr VoiceOutput OUT = cOSC2_OUT;
};
struct Osc3Fields {
    static constexpr const float* sVoiceII::*WT = &sVoiceII::cOSC3_WT;
    static constexpr int32_t sVoiceII::*FRQ_II = &sVoiceII::cOSC3_FRQ_II;
    static constexpr int32_t sVoiceII::*FRQ_D = &sVoiceII::cOSC3_FRQ_D;
    static constexpr uint32_t sVoiceII::*PHASE = &sVoiceII::cOSC3_PHASE;
    static constexpr float sVoiceII::*FMA_II = &sVoiceII::cOSC3_FMA_II;
    static constexpr float sVoiceII::*FMA_D = &sVoiceII::cOSC3_FMA_D;
    static constexpr uint32_t sVoiceII::*PM_II = &sVoiceII::cOSC3_PM_II;
    static constexpr uint32_t sVoiceII::*PM_D = &sVoiceII::cOSC3_PM_D;
    static constexpr VoiceOutput OUT = cOSC3_OUT;
};

// The FM input an oscillator reads in this block: none (cZERO_OUT) when its FM amount is
// negligible for the whole block. Decided once per block, so both renders agree.
template <typename F> inline int32_t fmInput(const sVoiceII& v, int32_t slot) {
    return slot == cZERO_OUT || negligible(v.*F::FMA_II, v.*F::FMA_D, kNoFm) ? int32_t(cZERO_OUT) : slot;
}

// The read position of a phase-modulated oscillator: the stored phase moves by c alone, the
// read position also by the FM product of the input slot (FM amount times its value).
template <typename F> inline uint32_t fmPosition(sVoiceII& v, int32_t fmSlot, uint32_t old, uint32_t c) {
    const uint32_t x = (old + c) & kPhaseMask;
    v.*F::PHASE = x;
    if (fmSlot == cZERO_OUT) return x;
    const uint32_t fm = fmOffset(v.*F::FMA_II * v.out[fmSlot]);
    v.*F::FMA_II += v.*F::FMA_D;
    return (old + c + fm) & kPhaseMask;
}

// OSC2 or OSC3 with phase modulation from an input slot.
template <typename F> inline void oscPM(sVoiceII& v, int32_t fmSlot, int32_t pm) {
    const float* t = v.*F::WT;
    if (t == nullptr) return;
    const uint32_t c = static_cast<uint32_t>(v.*F::FRQ_II) + static_cast<uint32_t>(v.*F::FRQ_D);
    v.*F::FRQ_II = static_cast<int32_t>(c);
    const uint32_t x = fmPosition<F>(v, fmSlot, v.*F::PHASE, c);
    float d = waveAt(t, x);
    if (pm != 0) {
        d -= waveAt(t, (x + v.*F::PM_II) & kPhaseMask);
        v.*F::PM_II += v.*F::PM_D;
    }
    v.out[F::OUT] = -d;
}

// The fields of the wavetable oscillators.
struct Wt1Fields {
    static constexpr int32_t sVoiceII::*FRQ_II = &sVoiceII::cWT1_FRQ_II;
    static constexpr int32_t sVoiceII::*FRQ_D = &sVoiceII::cWT1_FRQ_D;
    static constexpr uint32_t sVoiceII::*PHASE = &sVoiceII::cWT1_PHASE;
    static constexpr float sVoiceII::*FMA_II = &sVoiceII::cWT1_FMA_II;
    static constexpr float sVoiceII::*FMA_D = &sVoiceII::cWT1_FMA_D;
    static constexpr uint32_t sVoiceII::*PM_II = &sVoiceII::cWT1_PM_II;
    static constexpr uint32_t sVoiceII::*PM_D = &sVoiceII::cWT1_PM_D;
    static constexpr float sVoiceII::*POS_II = &sVoiceII::cWT1_POS_II;
    static constexpr float sVoiceII::*POS_D = &sVoiceII::cWT1_POS_D;
    static constexpr VoiceOutput OUT = cWT1_OUT;
};
struct Wt2Fields {
    static constexpr int32_t sVoiceII::*FRQ_II = &sVoiceII::cWT2_FRQ_II;
    static constexpr int32_t sVoiceII::*FRQ_D = &sVoiceII::cWT2_FRQ_D;
    static constexpr uint32_t sVoiceII::*PHASE = &sVoiceII::cWT2_PHASE;
    static constexpr float sVoiceII::*FMA_II = &sVoiceII::cWT2_FMA_II;
    static constexpr float sVoiceII::*FMA_D = &sVoiceII::cWT2_FMA_D;
    static constexpr uint32_t sVoiceII::*PM_II = &sVoiceII::cWT2_PM_II;
    static constexpr uint32_t sVoiceII::*PM_D = &sVoiceII::cWT2_PM_D;
    static constexpr float sVoiceII::*POS_II = &sVoiceII::cWT2_POS_II;
    static constexpr float sVoiceII::*POS_D = &sVoiceII::cWT2_POS_D;
    static constexpr VoiceOutput OUT = cWT2_OUT;
};

// A wavetable oscillator reading its part's wavetable; track: the scope follows this voice.
template <typename F>
inline void wavetableOsc(sVoiceII& v, CWavetable& table, int32_t fmSlot, int32_t pm, bool track) {
    const uint32_t c = static_cast<uint32_t>(v.*F::FRQ_II) + static_cast<uint32_t>(v.*F::FRQ_D);
    v.*F::FRQ_II = static_cast<int32_t>(c);
    const uint32_t x = fmPosition<F>(v, fmSlot, v.*F::PHASE, c);
    const float position = v.*F::POS_II += v.*F::POS_D;
    float g = table.getInterpolatedSample(c, x, position, track);
    if (pm != 0) {
        g -= table.getInterpolatedSample(c, (x + v.*F::PM_II) & kPhaseMask, position, false);
        v.*F::PM_II += v.*F::PM_D;
    }
    v.out[F::OUT] = g;
}

// The six-partial spectral oscillator.
inline void multiOsc(sVoiceII& v, const PartBlock& pb) {
    static constexpr float kGain[6] = {0.5f, 0.481f, 0.475f, 0.489f, 0.492f, 0.497f};
    float a = 0.0f, b = 0.0f;
    const float m = v.cOSC808_MORPH_II += v.cOSC808_MORPH_D;
    const uint32_t sounding = static_cast<uint32_t>(v.cOSC808_OSCMUTE);
    for (int i = 0; i < 6; ++i) {
        if (((sounding >> i) & 1u) == 0) continue;
        v.cOSC808_PM_D[i] += v.cOSC808_PM_DD[i];
        const float h = v.cOSC808_PM_II[i] += v.cOSC808_PM_D[i];
        // A phase increment: it may wrap, which signed arithmetic must not.
        v.cOSC808_FRQ_II[i] = static_cast<int32_t>(static_cast<uint32_t>(v.cOSC808_FRQ_II[i]) +
                                                   static_cast<uint32_t>(v.cOSC808_FRQ_D[i]));
        const uint32_t x = (v.cOSC808_PHASE[i] + static_cast<uint32_t>(v.cOSC808_FRQ_II[i])) & kAfsPhaseMask;
        v.cOSC808_PHASE[i] = x;
        const float* ato = v.cOSC808_WATO[i];
        const float* atu = v.cOSC808_WATU[i];
        const float* bto = v.cOSC808_WBTO[i];
        const float* btu = v.cOSC808_WBTU[i];
        if (ato == nullptr || atu == nullptr || bto == nullptr || btu == nullptr) return;
        const float lower = (1.0f - m) * partialAt(atu, x) + m * partialAt(btu, x);
        const float upper = (1.0f - m) * partialAt(ato, x) + m * partialAt(bto, x);
        const float g = kGain[i] * ((1.0f - h) * lower + h * upper);
        if (pb.singlePartial) {
            a = b = g;
            break;
        }
        if (i < 3)
            a += g;
        else
            b += g;
    }
    v.out[cOSC808_A_OUT] = a;
    v.out[cOSC808_B_OUT] = b;
    v.out[cOSC808_OUT] = (a + b) * 0.6666666f;
}

// The sub oscillator: six square dividers of the base period; a divider without a period
// (the voice has no frequency) stays silent.
inline void tr808(sVoiceII& v) {
    float a = v.cTR808_OFFSET;
    // Written without branches: the squares flip at irregular sample counts, which a branch
    // predictor cannot follow across voices.
    auto divider = [&a](float& counter, float half, float period) {
        const bool valid = period >= 1.0f;
        const float c = counter + 1.0f;
        const bool high = valid && c > half;
        a += high ? 0.33f : 0.0f;
        const float wrapped = high && c > period ? c - period : c;
        counter = valid ? wrapped : 0.0f;
    };
    divider(v.cTR808_1, v.cTR808_1H, v.cTR808_1F);
    divider(v.cTR808_2, v.cTR808_2H, v.cTR808_2F);
    divider(v.cTR808_3, v.cTR808_3H, v.cTR808_3F);
    divider(v.cTR808_4, v.cTR808_4H, v.cTR808_4F);
    divider(v.cTR808_5, v.cTR808_5H, v.cTR808_5F);
    divider(v.cTR808_6, v.cTR808_6H, v.cTR808_6F);
    v.out[cTR808_OUT] = a - 1.0f;
}

// The ring modulator, 4x oversampled.
inline void ringMod(CEngineZOMA& e, int slot, sVoiceII& v, const PartBlock& pb) {
    const float a = v.out[pb.rm1];
    float b = v.out[pb.rm2];
    if (pb.rmMode != 0) b = b + 1.0f > 0.0f ? b + 1.0f : 0.0f; // NaN -> 0
    CIIRFilter& in1 = e.iir4xRMIn1[slot];
    CIIRFilter& in2 = e.iir4xRMIn2[slot];
    CIIRFilter& down = e.iir4xRMOut[slot];
    float y = down.tick(in1.tick(a) * in2.tick(b));
    for (int k = 0; k < 3; ++k) y = down.tick(in1.tick(0.0f) * in2.tick(0.0f));
    v.out[cRM_OUT] = 16.0f * y;
}

// White noise, the noise floor of the unconnected inputs and (unless switched off) pink noise.
inline void noise(CEngineZOMA& e, int slot, sVoiceII& v, bool pink) {
    uint32_t& state = e.iRandomValue[slot];
    state *= 69069u;
    const float w = static_cast<float>(state) * 4.6566129e-10f - 1.0f;
    v.out[cZERO_OUT] = w * 4.6566129e-10f;
    v.cAC_NOISE = 0.998f * v.cAC_NOISE + 0.002f * w;
    const float x = w - v.cAC_NOISE;
    v.out[cNOISE_OUT] = x;
    if (!pink) return;
    float& b1 = e.fPinkBuf1[slot];
    float& b2 = e.fPinkBuf2[slot];
    float& b3 = e.fPinkBuf3[slot];
    float& b4 = e.fPinkBuf4[slot];
    float& b5 = e.fPinkBuf5[slot];
    float& b6 = e.fPinkBuf6[slot];
    b1 = 0.997f * b1 + 0.029591f * x;
    b2 = 0.985f * b2 + 0.032534f * x;
    b3 = 0.95f * b3 + 0.048056f * x;
    b4 = 0.85f * b4 + 0.090579f * x;
    b5 = 0.62f * b5 + 0.10899f * x;
    b6 = 0.25f * b6 + 0.255784f * x;
    v.out[cPINKNOISE_OUT] = b1 + b2 + b3 + b4 + b5 + b6;
}

// The five-input mixer. A sum whose square exceeds 1024 (or that is not a number) becomes 0.
inline void mix(CEngineZOMA& e, int slot, sVoiceII& v, const PartBlock& pb) {
    const float l1 = v.cMIX1_LEVEL_II += v.cMIX1_LEVEL_D;
    const float l2 = v.cMIX2_LEVEL_II += v.cMIX2_LEVEL_D;
    const float l3 = v.cMIX3_LEVEL_II += v.cMIX3_LEVEL_D;
    const float l4 = v.cMIX4_LEVEL_II += v.cMIX4_LEVEL_D;
    const float l5 = v.cMIX5_LEVEL_II += v.cMIX5_LEVEL_D;
    float m13 = (pb.flags & kBitMix13) == 0
                    ? l1 * v.out[pb.mix[0]] + l2 * v.out[pb.mix[1]] + l3 * v.out[pb.mix[2]]
                    : 0.0f;
    float m45 = (pb.flags & kBitMix45) == 0 ? l4 * v.out[pb.mix[3]] + l5 * v.out[pb.mix[4]] : 0.0f;
    if (!(m13 * m13 <= 1024.0f)) m13 = 0.0f;
    if (!(m45 * m45 <= 1024.0f)) m45 = 0.0f;
    v.out[cMIX13_OUT] = m13;
    v.out[cMIX45_OUT] = m45;
    const float s = m13 + m45;
    v.out[cMIX_OUT] = s;
    if (pb.mixFilters) {
        v.out[cMIX_OUT_LP] = 2.0f * e.lowpass[slot].tick(s);
        v.out[cMIX_OUT_HP] = 0.5f * e.highpass[slot].tick(s);
    }
}

// One string of the waveguide: the delayed sample through the fractional-delay allpass and the
// damping lowpass, then the line is fed with the excitation and the feedback.
struct WgString {
    float* line;
    int32_t delay;
    float allpass;
    float* apX;
    float* apY;
    float* lpX;
    int32_t* pos;
};
inline float wgRead(const WgString& s, float cutoff) {
    const int32_t p = *s.pos;
    const float c = s.line[static_cast<uint32_t>(p - s.delay) & 0x1fffu];
    const float y = s.allpass * (c - *s.apY) + *s.apX;
    *s.apX = c;
    *s.apY = y;
    const float out = (1.0f - cutoff) * y + cutoff * *s.lpX;
    *s.lpX = y;
    return out;
}
inline void wgWrite(const WgString& s, float value) {
    const int32_t p = *s.pos & 0x1fff;
    s.line[p] = sane(value) ? value : 0.0f;
    *s.pos = (p + 1) & 0x1fff;
}

// The plucked-string waveguide (one or three strings).
inline void waveguide(CEngineZOMA& e, int slot, sVoiceII& v, const sVoiceI& c, const PartBlock& pb) {
    const float level = v.cWG_LEVEL_II += v.cWG_LEVEL_D;
    const float cutoff = v.cWG_CUTOFF_II += v.cWG_CUTOFF_D;
    const float feedback = v.cWG_FEEDBACK_II += v.cWG_FEEDBACK_D;
    float d = v.out[pb.wg1];
    if (pb.wgDamper != 0) {
        const float y = (1.0f - c.cWG_RCOEFF) * d + c.cWG_RCOEFF * v.cWG_DL_YOLD;
        v.cWG_DL_YOLD = sane(y) ? y : 0.0f;
        const float o = c.cWG_DC_A * y - c.cWG_DC_A * v.cWG_INDC_XOLD + c.cWG_DC_B * v.cWG_INDC_YOLD;
        v.cWG_INDC_XOLD = v.cWG_DL_YOLD;
        v.cWG_INDC_YOLD = sane(o) ? o : 0.0f;
        d = 4.0f * v.cWG_INDC_YOLD;
    }
    float* input = e.WGInputDelay[slot];
    const uint32_t w = static_cast<uint32_t>(v.cWG_INDL_WRPOS) & 0xffu;
    v.cWG_INDL_WRPOS = static_cast<int32_t>((w + 1) & 0xffu);
    const float tapE = input[(w + 177) & 0xffu];
    const float tapF = input[(w + 99) & 0xffu];
    input[w] = sane(d) ? d : 0.0f;

    const bool own = pb.wg2 == cWG_OUT;
    const float shared = v.out[pb.wg2];
    const WgString s1{e.WG1DelayLine[slot], v.cWG_FRQ_II,   v.cWG_FRQ_D,    &v.cWG_AP_XOLD,
                      &v.cWG_AP_YOLD,       &v.cWG_LP_XOLD, &v.cWG_DL_WRPOS};
    v.out[cWG_OUT1] = wgRead(s1, cutoff);
    wgWrite(s1, level * d + feedback * (own ? v.out[cWG_OUT1] : shared));
    float sum = v.out[cWG_OUT1];
    if (pb.wg3x != 0) {
        const WgString s2{e.WG2DelayLine[slot], v.cWG2_FRQ_II,   v.cWG2_FRQ_D,    &v.cWG2_AP_XOLD,
                          &v.cWG2_AP_YOLD,      &v.cWG2_LP_XOLD, &v.cWG2_DL_WRPOS};
        const WgString s3{e.WG3DelayLine[slot], v.cWG3_FRQ_II,   v.cWG3_FRQ_D,    &v.cWG3_AP_XOLD,
                          &v.cWG3_AP_YOLD,      &v.cWG3_LP_XOLD, &v.cWG3_DL_WRPOS};
        v.out[cWG_OUT2] = wgRead(s2, cutoff);
        wgWrite(s2, level * tapE + feedback * (own ? v.out[cWG_OUT2] : shared));
        v.out[cWG_OUT3] = wgRead(s3, cutoff);
        wgWrite(s3, level * tapF + feedback * (own ? v.out[cWG_OUT3] : shared));
        sum = (v.out[cWG_OUT1] + v.out[cWG_OUT2] + v.out[cWG_OUT3]) * 0.5f;
    }
    if (!sane(sum)) {
        // Only a hostile coefficient gets here: restart the strings' filters.
        v.cWG_AP_XOLD = v.cWG_AP_YOLD = v.cWG_LP_XOLD = 0.0f;
        v.cWG2_AP_XOLD = v.cWG2_AP_YOLD = v.cWG2_LP_XOLD = 0.0f;
        v.cWG3_AP_XOLD = v.cWG3_AP_YOLD = v.cWG3_LP_XOLD = 0.0f;
        v.out[cWG_OUT1] = v.out[cWG_OUT2] = v.out[cWG_OUT3] = 0.0f;
        sum = 0.0f;
    }
    v.cAC_Z3 = 0.998f * v.cAC_Z3 + 0.002f * (sum + 1e-12f);
    v.out[cWG_OUT] = sum - v.cAC_Z3;
}

// The outputs of each module (by its module-off bits) that read 0 while it is switched off.
struct SwitchedOffOutput {
    uint32_t bits;
    VoiceOutput slot;
};
inline constexpr SwitchedOffOutput kSwitchedOffOutputs[] = {
    {kBitOSC1, cOSC1_OUT},
    {kBitOSC2, cOSC2_OUT},
    {kBitOSC3, cOSC3_OUT},
    {kBitRM, cRM_OUT},
    {kBitPink, cPINKNOISE_OUT},
    {kBitMix13, cMIX13_OUT},
    {kBitMix45, cMIX45_OUT},
    {kBitMix13 | kBitMix45, cMIX_OUT},
    {kBitMix13 | kBitMix45, cMIX_OUT_LP},
    {kBitMix13 | kBitMix45, cMIX_OUT_HP},
    {kBitShaper, cWS1_OUT},
    {kBitWG, cWG_OUT},
    {kBitWG, cWG_OUT1},
    {kBitWG, cWG_OUT2},
    {kBitWG, cWG_OUT3},
    {kBitFLT1, cFLT_OUT},
    {kBitFLT1, cFLT_SUBOUT},
    {kBitTR808, cTR808_OUT},
    {kBitFLT2, cFLT2_OUT},
    {kBitFLT2, cFLT2_SUBOUT},
    {kBitFormant, cFF_OUT},
    {kBitMulti, cOSC808_OUT},
    {kBitMulti, cOSC808_A_OUT},
    {kBitMulti, cOSC808_B_OUT},
    {kBitTerrain, cTERRAIN_OUT},
    {kBitWT1, cWT1_OUT},
    {kBitWT2, cWT2_OUT},
    {kBitGlypho, cGLYPHO_A_OUT},
    {kBitGlypho, cGLYPHO_B_OUT},
    {kBitFM, cDX7_OUT},
    {kBitTolla, cTOLLA_A_OUT},
    {kBitTolla, cTOLLA_B_OUT},
    {kBitMistra, cMISTRA_A_OUT},
    {kBitMistra, cMISTRA_B_OUT},
};

// A switched-off module contributes nothing, even to an input that still reads it: its outputs
// read 0. (The audio input keeps its last values, and OSC1's phase runs on without output.)
inline void silenceSwitchedOff(sVoiceII& v, const PartBlock& pb) {
    for (int k = 0; k < pb.offCount; ++k) v.out[pb.offOutputs[k]] = 0.0f;
}

// Envelope and LFO outputs: each of the twelve adds its per-sample increment.
inline void envelopes(sVoiceII& v) {
    for (int k = 0; k < 12; ++k) v.out[cMEG1_OUT + k] += v.out[cMEG1_D + k];
}

// The same for `samples` samples at once, when no input reads them in between.
inline void advanceEnvelopes(sVoiceII& v, int samples) {
    const float n = static_cast<float>(samples);
    for (int k = 0; k < 12; ++k) v.out[cMEG1_OUT + k] += n * v.out[cMEG1_D + k];
}

// ---------------------------------------------------------------------------------------------
// Shaper, filters, formant filter, amplifier.

// The table shaper, 4x oversampled.
inline void shaper(CEngineZOMA& e, int slot, sVoiceII& v, const PartBlock& pb) {
    const float level = v.cWS_LEVEL_II += v.cWS_LEVEL_D;
    const float x = level * v.out[pb.ws1] * 4.0f;
    CIIRFilter& up = e.iir4xShaperIn[slot];
    CIIRFilter& down = e.iir4xShaperOut[slot];
    float h = down.tick(shapeAt(pb.shape, up.tick(x)) + 1e-12f);
    for (int k = 0; k < 3; ++k) h = down.tick(shapeAt(pb.shape, up.tick(0.0f)) + 1e-12f);
    v.cAC_Z2 = 0.998f * v.cAC_Z2 + 0.002f * h;
    v.out[cWS1_OUT] = h - v.cAC_Z2;
}

// The fields of filter 1 or filter 2.
struct Flt1Fields {
    static constexpr float sVoiceII::*DRIVE_II = &sVoiceII::cFLT_DRIVE_II;
    static constexpr float sVoiceII::*DRIVE_D = &sVoiceII::cFLT_DRIVE_D;
    static constexpr float sVoiceII::*CUTOFF_II = &sVoiceII::cFLT_CUTOFF_II;
    static constexpr float sVoiceII::*CUTOFF_D = &sVoiceII::cFLT_CUTOFF_D;
    static constexpr float sVoiceII::*RESON_II = &sVoiceII::cFLT_RESON_II;
    static constexpr float sVoiceII::*RESON_D = &sVoiceII::cFLT_RESON_D;
    static constexpr float sVoiceII::*SHIFT_II = &sVoiceII::cFLT_SHIFT_II;
    static constexpr float sVoiceII::*SHIFT_D = &sVoiceII::cFLT_SHIFT_D;
    static constexpr float sVoiceII::*GAIN_II = &sVoiceII::cFLT_GAIN_II;
    static constexpr float sVoiceII::*GAIN_D = &sVoiceII::cFLT_GAIN_D;
    static constexpr float sVoiceII::*A0_II = &sVoiceII::cFLT_IIR_A0_II;
    static constexpr float sVoiceII::*A0_D = &sVoiceII::cFLT_IIR_A0_D;
    static constexpr float sVoiceII::*C0_II = &sVoiceII::cFLT_IIR_C0_II;
    static constexpr float sVoiceII::*C0_D = &sVoiceII::cFLT_IIR_C0_D;
    static constexpr float sVoiceII::*D0_II = &sVoiceII::cFLT_IIR_D0_II;
    static constexpr float sVoiceII::*D0_D = &sVoiceII::cFLT_IIR_D0_D;
    static constexpr float sVoiceII::*A1_II = &sVoiceII::cFLT_IIR_A1_II;
    static constexpr float sVoiceII::*A1_D = &sVoiceII::cFLT_IIR_A1_D;
    static constexpr float sVoiceII::*C1_II = &sVoiceII::cFLT_IIR_C1_II;
    static constexpr float sVoiceII::*C1_D = &sVoiceII::cFLT_IIR_C1_D;
    static constexpr float sVoiceII::*D1_II = &sVoiceII::cFLT_IIR_D1_II;
    static constexpr float sVoiceII::*D1_D = &sVoiceII::cFLT_IIR_D1_D;
    static constexpr float sVoiceII::*OLD1 = &sVoiceII::cFLT_OLD1;
    static constexpr float sVoiceII::*OLD2 = &sVoiceII::cFLT_OLD2;
    static constexpr float sVoiceII::*OLD3 = &sVoiceII::cFLT_OLD3;
    static constexpr float sVoiceII::*OLD4 = &sVoiceII::cFLT_OLD4;
    static constexpr float sVoiceII::*RESOINP = &sVoiceII::cFLT_RESOINP;
    static constexpr float sVoiceII::*DC = &sVoiceII::cAC_Z4;
    static constexpr float sVoiceI::*CUTOFF = &sVoiceI::cFLT_CUTOFF;
    static constexpr float sVoiceI::*RESON = &sVoiceI::cFLT_RESON;
    static constexpr VoiceOutput OUT = cFLT_OUT;
    static constexpr VoiceOutput SUBOUT = cFLT_SUBOUT;
    static constexpr int32_t PartBlock::*INP = &PartBlock::flt;
    static constexpr int32_t PartBlock::*INP2 = &PartBlock::fltInp2;
    static constexpr int32_t PartBlock::*INPSUM = &PartBlock::fltInpSum;
    static constexpr int32_t PartBlock::*TYPE = &PartBlock::fltType;
    static constexpr float PartBlock::*B0 = &PartBlock::fltB0;
    static constexpr float PartBlock::*B1 = &PartBlock::fltB1;
    static constexpr FO_HPF (CEngineZOMA::*HPF)[CEngineZOMA::kVoices] = &CEngineZOMA::hpfilter;
    static constexpr LadderVariationFilter (CEngineZOMA::*LADDER)[CEngineZOMA::kVoices] =
        &CEngineZOMA::ladder1;
    static constexpr chunkware_simple::SimpleLimit (CEngineZOMA::*LIMITER)[CEngineZOMA::kVoices] =
        &CEngineZOMA::filter1Limiter;
};
struct Flt2Fields {
    static constexpr float sVoiceII::*DRIVE_II = &sVoiceII::cFLT2_DRIVE_II;
    static constexpr float sVoiceII::*DRIVE_D = &sVoiceII::cFLT2_DRIVE_D;
    static constexpr float sVoiceII::*CUTOFF_II = &sVoiceII::cFLT2_CUTOFF_II;
    static constexpr float sVoiceII::*CUTOFF_D = &sVoiceII::cFLT2_CUTOFF_D;
    static constexpr float sVoiceII::*RESON_II = &sVoiceII::cFLT2_RESON_II;
    static constexpr float sVoiceII::*RESON_D = &sVoiceII::cFLT2_RESON_D;
    static constexpr float sVoiceII::*SHIFT_II = &sVoiceII::cFLT2_SHIFT_II;
    static constexpr float sVoiceII::*SHIFT_D = &sVoiceII::cFLT2_SHIFT_D;
    static constexpr float sVoiceII::*GAIN_II = &sVoiceII::cFLT2_GAIN_II;
    static constexpr float sVoiceII::*GAIN_D = &sVoiceII::cFLT2_GAIN_D;
    static constexpr float sVoiceII::*A0_II = &sVoiceII::cFLT2_IIR_A0_II;
    static constexpr float sVoiceII::*A0_D = &sVoiceII::cFLT2_IIR_A0_D;
    static constexpr float sVoiceII::*C0_II = &sVoiceII::cFLT2_IIR_C0_II;
    static constexpr float sVoiceII::*C0_D = &sVoiceII::cFLT2_IIR_C0_D;
    static constexpr float sVoiceII::*D0_II = &sVoiceII::cFLT2_IIR_D0_II;
    static constexpr float sVoiceII::*D0_D = &sVoiceII::cFLT2_IIR_D0_D;
    static constexpr float sVoiceII::*A1_II = &sVoiceII::cFLT2_IIR_A1_II;
    static constexpr float sVoiceII::*A1_D = &sVoiceII::cFLT2_IIR_A1_D;
    static constexpr float sVoiceII::*C1_II = &sVoiceII::cFLT2_IIR_C1_II;
    static constexpr float sVoiceII::*C1_D = &sVoiceII::cFLT2_IIR_C1_D;
    static constexpr float sVoiceII::*D1_II = &sVoiceII::cFLT2_IIR_D1_II;
    static constexpr float sVoiceII::*D1_D = &sVoiceII::cFLT2_IIR_D1_D;
    static constexpr float sVoiceII::*OLD1 = &sVoiceII::cFLT2_OLD1;
    static constexpr float sVoiceII::*OLD2 = &sVoiceII::cFLT2_OLD2;
    static constexpr float sVoiceII::*OLD3 = &sVoiceII::cFLT2_OLD3;
    static constexpr float sVoiceII::*OLD4 = &sVoiceII::cFLT2_OLD4;
    static constexpr float sVoiceII::*RESOINP = &sVoiceII::cFLT2_RESOINP;
    static constexpr float sVoiceII::*DC = &sVoiceII::cAC_Z5;
    static constexpr float sVoiceI::*CUTOFF = &sVoiceI::cFLT2_CUTOFF;
    static constexpr float sVoiceI::*RESON = &sVoiceI::cFLT2_RESON;
    static constexpr VoiceOutput OUT = cFLT2_OUT;
    static constexpr VoiceOutput SUBOUT = cFLT2_SUBOUT;
    static constexpr int32_t PartBlock::*INP = &PartBlock::flt2;
    static constexpr int32_t PartBlock::*INP2 = &PartBlock::flt2Inp2;
    static constexpr int32_t PartBlock::*INPSUM = &PartBlock::flt2InpSum;
    static constexpr int32_t PartBlock::*TYPE = &PartBlock::flt2Type;
    static constexpr float PartBlock::*B0 = &PartBlock::flt2B0;
    static constexpr float PartBlock::*B1 = &PartBlock::flt2B1;
    static constexpr FO_HPF (CEngineZOMA::*HPF)[CEngineZOMA::kVoices] = &CEngineZOMA::hpfilter2;
    static constexpr LadderVariationFilter (CEngineZOMA::*LADDER)[CEngineZOMA::kVoices] =
        &CEngineZOMA::ladder2;
    static constexpr chunkware_simple::SimpleLimit (CEngineZOMA::*LIMITER)[CEngineZOMA::kVoices] =
        &CEngineZOMA::filter2Limiter;
};

// Clears the memories of a filter (a non-number reached them).
template <typename F> inline void clearFilter(sVoiceII& v) {
    v.*F::OLD1 = v.*F::OLD2 = v.*F::OLD3 = v.*F::OLD4 = 0.0f;
    v.*F::RESOINP = v.*F::DC = 0.0f;
    v.out[F::SUBOUT] = 0.0f;
}

// The per-sample look-ahead limiter behind the cascade filters.
inline float limit(chunkware_simple::SimpleLimit& l, float x) {
    return static_cast<float>(l.process(static_cast<double>(x)));
}

// The cascade filters' table reads (cutoff to stage coefficient, input gain and resonance law)
// for one block of one voice. When nothing modulates the cutoff at audio rate (no shift), the
// cutoff only ramps linearly over the block, and the three reads are taken at the block's first
// and last sample and interpolated in between instead of being read every sample.
struct FilterPlan {
    bool ramped = false;
    float g0 = 0.0f, dg = 0.0f; // input gain per stage (g)
    float k0 = 0.0f, dk = 0.0f; // stage feedback (1 - g)
    float t0 = 0.0f, dt = 0.0f; // resonance law at the cutoff
};

template <typename F>
inline void planFilter(const sVoiceII& v, const sVoiceI& c, const PartBlock& pb, FilterPlan& plan) {
    const int type = pb.*F::TYPE;
    plan.ramped = (type == 6 || type == 7) && negligible(v.*F::SHIFT_II, v.*F::SHIFT_D, kNoShift);
    if (!plan.ramped) return;
    const CTLParameterTables& tl = *pb.tl;
    const float* reson = type == 6 ? tl.CutoffToReson24cc : tl.CutoffToReson18cc;
    const float first = type == 6 ? v.*F::CUTOFF_II + v.*F::CUTOFF_D : c.*F::CUTOFF;
    const float last = type == 6 ? v.*F::CUTOFF_II + 32.0f * v.*F::CUTOFF_D : c.*F::CUTOFF;
    constexpr float kSteps = 1.0f / 31.0f;
    plan.g0 = tableAt(tl.LP6dBCutoffToA, 4096, first);
    plan.dg = (tableAt(tl.LP6dBCutoffToA, 4096, last) - plan.g0) * kSteps;
    plan.k0 = tableAt(tl.LP6dBCutoffToB, 4096, first);
    plan.dk = (tableAt(tl.LP6dBCutoffToB, 4096, last) - plan.k0) * kSteps;
    plan.t0 = tableAt(reson, 1024, first);
    plan.dt = (tableAt(reson, 1024, last) - plan.t0) * kSteps;
}

// Filter 1 or 2 at sample j of the block: saturated drive, then the filter of the part's type.
template <typename F>
inline void filter(CEngineZOMA& e, int slot, sVoiceII& v, const sVoiceI& c, const PartBlock& pb,
                   const FilterPlan& plan, int j) {
    const float drive = v.*F::DRIVE_II += v.*F::DRIVE_D;
    const float in = v.out[pb.*F::INP];
    const float f = curveAt(pb.filterLimiter, drive * in + v.*F::RESOINP);
    const CTLParameterTables& tl = *pb.tl;
    float y, memory;
    switch (pb.*F::TYPE) {
    case 6:
    case 7: {
        // Four- or three-stage one-pole cascade with resonance feedback and a limiter.
        const bool four = pb.*F::TYPE == 6;
        const float shift = v.*F::SHIFT_II += v.*F::SHIFT_D;
        const float cut = four ? (v.*F::CUTOFF_II += v.*F::CUTOFF_D) : c.*F::CUTOFF;
        const float reson = four ? (v.*F::RESON_II += v.*F::RESON_D) : c.*F::RESON;
        float g, k, law;
        if (plan.ramped) {
            const float t = static_cast<float>(j);
            g = plan.g0 + plan.dg * t;
            k = plan.k0 + plan.dk * t;
            law = plan.t0 + plan.dt * t;
        } else {
            const float at = cut + 0.2f * shift * in;
            g = tableAt(tl.LP6dBCutoffToA, 4096, at);
            k = tableAt(tl.LP6dBCutoffToB, 4096, at);
            law = tableAt(four ? tl.CutoffToReson24cc : tl.CutoffToReson18cc, 1024, at);
        }
        const float r = reson * -1024.0f * law;
        float s;
        if (four) {
            const float g2 = g * g;
            v.*F::OLD1 = g2 * g2 * f + k * v.*F::OLD1;
            v.*F::OLD2 = v.*F::OLD1 + k * v.*F::OLD2;
            v.*F::OLD3 = v.*F::OLD2 + k * v.*F::OLD3;
            v.*F::OLD4 = v.*F::OLD3 + k * v.*F::OLD4;
            s = v.*F::OLD4;
        } else {
            v.*F::OLD1 = g * g * g * f + k * v.*F::OLD1;
            v.*F::OLD2 = v.*F::OLD1 + k * v.*F::OLD2;
            v.*F::OLD3 = v.*F::OLD2 + k * v.*F::OLD3;
            s = v.*F::OLD3;
        }
        v.*F::RESOINP = r * s;
        const float gained = s * v.*F::GAIN_II;
        v.*F::DC = 0.998f * v.*F::DC + 0.002f * (gained + 1e-12f);
        y = limit((e.*F::LIMITER)[slot], gained - v.*F::DC);
        memory = s;
        break;
    }
    case 8:
        y = (e.*F::HPF)[slot].tick(f);
        memory = 0.0f;
        break;
    case 9:
        y = (e.*F::LADDER)[slot].tick(in);
        memory = 0.0f;
        break;
    default: {
        // Two coefficient sections, in cascade or the first alone (the control tick routes
        // INP2 and INPSUM per type).
        const float reson = v.*F::RESON_II += v.*F::RESON_D;
        const float gain = v.*F::GAIN_II += v.*F::GAIN_D;
        const float a0 = v.*F::A0_II += v.*F::A0_D;
        const float c0 = v.*F::C0_II += v.*F::C0_D;
        const float d0 = v.*F::D0_II += v.*F::D0_D;
        const float a1 = v.*F::A1_II += v.*F::A1_D;
        const float c1 = v.*F::C1_II += v.*F::C1_D;
        const float d1 = v.*F::D1_II += v.*F::D1_D;
        v.out[cWS3_OUT] = f;
        const float old1 = v.*F::OLD1, old2 = v.*F::OLD2;
        const float w = a0 * f + c0 * old1 + d0 * old2;
        v.out[F::SUBOUT] = w + pb.*F::B0 * old1 + old2;
        v.*F::OLD2 = old1;
        v.*F::OLD1 = w;
        const float old3 = v.*F::OLD3, old4 = v.*F::OLD4;
        const float u = a1 * v.out[pb.*F::INP2] + c1 * old3 + d1 * old4;
        const float out2 = u + pb.*F::B1 * old3 + old4;
        v.*F::OLD4 = old3;
        v.*F::OLD3 = u;
        const float sum = out2 + v.out[pb.*F::INPSUM];
        v.*F::RESOINP = reson * sum;
        y = gain * sum;
        memory = w + u;
        break;
    }
    }
    // A non-number (or a blown-up value) reached the filter: restart it instead of keeping it.
    if (!sane(y) || !sane(memory) || !sane(v.*F::RESOINP)) {
        clearFilter<F>(v);
        y = 0.0f;
    }
    v.out[F::OUT] = y;
}

// The fields of one formant section.
struct FormantSection {
    float* a;
    float* aD;
    float* b;
    float* bD;
    float* c;
    float* cD;
    float* y1;
    float* y2;
    float* x1;
    float* x2;
};

// The formant filter: three band-passes in parallel (type 0) or three band-stops in series.
inline void formant(sVoiceII& v, const PartBlock& pb) {
    const FormantSection sections[3] = {
        {&v.cFF1_IIR_A_II, &v.cFF1_IIR_A_D, &v.cFF1_IIR_B_II, &v.cFF1_IIR_B_D, &v.cFF1_IIR_C_II,
         &v.cFF1_IIR_C_D, &v.cFF1_OLD1, &v.cFF1_OLD2, &v.cFF1_XOLD1, &v.cFF1_XOLD2},
        {&v.cFF2_IIR_A_II, &v.cFF2_IIR_A_D, &v.cFF2_IIR_B_II, &v.cFF2_IIR_B_D, &v.cFF2_IIR_C_II,
         &v.cFF2_IIR_C_D, &v.cFF2_OLD1, &v.cFF2_OLD2, &v.cFF2_XOLD1, &v.cFF2_XOLD2},
        {&v.cFF3_IIR_A_II, &v.cFF3_IIR_A_D, &v.cFF3_IIR_B_II, &v.cFF3_IIR_B_D, &v.cFF3_IIR_C_II,
         &v.cFF3_IIR_C_D, &v.cFF3_OLD1, &v.cFF3_OLD2, &v.cFF3_XOLD1, &v.cFF3_XOLD2},
    };
    const float in = v.out[pb.ff];
    float out;
    if (pb.ffType == 0) {
        float sum = 0.0f;
        for (const FormantSection& s : sections) {
            const float a = *s.a += *s.aD;
            const float b = *s.b += *s.bD;
            const float c = *s.c += *s.cD;
            const float y = a * (in - *s.x2) + b * *s.y1 - c * *s.y2;
            *s.x2 = *s.x1;
            *s.x1 = in;
            *s.y2 = *s.y1;
            *s.y1 = y;
            sum += y;
        }
        const float d = v.cFF_DEPTH_II += v.cFF_DEPTH_D;
        out = d * sum + (1.0f - d) * in;
    } else {
        const float d = v.cFF_DEPTH_II += v.cFF_DEPTH_D;
        float x = in;
        for (const FormantSection& s : sections) {
            const float a = *s.a += *s.aD;
            const float b = *s.b += *s.bD;
            const float c = *s.c += *s.cD;
            const float xs = a * x;
            const float y = xs - c * *s.x1 + *s.x2 + c * a * *s.y1 - b * *s.y2;
            *s.x2 = *s.x1;
            *s.x1 = xs;
            *s.y2 = *s.y1;
            *s.y1 = y;
            x = y;
        }
        out = d * x + (1.0f - d) * in;
    }
    if (!sane(out) || !sane(v.cFF1_OLD1) || !sane(v.cFF2_OLD1) || !sane(v.cFF3_OLD1)) {
        for (const FormantSection& s : sections) *s.y1 = *s.y2 = *s.x1 = *s.x2 = 0.0f;
        out = 0.0f;
    }
    v.out[cFF_OUT] = out;
}

// The DC blocker on the amplifier's input: the selected slot is replaced by its DC-free value.
inline void ampInputDC(sVoiceII& v, const PartBlock& pb) {
    float& s = v.out[pb.amp];
    const float x = s + v.out[cZERO_OUT];
    float z = 0.998f * v.cAC_Z1 + 0.002f * (x + 1e-12f);
    if (!sane(z)) z = 0.0f;
    v.cAC_Z1 = z;
    s = x - z;
}

// The amplifier's overdrive (drive above 1024) of signal s through the output limiter's curve.
inline float overdrive(const PartBlock& pb, float s, float drive) {
    const float sd = s * drive;
    float kc = sd > -2048.0f ? sd : -2048.0f; // NaN too
    kc = kc < 2047.0f ? kc : 2047.0f;
    const int k = static_cast<int>(kc) + 2048;
    return pb.outputLimiter[2 * k] * (1.5f * sd) + pb.outputLimiter[2 * k + 1];
}

// The amplifier of sample n (1..32): returns the voice's left and right; a non-finite result
// (infinity included) is silence. Counts the voice's silent samples in state.
inline void amp(CEngineZOMA& e, int slot, sVoiceII& v, const sVoiceI& c, const PartBlock& pb, float master,
                int32_t& state, float& left, float& right) {
    const float a = v.out[pb.amp];
    const float b = v.out[pb.cross];
    const float cross = v.cCROSSFADE_II += v.cCROSSFADE_D;
    const float vol = v.cAMP_VOL_II += v.cAMP_VOL_D;
    const float panL = v.cAMP_PAN_L_II += v.cAMP_PAN_L_D;
    const float panR = v.cAMP_PAN_R_II += v.cAMP_PAN_R_D;
    const float drive = v.cAMP_OVERDRIVE_II += v.cAMP_OVERDRIVE_D;
    float s = (1.0f - cross) * a + cross * b;
    if (drive > 1024.0f) s = overdrive(pb, s, drive);
    v.cVOICE_ENVELOPE *= v.cVOICE_DECAY;
    const float m = v.cVOICE_ENVELOPE * vol * master;
    if (pb.ampL == cNOISE_OUT) noise(e, slot, v, (pb.flags & kBitPink) == 0);
    float l = m * v.out[pb.ampL] + s * m * panL;
    if (pb.ampR == cNOISE_OUT) noise(e, slot, v, (pb.flags & kBitPink) == 0);
    float r = m * v.out[pb.ampR] + s * m * panR;
    if (!(std::fabs(l) <= 3.4e38f) || !(std::fabs(r) <= 3.4e38f)) l = r = 0.0f;
    left = l;
    right = r;
    const float sum = l + r;
    if (sum * sum > 1e-8f || m > 1e-5f)
        state = 0;
    else if (state <= 100 && c.cKB_GATE_I == 0)
        ++state;
}

} // namespace zoma::voice
