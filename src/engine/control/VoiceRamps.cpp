// The ramp pass of the control tick: for every value the modules read per sample, the increment
// that carries it from where it is to its new target within the next block, and jumps where a
// ramp would be wrong (a voice's first block, filters set afresh, large level changes). It runs
// right after the voice's conversion pass (VoiceTargets.h), in one function. Also the end of
// step 8: the terrain filter's update and the sample oscillators' modulation ramps.

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/CEngineZOMA.h"
#include "engine/control/ControlMath.h"
#include "engine/control/PartView.h"
#include "engine/control/RampMath.h"
#include "engine/control/VoicePasses.h"
#include "engine/control/VoiceTargets.h"
#include "core/dsp/CFastMath.h"
#include "core/dsp/CTLParameter.h"

using namespace zoma::control;

namespace {

constexpr int kPitchSize = CTLParameterTables::kPitchSize;
constexpr int kTimeSize = CTLParameterTables::kTimeSize;
constexpr float kFmScale = 5.092958f;      // FM amount to phase units of the FM product
constexpr float kDriveScale = 1024.0f;     // drive in units of the saturation curve
constexpr float kOverdriveScale = 2048.0f; // amplifier overdrive likewise
constexpr float kMixerJump = 0.3f;         // a larger mixer level change jumps
constexpr float kPositionJump = 0.5f;      // a larger wavetable position change jumps
constexpr float kEnvelopeJump = 0.5f;      // a larger ADSR output change jumps
constexpr float kPanGlide = 0.025f;        // per tick, toward the pan setting
constexpr float kMutedVolume = 1e-8f;
constexpr float kEpsilon = 1e-12f;
constexpr float kHalfPi = 1.57079632679f;
constexpr Int4 kAll = {-1, -1, -1, -1}, kNone = {};

constexpr uint32_t kBitOSC1 = 1u << 0, kBitOSC2 = 1u << 1, kBitOSC3 = 1u << 2, kBitShaper = 1u << 7,
                   kBitWG = 1u << 8;
constexpr uint32_t kBitFLT1 = 1u << 9, kBitFLT2 = 1u << 12, kBitFormant = 1u << 13, kBitMulti = 1u << 14;
constexpr uint32_t kBitTerrain = 1u << 15, kBitWT1 = 1u << 16, kBitWT2 = 1u << 17;

// The six partials of the spectral oscillator: detune weights, and per raster (1..8) the
// sounding partials (bit k - 1 = partial k) and their pitch offsets (0.0625 is one octave).
constexpr float kPartialDetune[zoma::kNumPartials] = {0.51f, -0.51f, 0.0f, -1.01f, 0.71f, 0.3f};
constexpr int32_t kRasterMask[9] = {63, 63, 63, 63, 27, 11, 9, 9, 1};
constexpr float kRasterOffset[9][zoma::kNumPartials] = {
    {0, 0, 0, 0, 0, 0},
    {0, -0.0625f, 0, -0.0625f, 0, -0.0625f},
    {0, -0.0625f, -0.125f, 0, -0.0625f, -0.125f},
    {0, -0.125f, -0.25f, -0.0625f, -0.09906016f, -0.1451205f},
    {0, -0.0625f, 0, -0.0625f, 0, 0},
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, -0.0625f, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

// A wavetable position ramps, unless it moves by half the table or more.
void positionRamp(float& current, float& delta, float target, float m) {
    if (std::fabs(target - current) < kPositionJump)
        floatRamp(current, delta, target, m);
    else
        jump(current, delta, target);
}

// The fields of filter 1 and filter 2 that the ramp pass moves. In sVoiceII each filter's pairs
// lie one after another: drive, cutoff, resonance, shift, gain, A0, C0, D0, A1, C1, D1.
#define ZOMA_FILTER_FIELDS(L, Z, P)                                                                          \
    static constexpr int32_t sVoiceI::*CHANGE = &sVoiceI::c##P##_CHANGE_I;                                   \
    static constexpr float sVoiceI::*DRIVE = &sVoiceI::c##P##_DRIVE;                                         \
    static constexpr float sVoiceI::*SHIFT = &sVoiceI::c##P##_SHIFT;                                         \
    static constexpr float sVoiceI::*RESON = &sVoiceI::c##P##_RESON;                                         \
    static constexpr float sVoiceI::*CUTOFF = &sVoiceI::c##P##_CUTOFF;                                       \
    static constexpr float sVoiceI::*GAIN = &sVoiceI::c##P##_GAIN_I;                                         \
    static constexpr float sVoiceI::*A0 = &sVoiceI::c##P##_IIR_A0_I;                                         \
    static constexpr float sVoiceI::*C0 = &sVoiceI::c##P##_IIR_C0_I;                                         \
    static constexpr float sVoiceI::*D0 = &sVoiceI::c##P##_IIR_D0_I;                                         \
    static constexpr float sVoiceI::*A1 = &sVoiceI::c##P##_IIR_A1_I;                                         \
    static constexpr float sVoiceI::*C1 = &sVoiceI::c##P##_IIR_C1_I;                                         \
    static constexpr float sVoiceI::*D1 = &sVoiceI::c##P##_IIR_D1_I;                                         \
    static constexpr float sVoiceII::*DRIVE_II = &sVoiceII::c##P##_DRIVE_II;                                 \
    static constexpr float sVoiceII::*GAIN_II = &sVoiceII::c##P##_GAIN_II;                                   \
    static constexpr float sVoiceII::*GAIN_D = &sVoiceII::c##P##_GAIN_D;                                     \
    static constexpr float sVoiceII::*A1_II = &sVoiceII::c##P##_IIR_A1_II;                                   \
    /* OLD1..OLD4, RESOINP, the DC blocker. */                                                               \
    static constexpr float sVoiceII::*MEMORY[6] = {&sVoiceII::c##P##_OLD1,    &sVoiceII::c##P##_OLD2,        \
                                                   &sVoiceII::c##P##_OLD3,    &sVoiceII::c##P##_OLD4,        \
                                                   &sVoiceII::c##P##_RESOINP, &sVoiceII::cAC_Z##Z};          \
    static constexpr int OUT = c##P##_OUT, SUBOUT = c##P##_SUBOUT;                                           \
    static constexpr chunkware_simple::SimpleLimit(CEngineZOMA::*LIMITER)[CEngineZOMA::kVoices] =            \
        &CEngineZOMA::filter##L##Limiter;

struct Filter1Fields {
    ZOMA_FILTER_FIELDS(1, 4, FLT)
};
struct Filter2Fields {
    ZOMA_FILTER_FIELDS(2, 5, FLT2)
};
#undef ZOMA_FILTER_FIELDS

// Pairs that a ramp group reads as one run: each pair's current value directly follows the
// increment of the one before.
#define ZOMA_PAIRS_FOLLOW(R, a, b)                                                                           \
    static_assert(offsetof(R, b) == offsetof(R, a) + 2 * sizeof(float), #b " follows " #a)
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT_DRIVE_II, cFLT_CUTOFF_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT_CUTOFF_II, cFLT_RESON_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT_RESON_II, cFLT_SHIFT_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT_GAIN_II, cFLT_IIR_A0_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT_IIR_A0_II, cFLT_IIR_C0_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT_IIR_C0_II, cFLT_IIR_D0_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT_IIR_A1_II, cFLT_IIR_C1_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT_IIR_C1_II, cFLT_IIR_D1_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT2_DRIVE_II, cFLT2_CUTOFF_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT2_CUTOFF_II, cFLT2_RESON_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT2_RESON_II, cFLT2_SHIFT_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT2_GAIN_II, cFLT2_IIR_A0_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT2_IIR_A0_II, cFLT2_IIR_C0_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT2_IIR_C0_II, cFLT2_IIR_D0_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT2_IIR_A1_II, cFLT2_IIR_C1_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cFLT2_IIR_C1_II, cFLT2_IIR_D1_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cMIX1_LEVEL_II, cMIX2_LEVEL_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cMIX2_LEVEL_II, cMIX3_LEVEL_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cMIX3_LEVEL_II, cMIX4_LEVEL_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cCROSSFADE_II, cAMP_VOL_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cAMP_VOL_II, cAMP_PAN_L_II);
ZOMA_PAIRS_FOLLOW(sVoiceII, cAMP_PAN_L_II, cAMP_PAN_R_II);
#undef ZOMA_PAIRS_FOLLOW

using FilterUse = zoma::control::VoicePasses::FilterUse;

FilterUse filterUse(int32_t type) {
    FilterUse use;
    use.sections = type >= 0 && type <= 5;
    use.cascade = type == 6 || type == 7;
    const Int4 all = lanes(true, true, true, true);
    use.steady = {lanes(true, use.cascade, use.cascade || use.sections, use.cascade), all, Int4{}, Float4{}};
    use.fresh = {lanes(true, true, true, use.cascade), all, lanes(true, true, true, false), Float4{}};
    return use;
}

// The ramps of filter 1 or 2: drive, cutoff, resonance and shift in one vector group (the
// conversion pass leaves the cutoff and resonance targets for the types that read them), then
// the gain and the six coefficients. A ramp the filter type does not read is left as it is: the
// render does not move it either, and a type change sets the filter afresh (every value but the
// shift jumps, and the filter starts with clean memories).
template <typename F>
[[gnu::always_inline]] inline void filterRamp(CEngineZOMA& e, int slot, sVoiceI& v, sVoiceII& w, bool first,
                                              float m, const FilterUse& use) {
    const bool change = v.*F::CHANGE == 1 || first;
    rampPairs<4>(w, F::DRIVE_II, Float4{v.*F::DRIVE * kDriveScale, v.*F::CUTOFF, v.*F::RESON, v.*F::SHIFT}, m,
                 change ? use.fresh : use.steady);
    if (change || use.sections) {
        const RampLanes lanes4{kAll, kAll, change ? kAll : kNone, Float4{}};
        rampPairs<4>(w, F::GAIN_II, Float4{v.*F::GAIN, v.*F::A0, v.*F::C0, v.*F::D0}, m, lanes4);
        rampPairs<3>(w, F::A1_II, Float4{v.*F::A1, v.*F::C1, v.*F::D1, 0.0f}, m, lanes4);
    } else if (use.cascade) {
        rampTo(w.*F::GAIN_II, w.*F::GAIN_D, v.*F::GAIN, m);
    }
    if (change) {
        v.*F::CHANGE = 0;
        for (float sVoiceII::*memory : F::MEMORY) w.*memory = 0.0f;
        w.out[F::OUT] = w.out[F::SUBOUT] = 0.0f;
        (e.*F::LIMITER)[slot].restart();
    }
}

// The whole-sample delay and the allpass coefficient of the fraction of one waveguide string.
void waveguideString(const CTLParameterTables& tl, float pitch, float cutoff, int32_t& whole,
                     float& allpass) {
    const float delay = clampTo(lookup(tl.FrqLogtoDelay, kPitchSize, pitch) - cutoff, 1.0f, 8190.0f);
    whole = static_cast<int32_t>(delay);
    const float phi = delay + 0.5f - static_cast<float>(whole);
    allpass = (1.0f - phi) / (1.0f + phi);
}

// The twelve envelope and LFO outputs (multi-segment envelopes 1-4, ADSRs 1-4, LFOs 1-4, in the
// order of the output slots): float ramps, except that an ADSR output jumps by large changes.
// Their currents and increments lie in two runs of twelve, so three groups of four lanes each.
static_assert(cEG1_OUT == cMEG1_OUT + 4 && cLFO1_OUT == cMEG1_OUT + 8);

inline Float4 load4(const float* x) {
    Float4 v;
    std::memcpy(&v, x, sizeof v);
    return v;
}

inline void store4(float* x, Float4 v) {
    std::memcpy(x, &v, sizeof v);
}

// The targets come in registers: stored one by one and loaded as vectors, they would wait for
// the stores to reach the cache.
[[gnu::always_inline]] inline void envelopeRamps(float* current, float* delta, const Float4 (&target)[3],
                                                 float m) {
    for (int g = 0; g < 3; ++g) {
        const Float4 x = target[g], c0 = load4(current + 4 * g);
        const Float4 t = select4(finite4(x), x, Float4{});
        const Float4 c = select4(finite4(c0), c0, t);
        Int4 ramp = Int4{} - 1;
        if (g == 1) ramp = abs4(x - c0) <= kEnvelopeJump;
        store4(delta + 4 * g, select4(ramp, (t - c) * m, Float4{}));
        store4(current + 4 * g, select4(ramp, c, t));
    }
}

} // namespace

namespace zoma::control {

void VoicePasses::WaveSlot::load(const sPart& part, int32_t slot) {
    waves = &part.TLWaves;
    base = slot >= 0 && slot < CTLWaves::kNumSlots
               ? part.TLWaves.iWTBase[slot].load(std::memory_order_acquire)
               : nullptr;
}

VoicePasses::VoicePasses(CEngineZOMA& engine, LazyPartViews& views)
    : e_(engine), views_(views), tl_(TLParameter.tables()), incr_(tl_.FrqLogtoIncr),
      rate_(static_cast<int>(float(SAMPLERATE))), wide_(widePasses()) {
    e_.m_IncrementCache.useTable(incr_);
}

const VoicePasses::Plan& VoicePasses::plan(int part) {
    Plan& plan = plans_[part];
    if (planned_[part]) return plan;
    planned_[part] = true;
    const PartView& pv = views_[part];
    const sPart& pt = e_.p[part];
    plan.flags = static_cast<uint32_t>(pv.cMUTEMODUL);
    plan.m = pv.modFactor;
    plan.s = pv.shift;
    // Wave 64 is each oscillator's own custom wave.
    plan.osc1.load(pt, pv.cOSC1_WTBASE);
    plan.osc2.load(pt, pv.cOSC2_WTBASE == 64 ? 65 : pv.cOSC2_WTBASE);
    plan.osc3.load(pt, pv.cOSC3_WTBASE == 64 ? 66 : pv.cOSC3_WTBASE);
    plan.filter1 = filterUse(pv.cFLT_TYP);
    plan.filter2 = filterUse(pv.cFLT2_TYP);
    plan.volumeLimit = 0.5f * pv.cAMP_VOL;
    plan.waveguideE = static_cast<float>(pv.cSMPL_DIVIDE) / 24.0f;
    plan.panAngle = clampTo(clampTo(pv.cAMP_PAN, 0.0f, 1.0f), 0.0f, 1.0f) * kHalfPi;
    plan.panLeft = CFastMath::fastSin(plan.panAngle);
    plan.panRight = CFastMath::fastCos(plan.panAngle);
    return plan;
}

namespace {

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool kWideAvailable = hasAvx2();
std::atomic<bool> gWide{kWideAvailable};

} // namespace

bool widePasses() {
    return gWide.load(std::memory_order_relaxed);
}

void setWidePasses(bool wide) {
    gWide.store(wide && kWideAvailable, std::memory_order_relaxed);
}

// Render thread. The pass compiled for AVX2 (without FMA, so every value is the one the
// build's own target computes): its three-operand forms and blends make the vector ramps and
// selects about a third shorter.
__attribute__((target("avx2"))) void VoicePasses::runAllWide(const uint8_t* slots, int first, int count) {
    bodies(slots, first, count);
}

// Render thread.
void VoicePasses::runAllBase(const uint8_t* slots, int first, int count) {
    bodies(slots, first, count);
}

inline void VoicePasses::bodies(const uint8_t* slots, int first, int count) {
    for (int k = first; k < count; ++k) {
        const int slot = slots[k];
        const int part = e_.vi[slot].cTIMBRE;
        if (part < 0 || part >= CEngineZOMA::kParts) continue;
        body(slot);
    }
}

// Render thread.
inline void VoicePasses::body(int slot) {
    CEngineZOMA& e = e_;
    const CTLParameterTables& tl = tl_;
    sVoiceI* vp = &e.vi[slot];
    sVoiceII* wp = &e.vii[slot];
    IncrementCache::Entry* cp = &e.m_IncrementCache[slot];
    const int part = vp->cTIMBRE;
    const Plan* pp = &this->plan(part);
    const PartView* pvp = &views_[part];
    sPart* ptp = &e.p[part];
    // The records' addresses held as opaque values: otherwise the compiler works each field's
    // address out again from the engine, the slot and the part.
    asm("" : "+r"(vp), "+r"(wp), "+r"(cp), "+r"(pp), "+r"(pvp), "+r"(ptp));
    sVoiceI& v = *vp;
    sVoiceII& w = *wp;
    const Plan& plan = *pp;
    const PartView& pv = *pvp;
    const uint32_t flags = plan.flags;
    const float m = plan.m;
    const int s = plan.s;

    conversion::voiceTargets(e, slot, v, w, *cp, pv, *ptp, flags, m, tl, incr_, rate_);

    const bool first = v.cFIRST_I != 0;
    const float master = v.cMASTER_FRQ_I;

    // 1. A voice's first block starts its oscillators at their increments.
    if (first) {
        w.cOSC1_FRQ_II = v.cOSC1_FRQD_I;
        w.cOSC2_FRQ_II = v.cOSC2_FRQD_I;
        w.cOSC3_FRQ_II = v.cOSC3_FRQD_I;
        w.cWT1_FRQ_II = v.cWT1_FRQD_I;
        w.cWT2_FRQ_II = v.cWT2_FRQD_I;
    }

    // 2. OSC1: increment, the wave band for it, phase offset.
    incrementRamp(w.cOSC1_FRQ_II, w.cOSC1_FRQ_D, v.cOSC1_FRQD_I, s);
    w.cOSC1_WT = plan.osc1.level(v.cOSC1_FRQD_I);
    offsetRamp(w.cOSC1_PM_II, w.cOSC1_PM_D, offsetTarget(static_cast<float>(v.cOSC1_PM_I)), s);

    // 3. OSC2 and OSC3.
    if ((flags & kBitOSC2) == 0) {
        incrementRamp(w.cOSC2_FRQ_II, w.cOSC2_FRQ_D, v.cOSC2_FRQD_I, s);
        w.cOSC2_WT = plan.osc2.level(v.cOSC2_FRQD_I);
        offsetRamp(w.cOSC2_PM_II, w.cOSC2_PM_D, offsetTarget(v.cOSC2_PM), s);
        v.cOSC2_FMA = std::max(v.cOSC2_FMA, 0.0f);
        rampTo(w.cOSC2_FMA_II, w.cOSC2_FMA_D, v.cOSC2_FMA * kFmScale, m);
    }
    if ((flags & kBitOSC3) == 0) {
        incrementRamp(w.cOSC3_FRQ_II, w.cOSC3_FRQ_D, v.cOSC3_FRQD_I, s);
        w.cOSC3_WT = plan.osc3.level(v.cOSC3_FRQD_I);
        offsetRamp(w.cOSC3_PM_II, w.cOSC3_PM_D, offsetTarget(v.cOSC3_PM), s);
        v.cOSC3_FMA = std::max(v.cOSC3_FMA, 0.0f);
        rampTo(w.cOSC3_FMA_II, w.cOSC3_FMA_D, v.cOSC3_FMA * kFmScale, m);
    }

    // 4. Wavetable oscillators.
    if ((flags & kBitWT1) == 0) {
        incrementRamp(w.cWT1_FRQ_II, w.cWT1_FRQ_D, v.cWT1_FRQD_I, s);
        offsetRamp(w.cWT1_PM_II, w.cWT1_PM_D, offsetTarget(v.cWT1_PM), s);
        positionRamp(w.cWT1_POS_II, w.cWT1_POS_D, v.cWT1_POS, m);
        v.cWT1_FMA = std::max(v.cWT1_FMA, 0.0f);
        rampTo(w.cWT1_FMA_II, w.cWT1_FMA_D, v.cWT1_FMA * kFmScale, m);
    }
    if ((flags & kBitWT2) == 0) {
        incrementRamp(w.cWT2_FRQ_II, w.cWT2_FRQ_D, v.cWT2_FRQD_I, s);
        offsetRamp(w.cWT2_PM_II, w.cWT2_PM_D, offsetTarget(v.cWT2_PM), s);
        positionRamp(w.cWT2_POS_II, w.cWT2_POS_D, v.cWT2_POS, m);
        v.cWT2_FMA = std::max(v.cWT2_FMA, 0.0f);
        rampTo(w.cWT2_FMA_II, w.cWT2_FMA_D, v.cWT2_FMA * kFmScale, m);
    }

    // 5. Spectral oscillator: six partials on the raster's octaves.
    if ((flags & kBitMulti) == 0) {
        rampTo(w.cOSC808_MORPH_II, w.cOSC808_MORPH_D, v.cOSC808_MORPH, m);
        v.cOSC808_PM = clampTo(v.cOSC808_PM, 0.0f, 1.0f);
        v.cOSC808_PM2 = clampTo(v.cOSC808_PM2, 0.0f, 1.0f);
        if (pv.cOSC808_PMSYNC != 0) v.cOSC808_PM2 = v.cOSC808_PM;
        const float base = master + v.cOSC808_FRQ_I;
        v.cOSC808_FRQ_I = base;
        const int raster = pv.cOSC808_FRASTER >= 1 && pv.cOSC808_FRASTER <= 8 ? pv.cOSC808_FRASTER : 0;
        const int32_t mask = kRasterMask[raster];
        int32_t* targets[zoma::kNumPartials] = {&v.cOSC808_FRQ1_I, &v.cOSC808_FRQ2_I, &v.cOSC808_FRQ3_I,
                                                &v.cOSC808_FRQ4_I, &v.cOSC808_FRQ5_I, &v.cOSC808_FRQ6_I};
        w.cOSC808_OSCMUTE = mask;
        for (int k = 0; k < zoma::kNumPartials; ++k) {
            const float pitch =
                finiteOrZero(base + v.cOSC808_DETUNE * kPartialDetune[k] + kRasterOffset[raster][k]);
            *targets[k] = toInt(lookup(tl.FrqLogtoIncrAFX, kPitchSize, pitch));
            incrementRamp(w.cOSC808_FRQ_II[k], w.cOSC808_FRQ_D[k], *targets[k], s);
            if ((mask >> k) & 1)
                e._OSC808_OneOsc(part, &w, k, pitch, k % 2 == 0 ? v.cOSC808_PM : v.cOSC808_PM2);
        }
    }

    // 6. Mixer and shaper levels (the shaper's only while it is computed: the render leaves
    // a switched-off shaper's level where it is, and it ramps on from there).
    constexpr Float4 kMixerJump4 = {kMixerJump, kMixerJump, kMixerJump, kMixerJump};
    rampPairs<4>(w, &sVoiceII::cMIX1_LEVEL_II,
                 Float4{v.cMIX1_LEVEL, v.cMIX2_LEVEL, v.cMIX3_LEVEL, v.cMIX4_LEVEL}, m,
                 {kAll, kNone, kNone, kMixerJump4});
    rampOrJumpTo(w.cMIX5_LEVEL_II, w.cMIX5_LEVEL_D, v.cMIX5_LEVEL, m, kMixerJump);
    if ((flags & kBitShaper) == 0) rampTo(w.cWS_LEVEL_II, w.cWS_LEVEL_D, v.cWS_LEVEL, m);

    // 7. Waveguide: level, damping, the three strings' delays, drum, feedback.
    if ((flags & kBitWG) == 0) {
        const float e = plan.waveguideE;
        rampTo(w.cWG_LEVEL_II, w.cWG_LEVEL_D, v.cWG_LEVEL, m);
        v.cWG_CUTOFF = 1.0f - lookup(tl.WDResonToFactor, kTimeSize, v.cWG_CUTOFF + e) + kEpsilon;
        rampTo(w.cWG_CUTOFF_II, w.cWG_CUTOFF_D, v.cWG_CUTOFF, m);
        // Whole delay and fraction both at the string's pitch with the master offset.
        const float spread = 0.51f * v.cWG_DETUNE;
        waveguideString(tl, v.cWG_FRQ_I + spread + master, v.cWG_CUTOFF, w.cWG_FRQ_II, w.cWG_FRQ_D);
        waveguideString(tl, v.cWG_FRQ_I - spread + master, v.cWG_CUTOFF, w.cWG2_FRQ_II, w.cWG2_FRQ_D);
        waveguideString(tl, v.cWG_FRQ_I + master, v.cWG_CUTOFF, w.cWG3_FRQ_II, w.cWG3_FRQ_D);
        w.cWG_DRUM_II = static_cast<float>(toInt(v.cWG_DRUM_I * 8388608.0f));
        const float f = v.cWG_FEEDBACK;
        const float sign = f >= 0.0f ? 1.0f : -1.0f;
        const float factor = lookup(tl.WDResonToFactor, kTimeSize, f >= 0.0f ? f + e : e - f);
        v.cWG_FEEDBACK = factor > 1.0f ? sign : sign * factor;
        rampTo(w.cWG_FEEDBACK_II, w.cWG_FEEDBACK_D, v.cWG_FEEDBACK, m);
    }

    // 8. Formant filter set afresh: start at its coefficients.
    if ((flags & kBitFormant) == 0 && v.cFF_CHANGE_I == 1) {
        jump(w.cFF1_IIR_A_II, w.cFF1_IIR_A_D, v.cFF1_IIR_A_I);
        jump(w.cFF1_IIR_B_II, w.cFF1_IIR_B_D, v.cFF1_IIR_B_I);
        jump(w.cFF1_IIR_C_II, w.cFF1_IIR_C_D, v.cFF1_IIR_C_I);
        jump(w.cFF2_IIR_A_II, w.cFF2_IIR_A_D, v.cFF2_IIR_A_I);
        jump(w.cFF2_IIR_B_II, w.cFF2_IIR_B_D, v.cFF2_IIR_B_I);
        jump(w.cFF2_IIR_C_II, w.cFF2_IIR_C_D, v.cFF2_IIR_C_I);
        jump(w.cFF3_IIR_A_II, w.cFF3_IIR_A_D, v.cFF3_IIR_A_I);
        jump(w.cFF3_IIR_B_II, w.cFF3_IIR_B_D, v.cFF3_IIR_B_I);
        jump(w.cFF3_IIR_C_II, w.cFF3_IIR_C_D, v.cFF3_IIR_C_I);
        jump(w.cFF_DEPTH_II, w.cFF_DEPTH_D, v.cFF_DEPTH);
        v.cFF_CHANGE_I = 0;
    }

    // 9. Filters 1 and 2.
    if ((flags & kBitFLT1) == 0) filterRamp<Filter1Fields>(e, slot, v, w, first, m, plan.filter1);
    if ((flags & kBitFLT2) == 0) filterRamp<Filter2Fields>(e, slot, v, w, first, m, plan.filter2);

    // 10. A muted voice keeps its filters clear for its count of ticks, and is silent.
    if (w.cMUTE_II > 0) {
        if (--w.cMUTE_II != 0) {
            w.out[cFLT_OUT] = w.out[cFLT2_OUT] = 0.0f;
            w.cAC_Z1 = w.cAC_Z2 = w.cAC_Z3 = w.cAC_Z4 = 0.0f;
            w.cFLT_OLD1 = w.cFLT_OLD2 = w.cFLT_OLD3 = w.cFLT_OLD4 = 0.0f;
            w.cFLT2_OLD1 = w.cFLT2_OLD2 = w.cFLT2_OLD3 = w.cFLT2_OLD4 = 0.0f;
            w.out[cFLT_SUBOUT] = w.cFLT_RESOINP = 0.0f;
            w.out[cFLT2_SUBOUT] = w.cFLT2_RESOINP = 0.0f;
        }
        v.cAMP_VOL = kMutedVolume;
    }

    // 11. Amplifier: pan, overdrive, blend, volume and the pan gains. A voice's first block
    // starts at its own pan (its modulated value of this tick), not gliding in from wherever
    // the slot's last note was or from a part value not smoothed yet.
    v.cAMP_PAN = clampTo(v.cAMP_PAN, 0.0f, 1.0f);
    if (first)
        v.cAMP_PAN_SMOOTHED = v.cAMP_PAN;
    else
        v.cAMP_PAN_SMOOTHED += kPanGlide * (v.cAMP_PAN - v.cAMP_PAN_SMOOTHED);
    rampTo(w.cAMP_OVERDRIVE_II, w.cAMP_OVERDRIVE_D, v.cAMP_OVERDRIVE * kOverdriveScale, m);
    const float angle = clampTo(v.cAMP_PAN_SMOOTHED, 0.0f, 1.0f) * kHalfPi;
    const bool partPan = angle == plan.panAngle;
    const float left = partPan ? plan.panLeft : CFastMath::fastSin(angle);
    const float right = partPan ? plan.panRight : CFastMath::fastCos(angle);
    // Crossfade, volume (which jumps by large changes) and the pan gains (which jump in the
    // first block) as one group.
    rampPairs<4>(w, &sVoiceII::cCROSSFADE_II, Float4{v.cCROSSFADE, v.cAMP_VOL, left, right}, m,
                 {kAll, Int4{-1, 0, -1, -1}, Int4{0, 0, -1, -1} & -static_cast<int32_t>(first),
                  Float4{0.0f, plan.volumeLimit, 0.0f, 0.0f}});

    // 12. The noise floor slot starts the block at 0.
    w.out[cZERO_OUT] = 0.0f;

    // 13. Envelope and LFO outputs for the modules that read them per sample.
    const Float4 targets[3] = {Float4{v.cEG1_V_I, v.cEG2_V_I, v.cEG3_V_I, v.cEG4_V_I},
                               Float4{v.cADSR1_I, v.cADSR2_I, v.cADSR3_I, v.cADSR4_I},
                               Float4{v.cLFO1_I, v.cLFO2_I, v.cLFO3_I, v.cLFO4_I}};
    envelopeRamps(&w.out[cMEG1_OUT], &w.out[cMEG1_D], targets, m);
}

} // namespace zoma::control

// Render thread, steps 6 and 7 of the control tick, voice by voice: each voice's targets, then
// at once its ramps, while its records are still in the cache.
void CEngineZOMA::_Modulation3CPP() {
    TickSlots slots;
    scanTickSlots(slots);
    zoma::control::LazyPartViews views(*this);
    _Modulation3CPP(slots, views);
}

void CEngineZOMA::_Modulation3CPP(const TickSlots& slots, zoma::control::LazyPartViews& views) {
    zoma::control::VoicePasses passes(*this, views);
    passes.runAll(slots.slot, slots.first, slots.count);
}

// Render thread, step 7 of the control tick. The ramps are set in step 6's voice loop
// (_Modulation3CPP), right after each voice's targets, while the voice's records are in the
// cache; nothing is left for this step.
void CEngineZOMA::_Modulation4CPP() {}

// Render thread: what the next function looks at before it does anything.
bool CEngineZOMA::terrainSampleWork(int part) const {
    const sPart& pt = p[part];
    const uint32_t flags = static_cast<uint32_t>(loadRelaxed(pt.cMUTEMODUL));
    if ((flags & kBitTerrain) == 0) return true;
    return ((flags & kBitOSC1) == 0 && loadRelaxed(pt.cOSC1_WTBASE) == 65) ||
           ((flags & kBitOSC2) == 0 && loadRelaxed(pt.cOSC2_WTBASE) == 65) ||
           ((flags & kBitOSC3) == 0 && loadRelaxed(pt.cOSC3_WTBASE) == 65);
}

// Render thread, end of step 8: the terrain filter and the sample oscillators' modulation.
void CEngineZOMA::_ModulationTerrainSample(int slot) {
    if (slot < 0 || slot >= kVoices) return;
    const sVoiceI& v = vi[slot];
    sVoiceII& w = vii[slot];
    const int part = v.cTIMBRE;
    if (part < 0 || part >= kParts) return;
    const sPart& pt = p[part];
    const uint32_t flags = static_cast<uint32_t>(loadRelaxed(pt.cMUTEMODUL));
    const float m = modFactor(loadRelaxed(pt.cSMPL_MOD_D));

    if ((flags & kBitTerrain) == 0) {
        const float rate = SAMPLERATE;
        const float step = rate * static_cast<float>(w.cMASTER_FRQ_II) * (1.0f / 33554432.0f); // Hz
        pTerrain[slot].setFilter(loadRelaxed(pt.cTERRAIN_FLT1), loadRelaxed(pt.cTERRAIN_FLT2), step,
                                 1.0f / rate, 20.0f * std::exp2(9.5f * v.cTERRAIN_CUT_I) / 2000.0f,
                                 1.0f - 1.0f / std::exp2(12.0f * v.cTERRAIN_RESON_I), v.cTERRAIN_MORPH_I);
    }

    // Oscillators playing wave 65 follow velocity, pressure or the wheel by their curve.
    struct SampleOsc {
        uint32_t bit;
        const int32_t& wave;
        const int32_t& source;
        const float& curve;
        float& current;
        float& delta;
    };
    const SampleOsc oscillators[3] = {
        {kBitOSC1, pt.cOSC1_WTBASE, pt.cSOSC1_MOD, pt.cSOSC1_MCURVE, w.cSOSC1_MOD_II, w.cSOSC1_MOD_D},
        {kBitOSC2, pt.cOSC2_WTBASE, pt.cSOSC2_MOD, pt.cSOSC2_MCURVE, w.cSOSC2_MOD_II, w.cSOSC2_MOD_D},
        {kBitOSC3, pt.cOSC3_WTBASE, pt.cSOSC3_MOD, pt.cSOSC3_MCURVE, w.cSOSC3_MOD_II, w.cSOSC3_MOD_D},
    };
    for (const SampleOsc& o : oscillators) {
        if ((flags & o.bit) != 0 || loadRelaxed(o.wave) != 65) continue;
        float x;
        switch (loadRelaxed(o.source)) {
        case 0:
            x = v.cKB_VELOCITY_I;
            break;
        case 1:
            x = v.cKB_AFTRTOUCH_RI;
            break;
        case 2:
            x = loadRelaxed(pt.cMODWHEEL);
            break;
        default:
            x = 0.0f;
            break;
        }
        float target = std::pow(clampTo(x, 0.0f, 1.0f), loadRelaxed(o.curve));
        if (!std::isfinite(target)) target = 0.0f; // a curve below 0 at x = 0
        floatRamp(o.current, o.delta, target, m);
    }
}
