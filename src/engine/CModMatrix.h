#pragma once

#include <cstdint>

#include "engine/ZomaRecords.h"

class CEngineZOMA;

// The modulation matrix's table logic (the voice engine holds one, `mmx`).
//
// Each of a part's 104 slots has a source (0..46, 0 = off) and a destination column (0..97). Five
// constant tables, indexed by source and column, decide which voice field the slot reads, which
// it adds to, which it multiplies, the offset added to amount x source, and the law that turns
// the 0..1 amount knob into the slot's amount and its text. Selecting a source or column cooks
// the part's four slot fields (cMX_SOURCE, cMX_ADEST, cMX_MDEST, cMX_OFFSET, as positions in
// sVoiceI); the control tick then applies every slot to every voice with MXApply.
class CModMatrix {
public:
    static constexpr int kNumSources = 47;
    static constexpr int kNumColumns = 98;
    static constexpr int kNumSlots = zoma::kNumMatrixSlots;
    static constexpr int kTextSize = 64; // every text buffer holds at least this many bytes

    // An amount law: v = raw amount x 128 (0..128, centre 64). Returns the slot's amount; writes
    // its display text when text is not null, and the slot's offset into *offset when the law
    // sets one (offset may be null).
    using MXFunc = float (*)(float v, char* text, float* offset);

    virtual ~CModMatrix() = default;

    // --- the operations on the edited part. Main, MIDI or host thread.
    // The slot's amount for a raw knob value under its current source and column.
    float MXSetAmount(CEngineZOMA* engine, int slot, float raw);
    // A new source (or column) for the slot: cooks its four fields and its amount, and makes the
    // smoothed amount jump to it, so the slot never runs the old law's amount under the new law.
    float MXSelectSource(CEngineZOMA* engine, int slot, unsigned source);
    float MXSelectDestination(CEngineZOMA* engine, int slot, unsigned column);
    // The whole slot from the given source and column (the raw table is not read).
    float MXSetAmountSourceDest(CEngineZOMA* engine, int slot, float raw, unsigned source, unsigned column);
    // The amount's display text for a raw value; empty when the slot has no source.
    void MXGetAmountText(CEngineZOMA* engine, int slot, float raw, char* text);
    // The source's label ("LFO 1" ...); empty for 0, 19, 20 and unknown numbers.
    static void MXGetSourceText(unsigned source, char* text);
    static const char* MXSourceLabel(unsigned source);

    // Main thread: the standard column of every slot, through the engine's setValue (ids 2900..).
    void MXInitDestinations(CEngineZOMA* engine);
    // Any thread: the standard column of a slot (0 for a slot out of range).
    static int MXDefaultColumn(int slot);
    // Any thread: the module-off bits (cMUTEMODUL) of the module a column belongs to.
    static uint32_t MXModuleBits(unsigned column);

    // --- the per-voice application. Render thread, inside the voice preparation: runs the part's
    // slots in number order on the voice, then turns the 18 level multipliers into gains on their
    // level fields.
    static void MXApply(sVoiceI& voice, const sPartValues& part);

    // The same in two steps, for a pass over many voices: the slots of a part that have a source,
    // read once per tick (MXLoadRoutes), then applied to each voice of the part.
    struct MXRoute {
        int32_t slot, source, add, multiply;
        float offset;
    };
    struct MXRoutes {
        int count = 0;
        // Set by MXLoadRoutes when every source and target lies inside sVoiceI, so MXApply can
        // skip the per-field bounds checks.
        bool inRange = false;
        MXRoute route[zoma::kNumMatrixSlots];
    };
    static void MXLoadRoutes(const sPartValues& part, MXRoutes& routes);
    static void MXApply(sVoiceI& voice, const MXRoutes& routes);

    // --- the constant tables (source fields and targets are positions in sVoiceI).
    static const int32_t (&iaMX_Source)[kNumSources][kNumColumns];
    static const int32_t (&iaMX_ADest)[kNumColumns][kNumSources];
    static const int32_t (&iaMX_MDest)[kNumColumns][kNumSources];
    static const float (&faMX_Offset)[kNumColumns][kNumSources];
    static const MXFunc (&faMX_Func)[kNumColumns][kNumSources];

    // --- the fifteen amount laws.
    static float fMXStandard(float v, char* text, float* offset);
    static float fMXStandardHalf(float v, char* text, float* offset);
    static float fMXSpektrum(float v, char* text, float* offset);
    static float fMXPitchStandard(float v, char* text, float* offset);
    static float fMXUnipolarLevel(float v, char* text, float* offset);
    static float fMXBipolarLevel(float v, char* text, float* offset);
    static float fMXUnipolarTime(float v, char* text, float* offset);
    static float fMXBipolarTime(float v, char* text, float* offset);
    static float fMXBipolarTimeAlt(float v, char* text, float* offset);
    static float fMXFM(float v, char* text, float* offset);
    static float fMXPitchFM(float v, char* text, float* offset);
    static float fMXPitch(float v, char* text, float* offset);
    static float fMXPitchPitch(float v, char* text, float* offset);
    static float fMXCutoff(float v, char* text, float* offset);
    static float fMXPitchCutoff(float v, char* text, float* offset);

private:
    // Cooks slot `slot` of part `part` from source s and column d and returns its amount.
    static float cookSlot(CEngineZOMA& engine, int part, int slot, unsigned s, unsigned d, float raw);
    static void jumpAmount(CEngineZOMA& engine, int slot, float raw, float amount);
};
