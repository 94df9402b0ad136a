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

    // The same in two steps, for a pass over many voices: the part's slots read once per tick
    // (MXLoadRoutes), then applied to each voice of the part.
    struct MXRoute {
        int32_t slot, source, add, multiply;
        float offset, amount;
    };
    // One step of a cooked program: target += x (or *= x), x = amount x source + offset, with
    // the slot's amount bound to the step once per tick (MXBindAmounts). Packed into 16 bytes:
    // the steps are read for every voice and tick.
    struct MXStep {
        uint16_t source, target; // positions in sVoiceI
        float amount, offset;
        uint16_t slot, multiplies;
    };
    static_assert(sizeof(MXStep) == 16 && zoma::kVoiceIFieldCount <= 65536);
    // The steps on one target, in slot order.
    struct MXGroup {
        int32_t target, begin, end;
    };
    // The steps of targets that are only added to come first (steps [0, adds)), then those of
    // targets only multiplied ([adds, flat)), each list by rank: the first step of every target,
    // then the second of those with two or more, and so on, so each target sees its steps in
    // slot order while consecutive steps rarely share a target. Targets with both kinds are
    // groups, each kept in a register while its steps run in slot order.
    // Steps [0, firstAdds) are the first steps of the adding targets, in any order (no two share
    // a target). Once bound with a reference, those on targets every voice of the part shares
    // come first, [0, seeded): their target starts from seed[n], the shared value, so a voice's
    // own copy of it is not read.
    struct MXProgram {
        int adds = 0, flat = 0, groupCount = 0, stepCount = 0;
        int firstAdds = 0, seeded = 0;
        // Of the seeded steps, [0, seededPlain) come first whose offset adds nothing to the
        // target's sum: -0, or +0 on a seed that is not -0. They run without the offset.
        int seededPlain = 0;
        float seed[kNumSlots];
        // The level multipliers some step writes (bit n: the n-th of the 18, in MXApply's order).
        uint32_t levels = 0;
        MXStep step[2 * kNumSlots];
        MXGroup group[kNumSlots];
    };
    // A source of a left-out step stays within this bound for the step to change nothing.
    static constexpr float kQuietSourceBound = 64.0f;
    struct MXRoutes {
        // The part's raw slot fields as last read: the program below is cooked again only when
        // one of them changed, so a part at rest costs one comparison per field and tick.
        bool loaded = false;
        int32_t keySource[kNumSlots]{}, keyAdd[kNumSlots]{}, keyMultiply[kNumSlots]{};
        uint32_t keyOffset[kNumSlots]{}; // bit patterns, so NaN and -0 compare as they are
        // The slots with a source, in number order.
        int count = 0;
        // Every source and target lies inside sVoiceI, so MXApply can skip the per-field checks.
        bool inRange = false;
        MXRoute route[kNumSlots];
        // The program: set when no slot reads a field any slot writes, so every x can be taken
        // from the fields as they stand and only the order of the steps on one target counts.
        // The scratch targets are left out.
        bool program = false;
        MXProgram full;
        // This tick's program (MXBindAmounts): `full` without the steps that provably change
        // nothing while every quiet source lies within kQuietSourceBound. A voice whose quiet
        // sources do not runs `full`.
        bool skipping = false;
        MXProgram active;
        int quietCount = 0;
        int32_t quietSource[kNumSlots];
        // What the last MXBindAmounts saw (the amounts, and the reference's values of the adding
        // steps' targets, as bit patterns): while they stay the same, it has nothing to do.
        bool bound = false, boundWithReference = false;
        const uint8_t* boundUniform = nullptr;
        uint32_t boundAmounts[kNumSlots]{};
        // Counts the changes of the bound amounts (a first binding counts as one), so a copy of
        // them can tell whether it is still current.
        uint64_t amountsVersion = 0;
        int watchCount = 0;
        int32_t watch[kNumSlots]{};
        uint32_t watchBits[kNumSlots]{};
    };
    // Render thread (or any thread for a routes record of its own).
    static void MXLoadRoutes(const sPartValues& part, MXRoutes& routes);
    // Once per tick: binds amounts[slot] to every step. With a reference voice (one of the
    // part's voices, prepared, before its matrix) and the fields that every voice of the part
    // holds bit for bit alike at that point (uniform[field] != 0), also leaves out the steps that
    // change nothing and seeds the first steps on those fields with the reference's values.
    // Does nothing while the amounts and the reference's target values stay the same (a given
    // uniform array must keep its contents).
    static void MXBindAmounts(MXRoutes& routes, const float* amounts, const sVoiceI* reference = nullptr,
                              const uint8_t* uniform = nullptr);
    // Applies the routes with their bound amounts to one voice. With multipliersAtUnity (every
    // level multiplier of the voice is exactly 1 before), only the multipliers a step of the
    // program writes are turned into gains: the others are known to leave their levels alone.
    // Routes bound with a reference apply to voices that hold its values on the uniform fields.
    static void MXApply(sVoiceI& voice, const MXRoutes& routes, bool multipliersAtUnity = false);
    // The same on up to kBatch distinct voices of the part at once (each step read once for all
    // of them); the result of each voice is the one MXApply gives.
    static constexpr int kBatch = 4;
    static void MXApply(sVoiceI* const* voices, int count, const MXRoutes& routes,
                        bool multipliersAtUnity = false);
    // The render thread's routes record of part `part` (0..3), kept between ticks.
    MXRoutes& partRoutes(int part) {
        static_assert((zoma::kNumParts & (zoma::kNumParts - 1)) == 0);
        return m_partRoutes[part & (zoma::kNumParts - 1)];
    }
    // Render thread: whether voice slot `slot`'s copy of the amounts (sVoiceI::cMX_AMOUNT) holds
    // part `part`'s amounts of the given version (MXRoutes::amountsVersion), and the note of a
    // new copy. The voice preparation is the only writer of that copy; a reset of the voice
    // record zeroes it behind this note's back, which sVoiceI::cMX_AMOUNT_HELD_I tells.
    bool voiceHoldsAmounts(int slot, int part, uint64_t version) const {
        const VoiceAmounts& held = m_voiceAmounts[slot & (zoma::kNumVoices - 1)];
        return held.part == part && held.version == version;
    }
    void noteVoiceAmounts(int slot, int part, uint64_t version) {
        m_voiceAmounts[slot & (zoma::kNumVoices - 1)] = VoiceAmounts{part, version};
    }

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
    static void cookProgram(MXRoutes& routes);

    MXRoutes m_partRoutes[zoma::kNumParts];
    struct VoiceAmounts {
        int32_t part = -1;
        uint64_t version = 0; // never a bound version: a fresh slot always takes a copy
    };
    static_assert((zoma::kNumVoices & (zoma::kNumVoices - 1)) == 0);
    VoiceAmounts m_voiceAmounts[zoma::kNumVoices];
};
