#pragma once

// The per-sample loops of the operator cores, one 32-sample block of one operator each. Two
// builds compute the same bits: the generic one (any x86-64 or other processor) and an AVX2 one
// that renders eight samples at a time, chosen once by what the processor has. Every operator
// that does not feed itself back is data-parallel over its block (its input comes from a bus
// that is complete before it runs), so only the feedback loops stay sample by sample.
//
// Gains ramp over the block: the gain (or attenuation) before sample k is g1 + (k + 1) x dg.

#include <algorithm>
#include <cstdint>

#include "models/fm/FmTables.h"

namespace fm::kernels {

// The Mark I core's tables, widened to 32 bits so they can be gathered. The quarter wave of
// log-sine attenuations (1024 units per halving) is laid out over the whole cycle, mirrored in
// the odd quadrants and with the sign in the top bit in the upper half, so a phase finds its entry
// with one shift and mask (an attenuation plus a gain stays below 2^15, clear of the sign). The
// exponent table is stored backwards (it is read at the complement of the attenuation's low bits)
// and its entries carry their leading 4096.
struct MkITables {
    int32_t wave[4096]; // entry (phase >> 12) & 0xFFF
    int32_t exp[1024];  // entry i: round((2^((1023 - i) / 1024) - 1) x 4096) + 4096
};
const MkITables& mkiTables() noexcept;

// out[k] = (or +=) the operator's sample k; `in` is the phase input (null: none).
//   linear: (sine(phase + in[k]) x gain) >> 24, the 2^24-scaled sine table of FmTables.h
//   log:    the Mark I log-domain sine at attenuation e (see Cores.cpp)
// `table` is the sine table (linear) or the MkITables (log).
using OperatorFn = void (*)(const void* table, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq,
                            int32_t g1, int32_t dg, bool add) noexcept;

// Eight operators that feed themselves back, of eight notes, side by side (lane l is one note's):
// lane l starts at phase[l] and steps freq[l], its gain ramps from g1[l] by dg[l] per sample as
// above, and its phase input is (y0 + y1) >> shift from its last two outputs, which y0[l] and
// y1[l] carry in and out. rows[l][k] gets lane l's sample k.
using LoopsFn = void (*)(const void* table, int32_t (*rows)[kBlock], const uint32_t* phase,
                         const uint32_t* freq, const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1,
                         int shift) noexcept;
inline constexpr int kLanes = 8;
// A note's block as output samples: (in >> 13) held to 16 bits, then scaled to -1..1.
using ToFloatFn = void (*)(const int32_t* in, float* out) noexcept;

// One operator of eight notes side by side, a lane each, over a block held sample-major
// (block[k][l] is lane l's sample k). Lanes whose mask is zero are silent: they add nothing, or
// write zeros where the operator does not add.
struct Lanes {
    alignas(32) uint32_t phase[kLanes];
    alignas(32) uint32_t freq[kLanes];
    alignas(32) int32_t g1[kLanes];
    alignas(32) int32_t dg[kLanes];
    alignas(32) int32_t mask[kLanes]; // all ones: the lane sounds
};
using LaneBlock = int32_t[kBlock][kLanes];
// dest[k][l] = (add ? dest[k][l] : 0) + (the lane's sample k & mask[l]); `in` as for OperatorFn
// (null: none).
using LaneOperatorFn = void (*)(const void* table, int32_t (*dest)[kLanes], const int32_t (*in)[kLanes],
                                const Lanes& lanes, bool add) noexcept;
// The same for operators that feed themselves back, as LoopsFn (y0, y1 and shift); y0 and y1 move
// on in every lane, silent or not.
using LaneLoopFn = void (*)(const void* table, int32_t (*dest)[kLanes], const Lanes& lanes, bool add,
                            int32_t* y0, int32_t* y1, int shift) noexcept;
// The Mark I core's attenuation ramps (0 loudest, kSilentAtt silent): from where the last block
// ended (`reached`, 0: never rendered) to the level now. A ramp whose ends are both above
// kAudibleAtt is silent.
inline constexpr int32_t kSilentAtt = 16384;
inline constexpr int32_t kAudibleAtt = 16284;
struct LogRamp {
    int32_t g1, g2, dg;
    LogRamp(int32_t level, int32_t reached) noexcept
        : g1(reached == 0 ? kSilentAtt - 1 : std::clamp(reached, 16, kSilentAtt)),
          g2(std::clamp(kSilentAtt - (std::max(level, 0) >> 14), 16, kSilentAtt)),
          dg((g2 - g1 + kBlock / 2) >> kLogBlock) {}
    bool audible() const noexcept { return g1 <= kAudibleAtt || g2 <= kAudibleAtt; }
};
// One operator of eight notes before the Mark I lanes render it: ops[l] is lane l's operator as
// the cores keep it (level, gain reached, increment, phase: four words). Fills the lanes, moves
// each operator's gain to its ramp's end and its phase on by a block; true when a lane sounds.
using LogLaneStartFn = bool (*)(int32_t* const* ops, Lanes& lanes) noexcept;

// The first `count` lanes as output samples (see ToFloatFn) into their notes' rows.
using LanesToFloatFn = void (*)(const int32_t (*lanes)[kLanes], float* const* rows, int count) noexcept;

struct Set {
    OperatorFn linear;
    OperatorFn log;
    LoopsFn linearLoops;
    LoopsFn logLoops;
    ToFloatFn toFloat;
    LaneOperatorFn linearLanes;
    LaneOperatorFn logLanes;
    LaneLoopFn linearLaneLoop;
    LaneLoopFn logLaneLoop;
    LanesToFloatFn lanesToFloat;
    LogLaneStartFn logLaneStart;
};

// The generic and the AVX2 loops (the latter only where the processor has AVX2).
const Set& generic() noexcept;
const Set& wide() noexcept;
bool wideAvailable() noexcept;

// The set the cores use; tests switch between the two to compare them.
const Set& active() noexcept;
void useWide(bool on) noexcept;

// The scalar log-domain sine, shared by the feedback loops of both builds.
inline int32_t logsine(const MkITables& t, uint32_t phase, int32_t e) noexcept {
    const uint32_t v = static_cast<uint32_t>(t.wave[(phase >> 12) & 0xFFF]) + static_cast<uint32_t>(e);
    const uint32_t m = static_cast<uint32_t>(t.exp[v & 0x3FF]) >> ((v >> 10) & 31);
    const uint32_t sign = static_cast<uint32_t>(static_cast<int32_t>(v) >> 31); // the lower half
    return static_cast<int32_t>((m ^ sign) << 13);
}

// The linear sine lookup of FmTables.h with the table passed in.
inline int32_t sineAt(const int32_t* t, uint32_t phase) noexcept {
    const uint32_t k = (phase >> 13) & 0x7FE;
    // |difference| < 2^17 and the fraction < 2^14: the product fits in 32 bits.
    return t[k + 1] + ((t[k] * static_cast<int32_t>(phase & 0x3FFF)) >> 14);
}

// The linear operator's sample at a phase and gain.
inline int32_t linearAt(const int32_t* t, uint32_t phase, int32_t gain) noexcept {
    return static_cast<int32_t>((static_cast<int64_t>(sineAt(t, phase)) * gain) >> 24);
}

} // namespace fm::kernels
