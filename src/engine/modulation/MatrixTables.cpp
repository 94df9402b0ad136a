// The matrix's constant tables, built at compile time from one row per destination column: the
// first route of a row holds for every source, each later route overrides it for the sources it
// lists. Source fields come from one rule per source with a few column exceptions.

#include <array>

#include "engine/CModMatrix.h"

namespace {

using Func = CModMatrix::MXFunc;
// Source numbers are bit positions in a 64-bit mask, so the count must not pass 64; a larger shift
// would stop the constant evaluation.
constexpr int kSources = CModMatrix::kNumSources;
constexpr int kColumns = CModMatrix::kNumColumns;

// The tables hold field indices, not pointers, so one set serves each voice record. The macro is
// undefined again once the tables are done.
#define FIELD(name) ZOMA_VOICEI_INDEX(name)
constexpr int32_t kAddScratch = FIELD(cMX_DESTWASTE_I); // added to, never read
constexpr int32_t kMulScratch = FIELD(cZERO_I);         // multiplied, never read
// Mask for the first route of a row. build() takes that route without testing its mask, so kAll
// there states the intent and does not select anything.
constexpr uint64_t kAll = ~uint64_t{0};

// Sources a..b as a bit mask.
constexpr uint64_t S(int a, int b) {
    // Both ends are included: S(1, 2) sets bits 1 and 2 and gives 6, S(9, 12) gives 0x1E00. With a
    // above b the loop does not run and the mask is empty. Sets are joined with |, so gaps between
    // ranges need separate calls.
    uint64_t m = 0;
    for (int s = a; s <= b; ++s) m |= uint64_t{1} << s;
    return m;
}
constexpr uint64_t S(int a) {
    return S(a, a);
}

// The builders fill this by position, and add and mul have the same type. Swapping the two members
// would still compile and would exchange additions and multiplications throughout the matrix.
struct Route {
    uint64_t sources = 0;
    // A route that leaves out an operation still names a field for it: the scratch field. Each
    // cell therefore has a valid index for both operations, and no index value is needed to mean
    // "nothing".
    int32_t add = kAddScratch;
    int32_t mul = kMulScratch;
    float offset = 0.0f;
    Func law = nullptr;
};

// Route builders: add to a field, multiply a field (with or without the offset 1), both, none.
constexpr Route add(uint64_t s, int32_t field, Func law) {
    return {s, field, kMulScratch, 0.0f, law};
}
constexpr Route addOff(uint64_t s, int32_t field, Func law) {
    // Used for source 15 alone, on columns 56 and 85, where that source adds with offset 1 while
    // the other LFO sources multiply.
    return {s, field, kMulScratch, 1.0f, law};
}
constexpr Route mul(uint64_t s, int32_t field, Func law) {
    return {s, kAddScratch, field, 0.0f, law};
}
constexpr Route mulOff(uint64_t s, int32_t field, Func law) {
    return {s, kAddScratch, field, 1.0f, law};
}
constexpr Route both(uint64_t s, int32_t addField, int32_t mulField, float offset, Func law) {
    // For cells that change two fields at once. On column 22, sources 32 and 33 add to cAMP_VOL_I
    // and multiply cAMP_VOL; on column 77, source 15 does the same with the overdrive pair and
    // offset 1.
    return {s, addField, mulField, offset, law};
}
constexpr Route none(uint64_t s, Func law) {
    // The law stays set although both results go to scratch fields, so the cell has a law like its
    // neighbours but leaves the column's own fields alone. It is needed to cancel the first route,
    // which would otherwise apply.
    return {s, kAddScratch, kMulScratch, 0.0f, law};
}

struct Column {
    uint32_t bits = 0;
    // Six is the room for one row, and columns 22 and 85 use all of it. A seventh route in a row
    // does not compile until this size grows.
    std::array<Route, 6> routes{};
    // Number of routes given; build() stops here. It is 0 only for a row that was never written,
    // which is how tablesValid() finds a missing column.
    int count = 0;
};

template <typename... R> constexpr Column col(uint32_t bits, R... routes) {
    // The count comes from the argument list, so it cannot drift from the routes. Argument order
    // is kept and matters, because later routes win.
    Column c{bits, {routes...}, static_cast<int>(sizeof...(R))};
    return c;
}

using M = CModMatrix;
// PStd, PFM, PPitch, PCut, BLvl and BTime are used in the rows for the key sources 1 and 2 only;
// the other laws serve the remaining sources, and Std or Spek also the key sources where a row
// gives them no route of their own.
constexpr Func Std = &M::fMXStandard, Half = &M::fMXStandardHalf, Spek = &M::fMXSpektrum,
               PStd = &M::fMXPitchStandard, ULvl = &M::fMXUnipolarLevel, BLvl = &M::fMXBipolarLevel,
               UTime = &M::fMXUnipolarTime, BTime = &M::fMXBipolarTime, BTimeAlt = &M::fMXBipolarTimeAlt,
               FM = &M::fMXFM, PFM = &M::fMXPitchFM, Pitch = &M::fMXPitch, PPitch = &M::fMXPitchPitch,
               Cut = &M::fMXCutoff, PCut = &M::fMXPitchCutoff;

constexpr uint64_t kKey = S(1, 2); // keytrack and pitch
// The sources whose fields start with cLFO. Source 14 sits between the first two ranges and is
// left out, so the level columns can route it separately.
constexpr uint64_t kLfos = S(9, 12) | S(15, 18) | S(25, 26);
// Source 15 is missing here although the other LFO sources are in, so on the time columns it keeps
// the law Std from the first route.
constexpr uint64_t kUniTime = S(3, 4) | S(9, 14) | S(16, 18) | S(25, 26) | S(37, 38);

// Pitch-like columns: the law Pitch, key sources PitchPitch.
constexpr Column pitchCol(uint32_t bits, int32_t f) {
    // The key route has to come after the general one. The other way round would not help: the
    // first route is the fallback, so the key law would be given to all sources and then replaced
    // by Pitch.
    return col(bits, add(kAll, f, Pitch), add(kKey, f, PPitch));
}
// Plain additive columns: Standard, key sources PitchStandard.
constexpr Column stdCol(uint32_t bits, int32_t f) {
    return col(bits, add(kAll, f, Std), add(kKey, f, PStd));
}
constexpr Column cutCol(uint32_t bits, int32_t f) {
    // Five of the columns built here also need their number in copyColumn in sourceField();
    // columns 15, 43 and 87 use this builder as well but read the ordinary source fields.
    return col(bits, add(kAll, f, Cut), add(kKey, f, PCut));
}
constexpr Column timeCol(int32_t f) {
    // The three later masks do not overlap, so their order is free. Sources in none of them, such
    // as the ADSRs 5 to 8 and the sequencer sources 19 and 20, stay on Std.
    return col(0, add(kAll, f, Std), add(kUniTime, f, UTime), add(kKey, f, BTime),
               add(S(35, 36), f, BTimeAlt));
}
constexpr Column mixCol(int32_t level, int32_t multiplier) {
    // Two fields share the work: most sources scale level, the key sources add to multiplier. An
    // override replaces the whole route, so for source 1 on column 8 the multiply goes to the
    // scratch field and cMIX1_LEVEL is not touched. Sources 3, 4, 14, 37 and 38 add to level
    // itself.
    return col(0x60, mul(kAll, level, Std), mulOff(kLfos, level, Std),
               add(S(3, 4) | S(14) | S(37, 38), level, Std), add(kKey, multiplier, BLvl));
}
constexpr Column driveCol(uint32_t bits, int32_t level, int32_t multiplier) {
    // Unlike mixCol(), velocity, aftertouch, mod wheel and pitch bend add to multiplier with the
    // law ULvl instead of adding to level. Sources 37 and 38 go to the same field, but with Std.
    return col(bits, mul(kAll, level, Std), mulOff(kLfos, level, Std),
               add(S(3, 4) | S(13, 14), multiplier, ULvl), add(kKey, multiplier, BLvl),
               add(S(37, 38), multiplier, Std));
}
constexpr Column formantLevelCol(int32_t level, int32_t multiplier) {
    // Close to driveCol(), with two differences: sources 35 and 36 join the LFOs in multiplying
    // with offset 1, and 37 and 38 use ULvl instead of Std.
    return col(0x2000, mul(kAll, level, Std), mulOff(kLfos | S(35, 36), level, Std),
               add(S(3, 4) | S(13, 14) | S(37, 38), multiplier, ULvl), add(kKey, multiplier, BLvl));
}
constexpr Column fmCol(uint32_t bits, int32_t f) {
    // Additions and multiplications meet in the same field here. The second mask skips source 13,
    // so the mod wheel adds while pitch bend and the LFO sources multiply with offset 1.
    return col(bits, add(kAll, f, FM), mulOff(S(9, 12) | S(14, 18) | S(25, 26), f, FM), add(kKey, f, PFM));
}
constexpr Column lfoLevelCol(int32_t level, int32_t multiplier) {
    // Sources 35 to 38 add to multiplier with Std here, whereas formantLevelCol() lets 35 and 36
    // multiply the level.
    return col(0, mul(kAll, level, Std), mulOff(kLfos, level, Std),
               add(S(3, 4) | S(14) | S(35, 38), multiplier, Std), add(kKey, multiplier, BLvl));
}
constexpr Column amountCol(int32_t f) {
    // Multiplies without an offset for all sources, the LFOs included; the key sources differ only
    // in their law.
    return col(0, mul(kAll, f, Std), mul(kKey, f, PStd));
}
constexpr Column wtFmaCol(int32_t f) {
    // Source 15 is kept out of the offset mask and gets its own last route: it multiplies too, but
    // with offset 0.
    return col(0, add(kAll, f, Std), mulOff(S(9, 12) | S(14) | S(16, 18) | S(25, 26), f, Std),
               add(kKey, f, PStd), mul(S(15), f, Std));
}
constexpr Column wtPosCol(int32_t f) {
    // The only builder without a route for the key sources, so they use Std like the rest. The LFO
    // sources still add, with the law Half.
    return col(0, add(kAll, f, Std), add(kLfos, f, Half));
}

// A row's position is its column number. sourceField() and kDefaultColumns refer to columns by
// these numbers, so inserting or moving a row means updating both, or sources and slots silently
// attach to the wrong column. A surplus row does not compile; a missing one leaves an empty row
// with count 0, which tablesValid() rejects.
constexpr std::array<Column, kColumns> kColumnRows = {
    pitchCol(0, FIELD(cMASTER_FRQ_I)),                                                 // 0
    pitchCol(0x1, FIELD(cOSC1_FRQ_I)),                                                 // 1
    stdCol(0x1, FIELD(cOSC1_PM)),                                                      // 2
    pitchCol(0x2, FIELD(cOSC2_FRQ_I)),                                                 // 3
    stdCol(0x2, FIELD(cOSC2_PM)),                                                      // 4
    fmCol(0x2, FIELD(cOSC2_FMA)),                                                      // 5
    pitchCol(0x4, FIELD(cOSC3_FRQ_I)),                                                 // 6
    fmCol(0x4, FIELD(cOSC3_FMA)),                                                      // 7
    mixCol(FIELD(cMIX1_LEVEL), FIELD(cMIX1_LEVEL_I)),                                  // 8
    mixCol(FIELD(cMIX2_LEVEL), FIELD(cMIX2_LEVEL_I)),                                  // 9
    mixCol(FIELD(cMIX3_LEVEL), FIELD(cMIX3_LEVEL_I)),                                  // 10
    mixCol(FIELD(cMIX4_LEVEL), FIELD(cMIX4_LEVEL_I)),                                  // 11
    mixCol(FIELD(cMIX5_LEVEL), FIELD(cMIX5_LEVEL_I)),                                  // 12
    cutCol(0x200, FIELD(cFLT_CUTOFF)),                                                 // 13
    stdCol(0x200, FIELD(cFLT_RESON)),                                                  // 14
    cutCol(0x200, FIELD(cFLT_SHIFT)),                                                  // 15
    driveCol(0x200, FIELD(cFLT_DRIVE), FIELD(cFLT_DRIVE_I)),                           // 16
    col(0x80, add(kAll, FIELD(cWS_LEVEL), Std), mulOff(kLfos, FIELD(cWS_LEVEL), Std)), // 17
    col(0x100, mul(kAll, FIELD(cWG_LEVEL), Std), mulOff(kLfos, FIELD(cWG_LEVEL), Std),
        add(S(1, 4) | S(13, 14) | S(37, 38), FIELD(cWG_LEVEL), Std)), // 18
    pitchCol(0x100, FIELD(cWG_FRQ_I)),                                // 19
    stdCol(0x100, FIELD(cWG_CUTOFF)),                                 // 20
    stdCol(0x100, FIELD(cWG_FEEDBACK)),                               // 21
    col(0, mul(kAll, FIELD(cAMP_VOL), Std), mulOff(kLfos, FIELD(cAMP_VOL), Std),
        add(S(3, 4) | S(13, 14), FIELD(cAMP_VOL_I), ULvl), add(kKey, FIELD(cAMP_VOL_I), BLvl),
        both(S(32, 33), FIELD(cAMP_VOL_I), FIELD(cAMP_VOL), 0.0f, Std), none(S(37, 38), ULvl)), // 22
    stdCol(0, FIELD(cAMP_PAN)),                                                                 // 23
    timeCol(FIELD(cEGX_TIME_I)),                                                                // 24
    timeCol(FIELD(cEG1_TIME_I)),                                                                // 25
    stdCol(0, FIELD(cADSR1_SUS_I)),                                                             // 26
    timeCol(FIELD(cEG2_TIME_I)),                                                                // 27
    stdCol(0, FIELD(cADSR2_SUS_I)),                                                             // 28
    pitchCol(0, FIELD(cLFO1_FRQ_I)),                                                            // 29
    pitchCol(0, FIELD(cLFO2_FRQ_I)),                                                            // 30
    cutCol(0x2000, FIELD(cFF1_FRQ)),                                                            // 31
    cutCol(0x2000, FIELD(cFF2_FRQ)),                                                            // 32
    cutCol(0x2000, FIELD(cFF3_FRQ)),                                                            // 33
    stdCol(0x2000, FIELD(cFF1_RESON)),                                                          // 34
    stdCol(0x2000, FIELD(cFF2_RESON)),                                                          // 35
    stdCol(0x2000, FIELD(cFF3_RESON)),                                                          // 36
    formantLevelCol(FIELD(cFF1_LEVEL), FIELD(cFF1_LEVEL_I)),                                    // 37
    formantLevelCol(FIELD(cFF2_LEVEL), FIELD(cFF2_LEVEL_I)),                                    // 38
    formantLevelCol(FIELD(cFF3_LEVEL), FIELD(cFF3_LEVEL_I)),                                    // 39
    stdCol(0x2000, FIELD(cFF_DEPTH)),                                                           // 40
    cutCol(0x1000, FIELD(cFLT2_CUTOFF)),                                                        // 41
    col(0x1000, add(kAll, FIELD(cFLT2_RESON), Cut), add(S(3, 18) | S(37, 38), FIELD(cFLT2_RESON), Std),
        add(kKey, FIELD(cFLT2_RESON), PStd)),                   // 42
    cutCol(0x1000, FIELD(cFLT2_SHIFT)),                         // 43
    driveCol(0x1000, FIELD(cFLT2_DRIVE), FIELD(cFLT2_DRIVE_I)), // 44
    amountCol(FIELD(cMX_AMOUNT11)),                             // 45
    amountCol(FIELD(cMX_AMOUNT12)),                             // 46
    amountCol(FIELD(cMX_AMOUNT13)),                             // 47
    amountCol(FIELD(cMX_AMOUNT14)),                             // 48
    amountCol(FIELD(cMX_AMOUNT15)),                             // 49
    amountCol(FIELD(cMX_AMOUNT16)),                             // 50
    amountCol(FIELD(cMX_AMOUNT17)),                             // 51
    amountCol(FIELD(cMX_AMOUNT18)),                             // 52
    amountCol(FIELD(cMX_AMOUNT19)),                             // 53
    amountCol(FIELD(cMX_AMOUNT20)),                             // 54
    pitchCol(0x4000, FIELD(cOSC808_FRQ_I)),                     // 55
    col(0x4000, add(kAll, FIELD(cOSC808_DETUNE), Std),
        mulOff(S(4) | S(9, 12) | S(14) | S(16, 18) | S(25, 26), FIELD(cOSC808_DETUNE), Std),
        mul(S(3) | S(37, 38), FIELD(cOSC808_DETUNE), Std), mulOff(kKey, FIELD(cOSC808_DETUNE), PStd),
        addOff(S(15), FIELD(cOSC808_DETUNE), Std)),  // 56
    col(0x4000, add(kAll, FIELD(cOSC808_PM), Spek)), // 57
    col(0, add(kAll, FIELD(cEG1_ATTACK_I), Std), add(kUniTime, FIELD(cEG1_ATTACK_I), UTime),
        none(S(39, 46), Std), add(kKey, FIELD(cEG1_ATTACK_I), BTime),
        add(S(35, 36), FIELD(cEG1_ATTACK_I), BTimeAlt)), // 58
    timeCol(FIELD(cEG1_DECAY_I)),                        // 59
    timeCol(FIELD(cEG1_RELEASE_I)),                      // 60
    timeCol(FIELD(cEG2_ATTACK_I)),                       // 61
    timeCol(FIELD(cEG2_DECAY_I)),                        // 62
    timeCol(FIELD(cEG2_RELEASE_I)),                      // 63
    timeCol(FIELD(cEG3_TIME_I)),                         // 64
    timeCol(FIELD(cEG3_ATTACK_I)),                       // 65
    timeCol(FIELD(cEG3_DECAY_I)),                        // 66
    stdCol(0, FIELD(cADSR3_SUS_I)),                      // 67
    timeCol(FIELD(cEG3_RELEASE_I)),                      // 68
    timeCol(FIELD(cEG4_TIME_I)),                         // 69
    timeCol(FIELD(cEG4_ATTACK_I)),                       // 70
    timeCol(FIELD(cEG4_DECAY_I)),                        // 71
    stdCol(0, FIELD(cADSR4_SUS_I)),                      // 72
    timeCol(FIELD(cEG4_RELEASE_I)),                      // 73
    pitchCol(0, FIELD(cLFO3_FRQ_I)),                     // 74
    pitchCol(0, FIELD(cLFO4_FRQ_I)),                     // 75
    stdCol(0, FIELD(cSEQU_TEMPO_I)),                     // 76
    col(0, mul(kAll, FIELD(cAMP_OVERDRIVE), Std),
        mulOff(S(9, 12) | S(16, 18) | S(25, 26), FIELD(cAMP_OVERDRIVE), Std),
        add(S(3, 4) | S(13, 14) | S(37, 38), FIELD(cAMP_OVERDRIVE_I), ULvl),
        add(kKey, FIELD(cAMP_OVERDRIVE_I), BLvl),
        both(S(15), FIELD(cAMP_OVERDRIVE_I), FIELD(cAMP_OVERDRIVE), 1.0f, Std)), // 77
    lfoLevelCol(FIELD(cLFO1_LEVEL), FIELD(cLFO1_LEVEL_I)),                       // 78
    lfoLevelCol(FIELD(cLFO2_LEVEL), FIELD(cLFO2_LEVEL_I)),                       // 79
    lfoLevelCol(FIELD(cLFO3_LEVEL), FIELD(cLFO3_LEVEL_I)),                       // 80
    lfoLevelCol(FIELD(cLFO4_LEVEL), FIELD(cLFO4_LEVEL_I)),                       // 81
    stdCol(0x4000, FIELD(cOSC808_MORPH)),                                        // 82
    stdCol(0, FIELD(cCROSSFADE)),                                                // 83
    col(0x4000, add(kAll, FIELD(cOSC808_PM2), Spek),
        add(S(35, 36) | S(39, 46), FIELD(cOSC808_PM2), Std)), // 84
    col(0x100, add(kAll, FIELD(cWG_DETUNE), Std),
        mulOff(S(4) | S(9, 12) | S(14) | S(16, 18) | S(25, 26), FIELD(cWG_DRUM_I), Std),
        mulOff(kKey, FIELD(cWG_DRUM_I), PStd), none(S(37, 38), Std), mul(S(3), FIELD(cWG_DRUM_I), Std),
        addOff(S(15), FIELD(cWG_DETUNE), Std)), // 85
    stdCol(0x100, FIELD(cWG_DRUM_I)),           // 86
    cutCol(0x8000, FIELD(cTERRAIN_CUT_I)),      // 87
    stdCol(0x8000, FIELD(cTERRAIN_RESON_I)),    // 88
    stdCol(0x8000, FIELD(cTERRAIN_MORPH_I)),    // 89
    pitchCol(0, FIELD(cWT1_FRQ_I)),             // 90
    stdCol(0, FIELD(cWT1_PM)),                  // 91
    wtFmaCol(FIELD(cWT1_FMA)),                  // 92
    wtPosCol(FIELD(cWT1_POS)),                  // 93
    pitchCol(0, FIELD(cWT2_FRQ_I)),             // 94
    stdCol(0, FIELD(cWT2_PM)),                  // 95
    wtFmaCol(FIELD(cWT2_FMA)),                  // 96
    wtPosCol(FIELD(cWT2_POS)),                  // 97
};

// The field each source reads, before the column exceptions.
constexpr int32_t kSourceField[kSources] = {
    0,
    FIELD(cKB_TRACK_I),
    FIELD(cKB_PITCH_I),
    FIELD(cKB_VELOCITY_I),
    FIELD(cKB_AFTRTOUCH_I),
    FIELD(cADSR1_I),
    FIELD(cADSR2_I),
    FIELD(cADSR3_I),
    FIELD(cADSR4_I),
    FIELD(cLFO1_I),
    FIELD(cLFO2_I),
    FIELD(cLFO3_I),
    FIELD(cLFO4_I),
    FIELD(cMODWHEEL),
    FIELD(cPITCHBEND),
    FIELD(cLFO4_CC74),
    FIELD(cLFO1_EG2),
    FIELD(cLFO2_MWHEEL),
    FIELD(cLFO3_AFTER),
    FIELD(cSEQU_MODA),
    FIELD(cSEQU_MODB),
    FIELD(cEG1_VELO),
    FIELD(cEG2_VELO),
    FIELD(cEG3_VELO),
    FIELD(cEG4_VELO),
    FIELD(cLFO1_VELO),
    FIELD(cLFO2_VELO),
    FIELD(cEG1_V_I),
    FIELD(cEG2_V_I),
    FIELD(cEG3_V_I),
    FIELD(cEG4_V_I),
    FIELD(cEG1VV_I),
    FIELD(cEG2VV_I),
    FIELD(cEG3VV_I),
    FIELD(cEG4VV_I),
    FIELD(cKB_KEYALT_I),
    FIELD(cKB_KEYRAND_I),
    FIELD(cMIDI_CC74_I),
    FIELD(cKB_NOTEOFF_I),
    FIELD(cEG1_MW),
    FIELD(cEG2_MW),
    FIELD(cEG3_MW),
    FIELD(cEG4_MW),
    FIELD(cMEG1MW_I),
    FIELD(cMEG2MW_I),
    FIELD(cMEG3MW_I),
    FIELD(cMEG4MW_I),
};

constexpr bool isAnyOf(int d, std::initializer_list<int> columns) {
    // A plain linear search is enough, as the lists are short and build() calls this during
    // constant evaluation.
    for (int c : columns)
        if (c == d) return true;
    return false;
}

// The key sources read the copies taken before the matrix on the cutoff columns, so slots that
// change the key state do not feed into them; the ADSRs read their output minus the sustain on
// the pitch and rate columns, so a held note sits at its unmodulated pitch.
constexpr int32_t sourceField(int s, int d) {
    // Besides the key sources, the sequencer sources 19 and 20 switch to their copies on these
    // columns. Aftertouch, source 4, has no case below and reads the same field everywhere.
    const bool copyColumn = isAnyOf(d, {13, 31, 32, 33, 41});
    // These are the columns made with pitchCol() plus column 76, which is a stdCol() row. A new
    // pitchCol() row is not picked up by itself; its number has to be added here.
    const bool pitchColumn = isAnyOf(d, {0, 1, 3, 6, 19, 29, 30, 55, 74, 75, 76, 90, 94});
    // A case takes precedence over kSourceField, whose entries for sources 1 to 3, 5 to 8, 19, 20
    // and 28 are therefore not read. To change the field of one of these, edit the case.
    switch (s) {
    case 1:
        return copyColumn ? FIELD(cKB_TRACK_S) : FIELD(cKB_TRACK_I);
    case 2:
        return copyColumn ? FIELD(cKB_PITCH_S) : FIELD(cKB_PITCH_I);
    case 3:
        return copyColumn ? FIELD(cKB_VELOCITY_S) : FIELD(cKB_VELOCITY_I);
    case 19:
        return copyColumn ? FIELD(cSEQU_MODA_S) : FIELD(cSEQU_MODA);
    case 20:
        return copyColumn ? FIELD(cSEQU_MODB_S) : FIELD(cSEQU_MODB);
    case 5:
        // For example, source 5 reads cADSR1R_I on column 1 and cADSR1_I on column 2, so the same
        // envelope slot takes a different field for oscillator pitch than for phase.
        return pitchColumn ? FIELD(cADSR1R_I) : FIELD(cADSR1_I);
    case 6:
        return pitchColumn ? FIELD(cADSR2R_I) : FIELD(cADSR2_I);
    case 7:
        return pitchColumn ? FIELD(cADSR3R_I) : FIELD(cADSR3_I);
    case 8:
        return pitchColumn ? FIELD(cADSR4R_I) : FIELD(cADSR4_I);
    case 28:
        // Columns 94 to 97 read field 0 for this source, the same field that source 0 reads on all
        // columns.
        return d >= 94 ? 0 : FIELD(cEG2_V_I);
    default:
        // The range of s comes from the loop in build(). Source 0 ends up here and reads field 0.
        return kSourceField[s];
    }
}

// Mind the index order: source is indexed by source first, then column, while the other per-cell
// tables are indexed by column first. The public references at the end of the file keep these
// shapes.
struct Built {
    int32_t source[kSources][kColumns]{};
    int32_t addDest[kColumns][kSources]{};
    int32_t mulDest[kColumns][kSources]{};
    float offset[kColumns][kSources]{};
    Func law[kColumns][kSources]{};
    uint32_t bits[kColumns]{};
};

constexpr Built build() {
    Built b{};
    for (int d = 0; d < kColumns; ++d) {
        const Column& c = kColumnRows[d];
        b.bits[d] = c.bits;
        for (int s = 0; s < kSources; ++s) {
            // Start from the fallback as a whole copy; a later match replaces all its members,
            // nothing is merged.
            Route r = c.routes[0];
            // There is no early exit, so the last matching route wins. For column 22 and source
            // 33, route 0 multiplies cAMP_VOL, routes 1 to 3 do not list the source, route 4 does
            // and adds to cAMP_VOL_I as well, and route 5 lists only 37 and 38. Route 4 is the
            // result.
            for (int k = 1; k < c.count; ++k)
                if ((c.routes[k].sources >> s) & 1u) r = c.routes[k];
            b.addDest[d][s] = r.add;
            b.mulDest[d][s] = r.mul;
            b.offset[d][s] = r.offset;
            b.law[d][s] = r.law;
            // Depends on the source and column numbers alone, not on the route chosen above, so a
            // cell made with none() still has a source field.
            b.source[s][d] = sourceField(s, d);
        }
    }
    return b;
}

// Being constexpr, this forces the whole build into compilation: an index past an array or too
// large a shift in build() is a compile error, not a fault at run time.
constexpr Built kBuilt = build();

// Every column has its first route (the one holding for all sources), and every field is
// inside the voice record.
constexpr bool tablesValid() {
    for (int d = 0; d < kColumns; ++d) {
        // Catches a raised kNumColumns without a matching row, since std::array fills the missing
        // rows with empty ones.
        if (kColumnRows[d].count < 1) return false;
        for (int s = 0; s < kSources; ++s) {
            // The scratch fields pass through the same check as the real ones, because cells name
            // them like any other field.
            for (int32_t f : {kBuilt.addDest[d][s], kBuilt.mulDest[d][s], kBuilt.source[s][d]})
                if (f < 0 || f >= zoma::kVoiceIFieldCount) return false;
        }
    }
    return true;
}
// Runs on the finished kBuilt, so it also covers the exceptions made in sourceField().
static_assert(tablesValid());

// The standard column of every slot (the editor shows each slot as a modulator of it).
constexpr uint8_t kDefaultColumns[zoma::kNumMatrixSlots] = {
    0,  0,  1,  1,  2,  3,  3,  4,  5,  5,  6,  6,  7,  7,  19, 18, 20, 21, 8,  9,  10, 11, 12, 13, 13, 13,
    14, 15, 16, 41, 41, 41, 42, 43, 44, 40, 37, 31, 34, 38, 32, 35, 39, 33, 36, 22, 22, 22, 83, 77, 23, 24,
    25, 58, 59, 26, 60, 27, 61, 62, 28, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 29, 30, 74, 75, 78, 79,
    80, 81, 17, 17, 57, 57, 82, 82, 87, 87, 87, 89, 89, 88, 90, 90, 91, 92, 93, 93, 94, 94, 95, 96, 97, 97,
};

#undef FIELD

} // namespace

// References into the compile-time build: ready before any code runs, never written.
const int32_t (&CModMatrix::iaMX_Source)[kNumSources][kNumColumns] = kBuilt.source;
// Column first, then source, the reverse of iaMX_Source above. The same holds for the three tables
// below, so one column's cells lie next to each other.
const int32_t (&CModMatrix::iaMX_ADest)[kNumColumns][kNumSources] = kBuilt.addDest;
const int32_t (&CModMatrix::iaMX_MDest)[kNumColumns][kNumSources] = kBuilt.mulDest;
const float (&CModMatrix::faMX_Offset)[kNumColumns][kNumSources] = kBuilt.offset;
const CModMatrix::MXFunc (&CModMatrix::faMX_Func)[kNumColumns][kNumSources] = kBuilt.law;

int CModMatrix::MXDefaultColumn(int slot) {
    // Several slots may share a column: slots 0 and 1 both give 0, slot 14 gives 19. A slot out of
    // range also gives 0, which is a real column, so callers cannot tell the two apart. kNumSlots
    // must not exceed zoma::kNumMatrixSlots, the size of the array.
    return slot >= 0 && slot < kNumSlots ? kDefaultColumns[slot] : 0;
}

uint32_t CModMatrix::MXModuleBits(unsigned column) {
    // The unsigned parameter lets one comparison cover both ends: -1 converts to a huge number and
    // gives 0. Column 8 gives 0x60. A result of 0 is also normal for a valid column whose row has
    // no bits, such as column 0.
    return column < static_cast<unsigned>(kNumColumns) ? kBuilt.bits[column] : 0u;
}
