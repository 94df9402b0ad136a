#pragma once

// The operator cores: one 32-sample block of one note from its six operators and its algorithm.
// Operators are in storage order (index 0 = operator 6, index 5 = operator 1).
//   FmCore     "HI RES": linear gains and the 2^24-scaled sine table
//   EngineMkI  "MARK I" (the default): log-sine and exponent tables, with the two- and
//              three-operator feedback loops of algorithms 4 and 6
//   EngineOpl  a coarser log-domain core on 256-entry tables; held, never selected
// The cores hold only scratch busses; render is called on the render thread, one note at a time.
// Each algorithm's routing is compiled into a render of its own; the operators without feedback
// run in the sample loops of CoreKernels.h, the feedback loops here sample by sample, or ahead of
// the render for several notes side by side (findLoop, renderLoops). Up to eight notes of one
// algorithm also render every operator side by side, a note to a lane (renderLanes).

#include <cstdint>

#include "models/fm/FmTables.h"

namespace fm {

struct FmOpParams {
    int32_t level_in = 0; // envelope level after amplitude modulation (Q24 log); 0 when switched off
    int32_t gain_out = 0; // the gain the core reached at the end of the last block
    int32_t freq = 0;     // phase increment per sample
    int32_t phase = 0;
};

// Routing flags per algorithm, operator 6 first: bits 0..1 output bus (0 = output), bit 2 add,
// bits 4..5 input bus, 0xC0 self-feedback.
inline constexpr uint8_t kAlgorithms[32][6] = {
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
enum : uint8_t { kOutBusMask = 0x03, kOutAdd = 0x04, kInBusMask = 0x30, kFeedbackFlags = 0xC0 };

// Operator k (1..6) of algorithm a (0..31) writes to the output.
bool isCarrier(int algorithm, int op) noexcept;

enum class CoreType : uint8_t { HiRes = 0, MarkI = 1, Opl = 2 };

// A note's self-feedback loop of one block, lifted out of its core's render so that the loops of
// several notes run side by side (each loop is a chain where every sample waits for the one
// before; several chains keep the processor busy). Filled by findLoop from the note's
// operators before the block, without changing them.
struct FeedbackLoop {
    int stages = 0;                       // operators in the loop: 1, or 2 and 3 (the Mark I loops of
                                          // algorithms 6 and 4); 0: the note runs no loop this block
    int shift = 16;                       // the feedback sample is (y0 + y1) >> (shift + 1)
    uint32_t phase[3] = {}, freq[3] = {}; // the loop's operators, the leading one first
    int32_t g1 = 0, dg = 0;               // the leading operator's gain ramp
    int32_t e[3] = {};                    // the followers' fixed attenuations (entries 1 and 2)
    int32_t* fb = nullptr;                // the note's feedback memory: the last two outputs
    // Loops of one shape run together.
    bool sameShape(const FeedbackLoop& o) const noexcept { return stages == o.stages && shift == o.shift; }
};

// The most loops run side by side.
inline constexpr int kLoopLanes = 8;

// The note's feedback loop of this block as its core would run it (stages 0: it runs none, being
// silent or without feedback); reads the operators without changing them.
FeedbackLoop findLoop(CoreType type, const FmOpParams* params, int algorithm, int32_t* feedback,
                      int shift) noexcept;
// Runs `count` (1..kLoopLanes) loops of one shape side by side: row l (of kLoopLanes rows) gets loop
// l's samples and each loop's feedback memory moves on, as the core's own render would.
void renderLoops(CoreType type, const FeedbackLoop* loops, int count, int32_t (*rows)[kBlock]) noexcept;

// A note as the lanes see it: its operators and its feedback memory.
struct LaneNote {
    FmOpParams* params;
    int32_t* fb;
};
// Notes of this core, algorithm and feedback shift can render side by side in lanes (all but the
// Mark I two- and three-operator loops and the coarse core).
bool rendersInLanes(CoreType type, int algorithm, int shift) noexcept;
// Renders `count` (1..kLoopLanes) notes of one core, algorithm and shift (one that rendersInLanes)
// side by side, every operator in eight lanes: out[k][l] gets note l's sample k and the notes'
// operators and feedback memories move on, exactly as the core's own render of each note would.
void renderLanes(CoreType type, const LaneNote* notes, int count, int algorithm, int shift,
                 int32_t (*out)[kLoopLanes]) noexcept;

class FmCore {
public:
    // `loopRow`: this block's samples of the note's feedback loop, already rendered (and its
    // feedback memory moved on) by renderLoops; null: the render runs the loop itself.
    void render(int32_t* out, FmOpParams* params, int algorithm, int32_t* feedback, int shift,
                const int32_t* loopRow = nullptr) noexcept;

protected:
    alignas(16) int32_t buf_[2][kBlock];
};

class EngineMkI : public FmCore {
public:
    EngineMkI() noexcept;
    void render(int32_t* out, FmOpParams* params, int algorithm, int32_t* feedback, int shift,
                const int32_t* loopRow = nullptr) noexcept;
};

class EngineOpl : public FmCore {
public:
    EngineOpl() noexcept;
    void render(int32_t* out, FmOpParams* params, int algorithm, int32_t* feedback, int shift,
                const int32_t* loopRow = nullptr) noexcept;
};

} // namespace fm
