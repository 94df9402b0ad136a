#pragma once

// The operator cores: one 32-sample block of one note from its six operators and its algorithm.
// Operators are in storage order (index 0 = operator 6, index 5 = operator 1).
//   FmCore     "HI RES": linear gains and the 2^24-scaled sine table
//   EngineMkI  "MARK I" (the default): log-sine and exponent tables, with the two- and
//              three-operator feedback loops of algorithms 4 and 6
//   EngineOpl  a coarser log-domain core on 256-entry tables; held, never selected
// The cores hold only scratch busses; render is called on the render thread, one note at a time.
// The routing is decided per operator and block; the operators without feedback run in the
// sample loops of CoreKernels.h, the feedback loops here sample by sample.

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
extern const uint8_t kAlgorithms[32][6];
enum : uint8_t { kOutBusMask = 0x03, kOutAdd = 0x04, kInBusMask = 0x30, kFeedbackFlags = 0xC0 };

// Operator k (1..6) of algorithm a (0..31) writes to the output.
bool isCarrier(int algorithm, int op) noexcept;

enum class CoreType : uint8_t { HiRes = 0, MarkI = 1, Opl = 2 };

class FmCore {
public:
    void render(int32_t* out, FmOpParams* params, int algorithm, int32_t* feedback, int shift) noexcept;

protected:
    alignas(16) int32_t buf_[2][kBlock];
};

class EngineMkI : public FmCore {
public:
    EngineMkI() noexcept;
    void render(int32_t* out, FmOpParams* params, int algorithm, int32_t* feedback, int shift) noexcept;
};

class EngineOpl : public FmCore {
public:
    EngineOpl() noexcept;
    void render(int32_t* out, FmOpParams* params, int algorithm, int32_t* feedback, int shift) noexcept;
};

} // namespace fm
