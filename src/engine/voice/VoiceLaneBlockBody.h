// The body of the block-wise lane render (see VoiceLaneBlock.cpp), included by the files that
// build it for one lane count each: VoiceLaneBlock.cpp (four lanes, any x86-64) and
// VoiceLaneBlockWide.cpp (eight lanes, compiled for AVX2). The includer opens an anonymous
// namespace of zoma::voice around this file and defines in it W (lanes), P (lanes per vector of
// doubles) and anyLane (whether a comparison mask has a lane set); everything here stays local
// to the includer.
//
// Render thread only.

#pragma once

constexpr int kBlock = zoma::kBlockSize;
// The longest limiter look-ahead the block render keeps in its own delay window.
constexpr uint32_t kMaxHold = 64;

using vf = float __attribute__((vector_size(W * sizeof(float))));
using vi = int32_t __attribute__((vector_size(W * sizeof(int32_t))));
using vu = uint32_t __attribute__((vector_size(W * sizeof(uint32_t))));
// The limiters' doubles, P lanes (set by the includer) to a vector.
using vd = double __attribute__((vector_size(P * sizeof(double))));
using vl = int64_t __attribute__((vector_size(P * sizeof(int64_t))));
using vfp = float __attribute__((vector_size(P * sizeof(float))));
constexpr int kParts = W / P;
static_assert(kParts == 2, "a vector of floats is two vectors of doubles");

// A vector of floats from its two halves, and its halves; whole vectors, so that a store of the
// halves is never read back as a whole (a store-to-load forwarding stall).
template <size_t... I> inline vf joinHalves(const vfp& low, const vfp& high, std::index_sequence<I...>) {
    return __builtin_shufflevector(low, high, I...);
}
template <size_t First, size_t... I> inline vfp halfOf(const vf& x, std::index_sequence<I...>) {
    return __builtin_shufflevector(x, x, (First + I)...);
}
static_assert(kBlock % W == 0, "the bus sums transpose W samples at a time");

// A wave of silence for oscillators without a wave.
alignas(64) const float kSilentWave[2 * 512] = {};
// The buffer of a row that reads 0 in every lane and that no module writes in the block.
alignas(64) const vf kZeroRow[kBlock] = {};

// Whether any lane of a comparison's mask is set (its sign bit), through the includer's
// anyLane (one movemask instruction for the vector width at hand).
inline bool any(const vi& mask) {
    return anyLane(mask);
}
inline bool any(const vl& mask) {
    return anyLane(mask);
}

// Entries at[k] and at[k] + 1 of a table, for every lane. (One load of the pair per lane,
// through the includer's readPairs: a gather is slower.)
inline void readAt(const float* table, const vi& at, vf& a, vf& b) {
    const float* pairs[W];
    for (int k = 0; k < W; ++k) pairs[k] = table + at[k];
    readPairs(pairs, a, b);
}

// A vector of get(k) for every lane k, built in registers. (A vector assembled in memory lane by
// lane and then read whole waits for the stores to retire.)
template <typename V, typename Get, size_t... K>
[[gnu::always_inline]] inline V lanesOf(Get&& get, std::index_sequence<K...>) {
    return V{get(K)...};
}
template <typename V, typename Get> [[gnu::always_inline]] inline V lanesOf(Get&& get) {
    return lanesOf<V>(get, std::make_index_sequence<W>());
}

// (Vectors pass by reference or through macros: by value, 32-byte vectors would change the
// calling convention between builds with and without AVX.)
#define ZOMA_ABS(x) reinterpret_cast<vf>(reinterpret_cast<vu>(x) & 0x7fffffffu)
// True (all bits set) where |x| is a number below kSampleLimit.
#define ZOMA_SANE(x) (ZOMA_ABS(x) < kSampleLimit)

// The modules in the order each voice runs them in a sample.
enum Module : int {
    kEnvelopes,
    kOsc1,
    kOsc2,
    kOsc3,
    kSub,
    kNoise,
    kMixer,
    kFilter1,
    kFilter2,
    kFilterSum,
    kAmpDC,
    kAmp,
    kNone = 99,
};

struct Osc {
    vu phase, pm, pmD;
    vi frq, frqD, live;
    vf fma, fmaD, out;
    const float* wave[W];
    bool fm[W];
    bool anyFm = false;

    // Segment index[k] (slope, value) of each lane's wave. (One load of the pair per lane: a
    // gather is slower here.)
    void read(const vu& index, vf& a, vf& b) const {
        const float* pairs[W];
        for (int k = 0; k < W; ++k) pairs[k] = wave[k] + index[k];
        readPairs(pairs, a, b);
    }

    // The same from one base: where every lane's wave lies a whole number of floats, fewer than
    // 2^30, above the lowest one, each lane reads at its index plus its wave's offset. One base
    // register instead of one per lane, which the loop would keep reloading from the stack.
    // (Addresses as integers: the offsets reach across separate tables.)
    uintptr_t base = 0;
    vu offset{};
    bool rebase() {
        uintptr_t low = reinterpret_cast<uintptr_t>(wave[0]);
        for (int k = 1; k < W; ++k) low = std::min(low, reinterpret_cast<uintptr_t>(wave[k]));
        for (int k = 0; k < W; ++k) {
            const uintptr_t bytes = reinterpret_cast<uintptr_t>(wave[k]) - low;
            if (bytes % sizeof(float) != 0 || bytes / sizeof(float) >= (uintptr_t{1} << 30)) return false;
            offset[k] = static_cast<uint32_t>(bytes / sizeof(float));
        }
        base = low;
        return true;
    }
    void readFromBase(const vu& index, vf& a, vf& b) const {
        const vu at = index + offset;
        const float* pairs[W];
        for (int k = 0; k < W; ++k) pairs[k] = reinterpret_cast<const float*>(base + at[k] * sizeof(float));
        readPairs(pairs, a, b);
    }
};

// One limiter per lane with SimpleLimit's arithmetic, its delay as a window of the block.
struct LimiterLanes {
    struct Part {
        vd thresh, maxPeak, env, attack, release, gain;
        vd hold, timer; // small whole numbers, held as doubles for the double compares
    } part[kParts];
    vf quiet; // the largest float at or below each threshold
    uint32_t cur[W];
    uint32_t mask[W]; // each ring's index mask
    chunkware_simple::SimpleLimit* limiter[W];
    uint32_t h = 0;
    vf window[kMaxHold + kBlock]; // h samples before the block, then the block's inputs
};

struct FilterLanes;
struct FilterJob;

class BlockRender {
public:
    BlockRender(CEngineZOMA& engine, const PartBlock& part, const int* slots, int count)
        : e(engine), pb(part), n(count) {
        for (int k = 0; k < W; ++k) {
            // Lanes without a voice repeat the first one; they are never written back.
            slot[k] = slots[k < n ? k : 0];
            v[k] = &e.vii[slot[k]];
            c[k] = &e.vi[slot[k]];
        }
    }

    // Checks that the block render can take its voices and loads them; false: it cannot (the
    // voices' switched-off outputs are silenced, as every render does first; nothing else has
    // changed).
    bool prepare();
    // The modules before the filters.
    void front();
    // The filters (runFilters drives them, for one render or two side by side).
    bool runs(int filter) const { return filter == 1 ? filter1 : filter2; }
    template <typename F> void beginFilter(FilterJob& job);
    template <typename F> void finishFilter(FilterJob& job);
    // The modules after the filters, the scope, and the voices' records.
    void back(const float* master);

private:
    bool feedForward() const;
    bool switchedOffRowsSet() const;
    void silenceSwitchedOffRows(sVoiceII& x) const;
    void loadRows();
    vf* rowBuffer(int r) { return buffer[r] != nullptr ? buffer[r] : scratch; }
    template <typename F> void loadOsc(Osc& o, int32_t fmSlot);
    template <typename F> void storeOsc(const Osc& o);
    void runOsc(Osc& o, int32_t fmRow, int32_t pm, int row, bool* wrapped);
    template <bool Plain, bool FromBase = false> void runOscLanes(Osc& o, int32_t fmRow, int32_t pm, int row);
    void scopeWraps(const Osc& o, bool phaseOnly, bool* wrapped) const;
    void runOsc1PhaseOnly(bool* wrapped);
    void runSub();
    void runNoise(bool pink);
    void runMixer(bool mix13, bool mix45, float* scope);
    template <typename F> void loadFilter(FilterLanes& f);
    template <typename F> void loadLimiter(LimiterLanes& lim);
    void limiterStep(LimiterLanes& lim, const vf& xs, int j, vf& y);
    template <typename F> void commitFilter(const FilterLanes& f, const LimiterLanes& lim);

    void runAmp(const float* master);
    template <typename F> bool limiterFits() const;
    template <typename F> void prefetchRing();
    void store();

    CEngineZOMA& e;
    const PartBlock& pb;
    const int n;
    int slot[W];
    sVoiceII* v[W];
    sVoiceI* c[W];
    int scope = -1;

    int writer[kNumVoiceOutputs]; // module that writes each row first in a sample, or kNone
    vf out[kNumVoiceOutputs];     // every row's value at the current end of the render
    vf* buffer[kNumVoiceOutputs] = {};
    vf pool[16][kBlock];
    vf scratch[kBlock];
    Osc o1, o2, o3;
    bool osc1On = false, osc2 = false, osc3 = false, sub = false, pink = false;
    bool mix13 = false, mix45 = false, mixer = false, filter1 = false, filter2 = false;
    bool wrapped[kBlock] = {};
    float mixScope[kBlock], flt1Scope[kBlock], flt2Scope[kBlock];
    vf laneL[kBlock], laneR[kBlock]; // the voices' outputs to the bus, before they are summed
};

template <typename F> void BlockRender::loadOsc(Osc& o, int32_t fmSlot) {
    o.phase = lanesOf<vu>([&](int k) { return v[k]->*F::PHASE; });
    o.frq = lanesOf<vi>([&](int k) { return v[k]->*F::FRQ_II; });
    o.frqD = lanesOf<vi>([&](int k) { return v[k]->*F::FRQ_D; });
    o.pm = lanesOf<vu>([&](int k) { return v[k]->*F::PM_II; });
    o.pmD = lanesOf<vu>([&](int k) { return v[k]->*F::PM_D; });
    o.live = lanesOf<vi>([&](int k) { return v[k]->*F::WT != nullptr ? -1 : 0; });
    if constexpr (F::FMA_II != nullptr) {
        o.fma = lanesOf<vf>([&](int k) { return v[k]->*F::FMA_II; });
        o.fmaD = lanesOf<vf>([&](int k) { return v[k]->*F::FMA_D; });
    } else {
        o.fma = o.fmaD = vf{};
    }
    o.anyFm = false;
    for (int k = 0; k < W; ++k) {
        const sVoiceII& x = *v[k];
        o.wave[k] = x.*F::WT;
        if constexpr (F::FMA_II != nullptr)
            o.fm[k] = fmInput<F>(x, fmSlot) != cZERO_OUT && o.wave[k] != nullptr;
        else
            o.fm[k] = false;
        if (o.wave[k] == nullptr) o.wave[k] = kSilentWave; // the lane stands still
        if (k < n) o.anyFm |= o.fm[k];
    }
}

template <typename F> void BlockRender::storeOsc(const Osc& o) {
    for (int k = 0; k < n; ++k) {
        sVoiceII& x = *v[k];
        x.*F::PHASE = o.phase[k];
        x.*F::FRQ_II = o.frq[k];
        x.*F::PM_II = o.pm[k];
        if constexpr (F::FMA_II != nullptr) x.*F::FMA_II = o.fma[k];
    }
}

bool BlockRender::feedForward() const {
    auto before = [&](int32_t row, int module) { return writer[row] == kNone || writer[row] < module; };
    const uint32_t flags = pb.flags;
    if ((flags & kBitOSC2) == 0 && o2.anyFm && !before(pb.osc2Fm, kOsc2)) return false;
    if ((flags & kBitOSC3) == 0 && o3.anyFm && !before(pb.osc3Fm, kOsc3)) return false;
    if ((flags & kBitMix13) == 0)
        for (int m = 0; m < 3; ++m)
            if (!before(pb.mix[m], kMixer)) return false;
    if ((flags & kBitMix45) == 0)
        for (int m = 3; m < 5; ++m)
            if (!before(pb.mix[m], kMixer)) return false;
    if ((flags & kBitFLT1) == 0 && !before(pb.flt, kFilter1)) return false;
    if ((flags & kBitFLT2) == 0 && !before(pb.flt2, kFilter2)) return false;
    return true;
}

template <typename F> bool BlockRender::limiterFits() const {
    const uint32_t h = (e.*F::LIMITER)[slot[0]].getLatency();
    if (h > kMaxHold) return false;
    for (int k = 1; k < n; ++k)
        if ((e.*F::LIMITER)[slot[k]].getLatency() != h) return false;
    return true;
}

// Whether any voice of the group holds anything but +0.0f in a switched-off output. Those outputs
// mostly read 0 already from the block before: one test of the bits of all the voices, gathered
// W outputs at a time, is cheaper than a test per voice and group of outputs.
bool BlockRender::switchedOffRowsSet() const {
    vi set{};
    auto gather = [&](int first) {
        vi mask;
        std::memcpy(&mask, pb.offMask + first, sizeof mask);
        for (int k = 0; k < n; ++k) {
            vi row;
            std::memcpy(&row, v[k]->out + first, sizeof row);
            set |= row & mask;
        }
    };
    for (int first = 0; first + W <= kNumVoiceOutputs; first += W) gather(first);
    if (kNumVoiceOutputs % W != 0) gather(kNumVoiceOutputs - W);
    return any(set != 0);
}

// silenceSwitchedOff, W outputs at a time: those outputs mostly read 0 already from the block
// before, and a load and a test are cheaper than the stores of every one.
void BlockRender::silenceSwitchedOffRows(sVoiceII& x) const {
    auto clear = [&](int first) {
        vi row, mask;
        std::memcpy(&row, x.out + first, sizeof row);
        std::memcpy(&mask, pb.offMask + first, sizeof mask);
        if (!any((row & mask) != 0)) return;
        row &= ~mask; // +0.0f where the mask is set
        std::memcpy(x.out + first, &row, sizeof row);
    };
    for (int first = 0; first + W <= kNumVoiceOutputs; first += W) clear(first);
    // The last, partial group as a whole group that ends at the last output (clearing is
    // idempotent).
    if (kNumVoiceOutputs % W != 0) clear(kNumVoiceOutputs - W);
}

void BlockRender::loadRows() {
    const int* rows = pb.laneRowList;
    const int rowCount = pb.laneRowCount;
    for (int r = 0; r < rowCount; ++r) {
        const int row = rows[r];
        out[row] = lanesOf<vf>([&](int k) { return v[k]->out[row]; });
    }
}

void BlockRender::runOsc(Osc& o, int32_t fmRow, int32_t pm, int row, bool* wrapped) {
    if (wrapped != nullptr) scopeWraps(o, false, wrapped);
    // The common oscillator (every lane has a wave, no FM, no phase modulation) runs a loop of
    // its own, without the others' selects and tests.
    bool plain = !o.anyFm && pm == 0;
    for (int k = 0; k < W; ++k) plain &= o.live[k] != 0;
    // (With four lanes every lane's wave stays in a register: the offsets would only add work.)
    if (plain && W > 4 && o.rebase())
        runOscLanes<true, true>(o, fmRow, pm, row);
    else if (plain)
        runOscLanes<true>(o, fmRow, pm, row);
    else
        runOscLanes<false>(o, fmRow, pm, row);
}

template <bool Plain, bool FromBase>
void BlockRender::runOscLanes(Osc& o, int32_t fmRow, int32_t pm, int row) {
    vu phase = o.phase, pmPhase = o.pm;
    vi frq = o.frq;
    vf result = o.out;
    const vi live = o.live;
    const vf* fm = !Plain && o.anyFm ? buffer[fmRow] : nullptr;
    if (Plain) pm = 0;
    vf* dst = rowBuffer(row);
    for (int j = 0; j < kBlock; ++j) {
        const vu cc = reinterpret_cast<vu>(frq) + reinterpret_cast<vu>(o.frqD);
        const vu old = phase;
        const vu x = (old + cc) & kPhaseMask;
        frq = Plain || live ? reinterpret_cast<vi>(cc) : frq;
        phase = Plain || live ? x : old;
        vu read = x;
        if (fm != nullptr) {
            for (int k = 0; k < W; ++k) {
                if (!o.fm[k]) continue;
                const uint32_t offset = fmOffset(o.fma[k] * fm[j][k]);
                o.fma[k] += o.fmaD[k];
                read[k] = (old[k] + cc[k] + offset) & kPhaseMask;
            }
        }
        const vu index = (read >> 15) & 0x3feu;
        const vf position = __builtin_convertvector(reinterpret_cast<vi>(read), vf);
        vf a, b;
        if constexpr (FromBase)
            o.readFromBase(index, a, b);
        else
            o.read(index, a, b);
        vf d = a * position + b;
        if (pm != 0) {
            const vu read2 = (read + pmPhase) & kPhaseMask;
            const vu index2 = (read2 >> 15) & 0x3feu;
            const vf position2 = __builtin_convertvector(reinterpret_cast<vi>(read2), vf);
            o.read(index2, a, b);
            d -= a * position2 + b;
            pmPhase = Plain || live ? pmPhase + o.pmD : pmPhase;
        }
        result = Plain || live ? -d : result;
        dst[j] = result;
    }
    o.phase = phase;
    o.pm = pmPhase;
    o.frq = frq;
    o.out = result;
    out[row] = result;
}

// The samples at which OSC1 of the followed voice wraps in this block, for the scope: its lane's
// phase replayed on its own, so that the vector loops carry no bookkeeping for it. (A phase-only
// OSC1 runs on without a wave.)
void BlockRender::scopeWraps(const Osc& o, bool phaseOnly, bool* wrapped) const {
    uint32_t phase = o.phase[scope], frq = o.frq[scope];
    const uint32_t frqD = o.frqD[scope];
    const bool live = phaseOnly || o.live[scope] != 0;
    for (int j = 0; j < kBlock; ++j) {
        const uint32_t cc = frq + frqD;
        const uint32_t x = (phase + cc) & kPhaseMask;
        wrapped[j] = live && x < phase;
        if (live) {
            frq = cc;
            phase = x;
        }
    }
}

void BlockRender::runOsc1PhaseOnly(bool* wrapped) {
    if (wrapped != nullptr) scopeWraps(o1, true, wrapped);
    vu phase = o1.phase;
    vu frq = reinterpret_cast<vu>(o1.frq);
    const vu frqD = reinterpret_cast<vu>(o1.frqD);
    for (int j = 0; j < kBlock; ++j) {
        frq += frqD; // wraps like the voice's
        phase = (phase + frq) & kPhaseMask;
    }
    o1.phase = phase;
    o1.frq = reinterpret_cast<vi>(frq);
}

void BlockRender::runSub() {
    vf count[6], half[6], period[6], offset;
    for (int k = 0; k < W; ++k) {
        const sVoiceII& x = *v[k];
        const float cs[6] = {x.cTR808_1, x.cTR808_2, x.cTR808_3, x.cTR808_4, x.cTR808_5, x.cTR808_6};
        const float hs[6] = {x.cTR808_1H, x.cTR808_2H, x.cTR808_3H, x.cTR808_4H, x.cTR808_5H, x.cTR808_6H};
        const float ps[6] = {x.cTR808_1F, x.cTR808_2F, x.cTR808_3F, x.cTR808_4F, x.cTR808_5F, x.cTR808_6F};
        for (int d = 0; d < 6; ++d) {
            count[d][k] = cs[d];
            half[d][k] = hs[d];
            period[d][k] = ps[d];
        }
        offset[k] = x.cTR808_OFFSET;
    }
    const vf kZero = vf{};
    const vf kThird = vf{} + 0.33f;
    vf* dst = rowBuffer(cTR808_OUT);
    vf a{};
    for (int j = 0; j < kBlock; ++j) {
        a = offset;
        for (int d = 0; d < 6; ++d) {
            const vi valid = period[d] >= 1.0f;
            const vf cc = count[d] + 1.0f;
            const vi high = valid & (cc > half[d]);
            a += high ? kThird : kZero;
            const vf wrappedCount = (high & (cc > period[d])) ? cc - period[d] : cc;
            count[d] = valid ? wrappedCount : kZero;
        }
        a = a - 1.0f;
        dst[j] = a;
    }
    out[cTR808_OUT] = a;
    for (int k = 0; k < n; ++k) {
        sVoiceII& x = *v[k];
        float* cs[6] = {&x.cTR808_1, &x.cTR808_2, &x.cTR808_3, &x.cTR808_4, &x.cTR808_5, &x.cTR808_6};
        for (int d = 0; d < 6; ++d) *cs[d] = count[d][k];
    }
}

void BlockRender::runNoise(bool pink) {
    vu random;
    vf acNoise, bank[6];
    for (int k = 0; k < W; ++k) {
        const int s = slot[k];
        random[k] = e.iRandomValue[s];
        acNoise[k] = v[k]->cAC_NOISE;
        const float ps[6] = {e.fPinkBuf1[s], e.fPinkBuf2[s], e.fPinkBuf3[s],
                             e.fPinkBuf4[s], e.fPinkBuf5[s], e.fPinkBuf6[s]};
        for (int d = 0; d < 6; ++d) bank[d][k] = ps[d];
    }
    vf* zero = rowBuffer(cZERO_OUT);
    vf* white = rowBuffer(cNOISE_OUT);
    vf* pinkOut = rowBuffer(cPINKNOISE_OUT);
    vf z{}, x{}, p = out[cPINKNOISE_OUT];
    for (int j = 0; j < kBlock; ++j) {
        random *= 69069u;
        const vf w = __builtin_convertvector(random, vf) * 4.6566129e-10f - 1.0f;
        z = w * 4.6566129e-10f;
        acNoise = 0.998f * acNoise + 0.002f * w;
        x = w - acNoise;
        zero[j] = z;
        white[j] = x;
        if (pink) {
            bank[0] = 0.997f * bank[0] + 0.029591f * x;
            bank[1] = 0.985f * bank[1] + 0.032534f * x;
            bank[2] = 0.95f * bank[2] + 0.048056f * x;
            bank[3] = 0.85f * bank[3] + 0.090579f * x;
            bank[4] = 0.62f * bank[4] + 0.10899f * x;
            bank[5] = 0.25f * bank[5] + 0.255784f * x;
            p = bank[0] + bank[1] + bank[2] + bank[3] + bank[4] + bank[5];
            pinkOut[j] = p;
        }
    }
    out[cZERO_OUT] = z;
    out[cNOISE_OUT] = x;
    out[cPINKNOISE_OUT] = p;
    for (int k = 0; k < n; ++k) {
        const int s = slot[k];
        e.iRandomValue[s] = random[k];
        v[k]->cAC_NOISE = acNoise[k];
        float* ps[6] = {&e.fPinkBuf1[s], &e.fPinkBuf2[s], &e.fPinkBuf3[s],
                        &e.fPinkBuf4[s], &e.fPinkBuf5[s], &e.fPinkBuf6[s]};
        for (int d = 0; d < 6; ++d) *ps[d] = bank[d][k];
    }
}

void BlockRender::runMixer(bool mix13, bool mix45, float* scopeOut) {
    vf level[5], delta[5];
    for (int k = 0; k < W; ++k) {
        const sVoiceII& x = *v[k];
        const float ls[5] = {x.cMIX1_LEVEL_II, x.cMIX2_LEVEL_II, x.cMIX3_LEVEL_II, x.cMIX4_LEVEL_II,
                             x.cMIX5_LEVEL_II};
        const float ds[5] = {x.cMIX1_LEVEL_D, x.cMIX2_LEVEL_D, x.cMIX3_LEVEL_D, x.cMIX4_LEVEL_D,
                             x.cMIX5_LEVEL_D};
        for (int m = 0; m < 5; ++m) {
            level[m][k] = ls[m];
            delta[m][k] = ds[m];
        }
    }
    const vf kZero = vf{};
    const vf* in[5];
    for (int m = 0; m < 5; ++m) in[m] = buffer[pb.mix[m]];
    vf* d13 = rowBuffer(cMIX13_OUT);
    vf* d45 = rowBuffer(cMIX45_OUT);
    vf* dMix = rowBuffer(cMIX_OUT);
    vf m13{}, m45{}, sum{};
    // A loop with the scope's copy and one without its test.
    auto samples = [&](auto scoped) {
        for (int j = 0; j < kBlock; ++j) {
            for (int m = 0; m < 5; ++m) level[m] += delta[m];
            m13 = mix13 ? level[0] * in[0][j] + level[1] * in[1][j] + level[2] * in[2][j] : kZero;
            m45 = mix45 ? level[3] * in[3][j] + level[4] * in[4][j] : kZero;
            m13 = m13 * m13 <= 1024.0f ? m13 : kZero;
            m45 = m45 * m45 <= 1024.0f ? m45 : kZero;
            sum = m13 + m45;
            d13[j] = m13;
            d45[j] = m45;
            dMix[j] = sum;
            if constexpr (decltype(scoped)::value) scopeOut[j] = sum[scope];
        }
    };
    if (scopeOut != nullptr)
        samples(std::true_type{});
    else
        samples(std::false_type{});
    out[cMIX13_OUT] = m13;
    out[cMIX45_OUT] = m45;
    out[cMIX_OUT] = sum;
    for (int k = 0; k < n; ++k) {
        sVoiceII& x = *v[k];
        float* ls[5] = {&x.cMIX1_LEVEL_II, &x.cMIX2_LEVEL_II, &x.cMIX3_LEVEL_II, &x.cMIX4_LEVEL_II,
                        &x.cMIX5_LEVEL_II};
        for (int m = 0; m < 5; ++m) *ls[m] = level[m][k];
    }
}

// The filters and their limiters.
#include "engine/voice/VoiceLaneBlockFilter.h"

// Adds count voices' samples (lanes[k]: voice k) to the bus's samples to, four voices at a time,
// as groups of four rendered one after another: ((0 + v0) + v1) + v2) + v3, then the next group.
// Count, where not 0, is count known when compiled.
template <int Count> [[gnu::always_inline]] inline void addVoices(const vf* lanes, int count, vf& to) {
    const int voices = Count > 0 ? Count : count;
    for (int first = 0; first < voices; first += 4) {
        vf sum{};
        for (int k = first; k < first + 4 && k < voices; ++k) sum += lanes[k];
        to += sum;
    }
}

void BlockRender::runAmp(const float* master) {
#define ZOMA_LANES(type, expr) lanesOf<type>([&](int k) { return expr; })
    vf cross = ZOMA_LANES(vf, v[k]->cCROSSFADE_II);
    const vf crossD = ZOMA_LANES(vf, v[k]->cCROSSFADE_D);
    vf vol = ZOMA_LANES(vf, v[k]->cAMP_VOL_II);
    const vf volD = ZOMA_LANES(vf, v[k]->cAMP_VOL_D);
    vf panL = ZOMA_LANES(vf, v[k]->cAMP_PAN_L_II);
    const vf panLD = ZOMA_LANES(vf, v[k]->cAMP_PAN_L_D);
    vf panR = ZOMA_LANES(vf, v[k]->cAMP_PAN_R_II);
    const vf panRD = ZOMA_LANES(vf, v[k]->cAMP_PAN_R_D);
    vf drive = ZOMA_LANES(vf, v[k]->cAMP_OVERDRIVE_II);
    const vf driveD = ZOMA_LANES(vf, v[k]->cAMP_OVERDRIVE_D);
    vf envelope = ZOMA_LANES(vf, v[k]->cVOICE_ENVELOPE);
    const vf decay = ZOMA_LANES(vf, v[k]->cVOICE_DECAY);
    vf z1 = ZOMA_LANES(vf, v[k]->cAC_Z1);
    vi state = ZOMA_LANES(vi, e.iVSVoiceMuteCounter[slot[k]]);
    const vi gate = ZOMA_LANES(vi, c[k]->cKB_GATE_I);
#undef ZOMA_LANES
    const vf kZero = vf{};
    // The amplifier's input DC blocker replaces its input row; a row no module writes carries
    // the blocker's own output from sample to sample. It runs in the amplifier's loop, so that
    // its chain of dependent steps overlaps the amplifier's independent work; every read below
    // is of sample j, which the blocker has written.
    const bool written = writer[pb.amp] < kAmpDC;
    vf* ampRow = buffer[pb.amp];
    const vf* zero = buffer[cZERO_OUT];
    vf carried = out[pb.amp];
    const vf* crossIn = buffer[pb.cross];
    const vf* left = buffer[pb.ampL];
    const vf* right = buffer[pb.ampR];
    float* busL = e.faLROut[pb.part][0];
    float* busR = e.faLROut[pb.part][1];
    // The overdrive ramp moves one way within the block (adding the same increment to a float
    // never turns back), so its largest value is at one end: where neither end is past the
    // overdrive's threshold, no sample is.
    vf driveEnd = drive;
    for (int j = 0; j < kBlock; ++j) driveEnd += driveD;
    const bool mayDrive = any((drive + driveD > 1024.0f) | (driveEnd > 1024.0f));
    // A voice whose gate is closed counts its silent samples. (prepare took only voices whose
    // count stays at or below 100 for the whole block: the count's own limit is never reached.)
    const vi closed = gate == 0;
    // The block's samples, with the overdrive's per-sample ramp and test only where some lane
    // may pass its threshold; elsewhere the ramp's end is driveEnd (the same additions).
    auto samples = [&](auto drives) {
        constexpr bool kDrives = decltype(drives)::value;
        for (int j = 0; j < kBlock; ++j) {
            const vf x = (written ? ampRow[j] : carried) + zero[j];
            vf z = 0.998f * z1 + 0.002f * (x + 1e-12f);
            z = ZOMA_SANE(z) ? z : kZero;
            z1 = z;
            carried = x - z;
            ampRow[j] = carried;

            cross += crossD;
            vol += volD;
            panL += panLD;
            panR += panRD;
            vf sig = (1.0f - cross) * carried + cross * crossIn[j];
            if constexpr (kDrives) {
                drive += driveD;
                if (any(drive > 1024.0f)) {
                    for (int k = 0; k < W; ++k)
                        if (drive[k] > 1024.0f) sig[k] = overdrive(pb, sig[k], drive[k]);
                }
            }
            envelope *= decay;
            const vf m = envelope * vol * master[j];
            vf l = m * left[j] + sig * m * panL;
            vf r = m * right[j] + sig * m * panR;
            const vi finite = (ZOMA_ABS(l) <= 3.4e38f) & (ZOMA_ABS(r) <= 3.4e38f);
            l = finite ? l : kZero;
            r = finite ? r : kZero;
            const vf sum = l + r;
            const vi loud = (sum * sum > 1e-8f) | (m > 1e-5f);
            state = loud ? vi{} : state - closed;
            laneL[j] = l;
            laneR[j] = r;
        }
    };
    if (mayDrive) {
        samples(std::true_type{});
    } else {
        samples(std::false_type{});
        drive = driveEnd;
    }
    out[pb.amp] = carried;
    // Transposed, W samples at a time, the bus's sums are sums of whole vectors; a full group's
    // count of voices is known when compiled.
    for (int j = 0; j < kBlock; j += W) {
        transposeLanes(laneL + j);
        transposeLanes(laneR + j);
        vf toL, toR;
        std::memcpy(&toL, busL + j, sizeof toL);
        std::memcpy(&toR, busR + j, sizeof toR);
        if (n == W) {
            addVoices<W>(laneL + j, n, toL);
            addVoices<W>(laneR + j, n, toR);
        } else {
            addVoices<0>(laneL + j, n, toL);
            addVoices<0>(laneR + j, n, toR);
        }
        std::memcpy(busL + j, &toL, sizeof toL);
        std::memcpy(busR + j, &toR, sizeof toR);
    }
    for (int k = 0; k < n; ++k) {
        sVoiceII& x = *v[k];
        x.cCROSSFADE_II = cross[k];
        x.cAMP_VOL_II = vol[k];
        x.cAMP_PAN_L_II = panL[k];
        x.cAMP_PAN_R_II = panR[k];
        x.cAMP_OVERDRIVE_II = drive[k];
        x.cVOICE_ENVELOPE = envelope[k];
        x.cAC_Z1 = z1[k];
        e.iVSVoiceMuteCounter[slot[k]] = state[k];
    }
}

bool BlockRender::prepare() {
    const uint32_t flags = pb.flags;
    osc1On = (flags & kBitOSC1) == 0;
    // Hard sync moves the slaves' phases within the sample: left to the per-sample render.
    if (osc1On && (pb.osc2Sync != 0 || pb.osc3Sync != 0 || pb.wt1Sync != 0 || pb.wt2Sync != 0)) return false;
    // A voice that may stop within the block is left to the per-sample render, which stops it
    // at its sample: its count of silent samples must stay at or below 100 for the whole block.
    for (int k = 0; k < n; ++k)
        if (c[k]->cKB_GATE_I == 0 && e.iVSVoiceMuteCounter[slot[k]] > 100 - kBlock) return false;
    filter1 = (flags & kBitFLT1) == 0;
    filter2 = (flags & kBitFLT2) == 0;
    if (filter1 && !limiterFits<Flt1Fields>()) return false;
    if (filter2 && !limiterFits<Flt2Fields>()) return false;

    if (switchedOffRowsSet())
        for (int k = 0; k < n; ++k) silenceSwitchedOffRows(*v[k]);
    loadOsc<Osc1Fields>(o1, cZERO_OUT);
    loadOsc<Osc2Fields>(o2, pb.osc2Fm);
    loadOsc<Osc3Fields>(o3, pb.osc3Fm);

    // Modules whose output nobody hears in this block are left out, as in the voice render.
    auto heard = [&](const PartBlock::Listeners& l) {
        if (l.other) return true;
        for (int m = 0; m < 5; ++m) {
            if (((l.mixer >> m) & 1u) == 0) continue;
            for (int k = 0; k < n; ++k) {
                const sVoiceII& x = *v[k];
                const float levels[5][2] = {{x.cMIX1_LEVEL_II, x.cMIX1_LEVEL_D},
                                            {x.cMIX2_LEVEL_II, x.cMIX2_LEVEL_D},
                                            {x.cMIX3_LEVEL_II, x.cMIX3_LEVEL_D},
                                            {x.cMIX4_LEVEL_II, x.cMIX4_LEVEL_D},
                                            {x.cMIX5_LEVEL_II, x.cMIX5_LEVEL_D}};
                if (!negligible(levels[m][0], levels[m][1], kSilentLevel)) return true;
            }
        }
        return false;
    };
    osc2 = (flags & kBitOSC2) == 0 && heard(pb.osc2Listeners);
    osc3 = (flags & kBitOSC3) == 0 && heard(pb.osc3Listeners);
    sub = (flags & kBitTR808) == 0 && heard(pb.subListeners);
    pink = (flags & kBitPink) == 0 && heard(pb.pinkListeners);
    mix13 = (flags & kBitMix13) == 0;
    mix45 = (flags & kBitMix45) == 0;
    mixer = mix13 || mix45;

    for (int& w : writer) w = kNone;
    auto writes = [&](int row, int module) {
        if (writer[row] == kNone) writer[row] = module;
    };
    if (pb.envelopesRead)
        for (int d = 0; d < 12; ++d) writes(cMEG1_OUT + d, kEnvelopes);
    if (osc1On) writes(cOSC1_OUT, kOsc1);
    if (osc2) writes(cOSC2_OUT, kOsc2);
    if (osc3) writes(cOSC3_OUT, kOsc3);
    if (sub) writes(cTR808_OUT, kSub);
    writes(cZERO_OUT, kNoise);
    writes(cNOISE_OUT, kNoise);
    if (pink) writes(cPINKNOISE_OUT, kNoise);
    if (mixer) {
        writes(cMIX13_OUT, kMixer);
        writes(cMIX45_OUT, kMixer);
        writes(cMIX_OUT, kMixer);
    }
    if (filter1) {
        writes(cFLT_OUT, kFilter1);
        writes(cFLT_SUBOUT, kFilter1);
    }
    if (filter2) {
        writes(cFLT2_OUT, kFilter2);
        writes(cFLT2_SUBOUT, kFilter2);
    }
    writes(cFLT12_OUT, kFilterSum);
    const int ampWriter = writer[pb.amp];
    writes(pb.amp, kAmpDC);
    if (!feedForward()) return false;
    writer[pb.amp] = ampWriter;

    if (scope < 0)
        for (int k = 0; k < n; ++k)
            if (slot[k] == e.m_iLastVoice) scope = k;

    // A buffer of the block's samples for each row a module reads.
    int pooled = 0;
    int bufferedRows[16];
    auto reads = [&](int32_t row) {
        if (buffer[row] != nullptr) return;
        bufferedRows[pooled] = row;
        buffer[row] = pool[pooled++];
    };
    if (osc2 && o2.anyFm) reads(pb.osc2Fm);
    if (osc3 && o3.anyFm) reads(pb.osc3Fm);
    if (mixer)
        for (int m = 0; m < 5; ++m) reads(pb.mix[m]);
    if (filter1) reads(pb.flt);
    if (filter2) reads(pb.flt2);
    for (int32_t row :
         {int32_t(cFLT_OUT), int32_t(cFLT2_OUT), int32_t(cZERO_OUT), pb.amp, pb.cross, pb.ampL, pb.ampR})
        reads(row);
    loadRows();
    // Rows that nothing writes in this block read as they stand; those that read 0 (switched-off
    // outputs) share a buffer of zeros. (The amplifier's input is written by its DC blocker.)
    for (int b = 0; b < pooled; ++b) {
        const int row = bufferedRows[b];
        if (writer[row] != kNone) continue;
        if (row != pb.amp && !any(reinterpret_cast<vi>(out[row]) != 0)) {
            buffer[row] = const_cast<vf*>(kZeroRow); // read only: no module writes the row
            continue;
        }
        for (int j = 0; j < kBlock; ++j) buffer[row][j] = out[row];
    }
    // The limiters' delay rings are read and written at the end of the filters: fetch them
    // into the cache while the oscillators run.
    if (filter1) prefetchRing<Flt1Fields>();
    if (filter2) prefetchRing<Flt2Fields>();
    return true;
}

template <typename F> void BlockRender::prefetchRing() {
    for (int k = 0; k < n; ++k) {
        chunkware_simple::SimpleLimit& l = (e.*F::LIMITER)[slot[k]];
        const chunkware_simple::SimpleLimit::Detector s = l.detector();
        const float* ring = l.ring();
        const uint32_t mask = l.ringMask();
        for (uint32_t i = 0; i < s.hold + kBlock; i += 16)
            __builtin_prefetch(ring + ((s.cur - s.hold + i) & mask));
        __builtin_prefetch(ring + ((s.cur + kBlock - 1) & mask));
    }
}

void BlockRender::front() {
    if (pb.envelopesRead) {
        for (int d = 0; d < 12; ++d) {
            vf value = out[cMEG1_OUT + d];
            const vf step = out[cMEG1_D + d];
            vf* dst = rowBuffer(cMEG1_OUT + d);
            for (int j = 0; j < kBlock; ++j) {
                value += step;
                dst[j] = value;
            }
            out[cMEG1_OUT + d] = value;
        }
    }

    bool* wrapTo = scope >= 0 ? wrapped : nullptr;
    o1.out = out[cOSC1_OUT];
    o2.out = out[cOSC2_OUT];
    o3.out = out[cOSC3_OUT];
    if (osc1On)
        runOsc(o1, cZERO_OUT, pb.osc1Pm, cOSC1_OUT, wrapTo);
    else
        runOsc1PhaseOnly(wrapTo);
    if (osc2) runOsc(o2, pb.osc2Fm, pb.osc2Pm, cOSC2_OUT, nullptr);
    if (osc3) runOsc(o3, pb.osc3Fm, pb.osc3Pm, cOSC3_OUT, nullptr);
    storeOsc<Osc1Fields>(o1);
    storeOsc<Osc2Fields>(o2);
    storeOsc<Osc3Fields>(o3);
    if (sub) runSub();
    runNoise(pink);
    if (mixer) runMixer(mix13, mix45, scope >= 0 ? mixScope : nullptr);
}

void BlockRender::back(const float* master) {
    {
        const vf* a = buffer[cFLT_OUT];
        const vf* b = buffer[cFLT2_OUT];
        vf* dst = rowBuffer(cFLT12_OUT);
        for (int j = 0; j < kBlock; ++j) dst[j] = a[j] + b[j];
        out[cFLT12_OUT] = a[kBlock - 1] + b[kBlock - 1];
    }
    runAmp(master);

    if (scope >= 0) {
        ScopeWriter scopeWriter(e);
        for (int j = 0; j < kBlock; ++j) {
            scopeWriter.timing();
            if (mixer) scopeWriter.write(7, mixScope[j]);
            if (filter1) scopeWriter.write(9, flt1Scope[j]);
            if (filter2) scopeWriter.write(13, flt2Scope[j]);
            scopeWriter.write(22, e.outputBuffer[0][j]);
            scopeWriter.write(23, e.outputBuffer[1][j]);
            scopeWriter.endOfSample(wrapped[j]);
        }
    }
    store();
}

void BlockRender::store() {
    // Only the rows the render wrote have changed.
    int written[kNumVoiceOutputs];
    int count = 0;
    const int* rows = pb.laneRowList;
    for (int r = 0; r < pb.laneRowCount; ++r)
        if (writer[rows[r]] != kNone || rows[r] == pb.amp) written[count++] = rows[r];
    if (n == W) {
        // Row by row: each row's vector is read once and its lanes stored straight from it.
        float* outs[W];
        for (int k = 0; k < W; ++k) outs[k] = v[k]->out;
        for (int r = 0; r < count; ++r) {
            const int row = written[r];
            const vf value = out[row];
            for (int k = 0; k < W; ++k) outs[k][row] = value[k];
        }
    } else {
        for (int k = 0; k < n; ++k)
            for (int r = 0; r < count; ++r) v[k]->out[written[r]] = out[written[r]][k];
    }
    if (!pb.envelopesRead)
        for (int k = 0; k < n; ++k) advanceEnvelopes(*v[k], kBlock);
}

#undef ZOMA_SANE
#undef ZOMA_ABS

// Renders up to 2 * W voices (slots) of part pb: two renders side by side where there are more
// than W. See renderLaneBlock.
bool renderBlock(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count, const float* master) {
    // The scope picks the voice it follows when it completes a sweep; a voice rendered one by
    // one, or in a later group of four, would follow at once. While such a change is pending
    // for one of these voices, they are left to the per-sample render, which does the same.
    if (e.m_iNewVoice != e.m_iLastVoice)
        for (int k = 0; k < count; ++k)
            if (slots[k] == e.m_iNewVoice) return false;
    // Two renders and their filter jobs take some 70 KB: they live in the engine, not on the
    // host's audio-thread stack.
    struct Scratch {
        alignas(BlockRender) unsigned char render[2][sizeof(BlockRender)];
        FilterJob jobs[2];
    };
    static_assert(std::is_trivially_destructible_v<Scratch> && std::is_trivially_destructible_v<BlockRender>);
    static_assert(sizeof(Scratch) <= sizeof e.m_LaneBlockScratch);
    static_assert(alignof(Scratch) <= 64); // the engine aligns its scratch to 64
    // The voices' outputs are written first (switched-off outputs) and then read: fetch their
    // lines for all the voices at once rather than one voice's at a time. The same for the
    // limiters' detectors (their first lines), which prepare reads first.
    auto detector = [](const chunkware_simple::SimpleLimit& l) {
        const char* at = reinterpret_cast<const char*>(&l);
        for (int b = 0; b < 192; b += 64) __builtin_prefetch(at + b, 1);
    };
    for (int k = 0; k < count; ++k) {
        const float* outs = e.vii[slots[k]].out;
        for (size_t b = 0; b < sizeof e.vii[0].out; b += 64) __builtin_prefetch(outs + b / sizeof(float), 1);
        if ((pb.flags & kBitFLT1) == 0) detector((e.*Flt1Fields::LIMITER)[slots[k]]);
        if ((pb.flags & kBitFLT2) == 0) detector((e.*Flt2Fields::LIMITER)[slots[k]]);
    }
    Scratch* scratch = new (e.m_LaneBlockScratch) Scratch;
    BlockRender& first = *new (scratch->render[0]) BlockRender(e, pb, slots, count < W ? count : W);
    if (count <= W) {
        if (!first.prepare()) return false;
        BlockRender* renders[1] = {&first};
        first.front();
        if (first.runs(1)) runFilters<Flt1Fields>(renders, 1, scratch->jobs);
        if (first.runs(2)) runFilters<Flt2Fields>(renders, 1, scratch->jobs);
        first.back(master);
        return true;
    }
    BlockRender& second = *new (scratch->render[1]) BlockRender(e, pb, slots + W, count - W);
    if (!first.prepare() || !second.prepare()) return false;
    BlockRender* renders[2] = {&first, &second};
    first.front();
    second.front();
    if (first.runs(1)) runFilters<Flt1Fields>(renders, 2, scratch->jobs);
    if (first.runs(2)) runFilters<Flt2Fields>(renders, 2, scratch->jobs);
    // The bus receives the first render's voices before the second's, sample by sample.
    first.back(master);
    second.back(master);
    return true;
}
