// The default cartridge "ROM-1-A.syx": 32 voices designed for this instrument (pianos, basses,
// brass, strings and pads, organs, mallets, plucks, winds and leads). The voices are written here
// as voice records through a few envelope and operator helpers, packed into a 32-voice bulk dump
// once on first use, and written out as a file by src/tools/make_fm_cartridge.cpp.

#include <cstring>

#include "models/fm/Cartridge.h"

namespace fm {

namespace {

// One operator's settings in unpacked form. The defaults describe a silent operator in ratio mode
// at coarse 1, so a helper sets only the fields it is about and leaves the rest alone.
struct Op {
    // Four envelope rates paired by index with the four levels below: r[i] is the speed of the
    // move towards l[i]. The last pair is the release, which ends at level 0 by default.
    uint8_t r[4] = {99, 50, 50, 50};
    uint8_t l[4] = {99, 90, 80, 0};
    uint8_t level = 0; // 0: operator silent
    // Detune is stored as 0..14 with 7 as the centre, so 8 is one step sharp and 6 one step flat.
    // The value text in FmParams.cpp subtracts 7 for the same reason.
    uint8_t coarse = 1, fine = 0, detune = 7;
    uint8_t mode = 0; // 0 ratio, 1 fixed
    uint8_t velocity = 2, rateScaling = 0, ams = 0;
    // These describe how level changes across the keyboard on either side of the break point. With
    // both depths at 0 there is no level scaling, whatever the break point and curves hold.
    uint8_t breakPoint = 39, leftDepth = 0, rightDepth = 0, leftCurve = 0, rightCurve = 0;
};

// The pitch envelope: flat unless a voice says otherwise.
struct PitchEg {
    // While the four levels are equal the rates have nothing to move, so they matter only once a
    // voice changes a level.
    uint8_t r[4] = {99, 99, 99, 99};
    uint8_t l[4] = {50, 50, 50, 50}; // 50: no shift
};

// One voice as the table below writes it. The table fills these fields by position, so inserting
// or reordering a field here shifts the meaning of the values in the entries, mostly without a
// compile error.
struct VoiceSpec {
    // Padded with spaces to ten characters, because writeRecord copies a fixed number of bytes and
    // does not look for the terminator.
    const char* name;
    // Counted from 1 here but from 0 in the record; writeRecord does the conversion.
    int algorithm; // 1..32
    int feedback;
    Op op[6]; // operator 1 first
    PitchEg pitch;
    // An entry lists these after the pitch envelope. E.PIANO 1 ends with 30, 0, 0, 0, 0, 4, 0,
    // which is speed 30, no delay, no pitch or amplitude depth, no sync, wave 4 and pitch
    // sensitivity 0.
    uint8_t lfoSpeed = 35, lfoDelay = 0, lfoPmd = 0, lfoAmd = 0, lfoSync = 0, lfoWave = 0, pms = 3;
    // 24 is the centre, meaning no transposition; one step is a semitone. An entry that stops at
    // the pitch sensitivity keeps this value and the oscillator sync below.
    uint8_t transpose = 24;
    uint8_t oscSync = 1;
};

// ---- Envelope shapes (rates 99 = fastest; levels 99 = full).
// A struck sound: instant attack, a decay to `hold`, a slow fall to silence, release `release`.
Op struck(uint8_t level, uint8_t decay, uint8_t release = 60, uint8_t hold = 75) {
    Op o;
    o.level = level;
    // The third rate is derived from the decay so that the tail is slower than the first fall for
    // the decays used here. struck(99, 38, 62, 80) gives rates 99, 38, 29, 62.
    o.r[0] = 99, o.r[1] = decay, o.r[2] = static_cast<uint8_t>(decay / 2 + 10), o.r[3] = release;
    // The third level is 0, so the sound dies away even while the key stays down. With a hold of 0
    // the second stage already reaches silence and the third has nothing left to do.
    o.l[0] = 99, o.l[1] = hold, o.l[2] = 0, o.l[3] = 0;
    return o;
}
// A sustained sound: attack, decay to `sustain`, release.
Op held(uint8_t level, uint8_t attack, uint8_t sustain, uint8_t release = 60, uint8_t decay = 50) {
    Op o;
    o.level = level;
    // Only the first part of the decay can be set; the second part runs at a fixed 50. Note the
    // argument order: sustain and release come before decay.
    o.r[0] = attack, o.r[1] = decay, o.r[2] = 50, o.r[3] = release;
    // The second level lies halfway between full and sustain, rounded down, which bends the decay
    // in two parts. held(99, 62, 92, 62) gives levels 99, 95, 92, 0, since (99 + 92) / 2 is 95.
    o.l[0] = 99, o.l[1] = static_cast<uint8_t>((99 + sustain) / 2), o.l[2] = sustain, o.l[3] = 0;
    return o;
}
// Sets the frequency relative to the played note. Like the helpers below it takes the operator by
// value and returns the changed copy. The helpers touch, tremolo, tamed and ratio write separate
// fields, so they can be nested in any order. Coarse 0 stands for half the note's frequency, as in
// the organ voices.
Op ratio(Op o, uint8_t coarse, uint8_t fine = 0, uint8_t detune = 7) {
    o.coarse = coarse, o.fine = fine, o.detune = detune;
    return o;
}
// Also raises rate scaling from the default 0 to 2 unless told otherwise, so a touched operator
// gets a faster envelope on higher keys as well as a velocity response.
Op touch(Op o, uint8_t velocity, uint8_t rateScaling = 2) {
    o.velocity = velocity, o.rateScaling = rateScaling;
    return o;
}
// The sensitivity acts on the LFO's amplitude depth, so it is heard from the LFO only when the
// voice has a nonzero lfoAmd. VIBES pairs sensitivity 2 on operators 1 and 3 with a depth of 28.
Op tremolo(Op o, uint8_t ams) {
    o.ams = ams;
    return o;
}
// Softer towards the top of the keyboard (modulators), so high notes do not turn harsh.
Op tamed(Op o, uint8_t depth = 40) {
    o.breakPoint = 48, o.rightDepth = depth, o.rightCurve = 1; // -EXP above C4
    return o;
}
// Fills an unused operator slot. Its level is 0, but the record still receives its other defaults.
const Op kOff{};

// The array index is the program's place in the cartridge. Keep all 32 entries: a left-out one
// would be value-initialized with a null name, which writeRecord would then copy from. The helpers
// are ordinary functions, so the table may be filled during static initialization and must not be
// read before that.
const VoiceSpec kVoices[32] = {
    // Tine piano: three stacks, a bell-like tine on one of them.
    {"E.PIANO 1 ",
     5,
     6,
     {touch(struck(99, 38, 62, 80), 3), tamed(touch(struck(72, 45, 60, 60), 6)),
      ratio(touch(struck(95, 38, 62, 78), 3), 1, 0, 8), tamed(ratio(touch(struck(60, 75, 70, 0), 7), 14)),
      ratio(touch(struck(93, 36, 62, 78), 2), 1, 0, 6), tamed(touch(struck(66, 40, 60, 55), 5))},
     {},
     30,
     0,
     0,
     0,
     0,
     4,
     0},
    {"E.PIANO 2 ",
     5,
     5,
     {touch(struck(99, 40, 62, 78), 3), tamed(touch(struck(80, 50, 60, 55), 6)),
      ratio(touch(struck(94, 42, 62, 76), 3), 1, 0, 9), tamed(ratio(touch(struck(68, 70, 70, 0), 7), 3)),
      ratio(touch(struck(92, 40, 62, 76), 2), 1, 0, 5), tamed(touch(struck(70, 42, 60, 50), 5))},
     {},
     32,
     0,
     0,
     8,
     0,
     4,
     0},
    {"FM BASS 1 ",
     1,
     4,
     {touch(held(99, 99, 86, 70, 40), 2), touch(struck(82, 45, 70, 60), 5), kOff, kOff, kOff, kOff},
     {},
     {},
     35,
     0,
     0,
     0,
     0,
     0,
     0,
     12},
    {"SLAP BASS ",
     1,
     6,
     {touch(held(99, 99, 80, 72, 45), 3), touch(struck(88, 70, 70, 40), 7),
      ratio(touch(struck(70, 55, 70, 40), 4), 3), touch(struck(60, 60, 70, 0), 5), kOff, kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     0,
     0,
     12},
    {"SYN BASS  ",
     1,
     7,
     {held(99, 99, 90, 75, 30), touch(held(86, 99, 65, 70, 45), 4), kOff, kOff, kOff, kOff},
     {},
     {},
     35,
     0,
     0,
     0,
     0,
     0,
     0,
     12},
    // Brass: the modulators open with the attack, as a player's breath does.
    {"BRASS 1   ",
     22,
     6,
     {held(99, 62, 92, 62), ratio(held(80, 58, 82, 60), 1, 0, 8), held(97, 62, 92, 62),
      ratio(held(97, 62, 92, 62), 1, 0, 9), ratio(held(97, 62, 92, 62), 1, 0, 5), held(76, 56, 80, 60)},
     {{84, 50, 50, 50}, {47, 50, 50, 50}},
     34,
     30,
     6,
     0,
     0,
     4,
     3},
    {"BRASS 2   ",
     18,
     7,
     {held(99, 60, 94, 62), ratio(held(72, 56, 85, 60), 1, 0, 9), held(84, 55, 84, 60), held(70, 60, 70, 60),
      ratio(held(62, 60, 70, 60), 3), kOff},
     {{80, 50, 50, 50}, {46, 50, 50, 50}},
     34,
     30,
     6,
     0,
     0,
     4,
     3},
    {"STRINGS 1 ",
     2,
     5,
     {held(99, 45, 96, 50), ratio(held(66, 40, 80, 50), 1, 0, 9), ratio(held(96, 44, 96, 50), 1, 0, 5),
      held(60, 40, 80, 50), ratio(held(50, 40, 80, 50), 2), ratio(held(52, 40, 80, 50), 1, 0, 10)},
     {},
     30,
     40,
     8,
     0,
     0,
     4,
     3},
    {"STRINGS 2 ",
     1,
     4,
     {held(99, 40, 96, 45), ratio(held(70, 34, 84, 45), 2, 0, 8), ratio(held(94, 40, 96, 45), 1, 0, 4),
      ratio(held(62, 36, 84, 45), 1, 0, 10), held(55, 36, 84, 45), ratio(held(40, 36, 84, 45), 3)},
     {},
     28,
     45,
     9,
     0,
     0,
     4,
     3},
    {"WARM PAD  ",
     15,
     3,
     {held(99, 30, 96, 40), ratio(held(58, 28, 85, 40), 1, 0, 9), ratio(held(94, 30, 96, 40), 1, 0, 4),
      held(56, 28, 85, 40), ratio(held(48, 28, 85, 40), 2, 0, 10), held(50, 28, 85, 40)},
     {},
     22,
     50,
     6,
     10,
     0,
     4,
     3},
    {"GLASS PAD ",
     5,
     2,
     {held(99, 34, 94, 38), tremolo(ratio(held(62, 30, 80, 38), 3, 50), 1),
      ratio(held(95, 34, 94, 38), 1, 0, 9), ratio(held(55, 30, 75, 38), 7),
      ratio(held(90, 34, 94, 38), 2, 0, 5), ratio(held(50, 30, 75, 38), 5)},
     {},
     25,
     45,
     5,
     12,
     0,
     4,
     3},
    // Organs: carriers at drawbar footages, keys sound at once and stop at once.
    {"ORGAN 1   ",
     32,
     0,
     {held(94, 99, 99, 85, 99), ratio(held(88, 99, 99, 85, 99), 2), ratio(held(90, 99, 99, 85, 99), 0),
      ratio(held(80, 99, 99, 85, 99), 3), ratio(held(76, 99, 99, 85, 99), 4),
      ratio(held(70, 99, 99, 85, 99), 6)},
     {},
     40,
     0,
     0,
     0,
     0,
     4,
     0},
    {"PERC ORGAN",
     32,
     0,
     {held(94, 99, 99, 85, 99), ratio(held(88, 99, 99, 85, 99), 2), ratio(held(90, 99, 99, 85, 99), 0),
      ratio(struck(86, 60, 85, 0), 3), ratio(held(72, 99, 99, 85, 99), 4), ratio(struck(74, 55, 85, 0), 8)},
     {},
     40,
     0,
     0,
     0,
     0,
     4,
     0},
    {"ROCK ORGAN",
     32,
     5,
     {held(95, 99, 99, 85, 99), ratio(held(90, 99, 99, 85, 99), 2), ratio(held(90, 99, 99, 85, 99), 0),
      ratio(held(84, 99, 99, 85, 99), 3), ratio(held(78, 99, 99, 85, 99), 4),
      ratio(held(70, 99, 99, 85, 99), 1, 0, 9)},
     {},
     62,
     0,
     8,
     0,
     0,
     4,
     2},
    // Mallets and bells: inharmonic modulators, long decays.
    {"BELLS     ",
     5,
     0,
     {struck(99, 28, 40, 70), ratio(struck(72, 30, 40, 60), 3, 50), ratio(struck(94, 26, 40, 66), 1, 0, 9),
      ratio(struck(66, 32, 40, 55), 7, 7), ratio(struck(90, 30, 40, 66), 2),
      ratio(struck(60, 34, 40, 50), 5, 40)},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"TUBULAR   ",
     5,
     2,
     {struck(99, 26, 35, 72), ratio(struck(74, 28, 35, 62), 3, 50, 8), ratio(struck(92, 27, 35, 68), 1, 0, 6),
      ratio(struck(70, 30, 35, 55), 3, 54), kOff, kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"MARIMBA   ",
     5,
     0,
     {touch(struck(99, 55, 60, 50), 3, 3), touch(ratio(struck(70, 80, 60, 0), 10), 5, 3),
      touch(struck(90, 58, 60, 45), 3, 3), touch(ratio(struck(60, 82, 60, 0), 4), 5, 3), kOff, kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"VIBES     ",
     5,
     0,
     {tremolo(struck(99, 35, 45, 70), 2), ratio(struck(64, 60, 45, 10), 4),
      tremolo(ratio(struck(92, 35, 45, 68), 1, 0, 8), 2), ratio(struck(58, 62, 45, 0), 10), kOff, kOff},
     {},
     55,
     0,
     0,
     28,
     0,
     4,
     0},
    {"CLAV      ",
     3,
     6,
     {touch(struck(99, 55, 75, 40), 4), touch(ratio(struck(86, 60, 75, 30), 3), 6),
      touch(ratio(struck(80, 70, 75, 0), 5), 6), touch(struck(97, 56, 75, 40), 4),
      ratio(struck(72, 60, 75, 20), 1, 0, 9), kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"HARPSICH  ",
     5,
     4,
     {struck(99, 40, 70, 55), ratio(struck(84, 45, 70, 45), 5), ratio(struck(95, 42, 70, 55), 2, 0, 8),
      ratio(struck(80, 50, 70, 40), 7), ratio(struck(90, 44, 70, 50), 1, 0, 6),
      ratio(struck(76, 48, 70, 40), 3)},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    // Winds and leads: a delayed vibrato.
    {"FLUTE     ",
     1,
     3,
     {held(99, 60, 92, 65), touch(held(50, 55, 40, 65), 4), ratio(held(40, 70, 30, 65), 2), kOff, kOff, kOff},
     {},
     34,
     55,
     10,
     0,
     0,
     4,
     3},
    {"OBOE      ",
     1,
     5,
     {held(99, 66, 94, 65), ratio(held(78, 60, 70, 65), 2), ratio(held(55, 60, 50, 65), 4), kOff, kOff, kOff},
     {},
     36,
     50,
     8,
     0,
     0,
     4,
     3},
    {"SAW LEAD  ",
     1,
     0,
     {held(99, 95, 95, 70, 30), ratio(held(86, 95, 90, 70, 30), 1, 0, 8), held(94, 95, 95, 70, 30),
      ratio(held(60, 95, 90, 70), 1, 0, 6), kOff, held(92, 95, 90, 70)},
     {},
     38,
     45,
     8,
     0,
     0,
     4,
     3},
    {"SQUARE LD ",
     1,
     2,
     {held(99, 95, 95, 70, 30), ratio(held(84, 95, 90, 70, 30), 2), ratio(held(85, 95, 95, 70, 30), 1, 0, 9),
      ratio(held(64, 95, 90, 70), 2), kOff, kOff},
     {},
     38,
     45,
     8,
     0,
     0,
     4,
     3},
    // Plucks.
    {"HARP      ",
     5,
     0,
     {touch(struck(99, 34, 50, 60), 3), tamed(ratio(struck(68, 50, 50, 10), 2)),
      touch(ratio(struck(92, 36, 50, 58), 1, 0, 8), 3), ratio(struck(55, 55, 50, 0), 4), kOff, kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"GUITAR    ",
     3,
     5,
     {touch(struck(99, 42, 62, 55), 3), touch(ratio(struck(80, 50, 62, 30), 3), 5),
      touch(ratio(struck(72, 58, 62, 0), 1, 0, 9), 5), touch(struck(94, 42, 62, 55), 3),
      ratio(struck(70, 55, 62, 20), 2), kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"CHOIR     ",
     2,
     3,
     {held(99, 35, 95, 45), ratio(held(52, 30, 70, 45), 2, 0, 9), ratio(held(94, 35, 95, 45), 1, 0, 5),
      held(44, 30, 70, 45), ratio(held(40, 30, 70, 45), 3), ratio(held(95, 35, 95, 45), 1, 0, 10)},
     {},
     30,
     40,
     10,
     0,
     0,
     4,
     3},
    {"KALIMBA   ",
     5,
     0,
     {touch(struck(99, 48, 55, 40), 3), tamed(touch(ratio(struck(64, 75, 55, 0), 5), 5)),
      touch(ratio(struck(90, 50, 55, 35), 1, 0, 9), 3), ratio(struck(50, 80, 55, 0), 8), kOff, kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"STEEL DRUM",
     5,
     0,
     {touch(struck(99, 42, 55, 55), 3), ratio(struck(70, 50, 55, 20), 1, 55),
      touch(struck(90, 44, 55, 50), 3), ratio(struck(64, 55, 55, 10), 3, 40), kOff, kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"SYN BRASS ",
     16,
     6,
     {held(99, 80, 92, 65), ratio(held(78, 55, 70, 65), 1, 0, 9), held(72, 60, 80, 65),
      ratio(held(60, 60, 70, 65), 1, 0, 5), ratio(held(66, 55, 70, 65), 1, 0, 10), held(60, 60, 70, 65)},
     {},
     34,
     0,
     0,
     0,
     0,
     4,
     2},
    {"PLUCK SYN ",
     1,
     5,
     {touch(struck(99, 50, 60, 50), 3), touch(struck(86, 65, 60, 0), 6),
      ratio(struck(90, 50, 60, 50), 1, 0, 9), touch(struck(70, 70, 60, 0), 6), kOff, kOff},
     {},
     35,
     0,
     0,
     0,
     0,
     4,
     0},
    {"SPACE PAD ",
     5,
     4,
     {held(99, 25, 95, 35), tremolo(ratio(held(66, 22, 85, 35), 1, 0, 10), 2),
      ratio(held(93, 25, 95, 35), 2, 0, 4), tremolo(ratio(held(60, 22, 85, 35), 3, 0, 9), 2),
      ratio(held(88, 25, 95, 35), 1, 0, 11), ratio(held(55, 22, 85, 35), 5)},
     {},
     18,
     60,
     6,
     20,
     0,
     4,
     3},
};

// Turns one table entry into an unpacked voice record. Values are copied without range checks, so
// the table itself must stay within the format's limits. The array size in the parameter is not
// enforced by the language; the caller has to supply kRecordBytes bytes.
void writeRecord(const VoiceSpec& v, uint8_t r[kRecordBytes]) {
    // Gives a defined value to record bytes that nothing below writes; the caller's buffer arrives
    // uninitialized.
    std::memset(r, 0, kRecordBytes);
    for (int k = 1; k <= 6; ++k) {
        const Op& o = v.op[k - 1];
        // Operators are numbered from 1 for operatorBlock but indexed from 0 in the table. The
        // offset comes from the helper, so this loop does not depend on the order of the blocks in
        // the record.
        uint8_t* b = r + operatorBlock(k);
        for (int i = 0; i < 4; ++i) {
            b[kOpRates + i] = o.r[i];
            b[kOpLevels + i] = o.l[i];
        }
        b[kOpBreakPoint] = o.breakPoint;
        b[kOpLeftDepth] = o.leftDepth;
        b[kOpRightDepth] = o.rightDepth;
        b[kOpLeftCurve] = o.leftCurve;
        b[kOpRightCurve] = o.rightCurve;
        b[kOpRateScaling] = o.rateScaling;
        b[kOpAmpModSens] = o.ams;
        b[kOpVelocitySens] = o.velocity;
        b[kOpOutputLevel] = o.level;
        b[kOpMode] = o.mode;
        b[kOpCoarse] = o.coarse;
        b[kOpFine] = o.fine;
        b[kOpDetune] = o.detune;
    }
    for (int i = 0; i < 4; ++i) {
        r[kPitchRates + i] = v.pitch.r[i];
        r[kPitchLevels + i] = v.pitch.l[i];
    }
    // Algorithm 5 is stored as 4 and 32 as 31.
    r[kAlgorithm] = static_cast<uint8_t>(v.algorithm - 1);
    r[kFeedback] = static_cast<uint8_t>(v.feedback);
    r[kOscSync] = v.oscSync;
    r[kLfoSpeed] = v.lfoSpeed;
    r[kLfoDelay] = v.lfoDelay;
    r[kLfoPitchDepth] = v.lfoPmd;
    r[kLfoAmpDepth] = v.lfoAmd;
    r[kLfoSync] = v.lfoSync;
    r[kLfoWave] = v.lfoWave;
    r[kPitchModSens] = v.pms;
    r[kTranspose] = v.transpose;
    // Copies the padding and leaves no terminator in the record, where the name is a fixed-width
    // field.
    std::memcpy(r + kName, v.name, kNameLength);
}

// The finished bulk dump. All the work happens in the constructor, so an existing object is
// complete and can be shared as read-only data.
struct Dump {
    uint8_t bytes[kDumpBytes];
    Dump() {
        uint8_t voices[kVoiceBytes];
        for (int n = 0; n < 32; ++n) {
            uint8_t record[kRecordBytes];
            writeRecord(kVoices[n], record);
            // Each packed voice takes kPackedVoice bytes, so voice n starts at that many bytes
            // times n. The 32 passes fill the slots in table order, which must be finished before
            // makeDump reads the buffer.
            packProgram(record, voices + kPackedVoice * n);
        }
        makeDump(voices, bytes);
    }
};

} // namespace

// Returns kDumpBytes bytes that stay owned by this function; the caller must not free them. The
// pointer is the same on every call and remains valid until static objects are destroyed at exit.
const uint8_t* defaultCartridgeDump() noexcept {
    // Built on the first call only. The language makes this initialization happen once even when
    // several threads arrive together.
    static const Dump dump;
    return dump.bytes;
}

} // namespace fm
