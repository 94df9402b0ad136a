/*
 * Describes the voice engine's parameters as one list of rows fixed at compile time, each tying an
 * id to its range, default, law, texts and the field or function that takes its value. Small
 * builders fill the rows. From the finished list come an id-sorted copy of the metadata for the
 * registry and an index from id to row, and a compile-time check rejects clashing or broken rows.
 * At run time the index leads from an id to its row, whose limits check the raw value. The tables
 * are constant, so a new parameter means one new row and the rest follows.
 */
#include "engine/params/VoiceParamTable.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/params/VoiceIds.h"
#include "engine/params/Registry.h"
#include "engine/params/VoiceParamHandlers.h"
#include "engine/params/VoiceTexts.h"

namespace zoma::params {
namespace {

using E = CEngineZOMA;
using P = sPartValues;

// --- row builders: each says what kind of target a row has; the table below reads like a list.
// ID(k) passes a named id together with its name, so a row's `name` is always its constant's.
#define ID(name) name, #name

// The base of each row: the builders below start here, directly or through another builder, and
// then fill in the target. Note the argument order: the default comes before the range, and the
// range falls back to 0..1 when it is left out. Fields not set here keep the initial values
// VoiceParam gives them, so a plain continuous row needs no more than an id, a law and a default.
constexpr VoiceParam row(int id, const char* name, Law law, float def, float lo = 0.0f, float hi = 1.0f,
                         uint16_t flags = 0, int count = 1) {
    VoiceParam r;
    r.meta.id = id;
    // A count above 1 makes the row serve a run of consecutive ids starting at id, as with the
    // matrix rows, where one row covers kMatrixSlotCount slots. Code that needs the place in the
    // run takes the id minus first().
    r.meta.count = static_cast<uint16_t>(count);
    r.meta.name = name;
    r.meta.lo = lo;
    r.meta.hi = hi;
    // The default is a raw value on the same scale as lo and hi, before the law is applied. An
    // oscillator's coarse pitch of 0.5 therefore means the middle of the knob, not half a
    // semitone.
    r.meta.def = def;
    r.meta.flags = flags;
    // Both ends count as items, hence the + 1: the range 0..64 gives 65 items and 1..4 gives 4. A
    // continuous row leaves items alone. rowsAreWellFormed rejects a row whose items and
    // isSelection() disagree, so the flag and the count have to change together.
    if ((flags & kSelection) != 0) r.meta.items = static_cast<uint16_t>(hi - lo + 1.0f);
    r.law = law;
    return r;
}
// A smoothed value of the edited timbre (continuous, 0..1).
constexpr VoiceParam smooth(int id, const char* name, CParam (E::*m)[2], Law law, float def) {
    // The raw range is left at 0..1, so any other scale has to come from the law.
    VoiceParam r = row(id, name, law, def);
    r.kind = DestKind::Smoothed;
    // m points to a member that is an array of two CParam, and the row stores no choice between
    // them; the matrix handlers, for example, pick the element with currentTimbre & 1. A member
    // pointer needs no engine object, so the table can be constant and serve whichever engine it
    // is applied to.
    r.dest.smoothed = m;
    return r;
}
// A continuous 0..1 value whose result goes to a float of the part's values. The row holds a
// member pointer and not an address, so one row serves all parts: the part is chosen at the moment
// of writing, as in e.p[part].*row.dest.partFloat.
constexpr VoiceParam partF(int id, const char* name, float P::*m, Law law, float def) {
    VoiceParam r = row(id, name, law, def);
    // kind and dest are set as a pair. kind says which member of dest holds the pointer, so a row
    // with one changed and not the other would be read through the wrong type.
    r.kind = DestKind::PartFloat;
    r.dest.partFloat = m;
    return r;
}
// An int field cooked by a two-state or mode law (flags, punch).
constexpr VoiceParam partI(int id, const char* name, int32_t P::*m, Law law, float def) {
    // No selection flag is set, so the raw value may be any fraction in 0..1 and the law has to
    // turn it into the whole number the field takes. Use item instead when the raw value is itself
    // the number of the choice.
    VoiceParam r = row(id, name, law, def);
    r.kind = DestKind::PartInt;
    r.dest.partInt = m;
    return r;
}
// A selection of items 0..last.
constexpr VoiceParam item(int id, const char* name, int32_t P::*m, int last, float def = 0.0f) {
    // last is the highest item and not the number of items: 1 makes a two-way switch, and 127
    // gives 128 items.
    VoiceParam r = row(id, name, Law::Int, def, 0.0f, static_cast<float>(last), kSelection);
    r.kind = DestKind::PartInt;
    r.dest.partInt = m;
    return r;
}
// The highest selector follows from the number of output slots, so a slot added there widens the
// range and the item count of the input rows without further edits. It is a float because row
// takes its ends as floats; the TOLLA and MISTRA input rows cast it back to int for their
// builders.
constexpr float kLastSelector = zoma::kNumOutputSlots - 1;
// A module input selector 0..56.
constexpr VoiceParam input(int id, const char* name, int32_t P::*m) {
    // Law::Input in place of Law::Int is what sets these rows apart from those of item. The item
    // count comes out as kLastSelector - 0 + 1, which is kNumOutputSlots again, and the default is
    // selector 0.
    VoiceParam r = row(id, name, Law::Input, 0.0f, 0.0f, kLastSelector, kSelection);
    r.kind = DestKind::PartInt;
    r.dest.partInt = m;
    return r;
}
// Wraps a finished row, so it can go around any builder and pass the result on to the label and
// text calls. It sets the law itself because the wrapped builder may have chosen another: mistraF
// gives Law::Linear, which has to give way here.
constexpr VoiceParam gain(VoiceParam r, float lowDb, float highDb) {
    r.law = Law::Gain;
    // The two ends are decibels, while lo, hi and def stay raw 0..1. Read as a straight line
    // between the ends, the filter drive's default of 0.25 over -10..30 is -10 + 0.25 * 40 = 0 dB,
    // and the formant level's default of 0.71428573 over -50..20 is -50 + 50 = 0 dB.
    r.a = lowDb;
    r.b = highDb;
    return r;
}
// Swaps the law and leaves range, items and target as they are. The voice mode row needs this:
// item gives it the choices 0..kNumVoices, which are kNumVoices + 1 items, but also Law::Int,
// where the row wants Law::VoiceMode.
constexpr VoiceParam withLaw(VoiceParam r, Law law) {
    r.law = law;
    return r;
}
// The row's own function does the whole work.
constexpr VoiceParam special(int id, const char* name, ParamFunction fn, float def, float lo, float hi,
                             uint16_t flags = 0, int count = 1) {
    // kind and dest keep their initial values here, so the row names no field. That suits
    // functions that find their target by themselves, such as setMatrixAmount or setFmParam. A
    // function that goes through floatField or intField reads row.dest, so its rows must come from
    // one of the two builders below, which fill it.
    VoiceParam r = row(id, name, Law::Special, def, lo, hi, flags, count);
    // The function receives the row, the part and the index, so one function can serve many rows.
    // setWavetableSwitch, for example, works out both the oscillator and the switch from the index
    // and stands behind six rows.
    r.special = fn;
    return r;
}
// The same, naming the part field the function writes (its text reads the field back).
constexpr VoiceParam special(int id, const char* name, ParamFunction fn, float P::*writes, float def) {
    // The fourth argument of this call is a float, so it picks the overload above and does not
    // call itself. Which of the two runs rests on whether that argument is a number or a member
    // pointer.
    VoiceParam r = special(id, name, fn, def, 0.0f, 1.0f);
    r.kind = DestKind::PartFloat;
    // Other handlers reach the field through this row as well: setAdsrDecay looks up the release
    // row and writes its field when the raw release is 0, and setAdsrRelease reads the decay row's
    // field when it is given 0. Pointing a row at another field therefore also changes what its
    // neighbour writes or reads.
    r.dest.partFloat = writes;
    return r;
}
// A selection whose work is done by a function, with item 0 as the default. last is a bound the
// functions lean on: itemOf casts the clamped value without a further test, and setShapeSelection
// then uses the result as a position in iSHBase. Raise last together with the table or the cases
// behind it.
constexpr VoiceParam specialItem(int id, const char* name, ParamFunction fn, int32_t P::*writes, int last) {
    VoiceParam r = special(id, name, fn, 0.0f, 0.0f, static_cast<float>(last), kSelection);
    r.kind = DestKind::PartInt;
    r.dest.partInt = writes;
    return r;
}
// Marks a value that is kept but has no target: neither kind nor dest is set. Such a row is still
// worth having where the default or the range differs from kStoredOnlyRow, as with the spare
// knobs, which start at 0.5 and not at 0.
constexpr VoiceParam stored(int id, const char* name, float def, float lo, float hi, int count = 1) {
    return row(id, name, Law::Store, def, lo, hi, kStoredOnly, count);
}
// A fine ratio goes with a coarse ratio that is a parameter of its own, so the row has to say
// which one. A wrong ratioId would tie the fine knob of one oscillator to the ratio of another,
// and nothing in the compile-time check would notice.
constexpr VoiceParam ratioFine(int id, const char* name, float P::*m, int ratioId) {
    VoiceParam r = partF(id, name, m, Law::RatioFine, 0.0f);
    // Here a carries an id and not the decibel end that gain puts there, so its meaning depends on
    // the law and the two builders cannot be used on the same row. A float holds whole numbers up
    // to 16777216 exactly, so an id survives the cast.
    r.a = static_cast<float>(ratioId);
    return r;
}
// For rows whose function sorts out odd values itself. The LFO waves have the range 0..6, yet
// checkedValue passes a raw 9 on as 9, and setLfoWave then returns without touching the wave in
// use. Without this mark the 9 would be clamped to 6 and would change the wave.
constexpr VoiceParam keepsRaw(VoiceParam r) {
    // The bit is added with |= so that other bits already in binding survive; a plain assignment
    // would drop them.
    r.binding |= kKeepsRawOutside;
    return r;
}
// Gives a run one text for each id. The arrays are read at id minus first(), so each needs as many
// entries as the row has ids, with empty strings for the unnamed ones. Null means there is no such
// array: getMenuTitle then falls back to the row's own menu title, and destinationName to an empty
// string.
constexpr VoiceParam runTexts(VoiceParam r, const char* const* titles, const char* const* names) {
    r.runTitles = titles;
    r.runNames = names;
    return r;
}

// The field lies in glypho::Patch and not in the part's values, and a member pointer is tied to
// its class, so this target needs a kind of its own. The law is an argument because the rows
// differ: the note takes Law::Semitones96, the three modulation amounts Law::Bipolar and the other
// knobs Law::Linear.
constexpr VoiceParam glyphoF(int id, const char* name, float glypho::Patch::*m, Law law, float def) {
    VoiceParam r = row(id, name, law, def);
    r.kind = DestKind::GlyphoFloat;
    r.dest.glyphoFloat = m;
    return r;
}
// Serves both the model choice, 0..23, and the modulation sources, 0..kLastSource. A source row
// accepts the whole range, so the numbers 47..98, which stand for no source, stay as they are and
// are not moved to a neighbouring source.
constexpr VoiceParam glyphoItem(int id, const char* name, int32_t glypho::Patch::*m, int last) {
    VoiceParam r = row(id, name, Law::Int, 0.0f, 0.0f, static_cast<float>(last), kSelection);
    r.kind = DestKind::GlyphoInt;
    r.dest.glyphoInt = m;
    return r;
}
// The TOLLA knobs all use Law::Linear over 0..1, so neither is an argument. A knob that needs
// another law can be wrapped in withLaw.
constexpr VoiceParam tollaF(int id, const char* name, float tolla::Patch::*m, float def) {
    VoiceParam r = row(id, name, Law::Linear, def);
    r.kind = DestKind::TollaFloat;
    r.dest.tollaFloat = m;
    return r;
}
// first is an argument because of the polyphony, whose items are 1..4 and so number 4 - 1 + 1 = 4.
// The default is an argument for the same reason: a fixed 0 would lie below that range, and
// rowsAreWellFormed would stop the build.
constexpr VoiceParam tollaItem(int id, const char* name, int32_t tolla::Patch::*m, int first, int last,
                               float def) {
    VoiceParam r =
        row(id, name, Law::Int, def, static_cast<float>(first), static_cast<float>(last), kSelection);
    r.kind = DestKind::TollaInt;
    r.dest.tollaInt = m;
    return r;
}
// The field is an unsigned 16-bit number, so the range starts at 0: checkedValue brings a negative
// raw value up to 0, which is the least the field can hold. The law is an argument because the
// source rows use Law::Int while kTollaInput, a module selector, uses Law::Input.
constexpr VoiceParam tollaU16(int id, const char* name, uint16_t tolla::Patch::*m, Law law, int last) {
    VoiceParam r = row(id, name, law, 0.0f, 0.0f, static_cast<float>(last), kSelection);
    r.kind = DestKind::TollaU16;
    r.dest.tollaU16 = m;
    return r;
}
// Starts each knob with Law::Linear over 0..1. The MISTRA gain is the one row that changes this
// afterwards, by passing through gain, which also adds its decibel ends.
constexpr VoiceParam mistraF(int id, const char* name, float mistra::Parameters::*m, float def) {
    VoiceParam r = row(id, name, Law::Linear, def);
    r.kind = DestKind::MistraFloat;
    r.dest.mistraFloat = m;
    return r;
}
// last has to agree with the code that acts on the number. For the blend selector, 3 matches the
// cases 0..3 of readMistraBlend, the four names in labelMistraBlend and the offset that
// setMistraBlend adds to kMistraDryWet to find the parameter it forwards to.
constexpr VoiceParam mistraU16(int id, const char* name, uint16_t mistra::Parameters::*m, Law law, int last) {
    VoiceParam r = row(id, name, law, 0.0f, 0.0f, static_cast<float>(last), kSelection);
    r.kind = DestKind::MistraU16;
    r.dest.mistraU16 = m;
    return r;
}

// Modulation sources run 0..46 plus the key gate (99) and key trigger (100); the matrix and the
// sound models read any other number as no source.
constexpr int kLastSource = 100;
// The highest column a matrix slot can point to, which gives each slot's destination 98 items. A
// column is the value that a destination parameter holds. It is not the slot number, which runs up
// to kMatrixSlotCount - 1 and is what kDestinationNames is read by.
constexpr int kLastColumn = 97;

// The editor's static selection menus.
enum Menu : int16_t {
    // These numbers are what getMenu returns, and it answers 0 for an id without a row, so 0 must
    // not be given to a real menu. This entry goes with the voice mode row and not with the
    // kUnison row, which takes kMenuUnisonVoices.
    kMenuUnison = 109,
    // The order of this menu is tied to setShapeSelection: item 0 takes iSHBaseCustom, and items
    // 1..15 are used directly as positions in iSHBase.
    kMenuShapes = 151,
    // Shared by the matrix sources and by the source rows of GLYPHO, TOLLA and MISTRA other than
    // their trigger rows, so a change to this menu reaches all of them.
    kMenuSources = 152,
    // Seven waves, 0..6. The same 6 stands in kLastLfoWave in the handlers, so a wave added to the
    // rows alone would be kept raw but refused by setLfoWave.
    kMenuLfoWaves = 153,
    // The order of the five items matters to the handlers: setLfoRate treats 1 and 4 as tempo
    // modes, and setLfoSync asks for a phase reset when the mode changes to 0.
    kMenuLfoSync = 154,
    kMenuVocalFilters = 156,
    // The trigger rows get a menu of their own, but their range is still 0..kLastSource like that
    // of other source rows. The menu does not narrow what checkedValue accepts.
    kMenuTriggers = 157,
    kMenuTollaEffects = 158,
    kMenuOscWaves = 200,
    // Ten types, 0..9, shared by both filters. labelShiftOrGrit splits them at kFirstGritType:
    // types 0..5 name the knob SHIFT and 6..9 name it GRIT, so a type inserted among the first six
    // would need that boundary moved.
    kMenuFilterTypes = 210,
    kMenuFormantTypes = 211,
    // Goes with rows that use Law::Input and the range 0..kLastSelector. Modulation sources have a
    // numbering of their own up to kLastSource, so this menu and kMenuSources are not
    // interchangeable.
    kMenuInputs = 220,
    kMenuUnisonVoices = 322,
};

// Menu titles of the matrix sources, by slot: the modulator of the slot's destination.
constexpr const char* kMatrixSourceTitles[kMatrixSlotCount] = {"Master Pitch Modulator #1",
                                                               "Master Pitch Modulator #2",
                                                               "Osc 1 Pitch Modulator #1",
                                                               "Osc 1 Pitch Modulator #2",
                                                               "Osc 1 Phase Modulator",
                                                               "Osc 2 Pitch Modulator #1",
                                                               "Osc 2 Pitch Modulator #2",
                                                               "Osc 2 Phase Modulator",
                                                               "Osc 2 FM #1",
                                                               "Osc 2 FM #2",
                                                               "Osc 3 Pitch Modulator #1",
                                                               "Osc 3 Pitch Modulator #2",
                                                               "Osc 3 FM #1",
                                                               "Osc 3 FM #2",
                                                               "Karplus Pitch Modulator",
                                                               "Karplus Level Modulator",
                                                               "Karplus Cutoff Modulator",
                                                               "Karplus Feedback Modulator",
                                                               "Mixer Level 1 Modulator",
                                                               "Mixer Level 2 Modulator",
                                                               "Mixer Level 3 Modulator",
                                                               "Mixer Level 4 Modulator",
                                                               "Mixer Level 5 Modulator",
                                                               "Filter 1 Cutoff Modulator #1",
                                                               "Filter 1 Cutoff Modulator #2",
                                                               "Filter 1 Cutoff Modulator #3",
                                                               "Filter 1 Resonance Modulator",
                                                               "Filter 1 Shift Modulator",
                                                               "Filter 1 Drive Modulator",
                                                               "Filter 2 Cutoff Modulator #1",
                                                               "Filter 2 Cutoff Modulator #2",
                                                               "Filter 2 Cutoff Modulator #3",
                                                               "Filter 2 Resonance Modulator",
                                                               "Filter 2 Shift Modulator",
                                                               "Filter 2 Drive Modulator",
                                                               "Formant Filter Depth Modulator",
                                                               "Formant Filter 1 Level Modulator",
                                                               "Formant Filter 1 Freq Modulator",
                                                               "Formant Filter 1 Q Modulator",
                                                               "Formant Filter 2 Level Modulator",
                                                               "Formant Filter 2 Freq Modulator",
                                                               "Formant Filter 2 Q Modulator",
                                                               "Formant Filter 3 Level Modulator",
                                                               "Formant Filter 3 Freq Modulator",
                                                               "Formant Filter 3 Q Modulator",
                                                               "Amp Volume Modulator #1",
                                                               "Amp Volume Modulator #2",
                                                               "Amp Volume Modulator #3",
                                                               "Amp Blend Modulator",
                                                               "Amp Overdrive Modulator",
                                                               "Amp Pan Modulator",
                                                               "EG Times Modulator",
                                                               "ADSR 1 Times Modulator",
                                                               "ADSR 1 Attack Modulator",
                                                               "ADSR 1 Decay Modulator",
                                                               "ADSR 1 Sustain Modulator",
                                                               "ADSR 1 Release Modulator",
                                                               "ADSR 2 Times Modulator",
                                                               "ADSR 2 Attack Modulator",
                                                               "ADSR 2 Decay Modulator",
                                                               "ADSR 2 Sustain Modulator",
                                                               "ADSR 2 Release Modulator",
                                                               "ADSR 3 Times Modulator",
                                                               "ADSR 3 Attack Modulator",
                                                               "ADSR 3 Decay Modulator",
                                                               "ADSR 3 Sustain Modulator",
                                                               "ADSR 3 Release Modulator",
                                                               "ADSR 4 Times Modulator",
                                                               "ADSR 4 Attack Modulator",
                                                               "ADSR 4 Decay Modulator",
                                                               "ADSR 4 Sustain Modulator",
                                                               "ADSR 4 Release Modulator",
                                                               "LFO 1 Rate Modulator",
                                                               "LFO 2 Rate Modulator",
                                                               "LFO 3 Rate Modulator",
                                                               "LFO 4 Rate Modulator",
                                                               "LFO 1 Level Modulator",
                                                               "LFO 2 Level Modulator",
                                                               "LFO 3 Level Modulator",
                                                               "",
                                                               "Shaper Level Modulator #1",
                                                               "Shaper Level Modulator #2",
                                                               "Spectrum Cutoff Modulator #1",
                                                               "Spectrum Cutoff Modulator #2",
                                                               "Spectrum Morph Modulator #1",
                                                               "Spectrum Morph Modulator #2",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               "",
                                                               ""};

// The destination of each matrix slot, by slot; slots from 91 on have no name.
constexpr const char* kDestinationNames[kMatrixSlotCount] = {"Pitch",
                                                             "Pitch",
                                                             "OSC 1 Pitch",
                                                             "OSC 1 Pitch",
                                                             "OSC 1 PM",
                                                             "OSC 2 Pitch",
                                                             "OSC 2 Pitch",
                                                             "OSC 2 PM",
                                                             "OSC 2 FM",
                                                             "OSC 2 FM",
                                                             "OSC 3 Pitch",
                                                             "OSC 3 Pitch",
                                                             "OSC 3 FM",
                                                             "OSC 3 FM",
                                                             "Karplus Pitch",
                                                             "Karplus Level",
                                                             "Karplus Cutoff",
                                                             "Karplus Feedback",
                                                             "Mixer Level 1",
                                                             "Mixer Level 2",
                                                             "Mixer Level 3",
                                                             "Mixer Level 4",
                                                             "Mixer Level 5",
                                                             "Filter 1 Cutoff",
                                                             "Filter 1 Cutoff",
                                                             "Filter 1 Cutoff",
                                                             "Filter 1 Resonance",
                                                             "Filter 1 Shift",
                                                             "Filter 1 Drive",
                                                             "Filter 2 Cutoff",
                                                             "Filter 2 Cutoff",
                                                             "Filter 2 Cutoff",
                                                             "Filter 2 Resonance",
                                                             "Filter 2 Shift",
                                                             "Filter 2 Drive",
                                                             "Formant Depth",
                                                             "FF 1 Level",
                                                             "FF 1 Freq",
                                                             "FF 1 Q",
                                                             "FF 2 Level",
                                                             "FF 2 Freq",
                                                             "FF 2 Q",
                                                             "FF 3 Level",
                                                             "FF 3 Freq",
                                                             "FF 3 Q",
                                                             "Volume",
                                                             "Volume",
                                                             "Volume",
                                                             "Crossfade",
                                                             "Overdrive",
                                                             "Pan",
                                                             "All Times",
                                                             "ADSR 1 Time",
                                                             "ADSR 1 Attack",
                                                             "ADSR 1 Decay",
                                                             "ADSR 1 Sustain",
                                                             "ADSR 1 Release",
                                                             "ADSR 2 Time",
                                                             "ADSR 2 Attack",
                                                             "ADSR 2 Decay",
                                                             "ADSR 2 Sustain",
                                                             "ADSR 2 Release",
                                                             "ADSR 3 Time",
                                                             "ADSR 3 Attack",
                                                             "ADSR 3 Decay",
                                                             "ADSR 3 Sustain",
                                                             "ADSR 3 Release",
                                                             "ADSR 4 Time",
                                                             "ADSR 4 Attack",
                                                             "ADSR 4 Decay",
                                                             "ADSR 4 Sustain",
                                                             "ADSR 4 Release",
                                                             "LFO 1 Rate",
                                                             "LFO 2 Rate",
                                                             "LFO 3 Rate",
                                                             "LFO 4 Rate",
                                                             "LFO 1 Level",
                                                             "LFO 2 Level",
                                                             "LFO 3 Level",
                                                             "",
                                                             "Shaper Level",
                                                             "Shaper Level",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "Vocal Cutoff",
                                                             "Vocal Cutoff",
                                                             "Vocal Cutoff",
                                                             "Vocal Morph",
                                                             "Vocal Morph",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             "",
                                                             ""};

// clang-format off
constexpr VoiceParam kRows[] = {
    // --- oscillators 1-3 (oscillator 3's phase has no target; oscillator 1 has no FM input)
    smooth(ID(kOsc1Phase), &E::m_pOSC1_PM, Law::Phase, 0.5f).labels("PHASE", "Osc 1 Phase").text(textPhase),
    smooth(ID(kOsc2Phase), &E::m_pOSC2_PM, Law::Phase, 0.5f).labels("PHASE", "Osc 2 Phase").text(textPhase),
    stored(ID(kOsc3Phase), 0.5f, 0.0f, 1.0f),
    smooth(ID(kOsc1FmAmount), &E::m_pOSC1_FMA, Law::Linear, 0.0f),
    smooth(ID(kOsc2FmAmount), &E::m_pOSC2_FMA, Law::Linear, 0.0f).labels("FM IDX", "Osc 2 FM Index").text(textFmIndex),
    smooth(ID(kOsc3FmAmount), &E::m_pOSC3_FMA, Law::Linear, 0.0f).labels("FM IDX", "Osc 3 FM Index").text(textFmIndex),
    partF(ID(kOsc1KeyFollow), &P::cOSC1_PFOLLOW, Law::Flag, 1.0f),
    partF(ID(kOsc2KeyFollow), &P::cOSC2_PFOLLOW, Law::Flag, 1.0f),
    partF(ID(kOsc3KeyFollow), &P::cOSC3_PFOLLOW, Law::Flag, 1.0f),
    item(ID(kOsc1FreqMode), &P::cOSC1_FRQ_TYP, 1),
    item(ID(kOsc2FreqMode), &P::cOSC2_FRQ_TYP, 1),
    item(ID(kOsc3FreqMode), &P::cOSC3_FRQ_TYP, 1),
    smooth(ID(kOsc1Coarse), &E::m_pOSC1_FRQ_C, Law::CoarseSmooth, 0.5f).labels("PITCH", "Osc 1 Pitch Coarse").text(textOscCoarse),
    smooth(ID(kOsc2Coarse), &E::m_pOSC2_FRQ_C, Law::CoarseSmooth, 0.5f).labels("PITCH", "Osc 2 Pitch Coarse").text(textOscCoarse),
    smooth(ID(kOsc3Coarse), &E::m_pOSC3_FRQ_C, Law::CoarseSmooth, 0.5f).labels("PITCH", "Osc 3 Pitch Coarse").text(textOscCoarse),
    partF(ID(kOsc1Fine), &P::cOSC1_FRQ_F, Law::Fine, 0.5f).labels("FINE", "Osc 1 Pitch Fine").text(textOscFine),
    partF(ID(kOsc2Fine), &P::cOSC2_FRQ_F, Law::Fine, 0.5f).labels("FINE", "Osc 2 Pitch Fine").text(textOscFine),
    partF(ID(kOsc3Fine), &P::cOSC3_FRQ_F, Law::Fine, 0.5f).labels("FINE", "Osc 3 Pitch Fine").text(textOscFine),
    item(ID(kOsc1Wave), &P::cOSC1_WTBASE, 64).menu(kMenuOscWaves).text(textOscWave), // 64: the custom wave
    item(ID(kOsc2Wave), &P::cOSC2_WTBASE, 64).menu(kMenuOscWaves).text(textOscWave),
    item(ID(kOsc3Wave), &P::cOSC3_WTBASE, 64).menu(kMenuOscWaves).text(textOscWave),
    item(ID(kOsc1PmSwitch), &P::cOSC1_PMTYPS, 1),
    item(ID(kOsc2PmSwitch), &P::cOSC2_PMTYPS, 1),
    item(ID(kOsc3PmSwitch), &P::cOSC3_PMTYPS, 1),
    item(ID(kOsc2Sync), &P::cOSC2_SYNC, 2), // 1 hard, 2 weak sync
    item(ID(kOsc3Sync), &P::cOSC3_SYNC, 2),
    partF(ID(kOsc1Ratio), &P::cOSC1_CM_C, Law::Ratio, 0.0f).labels("RATIO", "Osc 1 Ratio").text(textRatio),
    partF(ID(kOsc2Ratio), &P::cOSC2_CM_C, Law::Ratio, 0.0f).labels("RATIO", "Osc 2 Ratio").text(textRatio),
    partF(ID(kOsc3Ratio), &P::cOSC3_CM_C, Law::Ratio, 0.0f).labels("RATIO", "Osc 3 Ratio").text(textRatio),
    ratioFine(ID(kOsc1RatioFine), &P::cOSC1_CM_F, kOsc1Ratio).labels("FINE", "Osc 1 Ratio").text(textRatioFine),
    ratioFine(ID(kOsc2RatioFine), &P::cOSC2_CM_F, kOsc2Ratio).labels("FINE", "Osc 2 Ratio").text(textRatioFine),
    ratioFine(ID(kOsc3RatioFine), &P::cOSC3_CM_F, kOsc3Ratio).labels("FINE", "Osc 3 Ratio").text(textRatioFine),
    input(ID(kOsc2FmInput), &P::cOSC2_FM_INP).menu(kMenuInputs, "Osc2 FM Input").text(textModuleInput),
    input(ID(kOsc3FmInput), &P::cOSC3_FM_INP).menu(kMenuInputs, "Osc3 FM Input").text(textModuleInput),
    partI(ID(kOscKeySync), &P::cOSC_KEYSYNC, Law::HalfUp, 0.0f).returnsOne().text(textKeySync),
    item(ID(kOsc1X6Mode), &P::cOSC1_X6MODE, 1),
    partF(ID(kOsc1Spread), &P::cOSC1_SPREAD, Law::Linear, 0.0f).then(afterOsc1Spread).labels("SPREAD", "Spread detune"),
    partF(ID(kVintage), &P::cVCM_DETUNE, Law::Linear, 0.0f).then(afterVintage).labels("VINTAGE", "Vintage"),

    // --- wavetable oscillators 1 and 2
    smooth(ID(kWt1Phase), &E::m_pWT1_PM, Law::Phase, 0.5f).labels("PHASE", "Wavetable 1 Phase").text(textPhase),
    smooth(ID(kWt2Phase), &E::m_pWT2_PM, Law::Phase, 0.5f).labels("PHASE", "Wavetable 2 Phase").text(textPhase),
    smooth(ID(kWt1FmAmount), &E::m_pWT1_FMA, Law::Linear, 0.0f).labels("FM IDX", "Wavetable 1 FM Index").text(textFmIndex),
    smooth(ID(kWt2FmAmount), &E::m_pWT2_FMA, Law::Linear, 0.0f).labels("FM IDX", "Wavetable 2 FM Index").text(textFmIndex),
    smooth(ID(kWt1Position), &E::m_pWT1_POS, Law::Linear, 0.5f).then(afterWavetablePosition).labels("TBL POS", "Wavetable 1 Position"),
    smooth(ID(kWt2Position), &E::m_pWT2_POS, Law::Linear, 0.5f).then(afterWavetablePosition).labels("TBL POS", "Wavetable 2 Position"),
    partF(ID(kWt1KeyFollow), &P::cWT1_PFOLLOW, Law::Flag, 1.0f),
    partF(ID(kWt2KeyFollow), &P::cWT2_PFOLLOW, Law::Flag, 1.0f),
    item(ID(kWt1FreqMode), &P::cWT1_FRQ_TYP, 1),
    item(ID(kWt2FreqMode), &P::cWT2_FRQ_TYP, 1),
    smooth(ID(kWt1Coarse), &E::m_pWT1_FRQ_C, Law::CoarseSmooth, 0.5f).labels("PITCH", "Wavetable 1 Pitch Coarse").text(textOscCoarse),
    smooth(ID(kWt2Coarse), &E::m_pWT2_FRQ_C, Law::CoarseSmooth, 0.5f).labels("PITCH", "Wavetable 2 Pitch Coarse").text(textOscCoarse),
    partF(ID(kWt1Fine), &P::cWT1_FRQ_F, Law::Fine, 0.5f).labels("FINE", "Wavetable 1 Pitch Fine").text(textOscFine),
    partF(ID(kWt2Fine), &P::cWT2_FRQ_F, Law::Fine, 0.5f).labels("FINE", "Wavetable 2 Pitch Fine").text(textOscFine),
    item(ID(kWt1PmSwitch), &P::cWT1_PMTYPS, 1),
    item(ID(kWt2PmSwitch), &P::cWT2_PMTYPS, 1),
    item(ID(kWt1Sync), &P::cWT1_SYNC, 2),
    item(ID(kWt2Sync), &P::cWT2_SYNC, 2),
    input(ID(kWt1FmInput), &P::cWT1_FM_INP).menu(kMenuInputs, "WAVES 1 FM Input").text(textModuleInput),
    input(ID(kWt2FmInput), &P::cWT2_FM_INP).menu(kMenuInputs, "WAVES 2 FM Input").text(textModuleInput),
    partF(ID(kWt1Ratio), &P::cWT1_CM_C, Law::Ratio, 0.0f).labels("RATIO", "Wavetable 1 Ratio").text(textRatio),
    partF(ID(kWt2Ratio), &P::cWT2_CM_C, Law::Ratio, 0.0f).labels("RATIO", "Wavetable 2 Ratio").text(textRatio),
    ratioFine(ID(kWt1RatioFine), &P::cWT1_CM_F, kWt1Ratio).labels("FINE", "Wavetable 1 Ratio").text(textRatioFine),
    ratioFine(ID(kWt2RatioFine), &P::cWT2_CM_F, kWt2Ratio).labels("FINE", "Wavetable 2 Ratio").text(textRatioFine),
    special(ID(kWt1Antialias), setWavetableSwitch, 0.0f, 0.0f, 1.0f).readBy(readWavetableSwitch),
    special(ID(kWt1Interpolate), setWavetableSwitch, 0.0f, 0.0f, 1.0f).readBy(readWavetableSwitch),
    special(ID(kWt1Quantize), setWavetableSwitch, 0.0f, 0.0f, 1.0f).readBy(readWavetableSwitch),
    special(ID(kWt2Antialias), setWavetableSwitch, 0.0f, 0.0f, 1.0f).readBy(readWavetableSwitch),
    special(ID(kWt2Interpolate), setWavetableSwitch, 0.0f, 0.0f, 1.0f).readBy(readWavetableSwitch),
    special(ID(kWt2Quantize), setWavetableSwitch, 0.0f, 0.0f, 1.0f).readBy(readWavetableSwitch),

    // --- spectral oscillator
    partF(ID(kSpecB), &P::cOSC808_PM2, Law::Linear, 0.0f).label2("SPEC B"),
    partF(ID(kSpecMorph), &P::cOSC808_MORPH, Law::Linear, 0.0f).labels("MORPH A\u21d4B", "Spectrum morph"),
    partF(ID(kSpecCutoff), &P::cOSC808_PM, Law::Linear, 1.0f).labels("CUTOFF", "Spectrum cutoff"),
    partF(ID(kSpecDetune), &P::cOSC808_DETUNE, Law::SquareOver16, 0.0f).labels("DETUNE", "Spectrum detune"),
    partF(ID(kSpecKeyFollow), &P::cOSC808_PFOLLOW, Law::Positive, 0.0f),
    partF(ID(kSpecCoarse), &P::cOSC808_FRQ_C, Law::CoarseStepped, 0.5f).labels("PITCH").text(textSteppedPitch),
    partI(ID(kSpecPmSwitch), &P::cOSC808_PMTYPS, Law::Positive, 0.0f),
    partI(ID(kSpecPmSwitch2), &P::cOSC808_PMTYPS, Law::Positive, 0.0f),
    item(ID(kSpecRaster), &P::cOSC808_PRASTER, 127).then(afterSpectrumRaster).labels("SINE RASTER").text(textSineRaster), // harmonics 1, 2 + r, ..
    item(ID(kSpecWaveA), &P::cOSC808_WAVE_A, 3), // additive, Walsh, wavelet, operator
    item(ID(kSpecFreqRaster), &P::cOSC808_FRASTER, 10),
    item(ID(kSpecWaveB), &P::cOSC808_WAVE_B, 3),
    partI(ID(kSpecPmSync), &P::cOSC808_PMSYNC, Law::Positive, 0.0f),

    // --- waveguide
    smooth(ID(kWgLevel), &E::m_pWG_LEVEL, Law::Linear, 1.0f).labels("LEVEL", "WaveGuide Level").text(textLevel),
    smooth(ID(kWgCutoff), &E::m_pWG_CUTOFF, Law::WaveguideCutoff, 0.0f).labels("CUTOFF", "WaveGuide Loop Cutoff").text(textWaveguideCutoff),
    smooth(ID(kWgFeedback), &E::m_pWG_FEEDBACK, Law::WaveguideFeedback, 0.5f).labels("FEEDBACK", "WaveGuide Loop Feedback").text(textBipolar),
    smooth(ID(kWgDetune), &E::m_pWG_DETUNE, Law::SquareOver16, 0.0f).labels("SPREAD"),
    partF(ID(kWgKeyFollow), &P::cWG_PFOLLOW, Law::Flag, 0.0f),
    item(ID(kWgFreqMode), &P::cWG_FRQ_TYP, 1),
    smooth(ID(kWgDrum), &E::m_pWG_DRUM, Law::Cube, 0.0f),
    partF(ID(kWgCoarse), &P::cWG_FRQ_C, Law::CoarseStepped, 0.5f).labels("PITCH", "WaveGuide Pitch Coarse").text(textSteppedPitch),
    partF(ID(kWgFine), &P::cWG_FRQ_F, Law::Fine, 0.5f).labels("FINE", "WaveGuide Pitch Fine").text(textFine),
    input(ID(kWgInput1), &P::cWG_1_INP).menu(kMenuInputs, "Karplus Input").text(textModuleInput),
    input(ID(kWgInput2), &P::cWG_2_INP).menu(kMenuInputs, "Karplus Loop Input").text(textModuleInput),
    partI(ID(kWgDamper), &P::cWG_DAMPER, Law::Flag, 0.0f),
    partI(ID(kWgTripleString), &P::cWG_3X, Law::Flag, 0.0f).then(afterWaveguide3x),

    // --- ring modulator, mixer, shaper
    input(ID(kRmInput1), &P::cRM_1_INP).menu(kMenuInputs, "Ringmodulator Input 1").text(textModuleInput),
    input(ID(kRmInput2), &P::cRM_2_INP).menu(kMenuInputs, "Ringmodulator Input 2").text(textModuleInput),
    item(ID(kRmMode), &P::cRM_MODE, 1),
    smooth(ID(kMix1Level), &E::m_pMIX1_LEVEL, Law::Linear, 0.5f).labels("MIX 1", "Mixer Input 1 Level").text(textLevel),
    smooth(ID(kMix2Level), &E::m_pMIX2_LEVEL, Law::Linear, 0.5f).labels("MIX 2", "Mixer Input 2 Level").text(textLevel),
    smooth(ID(kMix3Level), &E::m_pMIX3_LEVEL, Law::Linear, 0.5f).labels("MIX 3", "Mixer Input 3 Level").text(textLevel),
    smooth(ID(kMix4Level), &E::m_pMIX4_LEVEL, Law::Linear, 0.5f).labels("MIX 4", "Mixer Input 4 Level").text(textLevel),
    smooth(ID(kMix5Level), &E::m_pMIX5_LEVEL, Law::Linear, 0.5f).labels("MIX 5", "Mixer Input 5 Level").text(textLevel),
    input(ID(kMix1Input), &P::cMIX_1_INP).menu(kMenuInputs, "Mixer Input 1").text(textModuleInput),
    input(ID(kMix2Input), &P::cMIX_2_INP).menu(kMenuInputs, "Mixer Input 2").text(textModuleInput),
    input(ID(kMix3Input), &P::cMIX_3_INP).menu(kMenuInputs, "Mixer Input 3").text(textModuleInput),
    input(ID(kMix4Input), &P::cMIX_4_INP).menu(kMenuInputs, "Mixer Input 4").text(textModuleInput),
    input(ID(kMix5Input), &P::cMIX_5_INP).menu(kMenuInputs, "Mixer Input 5").text(textModuleInput),
    smooth(ID(kShaperLevel), &E::m_pWS_LEVEL, Law::Linear, 0.5f).labels("INPUT", "Waveshaper Input Level").text(textLevel),
    input(ID(kShaperInput), &P::cWS1_INP).menu(kMenuInputs, "Shaper Input").text(textModuleInput),
    item(ID(kShaperMode), &P::cWS_MODE, 2), // harmonic, FM, function
    specialItem(ID(kShaperShape), setShapeSelection, &P::cWS1_SHBASE, 15).menu(kMenuShapes), // 0 custom, 1..15 tables

    // --- filters 1 and 2
    smooth(ID(kFilter1Cutoff), &E::m_pFLT_CUTOFF, Law::Linear, 0.5f).labels("CUTOFF", "Filter 1 Cutoff Freq").text(textCutoff),
    smooth(ID(kFilter2Cutoff), &E::m_pFLT2_CUTOFF, Law::Linear, 0.5f).labels("CUTOFF", "Filter 2 Cutoff Freq").text(textCutoff),
    smooth(ID(kFilter1Reson), &E::m_pFLT_RESON, Law::Linear, 0.0f).labels("RESON", "Filter 1 Resonance").text(textSigned),
    smooth(ID(kFilter2Reson), &E::m_pFLT2_RESON, Law::Linear, 0.0f).labels("RESON", "Filter 2 Resonance").text(textSigned),
    gain(smooth(ID(kFilter1Drive), &E::m_pFLT_DRIVE, Law::Gain, 0.25f), -10.0f, 30.0f).labels("DRIVE", "Filter 1 Input Level").text(textFilterDrive),
    gain(smooth(ID(kFilter2Drive), &E::m_pFLT2_DRIVE, Law::Gain, 0.25f), -10.0f, 30.0f).labels("DRIVE", "Filter 2 Input Level").text(textFilterDrive),
    smooth(ID(kFilter1Shift), &E::m_pFLT_SHIFT, Law::Linear, 0.0f).labels("SHIFT", "Filter 1 Cutoff Shift").composed(labelShiftOrGrit).text(textHundredths),
    smooth(ID(kFilter2Shift), &E::m_pFLT2_SHIFT, Law::Linear, 0.0f).labels("SHIFT", "Filter 2 Cutoff Shift").composed(labelShiftOrGrit).text(textHundredths),
    specialItem(ID(kFilter1Type), setFilterType, &P::cFLT_TYP, 9).menu(kMenuFilterTypes).text(textFilterType),
    specialItem(ID(kFilter2Type), setFilterType, &P::cFLT2_TYP, 9).menu(kMenuFilterTypes).text(textFilterType),
    partF(ID(kFilter1KeyTrack), &P::cFLT_PFOLLOW, Law::Linear, 0.5f).labels("TRACK", "Filter 1 Key Track").text(textKeyTrack),
    partF(ID(kFilter2KeyTrack), &P::cFLT2_PFOLLOW, Law::Linear, 0.5f).labels("TRACK", "Filter 2 Key Track").text(textKeyTrack),
    input(ID(kFilter1Input), &P::cFLT_INP).menu(kMenuInputs, "Filter 1 Input").text(textModuleInput),
    input(ID(kFilter2Input), &P::cFLT2_INP).menu(kMenuInputs, "Filter 2 Input").text(textModuleInput),

    // --- formant filter
    smooth(ID(kFormant1Freq), &E::m_pFF1_FRQ, Law::Linear, 0.5f).labels("FREQU 1", "FF Filter 1 Frequ").text(textCutoff),
    smooth(ID(kFormant2Freq), &E::m_pFF2_FRQ, Law::Linear, 0.5f).labels("FREQU 2", "FF Filter 2 Frequ").text(textCutoff),
    smooth(ID(kFormant3Freq), &E::m_pFF3_FRQ, Law::Linear, 0.5f).labels("FREQU 3", "FF Filter 3 Frequ").text(textCutoff),
    smooth(ID(kFormant1Reson), &E::m_pFF1_RESON, Law::FormantReson, 0.5f).labels("RESON 1", "FF Filter 1 Q"),
    smooth(ID(kFormant2Reson), &E::m_pFF2_RESON, Law::FormantReson, 0.5f).labels("RESON 2", "FF Filter 2 Q"),
    smooth(ID(kFormant3Reson), &E::m_pFF3_RESON, Law::FormantReson, 0.5f).labels("RESON 3", "FF Filter 3 Q"),
    gain(smooth(ID(kFormant1Level), &E::m_pFF1_LEVEL, Law::Gain, 0.71428573f), -50.0f, 20.0f).labels("LEVEL 1", "FF Filter 1 Level").text(textFormantLevel), // 0 dB
    gain(smooth(ID(kFormant2Level), &E::m_pFF2_LEVEL, Law::Gain, 0.71428573f), -50.0f, 20.0f).labels("LEVEL 2", "FF Filter 2 Level").text(textFormantLevel),
    gain(smooth(ID(kFormant3Level), &E::m_pFF3_LEVEL, Law::Gain, 0.71428573f), -50.0f, 20.0f).labels("LEVEL 3", "FF Filter 3 Level").text(textFormantLevel),
    smooth(ID(kFormantDepth), &E::m_pFF_DEPTH, Law::Linear, 1.0f).labels("DEPTH", "FF Depth").text(textFormantDepth),
    input(ID(kFormantInput), &P::cFF_INP).menu(kMenuInputs, "Formant Filter Input").text(textModuleInput),
    specialItem(ID(kFormantType), setFormantType, &P::cFF_TYP, 1).menu(kMenuFormantTypes).text(textFormantType), // peak, notch

    // --- vocal filter
    input(ID(kVocalInput), &P::cTERRAIN_INP).menu(kMenuInputs, "Vocal Filter Input").text(textModuleInput),
    smooth(ID(kVocalCutoff), &E::m_pTERRAIN_CUT, Law::Linear, 0.0f).labels("CUTOFF"),
    smooth(ID(kVocalReson), &E::m_pTERRAIN_RESON, Law::Linear, 0.0f).labels("RESON"),
    smooth(ID(kVocalMorph), &E::m_pTERRAIN_MORPH, Law::Linear, 0.0f).labels("MORPH"),
    item(ID(kVocalFilter1), &P::cTERRAIN_FLT1, 15).menu(kMenuVocalFilters).text(textVocalFilter), // the terrain table's 16 kinds
    item(ID(kVocalFilter2), &P::cTERRAIN_FLT2, 15).menu(kMenuVocalFilters).text(textVocalFilter),

    // --- amplifier (the two VCA inputs have a title but no menu)
    smooth(ID(kAmpVolume), &E::m_pAMP_VOL, Law::Volume, 0.5f).returnsOne().labels("VOLUME", "Volume").text(textVolume),
    smooth(ID(kAmpPan), &E::m_pAMP_PAN, Law::Pan, 0.5f).returnsOne().labels("PAN", "Stereo Pan").text(textPan),
    smooth(ID(kAmpCrossfade), &E::m_pCROSSFADE, Law::Linear, 0.0f).labels("BLEND", "Crossfade").text(textBipolar),
    smooth(ID(kAmpOverdrive), &E::m_pAMP_OVERDRIVE, Law::Overdrive, 0.0f).labels("DRIVE", "Overdrive Level").text(textOverdrive),
    input(ID(kVca1Input), &P::cVCA_INP1).title("VCA Input 1"),
    input(ID(kVca2Input), &P::cVCA_INP2).title("VCA Input 2"),
    input(ID(kAmpInput), &P::cAMP_INP).menu(kMenuInputs, "Main Amp Input").text(textModuleInput),
    input(ID(kAmpCrossInput), &P::cCROSS_INP).menu(kMenuInputs, "Blend Amp Input").text(textModuleInput),
    input(ID(kAmpLeftInput), &P::cAMP_L_INP).menu(kMenuInputs, "Direct Left Input").text(textModuleInput),
    input(ID(kAmpRightInput), &P::cAMP_R_INP).menu(kMenuInputs, "Direct Right Input").text(textModuleInput),
    item(ID(kAmpLimiter), &P::cAMP_LIMITER, 1),
    gain(partF(ID(kExtInputGain), &P::cEXTINPUT_GAIN, Law::Gain, 0.0f), -20.0f, 40.0f).returnsOne().labels("INPUT GAIN").text(textInputGain),

    // --- part controls
    smooth(ID(kModWheel), &E::m_pMODWHEEL, Law::Linear, 0.0f).returnsOne(),
    special(ID(kPitchBend), setPitchbendParam, 0.0f, 0.0f, 1.0f).returnsOne(),
    partF(ID(kPortamento), &P::cPORTAMENTO, Law::Portamento, 0.0f).returnsOne().labels("PORTA", "Portamento").text(textPortamento),
    partF(ID(kBendRange), &P::cPBEND_AMOUNT, Law::BendRange, 0.0f).returnsOne().labels("BEND", "Pitchbend").text(textBendRange),
    partF(ID(kMasterCoarse), &P::cMASTER_FRQ_C, Law::MasterCoarse, 0.5f).returnsOne().labels("PITCH", "Master Pitch Coarse").text(textSteppedPitch),
    partF(ID(kMasterFine), &P::cMASTER_FRQ_F, Law::Fine, 0.5f).returnsOne().labels("FINE", "Master Pitch Fine").text(textMasterFine),
    partI(ID(kPortamentoMode), &P::cPORTAMODE, Law::HalfUp, 0.0f).returnsOne(),
    partI(ID(kPortamentoType), &P::cPORTATYP, Law::HalfUp, 0.0f).returnsOne(),
    item(ID(kSampleDivide), &P::cSMPL_DIVIDE, 5).then(afterSampleDivide), // a shift of the 32-sample ramps
    partF(ID(kPartDrive), &P::cPOVD_DRIVE, Law::DriveCurve, 0.0f).returnsOne(),
    partF(ID(kEnvelopeTimes), &P::cEG_TIME, Law::EnvelopeTime, 0.5f).returnsOne().labels("Envelope Times", "EG times").text(textEnvelopeTimes),
    item(ID(kUnison), &P::cMONOPHONIC, 8).menu(kMenuUnisonVoices).text(textUnison), // unison: slots a key starts
    partF(ID(kUnisonSpread), &P::cMONOSPREAD, Law::SquareOver16, 0.0f).labels("RND Spread").text(textUnisonSpread),
    withLaw(item(ID(kVoiceMode), &P::cPROG_VOICES, zoma::kNumVoices), Law::VoiceMode).returnsOne().label2("# Voices").menu(kMenuUnison).text(textVoiceMode), // 1 mono, 2 poly

    // --- ADSR envelopes 1-4: delay, attack, decay, sustain, release, trigger mode, punch
    partF(ID(kAdsr1Delay), &P::cADSR1_DLY, Law::AdsrDelay, 0.0f).label2("ADSR 1 Delay").text(textAdsrDelay),
    partF(ID(kAdsr2Delay), &P::cADSR2_DLY, Law::AdsrDelay, 0.0f).label2("ADSR 2 Delay").text(textAdsrDelay),
    partF(ID(kAdsr3Delay), &P::cADSR3_DLY, Law::AdsrDelay, 0.0f).label2("ADSR 3 Delay").text(textAdsrDelay),
    partF(ID(kAdsr4Delay), &P::cADSR4_DLY, Law::AdsrDelay, 0.0f).label2("ADSR 4 Delay").text(textAdsrDelay),
    partF(ID(kAdsr1Attack), &P::cADSR1_ATK, Law::Linear, 0.0f).label2("ADSR 1 Attack").text(textEnvelopeTime),
    partF(ID(kAdsr2Attack), &P::cADSR2_ATK, Law::Linear, 0.0f).label2("ADSR 2 Attack").text(textEnvelopeTime),
    partF(ID(kAdsr3Attack), &P::cADSR3_ATK, Law::Linear, 0.0f).label2("ADSR 3 Attack").text(textEnvelopeTime),
    partF(ID(kAdsr4Attack), &P::cADSR4_ATK, Law::Linear, 0.0f).label2("ADSR 4 Attack").text(textEnvelopeTime),
    special(ID(kAdsr1Decay), setAdsrDecay, &P::cADSR1_DCY, 0.0f).label2("ADSR 1 Decay").text(textEnvelopeTime),
    special(ID(kAdsr2Decay), setAdsrDecay, &P::cADSR2_DCY, 0.0f).label2("ADSR 2 Decay").text(textEnvelopeTime),
    special(ID(kAdsr3Decay), setAdsrDecay, &P::cADSR3_DCY, 0.0f).label2("ADSR 3 Decay").text(textEnvelopeTime),
    special(ID(kAdsr4Decay), setAdsrDecay, &P::cADSR4_DCY, 0.0f).label2("ADSR 4 Decay").text(textEnvelopeTime),
    partF(ID(kAdsr1Sustain), &P::cADSR1_SUS, Law::Linear, 0.0f).label2("ADSR 1 Sustain").text(textHundredths),
    partF(ID(kAdsr2Sustain), &P::cADSR2_SUS, Law::Linear, 0.0f).label2("ADSR 2 Sustain").text(textHundredths),
    partF(ID(kAdsr3Sustain), &P::cADSR3_SUS, Law::Linear, 0.0f).label2("ADSR 3 Sustain").text(textHundredths),
    partF(ID(kAdsr4Sustain), &P::cADSR4_SUS, Law::Linear, 0.0f).label2("ADSR 4 Sustain").text(textHundredths),
    special(ID(kAdsr1Release), setAdsrRelease, &P::cADSR1_RLS, 0.0f).label2("ADSR 1 Release").text(textEnvelopeTime),
    special(ID(kAdsr2Release), setAdsrRelease, &P::cADSR2_RLS, 0.0f).label2("ADSR 2 Release").text(textEnvelopeTime),
    special(ID(kAdsr3Release), setAdsrRelease, &P::cADSR3_RLS, 0.0f).label2("ADSR 3 Release").text(textEnvelopeTime),
    special(ID(kAdsr4Release), setAdsrRelease, &P::cADSR4_RLS, 0.0f).label2("ADSR 4 Release").text(textEnvelopeTime),
    specialItem(ID(kAdsr1Trigger), setAdsrTriggerMode, &P::cADSR1_TRGMODE, 7).itemAccess(),
    specialItem(ID(kAdsr2Trigger), setAdsrTriggerMode, &P::cADSR2_TRGMODE, 7).itemAccess(),
    specialItem(ID(kAdsr3Trigger), setAdsrTriggerMode, &P::cADSR3_TRGMODE, 7).itemAccess(),
    specialItem(ID(kAdsr4Trigger), setAdsrTriggerMode, &P::cADSR4_TRGMODE, 7).itemAccess(),
    partI(ID(kAdsr1Punch), &P::cADSR1_PUNCH, Law::Punch, 0.0f),
    partI(ID(kAdsr2Punch), &P::cADSR2_PUNCH, Law::Punch, 0.0f),
    partI(ID(kAdsr3Punch), &P::cADSR3_PUNCH, Law::Punch, 0.0f),
    partI(ID(kAdsr4Punch), &P::cADSR4_PUNCH, Law::Punch, 0.0f),

    // --- LFOs 1-4: wave (a wave outside its items is kept raw and not taken), level, rate, sync
    keepsRaw(specialItem(ID(kLfo1Wave), setLfoWave, &P::cLFO1_WAVE, 6)).returnsOne().itemAccess().menu(kMenuLfoWaves).text(textLfoWave),
    keepsRaw(specialItem(ID(kLfo2Wave), setLfoWave, &P::cLFO2_WAVE, 6)).returnsOne().itemAccess().menu(kMenuLfoWaves).text(textLfoWave),
    keepsRaw(specialItem(ID(kLfo3Wave), setLfoWave, &P::cLFO3_WAVE, 6)).returnsOne().itemAccess().menu(kMenuLfoWaves).text(textLfoWave),
    keepsRaw(specialItem(ID(kLfo4Wave), setLfoWave, &P::cLFO4_WAVE, 6)).returnsOne().itemAccess().menu(kMenuLfoWaves).text(textLfoWave),
    partF(ID(kLfo1Level), &P::cLFO1_LEVEL, Law::Linear, 1.0f).labels("LFO 1 level"),
    partF(ID(kLfo2Level), &P::cLFO2_LEVEL, Law::Linear, 1.0f).labels("LFO 2 level"),
    partF(ID(kLfo3Level), &P::cLFO3_LEVEL, Law::Linear, 0.0f).labels("LFO 3 level"),
    partF(ID(kLfo4Level), &P::cLFO4_LEVEL, Law::Linear, 0.0f).labels("LFO 4 level"),
    special(ID(kLfo1Rate), setLfoRate, &P::cLFO1_FRQ, 0.5f).label2("LFO 1 rate").text(textLfoRate),
    special(ID(kLfo2Rate), setLfoRate, &P::cLFO2_FRQ, 0.5f).label2("LFO 2 rate").text(textLfoRate),
    special(ID(kLfo3Rate), setLfoRate, &P::cLFO3_FRQ, 0.5f).label2("LFO 3 rate").text(textLfoRate),
    special(ID(kLfo4Rate), setLfoRate, &P::cLFO4_FRQ, 0.5f).label2("LFO 4 rate").text(textLfoRate),
    specialItem(ID(kLfo1Sync), setLfoSync, &P::cLFO1_SYNC, 4).returnsOne().itemAccess().menu(kMenuLfoSync).text(textLfoSync),
    specialItem(ID(kLfo2Sync), setLfoSync, &P::cLFO2_SYNC, 4).returnsOne().itemAccess().menu(kMenuLfoSync).text(textLfoSync),
    specialItem(ID(kLfo3Sync), setLfoSync, &P::cLFO3_SYNC, 4).returnsOne().itemAccess().menu(kMenuLfoSync).text(textLfoSync),
    specialItem(ID(kLfo4Sync), setLfoSync, &P::cLFO4_SYNC, 4).returnsOne().itemAccess().menu(kMenuLfoSync).text(textLfoSync),

    // --- modulation matrix, 104 slots: amount, source, destination column
    special(ID(kMatrixAmount), setMatrixAmount, 0.5f, 0.0f, 1.0f, 0, kMatrixSlotCount).returnsOne().composed(labelMatrixSlot).text(textMatrixAmount),
    runTexts(special(ID(kMatrixSource), setMatrixSource, 0.0f, 0.0f, kLastSource, kSelection, kMatrixSlotCount), kMatrixSourceTitles, nullptr).returnsOne().menu(kMenuSources).text(textModSource),
    runTexts(special(ID(kMatrixDestination), setMatrixDestination, 0.0f, 0.0f, kLastColumn, kSelection, kMatrixSlotCount), nullptr, kDestinationNames).returnsOne(),

    // --- GLYPHO (timbre, harmonics and morph show percent until the engines bring their texts)
    glyphoF(ID(kGlyphoNote), &glypho::Patch::note, Law::Semitones96, 0.5f).labels("FREQUENCY", "NOTE").text(textGlyphoSigned),
    glyphoItem(ID(kGlyphoEngine), &glypho::Patch::engine, 23).label2("MODEL").text(textGlyphoEngine),
    glyphoF(ID(kGlyphoTimbre), &glypho::Patch::timbre, Law::Linear, 0.5f).label2("TIMBRE").text(textGlyphoTimbre),
    glyphoF(ID(kGlyphoHarmonics), &glypho::Patch::harmonics, Law::Linear, 0.5f).label2("HARMONICS").text(textGlyphoHarmonics),
    glyphoF(ID(kGlyphoMorph), &glypho::Patch::morph, Law::Linear, 0.5f).label2("MORPH").text(textGlyphoMorph),
    glyphoF(ID(kGlyphoDecay), &glypho::Patch::decay, Law::Linear, 0.5f).label2("DECAY").text(textGlyphoSigned),
    glyphoF(ID(kGlyphoLpgColour), &glypho::Patch::lpg_colour, Law::Linear, 0.5f).label2("LPG COLOUR").text(textGlyphoSigned),
    glyphoF(ID(kGlyphoFmAmount), &glypho::Patch::frequency_modulation_amount, Law::Bipolar, 0.5f).label2("FM MOD").text(textGlyphoSigned),
    glyphoF(ID(kGlyphoMorphAmount), &glypho::Patch::morph_modulation_amount, Law::Bipolar, 0.5f).label2("MORPH MOD").text(textGlyphoSigned),
    glyphoF(ID(kGlyphoTimbreAmount), &glypho::Patch::timbre_modulation_amount, Law::Bipolar, 0.5f).labels("TIMBRE MOD", "TIMBRE_MOD").text(textGlyphoSigned),
    glyphoItem(ID(kGlyphoEngineSource), &glypho::Patch::engine_msource, kLastSource).labels("MODEL").menu(kMenuSources, "GLYPHO Model input").text(textModSource),
    glyphoItem(ID(kGlyphoTimbreSource), &glypho::Patch::timbre_msource, kLastSource).labels("TIMBRE").menu(kMenuSources, "GLYPHO Timbre input").text(textModSource),
    glyphoItem(ID(kGlyphoFmSource), &glypho::Patch::fm_msource, kLastSource).labels("FM").menu(kMenuSources, "GLYPHO FM input").text(textModSource),
    glyphoItem(ID(kGlyphoMorphSource), &glypho::Patch::morph_msource, kLastSource).labels("MORPH").menu(kMenuSources, "GLYPHO Morph input").text(textModSource),
    glyphoItem(ID(kGlyphoHarmonicsSource), &glypho::Patch::harmonics_msource, kLastSource).labels("HARMONICS").menu(kMenuSources, "GLYPHO Harmonics input").text(textModSource),
    glyphoItem(ID(kGlyphoTriggerSource), &glypho::Patch::trigger_msource, kLastSource).labels("TRIGGER").menu(kMenuTriggers, "GLYPHO Trigger input").text(textModSource),
    glyphoItem(ID(kGlyphoLevelSource), &glypho::Patch::level_msource, kLastSource).labels("LEVEL").menu(kMenuSources, "GLYPHO Level input").text(textModSource),
    glyphoItem(ID(kGlyphoCvSource), &glypho::Patch::cvinp_msource, kLastSource).labels("PITCH CV").menu(kMenuSources, "GLYPHO CV input").text(textModSource),

    // --- TOLLA (polyphony 1..4: its setting 0 is no legal item, so the default is 1)
    tollaItem(ID(kTollaPoly), &tolla::Patch::poly, 1, 4, 1.0f),
    tollaItem(ID(kTollaEngine), &tolla::Patch::engine, 0, 6, 0.0f),
    tollaItem(ID(kTollaEffect), &tolla::Patch::fxtype, 0, 6, 0.0f).menu(kMenuTollaEffects).text(textTollaEffect),
    tollaF(ID(kTollaFrequency), &tolla::Patch::frequency, 0.5f).labels("FREQUENCY").text(textTollaFrequency),
    tollaF(ID(kTollaStructure), &tolla::Patch::structure, 0.5f).labels("STRUCTURE"),
    tollaF(ID(kTollaBrightness), &tolla::Patch::brightness, 0.5f).labels("BRIGHTNESS"),
    tollaF(ID(kTollaDamping), &tolla::Patch::damping, 0.5f).labels("DAMPING"),
    tollaF(ID(kTollaPosition), &tolla::Patch::position, 0.5f).labels("POSITION"),
    tollaF(ID(kTollaFrequencyMod), &tolla::Patch::frequency_mod, 0.5f),
    tollaF(ID(kTollaStructureMod), &tolla::Patch::structure_mod, 0.5f),
    tollaF(ID(kTollaBrightnessMod), &tolla::Patch::brightness_mod, 0.5f),
    tollaF(ID(kTollaDampingMod), &tolla::Patch::damping_mod, 0.5f),
    tollaF(ID(kTollaPositionMod), &tolla::Patch::position_mod, 0.5f),
    tollaU16(ID(kTollaFrequencySource), &tolla::Patch::frequency_msource, Law::Int, kLastSource).labels("FREQUENCY").menu(kMenuSources).text(textModSource),
    tollaU16(ID(kTollaStructureSource), &tolla::Patch::structure_msource, Law::Int, kLastSource).labels("STRUCTURE").menu(kMenuSources).text(textModSource),
    tollaU16(ID(kTollaBrightnessSource), &tolla::Patch::brightness_msource, Law::Int, kLastSource).labels("BRIGHTNESS").menu(kMenuSources).text(textModSource),
    tollaU16(ID(kTollaDampingSource), &tolla::Patch::damping_msource, Law::Int, kLastSource).labels("DAMPING").menu(kMenuSources).text(textModSource),
    tollaU16(ID(kTollaPositionSource), &tolla::Patch::position_msource, Law::Int, kLastSource).labels("POSITION").menu(kMenuSources).text(textModSource),
    tollaU16(ID(kTollaTriggerSource), &tolla::Patch::trigger_msource, Law::Int, kLastSource).labels("STRUM").menu(kMenuTriggers).text(textModSource),
    tollaU16(ID(kTollaInput), &tolla::Patch::input_source, Law::Input, static_cast<int>(kLastSelector)).labels("INPUT").menu(kMenuInputs).text(textModuleInput),
    tollaU16(ID(kTollaPitchSource), &tolla::Patch::pitch_msource, Law::Int, kLastSource).labels("CV INP").menu(kMenuSources).text(textModSource),
    tollaU16(ID(kTollaInputSource), &tolla::Patch::input_msource, Law::Int, kLastSource).labels("INPUT MOD").menu(kMenuSources).text(textModSource),

    // --- MISTRA
    mistraU16(ID(kMistraMode), &mistra::Parameters::playback_mode, Law::Int, 3), // granular .. spectral
    mistraU16(ID(kMistraQuality), &mistra::Parameters::quality, Law::Int, 3),
    mistraU16(ID(kMistraBlendSelect), &mistra::Parameters::blend_parameter, Law::Int, 3).labels("BLEND"), // dry/wet .. reverb
    mistraF(ID(kMistraPosition), &mistra::Parameters::position, 0.0f).labels("POSITION"),
    mistraF(ID(kMistraSize), &mistra::Parameters::size, 1.0f).labels("SIZE"),
    mistraF(ID(kMistraPitch), &mistra::Parameters::pitch, 0.5f).labels("PITCH").text(textMistraPitch),
    mistraF(ID(kMistraDensity), &mistra::Parameters::density, 0.25f).labels("DENSITY"),
    mistraF(ID(kMistraTexture), &mistra::Parameters::texture, 0.5f).labels("TEXTURE"),
    special(ID(kMistraBlend), setMistraBlend, 0.0f, 0.0f, 1.0f).readBy(readMistraBlend).composed(labelMistraBlend).text(textMistraBlend),
    mistraF(ID(kMistraDryWet), &mistra::Parameters::dry_wet, 0.0f),
    mistraF(ID(kMistraSpread), &mistra::Parameters::stereo_spread, 0.0f),
    mistraF(ID(kMistraFeedback), &mistra::Parameters::feedback, 0.0f),
    mistraF(ID(kMistraReverb), &mistra::Parameters::reverb, 0.0f),
    gain(mistraF(ID(kMistraGain), &mistra::Parameters::gain, 0.5f), -18.0f, 24.0f).labels("GAIN").text(textMistraGain),
    special(ID(kMistraFreeze), setMistraFreeze, 0.0f, 0.0f, 1.0f).labels("FREEZE"),
    mistraU16(ID(kMistraTriggerSource), &mistra::Parameters::trigger_msource, Law::Int, kLastSource).labels("TRIGGER").menu(kMenuTriggers).text(textModSource),
    mistraU16(ID(kMistraFreezeSource), &mistra::Parameters::freeze_msource, Law::Int, kLastSource).labels("FREEZE MOD").menu(kMenuSources).text(textModSource),
    mistraU16(ID(kMistraPositionSource), &mistra::Parameters::position_msource, Law::Int, kLastSource).labels("POSITION MOD").menu(kMenuSources).text(textModSource),
    mistraU16(ID(kMistraSizeSource), &mistra::Parameters::size_msource, Law::Int, kLastSource).labels("SIZE MOD").menu(kMenuSources).text(textModSource),
    mistraU16(ID(kMistraPitchSource), &mistra::Parameters::pitch_msource, Law::Int, kLastSource).labels("PITCH MOD").menu(kMenuSources).text(textModSource),
    mistraU16(ID(kMistraDensitySource), &mistra::Parameters::density_msource, Law::Int, kLastSource).labels("DENSITY MOD").menu(kMenuSources).text(textModSource),
    mistraU16(ID(kMistraTextureSource), &mistra::Parameters::texture_msource, Law::Int, kLastSource).labels("TEXTURE MOD").menu(kMenuSources).text(textModSource),
    mistraU16(ID(kMistraBlendSource), &mistra::Parameters::blend_msource, Law::Int, kLastSource).labels("BLEND MOD").menu(kMenuSources).text(textModSource),
    mistraU16(ID(kMistraInputLeft), &mistra::Parameters::input_l_source, Law::Input, static_cast<int>(kLastSelector)).labels("INPUT L").menu(kMenuInputs).text(textModuleInput),
    mistraU16(ID(kMistraInputRight), &mistra::Parameters::input_r_source, Law::Input, static_cast<int>(kLastSelector)).labels("INPUT R").menu(kMenuInputs).text(textModuleInput),

    // --- FM engine: its own laws, labels and texts; its values are bytes of the voice record or
    // 0..1 knobs
    special(ID(kFmParams), setFmParam, 0.0f, 0.0f, 255.0f, 0, kFmParamCount).returnsOne().readBy(readFmParam).text(textFm),

    // --- stored only, with a default of their own
    stored(ID(kSpareKnobs), 0.5f, -kRawLimit, kRawLimit, kSpareKnobCount),
};
// clang-format on
#undef ID

// Counts rows and not ids: the whole run of matrix amounts adds one. It is an int so that it
// compares cleanly with signed positions, as in bindingOf, where a negative difference has to stay
// negative.
constexpr int kRowCount = static_cast<int>(std::size(kRows));

// The answer for ids that no row claims, so that a lookup by reference has something to return. It
// takes finite numbers within -kRawLimit..kRawLimit and defaults to 0. It stands outside kRows, so
// the registry's table does not list it, and its meta.id is 0 whatever id was asked for: go on
// using the index you asked with, not the id in this row.
constexpr VoiceParam kStoredOnlyRow = stored(0, "", 0.0f, -kRawLimit, kRawLimit);

// The rows in id order, as positions in kRows; built once at compile time.
constexpr std::array<int16_t, kRowCount> kOrder = [] {
    // Sorting positions and not the rows themselves leaves kRows grouped by module for the reader
    // and keeps the numbers in kIndex valid, since those point into kRows as it is written. If
    // kRows held the ids 30, 10, 20, the result would be 1, 2, 0.
    std::array<int16_t, kRowCount> order{};
    // The positions start out as 0, 1, 2 and so on. int16_t can hold positions up to 32767.
    for (int r = 0; r < kRowCount; ++r) order[r] = static_cast<int16_t>(r);
    // Comparing first ids is enough for runs too: rows do not overlap, so a run that starts
    // earlier also ends before the next row starts. First ids differ as well, so there are no
    // ties, and it does not matter that std::sort may reorder equal elements. Both facts rest on
    // rowsAreWellFormed below.
    std::sort(order.begin(), order.end(),
              [](int16_t x, int16_t y) { return kRows[x].meta.id < kRows[y].meta.id; });
    return order;
}();

// The registry's view of the same rows: their metadata, in id order.
constexpr std::array<ParamRow, kRowCount> kMeta = [] {
    // The registry's table is a pointer and a length over bare ParamRow items side by side. In
    // kRows each of them sits inside a larger VoiceParam, so the metadata has to be copied out.
    // Edit kRows, and this copy follows at the next build.
    std::array<ParamRow, kRowCount> meta{};
    // This line makes the link that bindingOf relies on: kMeta[r] belongs to kRows[kOrder[r]].
    // With the ids 30, 10, 20 from above, kMeta[0] is the row with id 10, copied from position 1.
    // Another order here would lead bindingOf to the targets of other parameters.
    for (int r = 0; r < kRowCount; ++r) meta[r] = kRows[kOrder[r]].meta;
    return meta;
}();

// Row number of every id index, -1 for stored-only ids.
constexpr std::array<int16_t, CIModule::kParamCount> kIndex = [] {
    // One entry for each id index, so a lookup is a single array read and not a search. The size
    // is the same kParamCount that voiceParam and voiceRow test against before they read the
    // array.
    std::array<int16_t, CIModule::kParamCount> index{};
    // The braces above fill the array with 0, which is a real row number, so unclaimed ids would
    // land on the first row. -1 keeps them apart.
    for (auto& i : index) i = -1;
    // Here r is a position in kRows itself, unlike the r of kMeta, which counts in id order. All
    // ids of a run get the same number: kMatrixAmount + 5 leads to the one amount row, and
    // setMatrixAmount works out slot 5 from the index. If two rows claimed an id, the later one
    // would win silently, so the check below is needed. An id beyond the array does not compile,
    // because this loop runs in a constant expression.
    for (int r = 0; r < kRowCount; ++r)
        for (int id = kRows[r].first(); id <= kRows[r].last(); ++id) index[id] = static_cast<int16_t>(r);
    return index;
}();

// Every id has at most one row, and every row is whole.
constexpr bool rowsAreWellFormed() {
    // One mark for each id index, all false at the start. Overlaps then show up in a single pass
    // over the rows, with no need to compare the rows in pairs.
    std::array<bool, CIModule::kParamCount> seen{};
    for (const VoiceParam& r : kRows) {
        // This test has to come before the loop over the ids, which uses them as array positions.
        // A count below 1 would make an empty run: it would claim no id, and no lookup by id could
        // reach the row.
        if (r.meta.count < 1 || r.first() < 0 || r.last() >= CIModule::kParamCount) return false;
        // checkedValue puts def in place of a value that is not finite and then clamps it, so a
        // default outside the range would come out as a different number. A TOLLA polyphony row
        // with default 0 and range 1..4 would fail here.
        if (r.meta.def < r.meta.lo || r.meta.def > r.meta.hi) return false;
        // Catches a selection without items as well as items without the selection flag. row sets
        // the two together, so this guards against a builder or a chained call that alters one of
        // them afterwards.
        if (r.meta.isSelection() != (r.meta.items > 0)) return false;
        for (int id = r.first(); id <= r.last(); ++id) {
            // This finds partial overlaps as well as equal first ids. A run of 10 ids from 100 and
            // a single row at 105 clash here when the second of them comes to mark 105, whichever
            // is written first.
            if (seen[id]) return false;
            seen[id] = true;
        }
    }
    return true;
}
// The check runs in the compiler, so it costs nothing at start-up and a bad row stops the build.
// The message does not say which row is at fault. Look first at the row changed last and, if it is
// a run, at the ids its count reaches.
static_assert(rowsAreWellFormed(), "two rows claim the same id, or a row is not whole");

} // namespace

// Passes a pointer and a length, without copying the rows. kMeta lives as long as the program, so
// a caller may keep pointers to its elements, and such references are also what bindingOf needs.
// For the FM engine's ids the table holds just the row that starts at kFmParams, which forEachRow
// leaves out in favour of fmEngineTable.
ParamTable voiceEngineTable() noexcept {
    return {kMeta.data(), kMeta.size()};
}

// The lookup that always has an answer. Handlers call it with computed indexes, such as a decay
// index plus kDecayToRelease, and use the result without a null test. An index out of range and an
// index without a row both give kStoredOnlyRow, so a caller who has to tell whether a row exists
// needs voiceRow instead.
const VoiceParam& voiceParam(int index) noexcept {
    // Both sides are tested because index is signed: -1 would read before the start of kIndex, and
    // kParamCount is already one past its end.
    if (index < 0 || index >= CIModule::kParamCount) return kStoredOnlyRow;
    const int r = kIndex[index];
    // Both choices are constant objects of the same type, so the expression yields a reference to
    // the row itself and not to a temporary copy. The reference stays valid for the whole run of
    // the program.
    return r < 0 ? kStoredOnlyRow : kRows[r];
}

// The lookup for callers that must know whether an id has a row. Null covers both an id out of
// range and one that no row claims. An id inside a run gets the row of the run, so meta.id may be
// lower than the id asked for.
const VoiceParam* voiceRow(int id) noexcept {
    if (id < 0 || id >= CIModule::kParamCount) return nullptr;
    const int r = kIndex[id];
    // The address is that of the row in kRows, so two ids of one run give the same pointer, and
    // the caller may keep it but must not free it.
    return r < 0 ? nullptr : &kRows[r];
}

// Goes from a metadata row back to the full row with its law and target. The position comes from
// the address and not from the id, so meta has to be an element of the table that voiceEngineTable
// hands out. A copy with the same contents has another address and does not lead back to its row.
const VoiceParam& bindingOf(const ParamRow& meta) noexcept {
    const std::ptrdiff_t r = &meta - kMeta.data();
    // r is signed, so a position before the start shows up as a negative number. Positions outside
    // the table get the stored-only row, which names no target to write to.
    if (r < 0 || r >= kRowCount) return kStoredOnlyRow;
    // With the ids 30, 10, 20 in kRows, a reference to kMeta[2] gives r = 2, then kOrder[2] = 0,
    // and so kRows[0], the row with id 30. Reading kRows[r] directly would give the row with id
    // 20.
    return kRows[kOrder[r]];
}

// The full rows in the order they are written above, by module and not by id. Use voiceEngineTable
// where id order matters. A run appears once, so a caller that wants single ids has to step from
// first() to last().
std::span<const VoiceParam> voiceParamRows() noexcept {
    return {kRows, std::size(kRows)};
}

// Stands between an incoming number and the row's law or function. It limits the value but does
// not round it: for a filter type, 12 becomes 9 and -2 becomes 0, while 3.7 stays 3.7 and is cut
// to 3 by itemOf. itemOf casts without a test of its own, so this check has to run before the
// handlers do.
float checkedValue(const VoiceParam& row, float v) noexcept {
    // This has to come first, because std::clamp works by comparing and comparisons with NaN are
    // false, so a NaN would pass straight through it. An infinite value also goes to the default
    // here and not to the nearer end of the range.
    if (!std::isfinite(v)) v = row.meta.def;
    // Rows marked by keepsRaw skip lo and hi but still get a finite bound: an LFO wave of 9 stays
    // 9, while a number beyond kRawLimit is cut back to it.
    if ((row.binding & kKeepsRawOutside) != 0) return std::clamp(v, -kRawLimit, kRawLimit);
    // std::clamp requires that the lower end is not above the upper one. For the rows of kRows
    // this follows from rowsAreWellFormed, which demands that def is neither below lo nor above
    // hi.
    return std::clamp(v, row.meta.lo, row.meta.hi);
}

} // namespace zoma::params
