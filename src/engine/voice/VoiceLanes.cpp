// The lane render: see VoiceLanes.h. Every value of the hot modules is one small vector with an
// entry per voice (lane); the arithmetic per lane is that of VoiceKernels.h, written on vectors.
// Table reads (oscillator waves, saturation curves), the oscillators' phase logic and the
// limiters stay per lane.

#include "engine/voice/VoiceLanes.h"

#include <cstring>

namespace zoma::voice {

namespace {

constexpr int L = kLanes;
constexpr int kBlock = zoma::kBlockSize;

// One value per lane.
using vf = float __attribute__((vector_size(L * sizeof(float))));
using vi = int32_t __attribute__((vector_size(L * sizeof(int32_t))));
using vu = uint32_t __attribute__((vector_size(L * sizeof(uint32_t))));

// (Helpers take vectors by reference: passed by value, 32-byte vectors would change the calling
// convention between builds with and without AVX.)
#define ZOMA_ABS(x) reinterpret_cast<vf>(reinterpret_cast<vu>(x) & 0x7fffffffu)
// True (all bits set) where |x| is a number below kSampleLimit.
#define ZOMA_SANE(x) (ZOMA_ABS(x) < kSampleLimit)

// The mask is copied into two 64-bit halves, 16 bytes in all, which is four 32-bit lanes. With a
// larger L this would look at the first four lanes alone, so the copy has to grow with the lane
// count.
inline bool any(const vi& mask) {
    uint64_t half[2];
    std::memcpy(half, &mask, sizeof half);
    return (half[0] | half[1]) != 0;
}

// A wave of silence for lanes without a voice.
alignas(64) const float kSilentWave[2 * 512] = {};

// The running values (phase, frq, pm, fma) come with a per-sample step in the D field beside them.
// The steps stay constant through a block, so the running values alone are written back by
// storeOsc.
struct OscLanes {
    vu phase, pm, pmD;
    vi frq, frqD;
    vf fma, fmaD;
    vi live;              // lanes with a wave (a lane without one stands still)
    const float* wave[L]; // silence where there is no wave
    int32_t fm[L];        // frequency modulation in this block (fmInput)
    // anyFm and allLive are worked out once before the sample loop and are not refreshed when a
    // lane is cleared in mid-block. That holds because clearLane leaves zero phase, zero steps and
    // a silent wave: the unmasked path then moves nothing in that lane.
    bool anyFm;
    bool allLive;
};

// Two kinds of data share this struct: filter memory that lives on in the voice (old1 to old4,
// resoinp, dc and the II values), and the block's coefficient plan (g0 to dt), which is rebuilt at
// each load and not stored.
struct FilterLanes {
    vf driveII, driveD, cutII, cutD, resII, resD, shiftII, shiftD, gain;
    vf old1, old2, old3, old4, resoinp, dc;
    vf cutI, resI; // the voice's control-rate cutoff and resonance (type 7)
    vf g0, dg, k0, dk, t0, dt;
    int32_t ramped[L];
    bool allRamped;
    // Points at the engine's own limiter for the slot, so its state changes in place and needs no
    // store. Null marks a lane without a voice.
    chunkware_simple::SimpleLimit* limiter[L];
};

// Holds the whole working state of up to L voices for one block. loadLane fills lane k from a
// voice record, the sample loop advances it, and storeLane writes it back; a field that changes
// per sample and must outlast the block needs a line in both.
struct Lanes {
    vf out[kNumVoiceOutputs];
    // The rows of out the lane render reads or writes; the others are not copied.
    int rows[kNumVoiceOutputs];
    int rowCount;
    OscLanes o1, o2, o3;
    vf subCount[6], subHalf[6], subPeriod[6], subOffset;
    vu random;
    vf acNoise, pink[6];
    vf mix[5], mixD[5];
    FilterLanes f1, f2;
    vf crossII, crossD, volII, volD, panLII, panLD, panRII, panRD;
    vf driveII, driveD, envelope, decay, z1;
    vi state, gate;
    int slot[L];
};

// An oscillator whose field set has no FMA_II gets zero FM amounts at compile time, since there is
// no member to read.
template <typename F> void loadOsc(const sVoiceII& v, OscLanes& o, int k, int32_t fmSlot) {
    if constexpr (F::FMA_II != nullptr)
        o.fm[k] = fmInput<F>(v, fmSlot) != cZERO_OUT ? 1 : 0;
    else
        o.fm[k] = 0;
    o.phase[k] = v.*F::PHASE;
    o.frq[k] = v.*F::FRQ_II;
    o.frqD[k] = v.*F::FRQ_D;
    o.pm[k] = v.*F::PM_II;
    o.pmD[k] = v.*F::PM_D;
    if constexpr (F::FMA_II != nullptr) {
        o.fma[k] = v.*F::FMA_II;
        o.fmaD[k] = v.*F::FMA_D;
    } else {
        o.fma[k] = o.fmaD[k] = 0.0f;
    }
    // -1 sets all bits, so live serves both as an operand of & and as a per-lane selector in the
    // vector ?: of oscLanes.
    o.live[k] = v.*F::WT != nullptr ? -1 : 0;
    o.wave[k] = v.*F::WT != nullptr ? v.*F::WT : kSilentWave;
}

template <typename F> void storeOsc(sVoiceII& v, const OscLanes& o, int k) {
    v.*F::PHASE = o.phase[k];
    v.*F::FRQ_II = o.frq[k];
    v.*F::PM_II = o.pm[k];
    if constexpr (F::FMA_II != nullptr) v.*F::FMA_II = o.fma[k];
}

// Besides copying the voice's filter state, this asks planFilter for the coefficients' start
// values and per-sample slopes, or for the word that they do not follow a straight line (ramped
// 0), in which case filterLanes reads the tables at each sample.
template <typename F> void loadFilter(CEngineZOMA& e, int slot, FilterLanes& f, int k, const PartBlock& pb) {
    const sVoiceII& v = e.vii[slot];
    const sVoiceI& c = e.vi[slot];
    f.driveII[k] = v.*F::DRIVE_II;
    f.driveD[k] = v.*F::DRIVE_D;
    f.cutII[k] = v.*F::CUTOFF_II;
    f.cutD[k] = v.*F::CUTOFF_D;
    f.resII[k] = v.*F::RESON_II;
    f.resD[k] = v.*F::RESON_D;
    f.shiftII[k] = v.*F::SHIFT_II;
    f.shiftD[k] = v.*F::SHIFT_D;
    f.gain[k] = v.*F::GAIN_II;
    f.old1[k] = v.*F::OLD1;
    f.old2[k] = v.*F::OLD2;
    f.old3[k] = v.*F::OLD3;
    f.old4[k] = v.*F::OLD4;
    f.resoinp[k] = v.*F::RESOINP;
    f.dc[k] = v.*F::DC;
    f.cutI[k] = c.*F::CUTOFF;
    f.resI[k] = c.*F::RESON;
    FilterPlan plan;
    planFilter<F>(v, c, pb, plan);
    f.ramped[k] = plan.ramped ? 1 : 0;
    f.g0[k] = plan.g0;
    f.dg[k] = plan.dg;
    f.k0[k] = plan.k0;
    f.dk[k] = plan.dk;
    f.t0[k] = plan.t0;
    f.dt[k] = plan.dt;
    f.limiter[k] = &(e.*F::LIMITER)[slot];
}

// With filter type 7 the sample loop does not advance cutII and resII, so these two go back as
// they were loaded.
template <typename F> void storeFilter(sVoiceII& v, const FilterLanes& f, int k) {
    v.*F::DRIVE_II = f.driveII[k];
    v.*F::CUTOFF_II = f.cutII[k];
    v.*F::RESON_II = f.resII[k];
    v.*F::SHIFT_II = f.shiftII[k];
    v.*F::OLD1 = f.old1[k];
    v.*F::OLD2 = f.old2[k];
    v.*F::OLD3 = f.old3[k];
    v.*F::OLD4 = f.old4[k];
    v.*F::RESOINP = f.resoinp[k];
    v.*F::DC = f.dc[k];
}

// A lane without a voice: everything at rest, its oscillators reading silence.
void clearLane(Lanes& s, int k) {
    // The slot of -1 makes storeLane and syncLane return early. Without it, the closing store loop
    // of renderLanes would address a record for a lane that has none, or overwrite one already
    // stored for a stopped voice.
    s.slot[k] = -1;
    for (vf& row : s.out) row[k] = 0.0f;
    for (OscLanes* o : {&s.o1, &s.o2, &s.o3}) {
        o->phase[k] = o->pm[k] = o->pmD[k] = 0;
        o->frq[k] = o->frqD[k] = 0;
        o->fma[k] = o->fmaD[k] = 0.0f;
        o->wave[k] = kSilentWave;
        o->live[k] = 0;
        o->fm[k] = 0;
    }
    for (int d = 0; d < 6; ++d) s.subCount[d][k] = s.subHalf[d][k] = s.subPeriod[d][k] = s.pink[d][k] = 0.0f;
    s.subOffset[k] = 0.0f;
    s.random[k] = 0;
    s.acNoise[k] = 0.0f;
    for (int m = 0; m < 5; ++m) s.mix[m][k] = s.mixD[m][k] = 0.0f;
    for (FilterLanes* f : {&s.f1, &s.f2}) {
        for (vf* x :
             {&f->driveII, &f->driveD, &f->cutII, &f->cutD, &f->resII, &f->resD,    &f->shiftII, &f->shiftD,
              &f->gain,    &f->old1,   &f->old2,  &f->old3, &f->old4,  &f->resoinp, &f->dc,      &f->cutI,
              &f->resI,    &f->g0,     &f->dg,    &f->k0,   &f->dk,    &f->t0,      &f->dt})
            (*x)[k] = 0.0f;
        // Marked as ramped so that the per-lane table path skips it; its zero start values and
        // slopes then give zero coefficients.
        f->ramped[k] = 1;
        f->limiter[k] = nullptr;
    }
    for (vf* x : {&s.crossII, &s.crossD, &s.volII, &s.volD, &s.panLII, &s.panLD, &s.panRII, &s.panRD,
                  &s.driveII, &s.driveD, &s.envelope, &s.decay, &s.z1})
        (*x)[k] = 0.0f;
    s.state[k] = 0;
    // A nonzero gate stops the mute counter from counting, so an empty lane stays at 0 and cannot
    // reach the stop test again.
    s.gate[k] = 1;
}

void loadLane(CEngineZOMA& e, const PartBlock& pb, Lanes& s, int k, int slot) {
    sVoiceII& v = e.vii[slot];
    // Has to come before the reads below, because it works on the voice record itself and the lane
    // must pick up what it leaves there.
    silenceSwitchedOff(v, pb);
    s.slot[k] = slot;
    // Rows outside s.rows keep the zeros from the memset in renderLanes. A module that reads a
    // further output therefore needs that row reported by forEachLaneRow.
    for (int r = 0; r < s.rowCount; ++r) s.out[s.rows[r]][k] = v.out[s.rows[r]];
    // renderLanes passes no FM row for OSC1, so its fm flag must stay 0; a set flag would make
    // oscLanes read through a null pointer.
    loadOsc<Osc1Fields>(v, s.o1, k, cZERO_OUT);
    loadOsc<Osc2Fields>(v, s.o2, k, pb.osc2Fm);
    loadOsc<Osc3Fields>(v, s.o3, k, pb.osc3Fm);
    const float* counts[6] = {&v.cTR808_1, &v.cTR808_2, &v.cTR808_3, &v.cTR808_4, &v.cTR808_5, &v.cTR808_6};
    const float* halves[6] = {&v.cTR808_1H, &v.cTR808_2H, &v.cTR808_3H,
                              &v.cTR808_4H, &v.cTR808_5H, &v.cTR808_6H};
    const float* periods[6] = {&v.cTR808_1F, &v.cTR808_2F, &v.cTR808_3F,
                               &v.cTR808_4F, &v.cTR808_5F, &v.cTR808_6F};
    const float* pinks[6] = {&e.fPinkBuf1[slot], &e.fPinkBuf2[slot], &e.fPinkBuf3[slot],
                             &e.fPinkBuf4[slot], &e.fPinkBuf5[slot], &e.fPinkBuf6[slot]};
    for (int d = 0; d < 6; ++d) {
        s.subCount[d][k] = *counts[d];
        s.subHalf[d][k] = *halves[d];
        s.subPeriod[d][k] = *periods[d];
        s.pink[d][k] = *pinks[d];
    }
    s.subOffset[k] = v.cTR808_OFFSET;
    s.random[k] = e.iRandomValue[slot];
    s.acNoise[k] = v.cAC_NOISE;
    const float* levels[5][2] = {{&v.cMIX1_LEVEL_II, &v.cMIX1_LEVEL_D},
                                 {&v.cMIX2_LEVEL_II, &v.cMIX2_LEVEL_D},
                                 {&v.cMIX3_LEVEL_II, &v.cMIX3_LEVEL_D},
                                 {&v.cMIX4_LEVEL_II, &v.cMIX4_LEVEL_D},
                                 {&v.cMIX5_LEVEL_II, &v.cMIX5_LEVEL_D}};
    for (int m = 0; m < 5; ++m) {
        s.mix[m][k] = *levels[m][0];
        s.mixD[m][k] = *levels[m][1];
    }
    loadFilter<Flt1Fields>(e, slot, s.f1, k, pb);
    loadFilter<Flt2Fields>(e, slot, s.f2, k, pb);
    s.crossII[k] = v.cCROSSFADE_II;
    s.crossD[k] = v.cCROSSFADE_D;
    s.volII[k] = v.cAMP_VOL_II;
    s.volD[k] = v.cAMP_VOL_D;
    s.panLII[k] = v.cAMP_PAN_L_II;
    s.panLD[k] = v.cAMP_PAN_L_D;
    s.panRII[k] = v.cAMP_PAN_R_II;
    s.panRD[k] = v.cAMP_PAN_R_D;
    s.driveII[k] = v.cAMP_OVERDRIVE_II;
    s.driveD[k] = v.cAMP_OVERDRIVE_D;
    s.envelope[k] = v.cVOICE_ENVELOPE;
    s.decay[k] = v.cVOICE_DECAY;
    s.z1[k] = v.cAC_Z1;
    s.state[k] = e.iVSVoiceMuteCounter[slot];
    s.gate[k] = e.vi[slot].cKB_GATE_I;
}

// Writes lane k back into its voice; `samples` of the block were rendered.
void storeLane(CEngineZOMA& e, const PartBlock& pb, Lanes& s, int k, int samples) {
    // An empty or already stopped lane has no record to write to.
    const int slot = s.slot[k];
    if (slot < 0) return;
    sVoiceII& v = e.vii[slot];
    for (int r = 0; r < s.rowCount; ++r) v.out[s.rows[r]] = s.out[s.rows[r]][k];
    // When no module reads the envelopes, the sample loop leaves them alone and they are caught up
    // here in one go. That is why the sample count matters: a voice stopped at sample j passes j +
    // 1, not the block size.
    if (!pb.envelopesRead) advanceEnvelopes(v, samples);
    storeOsc<Osc1Fields>(v, s.o1, k);
    storeOsc<Osc2Fields>(v, s.o2, k);
    storeOsc<Osc3Fields>(v, s.o3, k);
    float* counts[6] = {&v.cTR808_1, &v.cTR808_2, &v.cTR808_3, &v.cTR808_4, &v.cTR808_5, &v.cTR808_6};
    float* pinks[6] = {&e.fPinkBuf1[slot], &e.fPinkBuf2[slot], &e.fPinkBuf3[slot],
                       &e.fPinkBuf4[slot], &e.fPinkBuf5[slot], &e.fPinkBuf6[slot]};
    // The half and full periods are not written back, as the dividers change nothing but their
    // counts.
    for (int d = 0; d < 6; ++d) {
        *counts[d] = s.subCount[d][k];
        *pinks[d] = s.pink[d][k];
    }
    e.iRandomValue[slot] = s.random[k];
    v.cAC_NOISE = s.acNoise[k];
    float* levels[5] = {&v.cMIX1_LEVEL_II, &v.cMIX2_LEVEL_II, &v.cMIX3_LEVEL_II, &v.cMIX4_LEVEL_II,
                        &v.cMIX5_LEVEL_II};
    for (int m = 0; m < 5; ++m) *levels[m] = s.mix[m][k];
    storeFilter<Flt1Fields>(v, s.f1, k);
    storeFilter<Flt2Fields>(v, s.f2, k);
    v.cCROSSFADE_II = s.crossII[k];
    v.cAMP_VOL_II = s.volII[k];
    v.cAMP_PAN_L_II = s.panLII[k];
    v.cAMP_PAN_R_II = s.panRII[k];
    v.cAMP_OVERDRIVE_II = s.driveII[k];
    v.cVOICE_ENVELOPE = s.envelope[k];
    v.cAC_Z1 = s.z1[k];
    e.iVSVoiceMuteCounter[slot] = s.state[k];
}

// OSC1, OSC2 or OSC3 of every lane as osc1 / oscPM compute it for one voice: the phase logic on
// vectors, the two table reads per lane. Returns the lanes whose phase wrapped.
inline vi oscLanes(OscLanes& o, const vf* fmRow, int32_t pm, vf& out) {
    const vi live = o.live;
    // The addition is done unsigned because it may wrap, and signed overflow is undefined. The
    // increment takes its step first, so this sample already moves by the new value.
    const vu c = reinterpret_cast<vu>(o.frq) + reinterpret_cast<vu>(o.frqD);
    const vu old = o.phase;
    const vu x = (old + c) & kPhaseMask;
    // A phase that came out smaller than before has passed the top. With 25 phase bits, 0x1fffff0
    // + 0x20 gives 0x10 after the mask, which is below the old value.
    const vi wrapped = live & (x < old);
    if (o.allLive) {
        o.frq = reinterpret_cast<vi>(c);
        o.phase = x;
    } else {
        o.frq = live ? reinterpret_cast<vi>(c) : o.frq;
        o.phase = live ? x : old;
    }
    // FM shifts the place that is read, not the stored phase. Modulation thus does not add up over
    // samples, and wrap detection and sync see the plain phase.
    vu read = x;
    if (o.anyFm) {
        // The FM amount is used first and stepped afterwards, the reverse of the frequency. A lane
        // without modulation skips both, so its amount stands still.
        for (int k = 0; k < L; ++k) {
            if (o.fm[k] == 0 || live[k] == 0) continue;
            const uint32_t offset = fmOffset(o.fma[k] * (*fmRow)[k]);
            o.fma[k] += o.fmaD[k];
            read[k] = (old[k] + c[k] + offset) & kPhaseMask;
        }
    }
    // The top nine phase bits choose one of 512 pairs, and the cleared low bit lands on the first
    // float of the pair. Phase 0x30000 shifted by 15 is 6, so pair 3 at floats 6 and 7.
    const vu index = (read >> 15) & 0x3feu;
    const vf position = __builtin_convertvector(reinterpret_cast<vi>(read), vf); // below 2^25: as the voice's
    vf d;
    // Each pair is a slope and an offset for a line over the whole phase value, not over the
    // fraction within the segment, so position needs no subtraction of the segment's start.
    for (int k = 0; k < L; ++k) d[k] = o.wave[k][index[k]] * position[k] + o.wave[k][index[k] + 1];
    // Pulse modulation subtracts a second read of the same wave, displaced by pm. With a
    // displacement of 0 the two reads coincide and cancel. The displacement is stepped after its
    // use.
    if (pm != 0) {
        const vu read2 = (read + o.pm) & kPhaseMask;
        const vu index2 = (read2 >> 15) & 0x3feu;
        const vf position2 = __builtin_convertvector(reinterpret_cast<vi>(read2), vf);
        for (int k = 0; k < L; ++k) d[k] -= o.wave[k][index2[k]] * position2[k] + o.wave[k][index2[k] + 1];
        o.pm = o.allLive ? o.pm + o.pmD : (live ? o.pm + o.pmD : o.pm);
    }
    // Lanes without a wave keep what their output row held before instead of taking a value from
    // the silent wave.
    out = o.allLive ? -d : (live ? -d : out);
    return wrapped;
}

// Hard sync of lane k's slaves at OSC1's wrap to phase x with increment c (as hardSync).
inline void syncLane(CEngineZOMA& e, Lanes& s, const PartBlock& pb, int k, uint32_t x, int32_t c) {
    // c is the divisor below, so zero must not get through. A negative increment also makes x
    // smaller than old in ordinary steps, which would look like a wrap.
    if (c <= 0 || s.slot[k] < 0) return;
    // x / c is the part of a sample that has passed since the wrap, and the slave is set to that
    // part of its own increment: x = 100, c = 400 and frq = 800 give 200. The product needs 64
    // bits. Mode 1 syncs at each wrap, other nonzero modes just when the slave is past half its
    // cycle (0x1000000 of 2^25).
    auto sync = [x, c](int32_t mode, uint32_t phase, int32_t frq) {
        if (mode == 1 || (mode != 0 && phase > 0x1000000u))
            return static_cast<uint32_t>(static_cast<int64_t>(x) * frq / c) & kPhaseMask;
        return phase;
    };
    s.o2.phase[k] = sync(pb.osc2Sync, s.o2.phase[k], s.o2.frq[k]);
    s.o3.phase[k] = sync(pb.osc3Sync, s.o3.phase[k], s.o3.frq[k]);
    // The wavetable phases have no lane copy because lanesCover demands that those modules are
    // off, so they are synced directly in the voice record.
    sVoiceII& v = e.vii[s.slot[k]];
    v.cWT1_PHASE = sync(pb.wt1Sync, v.cWT1_PHASE, v.cWT1_FRQ_II);
    v.cWT2_PHASE = sync(pb.wt2Sync, v.cWT2_PHASE, v.cWT2_FRQ_II);
}

// Filter 1 or 2 of every lane at sample j (filter types 6 and 7), as filter<F> computes it.
template <typename F>
void filterLanes(FilterLanes& f, vf (&out)[kNumVoiceOutputs], const PartBlock& pb, int j, int n) {
    const CTLParameterTables& tl = *pb.tl;
    const bool four = pb.*F::TYPE == 6;
    const vf in = out[pb.*F::INP];
    // Drive and shift step before use. resoinp still holds what the previous sample left, so the
    // feedback is one sample old.
    const vf drive = f.driveII += f.driveD;
    const vf p = drive * in + f.resoinp;
    const vf shift = f.shiftII += f.shiftD;
    vf fsat;
    for (int k = 0; k < L; ++k) fsat[k] = curveAt(pb.filterLimiter, p[k]);
    // Type 6 uses the smoothed cutoff and resonance and steps them here; type 7 takes the
    // control-rate values, which stay fixed for the block.
    const vf cut = four ? (f.cutII += f.cutD) : f.cutI;
    const vf reson = four ? (f.resII += f.resD) : f.resI;
    const float t = static_cast<float>(j);
    // The coefficients are computed from j rather than summed up, so rounding does not build up
    // and there is no state to store. A start of 0.5 with a slope of 0.001 is 0.51 at sample 10.
    vf g = f.g0 + f.dg * t;
    vf k1 = f.k0 + f.dk * t;
    vf law = f.t0 + f.dt * t;
    const float* lawTable = four ? tl.CutoffToReson24cc : tl.CutoffToReson18cc;
    for (int k = 0; k < n && !f.allRamped; ++k) {
        if (f.ramped[k] != 0) continue;
        // The input itself moves the cutoff here, which rules out a straight line over the block.
        // A cutoff of 60 with shift 1 and input 0.5 is looked up at 60.1.
        const float at = cut[k] + 0.2f * shift[k] * in[k];
        g[k] = tableAt(tl.LP6dBCutoffToA, 4096, at);
        k1[k] = tableAt(tl.LP6dBCutoffToB, 4096, at);
        law[k] = tableAt(lawTable, 1024, at);
    }
    vf s, x;
    cascadeLanes(f, four, g, k1, fsat, reson, law, s, x);
    // A reference into the output row, so the limiter results and the zeros of a restart below
    // land directly where later modules read them.
    vf& y = out[F::OUT];
    for (int k = 0; k < n; ++k) y[k] = f.limiter[k] != nullptr ? limit(*f.limiter[k], x[k]) : 0.0f;
    // A non-number (or a blown-up value) reached the filter: restart it instead of keeping it.
    const vi fine = ZOMA_SANE(y) & ZOMA_SANE(s) & ZOMA_SANE(f.resoinp);
    if (any(~fine)) {
        // The restart touches the bad lanes alone; the other voices keep their filter memory. The
        // sub-output row is zeroed too, as it could pass the bad value on.
        for (int k = 0; k < L; ++k) {
            if (fine[k] != 0) continue;
            f.old1[k] = f.old2[k] = f.old3[k] = f.old4[k] = f.resoinp[k] = f.dc[k] = 0.0f;
            out[F::SUBOUT][k] = 0.0f;
            y[k] = 0.0f;
        }
    }
}

} // namespace

// A set bit in flags means the module is off. renderLanes repeats none of these checks, so a block
// must pass here first; filterLanes, for one, treats each type other than 6 as type 7.
bool lanesCover(const PartBlock& pb) {
    // Modules the lane render does not have must be switched off.
    constexpr uint32_t kOthers = kBitWG | kBitShaper | kBitFormant | kBitMulti | kBitTerrain | kBitWT1 |
                                 kBitWT2 | kBitGlypho | kBitFM | kBitTolla | kBitMistra | kBitInput;
    if ((pb.flags & kOthers) != kOthers) return false;
    // A running ring modulator is acceptable as long as nobody listens to it, since the lanes do
    // not compute it.
    if ((pb.flags & kBitRM) == 0 && (pb.rmListeners.other || pb.rmListeners.mixer != 0)) return false;
    if ((pb.flags & kBitFLT1) == 0 && pb.fltType != 6 && pb.fltType != 7) return false;
    if ((pb.flags & kBitFLT2) == 0 && pb.flt2Type != 6 && pb.flt2Type != 7) return false;
    if (pb.osc1X6 != 0 || pb.mixFilters) return false;
    if (pb.ampL == cNOISE_OUT || pb.ampR == cNOISE_OUT) return false;
    return true;
}

// Lists each row once, in the order of first mention. The caller's array needs room for
// kNumVoiceOutputs entries, the most that can be distinct.
int laneRows(const PartBlock& pb, int* rows) {
    bool used[kNumVoiceOutputs] = {};
    int count = 0;
    forEachLaneRow(pb, [&](int32_t row) {
        if (!used[row]) rows[count++] = row;
        used[row] = true;
    });
    return count;
}

// count must not exceed L, because n bounds the lane indices below, and the slots must differ: two
// lanes on one voice would each store their own copy and the later would win. Output is added to
// the part's bus, not written over it.
void renderLanes(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count, const float* master) {
    Lanes s;
    std::memset(s.out, 0, sizeof s.out);
    bool used[kNumVoiceOutputs] = {};
    forEachLaneRow(pb, [&](int32_t row) { used[row] = true; });
    s.rowCount = 0;
    for (int row = 0; row < kNumVoiceOutputs; ++row)
        if (used[row]) s.rows[s.rowCount++] = row;
    // The lane that holds the last played voice, or -1 when it is not in this group; it alone
    // feeds the scope.
    int scope = -1;
    for (int k = 0; k < L; ++k) {
        if (k < count) {
            loadLane(e, pb, s, k, slots[k]);
            if (slots[k] == e.m_iLastVoice) scope = k;
        } else {
            clearLane(s, k);
        }
    }

    const int n = count;
    const uint32_t flags = pb.flags;
    const bool osc1On = (flags & kBitOSC1) == 0;
    // Empty lanes count as not live, so a group with fewer than L voices takes the masked path in
    // oscLanes.
    for (OscLanes* o : {&s.o1, &s.o2, &s.o3}) {
        o->anyFm = false;
        o->allLive = true;
        for (int k = 0; k < L; ++k) {
            o->anyFm |= o->fm[k] != 0;
            o->allLive &= o->live[k] != 0;
        }
    }
    for (FilterLanes* f : {&s.f1, &s.f2}) {
        f->allRamped = true;
        for (int k = 0; k < L; ++k) f->allRamped &= f->ramped[k] != 0;
    }
    // Modules whose output nobody hears in this block are left out, as in the voice render.
    auto heard = [&](const PartBlock::Listeners& l) {
        if (l.other) return true;
        for (int m = 0; m < 5; ++m) {
            if (((l.mixer >> m) & 1u) == 0) continue;
            for (int k = 0; k < n; ++k)
                if (!negligible(s.mix[m][k], s.mixD[m][k], kSilentLevel)) return true;
        }
        return false;
    };
    const bool osc2 = (flags & kBitOSC2) == 0 && heard(pb.osc2Listeners);
    const bool osc3 = (flags & kBitOSC3) == 0 && heard(pb.osc3Listeners);
    const bool sub = (flags & kBitTR808) == 0 && heard(pb.subListeners);
    const bool pink = (flags & kBitPink) == 0 && heard(pb.pinkListeners);
    const bool mix13 = (flags & kBitMix13) == 0, mix45 = (flags & kBitMix45) == 0;
    const bool filter1 = (flags & kBitFLT1) == 0, filter2 = (flags & kBitFLT2) == 0;
    // These point at live rows. A source computed earlier in the sample is heard at once, while
    // one computed later, such as noise or a filter, arrives one sample late.
    const vf* osc2Fm = pb.osc2Fm == cZERO_OUT ? nullptr : &s.out[pb.osc2Fm];
    const vf* osc3Fm = pb.osc3Fm == cZERO_OUT ? nullptr : &s.out[pb.osc3Fm];
    ScopeWriter scopeWriter(e);
    float* busL = e.faLROut[pb.part][0];
    float* busR = e.faLROut[pb.part][1];
    const vf kZero = vf{};
    const vf kThird = vf{} + 0.33f;

    for (int j = 0; j < kBlock; ++j) {
        if (scope >= 0) scopeWriter.timing();
        if (pb.envelopesRead)
            for (int d = 0; d < 12; ++d) s.out[cMEG1_OUT + d] += s.out[cMEG1_D + d];

        bool wrapped = false;
        if (osc1On) {
            const vi w = oscLanes(s.o1, nullptr, pb.osc1Pm, s.out[cOSC1_OUT]);
            if (any(w)) {
                // Sync runs before OSC2 and OSC3 are rendered, so they add their own step of this
                // sample to the corrected phase.
                for (int k = 0; k < n; ++k)
                    if (w[k] != 0) syncLane(e, s, pb, k, s.o1.phase[k], s.o1.frq[k]);
                if (scope >= 0) wrapped = w[scope] != 0;
            }
        } else {
            // A switched-off OSC1 keeps its phase running, and the scope still gets its wrap, but
            // the slaves are not synced.
            const vu old = s.o1.phase;
            const vu c =
                reinterpret_cast<vu>(s.o1.frq) + reinterpret_cast<vu>(s.o1.frqD); // wraps like the voice's
            s.o1.frq = reinterpret_cast<vi>(c);
            s.o1.phase = (old + c) & kPhaseMask;
            if (scope >= 0) wrapped = s.o1.phase[scope] < old[scope];
        }
        if (osc2) oscLanes(s.o2, osc2Fm, pb.osc2Pm, s.out[cOSC2_OUT]);
        if (osc3) oscLanes(s.o3, osc3Fm, pb.osc3Pm, s.out[cOSC3_OUT]);
        if (sub) {
            // Six square dividers (as tr808).
            vf a = s.subOffset;
            // Each divider in its high half adds 0.33, so with a zero offset the sum runs from -1
            // (none high) to 0.98 (all six). A period below 1 counts as off: it adds nothing and
            // its count is held at 0.
            for (int d = 0; d < 6; ++d) {
                const vi valid = s.subPeriod[d] >= 1.0f;
                const vf c = s.subCount[d] + 1.0f;
                const vi high = valid & (c > s.subHalf[d]);
                a += high ? kThird : kZero;
                // Subtracting the period keeps the fraction, so periods need not be whole. With
                // period 4.5 and half 2.25, a count of 4 becomes 5 and then 0.5, and this sample
                // still counts as high.
                const vf wrappedCount = (high & (c > s.subPeriod[d])) ? c - s.subPeriod[d] : c;
                s.subCount[d] = valid ? wrappedCount : kZero;
            }
            s.out[cTR808_OUT] = a - 1.0f;
        }

        // Noise: the generator, the floor of the unconnected inputs, white and pink.
        s.random *= 69069u;
        const vf w = __builtin_convertvector(s.random, vf) * 4.6566129e-10f - 1.0f;
        s.out[cZERO_OUT] = w * 4.6566129e-10f;
        // A slow low-pass follows the noise's mean, and subtracting it removes the DC part.
        s.acNoise = 0.998f * s.acNoise + 0.002f * w;
        s.out[cNOISE_OUT] = w - s.acNoise;
        if (pink) {
            const vf x = s.out[cNOISE_OUT];
            s.pink[0] = 0.997f * s.pink[0] + 0.029591f * x;
            s.pink[1] = 0.985f * s.pink[1] + 0.032534f * x;
            s.pink[2] = 0.95f * s.pink[2] + 0.048056f * x;
            s.pink[3] = 0.85f * s.pink[3] + 0.090579f * x;
            s.pink[4] = 0.62f * s.pink[4] + 0.10899f * x;
            s.pink[5] = 0.25f * s.pink[5] + 0.255784f * x;
            s.out[cPINKNOISE_OUT] = s.pink[0] + s.pink[1] + s.pink[2] + s.pink[3] + s.pink[4] + s.pink[5];
        }

        // All five levels step as soon as either half of the mixer runs, so the levels of the idle
        // half keep moving as well.
        if (mix13 || mix45) {
            const vf l1 = s.mix[0] += s.mixD[0];
            const vf l2 = s.mix[1] += s.mixD[1];
            const vf l3 = s.mix[2] += s.mixD[2];
            const vf l4 = s.mix[3] += s.mixD[3];
            const vf l5 = s.mix[4] += s.mixD[4];
            vf m13 = mix13 ? l1 * s.out[pb.mix[0]] + l2 * s.out[pb.mix[1]] + l3 * s.out[pb.mix[2]] : vf{};
            vf m45 = mix45 ? l4 * s.out[pb.mix[3]] + l5 * s.out[pb.mix[4]] : vf{};
            // Keeps sums up to a magnitude of 32: 40 squared is 1600 and becomes 0. A NaN fails
            // the comparison and is dropped too.
            m13 = m13 * m13 <= 1024.0f ? m13 : kZero;
            m45 = m45 * m45 <= 1024.0f ? m45 : kZero;
            s.out[cMIX13_OUT] = m13;
            s.out[cMIX45_OUT] = m45;
            s.out[cMIX_OUT] = m13 + m45;
            if (scope >= 0) scopeWriter.write(7, s.out[cMIX_OUT][scope]);
        }

        if (filter1) {
            filterLanes<Flt1Fields>(s.f1, s.out, pb, j, n);
            if (scope >= 0) scopeWriter.write(9, s.out[cFLT_OUT][scope]);
        }
        // Runs after filter 1, so filter 2 can take filter 1's output of the same sample; the
        // opposite routing sees the previous sample.
        if (filter2) {
            filterLanes<Flt2Fields>(s.f2, s.out, pb, j, n);
            if (scope >= 0) scopeWriter.write(13, s.out[cFLT2_OUT][scope]);
        }
        s.out[cFLT12_OUT] = s.out[cFLT_OUT] + s.out[cFLT2_OUT];

        // The amplifier's input DC blocker, then the amplifier.
        {
            // The result goes back into the same row, so the crossfade and the direct left and
            // right inputs also get the blocked signal if they name that row. The tiny constant
            // keeps z1 from fading into denormal numbers, and a NaN there is reset to 0.
            const vf x = s.out[pb.amp] + s.out[cZERO_OUT];
            vf z = 0.998f * s.z1 + 0.002f * (x + 1e-12f);
            z = ZOMA_SANE(z) ? z : kZero;
            s.z1 = z;
            s.out[pb.amp] = x - z;
        }
        const vf cross = s.crossII += s.crossD;
        const vf vol = s.volII += s.volD;
        const vf panL = s.panLII += s.panLD;
        const vf panR = s.panRII += s.panRD;
        const vf drive = s.driveII += s.driveD;
        vf sig = (1.0f - cross) * s.out[pb.amp] + cross * s.out[pb.cross];
        // Overdrive is computed per lane and is rare enough to test for the whole vector first; a
        // drive of 1024 or less leaves the signal untouched.
        if (any(drive > 1024.0f)) {
            for (int k = 0; k < n; ++k)
                if (drive[k] > 1024.0f) sig[k] = overdrive(pb, sig[k], drive[k]);
        }
        s.envelope *= s.decay;
        const vf m = s.envelope * vol * master[j];
        // The direct inputs ampL and ampR get the common gain but neither pan nor overdrive; these
        // apply to sig.
        vf l = m * s.out[pb.ampL] + sig * m * panL;
        vf r = m * s.out[pb.ampR] + sig * m * panR;
        // False for infinities and NaNs. One bad channel silences both channels of that lane, and
        // nothing bad reaches the shared bus.
        const vi finite = (ZOMA_ABS(l) <= 3.4e38f) & (ZOMA_ABS(r) <= 3.4e38f);
        l = finite ? l : kZero;
        r = finite ? r : kZero;
        const vf sum = l + r;
        // A lane is loud when its sum exceeds 1e-4 in magnitude or its gain is still above 1e-5.
        // The gain test keeps a voice alive through a silent passage, or when left and right
        // cancel.
        const vi loud = (sum * sum > 1e-8f) | (m > 1e-5f);
        // Counts quiet samples after the gate has closed; with the gate open the count stands
        // still, and a loud sample resets it. From 0 it takes 101 quiet samples to pass 100, which
        // may span blocks since the count is stored with the voice.
        const vi counted = ((s.state <= 100) & (s.gate == 0)) ? s.state + 1 : s.state;
        s.state = loud ? vi{} : counted;
        float sumL = 0.0f, sumR = 0.0f;
        for (int k = 0; k < n; ++k) {
            sumL += l[k];
            sumR += r[k];
        }
        busL[j] += sumL;
        busR[j] += sumR;
        if (scope >= 0) {
            scopeWriter.write(22, e.outputBuffer[0][j]);
            scopeWriter.write(23, e.outputBuffer[1][j]);
            scopeWriter.endOfSample(wrapped);
        }

        // A voice whose state passed 100 stops here: its record is written as it stands, and
        // its lane goes quiet for the rest of the block.
        if (any(s.state > 100)) {
            for (int k = 0; k < n; ++k) {
                if (s.slot[k] < 0 || s.state[k] <= 100) continue;
                // The store has to come before the clear, which wipes the lane and its slot
                // number.
                storeLane(e, pb, s, k, j + 1);
                clearLane(s, k);
                // With the lane gone there is nothing left to show, so the scope gets no further
                // samples from this block.
                if (k == scope) scope = -1;
            }
        }
    }
    // Lanes stopped during the block have slot -1 by now and are skipped, so their record is not
    // written twice.
    for (int k = 0; k < n; ++k) storeLane(e, pb, s, k, kBlock);
}

#undef ZOMA_SANE
#undef ZOMA_ABS

} // namespace zoma::voice
