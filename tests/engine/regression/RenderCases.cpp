/*
 * Builds a fixed set of test patches for the synthesizer engine, each with its own performance,
 * and renders one of them to a stereo buffer in a repeatable way. A table of specs names the
 * modules a patch should reach; helpers turn such a recipe into parameter values, drawn from a
 * seeded generator and sent by id through the engine's setValue. One generator runs through a
 * whole build, so the order of the draws is part of the result: adding, removing or moving one
 * changes the values drawn after it. The note events come from a second generator with a seed
 * derived from the same case. renderCase then makes a fresh engine, builds the patch, and feeds it
 * events and host-sized calls until the buffer is full.
 */
#include "RenderCases.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

#include <sndfile.h>
#include <unistd.h>

#include "core/ParamId.h"
#include "engine/CEngine.h"
#include "engine/voice/VoiceKernels.h"

namespace regression {
namespace {

// --- parameter ids as the editor and hosts send them

// Voice engine (owner 0), the edited timbre. The ranges the generator draws from are written here
// and not read from the engine's parameter table, so the drawn values cannot move with the table.
// clang-format off
enum VoiceId : int {
    kOsc1Phase = 1, kOsc1Fm = 2, kOsc2Phase = 3, kOsc2Fm = 4, kOsc3Phase = 5, kOsc3Fm = 6,
    kMix1Level = 7, // .. kMix5Level = 11
    kWgLevel = 12, kWgCutoff = 13, kWgFeedback = 14, kShaperLevel = 15,
    kFlt1Cutoff = 16, kFlt1Reson = 17, kFlt1Drive = 18, kFlt1Shift = 19,
    kFf1Freq = 22, kFf1Reson = 23, kFf1Level = 24, kFfDepth = 31, // formant bands 1-3 at 22, 25, 28
    kFlt2Cutoff = 32, kFlt2Reson = 33, kFlt2Drive = 34, kFlt2Shift = 35,
    kAmpVolume = 20, kAmpPan = 21,
    kSpecPm2 = 58, kWgDetune = 59, kAmpCrossfade = 60, kSpecMorph = 61, kAmpOverdrive = 62, kSpecPm = 63,
    kSpecDetune = 64,
    kPortamento = 145, kBendRange = 146, kMasterFine = 149,
    kOsc1Follow = 151, kOsc1FreqType = 152, kOsc1Coarse = 153, kOsc1Fine = 154, kOsc1Wave = 155,
    kOsc1PmType = 156, kOsc2Follow = 159, kOsc2FreqType = 160, kOsc2Coarse = 161, kOsc2Fine = 162,
    kOsc2Wave = 163, kOsc2PmType = 164, kOsc2Sync = 166, kOsc3Follow = 168, kOsc3FreqType = 169,
    kOsc3Coarse = 170, kOsc3Fine = 171, kOsc3Wave = 172, kOsc3PmType = 173, kOsc3Sync = 175,
    kWgFollow = 177, kWgFreqType = 178, kWgDrum = 179, kWgCoarse = 180, kWgFine = 181,
    kShaperShape = 182,
    kAdsr1Delay = 185, // ADSR n: delay, attack, decay, sustain, release, -, trigger at 185 + 7n ..
    kLfo1Wave = 213,   // LFO n: wave, level, rate, sync at 213 + 4n ..
    kFlt1Type = 229, kFlt1Follow = 230, kFlt2Type = 233, kFlt2Follow = 234,
    kVocalInput = 237, kOsc2FmInput = 238, kOsc3FmInput = 239, kRingInput1 = 240, kRingInput2 = 241,
    kMixInput1 = 242, // .. 246
    kShaperInput = 248, kFlt1Input = 250, kWgInput1 = 253, kWgInput2 = 254, kAmpInput = 255,
    kFormantInput = 256, kFlt2Input = 257,
    kOscKeySync = 260, kOsc1Ratio = 261, // ratio and ratio fine of OSC n at 261 + 2n, 262 + 2n
    kPortaMode = 267, kPortaType = 268, kAmpAnalogStage = 271, kSampleDivide = 272,
    kAdsr1Punch = 318, // .. 321
    kSpecFollow = 323, kSpecCoarse = 324, kSpecPmType = 326, kFormantType = 327, kSpecRaster = 329,
    kSpecWaveA = 330, kSpecFRaster = 331, kEnvelopeTime = 338, kCrossInput = 339, kUnison = 340,
    kUnisonSpread = 341, kSpecWaveB = 342, kSpecPmSync = 343, kVoiceMode = 344, kRingMode = 345,
    kShaperMode = 355, kOsc1X6 = 356, kOsc1Spread = 357,
    kVocalCut = 361, kVocalReson = 362, kVocalMorph = 363, kVocalKind1 = 364, kVocalKind2 = 365,
    kAmpLeftInput = 384, kAmpRightInput = 385,
    kWgDamper = 2300, kWg3x = 2301, kVintage = 2311,
    kWtBase = 2420, // WT 2 is 20 further on
    kMatrixAmount = 2500, kMatrixSource = 2700, kMatrixColumn = 2900,
};
// Offsets inside a wavetable oscillator's ids.
enum WtOffset : int {
    kWtPhase = 0, kWtFm = 1, kWtPosition = 2, kWtFollow = 4, kWtFreqType = 5, kWtCoarse = 6, kWtFine = 7,
    kWtPmType = 8, kWtSync = 9, kWtFmInput = 10, kWtRatio = 11, kWtRatioFine = 12, kWtAntialias = 13,
    kWtInterpolate = 14, kWtQuantise = 15,
};
// The second wavetable oscillator starts at 2440, so its FM input, offset 10, is id 2450.
constexpr int kWtStride = 20;
// With these strides ADSR 2 starts at 192 and ADSR 4 at 206, while LFO 4 starts at 225.
constexpr int kAdsrStride = 7, kLfoStride = 4;

// Module input selectors (what a module input listens to).
enum Selector : int {
    kSelOff = 0, kSelOsc1 = 1, kSelOsc2 = 2, kSelOsc3 = 3, kSelNoise = 4, kSelPink = 5, kSelRing = 6,
    kSelMixer = 7, kSelShaper = 8, kSelFilter1 = 9, kSelWaveguide = 10, kSelSub = 11, kSelFormant = 12,
    kSelFilter2 = 13, kSelMix13 = 14, kSelMix45 = 15, kSelSpectral = 16, kSelMixLow = 17, kSelVocal = 18,
    kSelMixHigh = 19, kSelSpectralA = 20, kSelSpectralB = 21, kSelWt1 = 24, kSelWt2 = 25,
    kSelBothFilters = 50,
};

// Modulation sources used by name.
enum Source : int { kSrcAdsr1 = 5, kSrcAdsr2 = 6, kSrcAdsr3 = 7, kSrcAdsr4 = 8, kSrcLfo1 = 9, kSrcLfo2 = 10,
                    kSrcLfo3 = 11, kSrcLfo4 = 12, kSrcMeg1 = 27, kSrcMeg2 = 28, kSrcMeg3 = 29, kSrcMeg4 = 30 };
// Matrix slots by their standard column.
enum Slot : int { kSlotPitch = 0, kSlotMix1 = 18, kSlotCutoff1 = 23, kSlotCutoff2 = 29, kSlotPan = 50 };
constexpr int kAmpEnvelopeSlot = 45; // the matrix slot whose column is the volume

// The arpeggiator of the edited timbre.
constexpr int kArpBase = 0x34000;
// The enumerators count up from 0 and are added to kArpBase as they stand, so a new one in the
// middle would shift the ids of those after it.
enum ArpIndex : int {
    kArpOn, kArpMode, kArpTrigger, kArpClock, kArpGate, kArpVelocity, kArpAccent, kArpKeyVelocity,
};
// clang-format on

// Effect chain of the edited timbre (owner 6): unit numbers and the chain's master.
enum FxUnit : uint32_t {
    kFxDelay = 15,
    kFxChorus = 16,
    kFxPhaser = 17,
    kFxEqualizer = 18,
    kFxDistortion = 19,
    kFxReverb = 22,
    kFxFlanger = 23,
    kFxMaster = 25,
};
// Effect settings have packed ids, not the flat numbers of the voice. For the seven effects index
// 0 is the on switch and settings start at 1; the master unit has settings from index 0.
int fxId(uint32_t unit, uint32_t index) {
    return zoma::makeParamId(zoma::kOwnerEffectChain, unit, index);
}

// --- drawing values

struct Draw {
    int id;
    float lo, hi;
    bool whole = false; // an item number
};

// Takes one value from the generator for each entry. With `whole` the float bounds are cast to
// int, so an item number arrives at the engine as a whole float such as 3.0.
void apply(CEngine& e, CaseRandom& r, const Draw& d) {
    const float v = d.whole ? static_cast<float>(r.between(static_cast<int>(d.lo), static_cast<int>(d.hi)))
                            : r.uniform(d.lo, d.hi);
    e.setValue(d.id, v);
}
// The list is worked through from front to back, so the position of an entry decides which random
// value it gets. Sorting a list for looks would alter the patch.
void apply(CEngine& e, CaseRandom& r, std::initializer_list<Draw> draws) {
    for (const Draw& d : draws) apply(e, r, d);
}
// Writes fixed values and leaves the generator alone, so entries here can be added without moving
// later draws.
void set(CEngine& e, std::initializer_list<std::pair<int, float>> values) {
    for (const auto& [id, v] : values) e.setValue(id, v);
}

// --- what a timbre's voice is built to reach

enum Module : uint32_t {
    // Flags for what a recipe asks for. They are this generator's own numbering, not the engine's;
    // moduleBits translates between the two, and some flags describe modes with no engine bit to
    // match.
    kOsc1 = 1u << 0,
    kOsc2 = 1u << 1,
    kOsc3 = 1u << 2,
    kWt1 = 1u << 3,
    kWt2 = 1u << 4,
    kSpectral = 1u << 5,
    kSub = 1u << 6,
    kNoise = 1u << 7,
    kPink = 1u << 8,
    kRing = 1u << 9,
    kMixer = 1u << 10,
    kMixerFilters = 1u << 11, // the mixer's low- and high-pass outputs
    kShaper = 1u << 12,
    kWaveguide = 1u << 13,
    kFilter1 = 1u << 14,
    kFilter2 = 1u << 15,
    kBothFilters = 1u << 16, // filters 1 and 2 in parallel, summed
    kFormant = 1u << 17,
    kVocal = 1u << 18,
    kOverdrive = 1u << 19,
    kAnalogStage = 1u << 20,
    kCrossfade = 1u << 21,
    kSplitOutputs = 1u << 22, // the amplifier's own left and right inputs
    kOscX6 = 1u << 23,        // OSC 1's six-voice mode
};

struct Recipe {
    // The defaults make a plain voice. voiceOf replaces this field and keeps the others, so a spec
    // only sets what differs.
    uint32_t modules = kOsc1 | kMixer | kFilter1;
    // Naming a type skips its draw in drawProcessors, which shifts the values drawn after it.
    int filter1Type = -1, filter2Type = -1; // -1: drawn
    int unison = 1;
    bool mono = false;
    int ampSource = kSrcAdsr1;  // what opens the amplifier
    // An upper limit on distinct slots: two draws can land on the same slot, and the later one
    // then overwrites the earlier.
    int matrixSlots = 6;        // slots given a drawn source and amount
    bool matrixColumns = false; // those slots also get a drawn column
    bool envelopeModes = false; // ADSR 2-4 trigger modes and punch drawn
    bool portamento = false;
    // Kept feed-forward and free of hard sync, so the lane render takes whole blocks.
    bool blockRender = false;
    // Modulators that must be heard: each into a matrix slot of its own (after the drawn slots).
    struct Route {
        int slot, source;
        // Centred on 0.5, as the drawn amounts are: 0.8 lies 0.3 above the middle, and 0.55 only
        // 0.05, as used for the pitch routes.
        float amount;
    };
    std::vector<Route> routes;
};

// Matrix sources: 1..46 without the unused 19 and 20, then key gate and key trigger.
constexpr int kSources[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                            17, 18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                            35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 99, 100};

// Gives settings to every oscillator, including those the recipe leaves out. FM inputs can pick
// one of those, for example OSC 2 listening to WT 1, so their settings matter even when route does
// not send them to the mixer.
void drawOscillators(CEngine& e, CaseRandom& r, const Recipe& rc) {
    apply(e, r, {{kOsc1Wave, 0, 64, true},    {kOsc2Wave, 0, 64, true},    {kOsc3Wave, 0, 64, true},
                 {kOsc1Coarse, 0.35f, 0.65f}, {kOsc2Coarse, 0.35f, 0.65f}, {kOsc3Coarse, 0.35f, 0.65f},
                 {kOsc1Fine, 0.3f, 0.7f},     {kOsc2Fine, 0.3f, 0.7f},     {kOsc3Fine, 0.3f, 0.7f},
                 {kOsc1PmType, 0, 1, true},   {kOsc2PmType, 0, 1, true},   {kOsc3PmType, 0, 1, true},
                 {kOsc2Sync, 0, 2, true},     {kOsc3Sync, 0, 2, true},     {kOsc1Phase, 0, 1},
                 {kOsc2Phase, 0, 1},          {kOsc3Phase, 0, 1},          {kOsc1Fm, 0, 0.6f},
                 {kOsc2Fm, 0, 0.6f},          {kOsc3Fm, 0, 0.6f},          {kOscKeySync, 0, 1, true},
                 {kOsc1Spread, 0, 1},         {kVintage, 0, 0.3f}});
    // Looked up in arrays because the ids are unevenly spaced: the follow ids are 151, 159 and
    // 168, so no single stride reaches all three.
    const int freqType[] = {kOsc1FreqType, kOsc2FreqType, kOsc3FreqType};
    const int follow[] = {kOsc1Follow, kOsc2Follow, kOsc3Follow};
    for (int osc = 0; osc < 3; ++osc) {
        // Two ids per oscillator: OSC 3 uses 265 and 266, the last before the glide ids begin at
        // 267.
        apply(e, r, {{kOsc1Ratio + 2 * osc, 0, 1}, {kOsc1Ratio + 2 * osc + 1, 0, 1}});
        // The other frequency type now and then; mostly the key is followed.
        e.setValue(freqType[osc], r.chance(0.2f) ? 1.0f : 0.0f);
        e.setValue(follow[osc], r.chance(0.9f) ? 1.0f : 0.0f);
    }
    e.setValue(kOsc1X6, (rc.modules & kOscX6) != 0 ? 1.0f : 0.0f);
    if (rc.blockRender) {
        // Each oscillator listens only to one computed before it.
        e.setValue(kOsc2FmInput, static_cast<float>(r.pick({kSelOff, kSelOsc1})));
        set(e, {{kOsc2Sync, 0.0f}, {kOsc3Sync, 0.0f}});
    } else {
        // OSC 2 may pick OSC 3 here while OSC 3 picks OSC 2 below, which closes a feedback loop
        // between them. That is the kind of connection blockRender rules out.
        e.setValue(kOsc2FmInput,
                   static_cast<float>(r.pick({kSelOff, kSelOsc1, kSelOsc3, kSelNoise, kSelWt1})));
    }
    // Both modes share this choice, since OSC 1 and OSC 2 come before OSC 3.
    e.setValue(kOsc3FmInput, static_cast<float>(r.pick({kSelOff, kSelOsc1, kSelOsc2})));

    for (int wt = 0; wt < 2; ++wt) {
        // The same offsets serve both wavetable oscillators; only the base moves, from 2420 to
        // 2440.
        const int base = kWtBase + wt * kWtStride;
        apply(e, r,
              {{base + kWtPhase, 0, 1},
               {base + kWtFm, 0, 0.6f},
               {base + kWtPosition, 0, 1},
               {base + kWtCoarse, 0.35f, 0.65f},
               {base + kWtFine, 0.3f, 0.7f},
               {base + kWtPmType, 0, 1, true},
               {base + kWtSync, 0, 2, true},
               {base + kWtRatio, 0, 1},
               {base + kWtRatioFine, 0, 1},
               {base + kWtAntialias, 0, 1, true},
               {base + kWtInterpolate, 0, 1, true},
               {base + kWtQuantise, 0, 1, true}});
        set(e, {{base + kWtFollow, 1.0f}, {base + kWtFreqType, 0.0f}});
        // Undoes the sync drawn just above, so it must stay below that list.
        if (rc.blockRender) e.setValue(base + kWtSync, 0.0f);
        e.setValue(base + kWtFmInput, static_cast<float>(r.pick({kSelOff, kSelOsc1, kSelOsc2, kSelNoise})));
    }

    apply(e, r,
          {{kSpecPm2, 0, 1},
           {kSpecMorph, 0, 1},
           {kSpecPm, 0, 1},
           {kSpecDetune, 0, 0.5f},
           {kSpecCoarse, 0.35f, 0.65f},
           {kSpecPmType, 0, 1, true},
           {kSpecRaster, 0, 127, true},
           {kSpecWaveA, 0, 3, true},
           {kSpecFRaster, 0, 10, true},
           {kSpecWaveB, 0, 3, true},
           {kSpecPmSync, 0, 1, true}});
    e.setValue(kSpecFollow, 1.0f);
}

// Draws settings for all processors, whether or not they are in the recipe; route decides which of
// them carry the signal. The values only depend on the recipe for the filter types, the overdrive
// and the analogue stage.
void drawProcessors(CEngine& e, CaseRandom& r, const Recipe& rc) {
    // Level and depth ranges start above zero, so a stage in the signal path cannot be drawn
    // silent, and resonance and feedback stop short of 1.
    apply(e, r, {{kMix1Level, 0.3f, 1},      {kMix1Level + 1, 0.3f, 1},  {kMix1Level + 2, 0.3f, 1},
                 {kMix1Level + 3, 0.3f, 1},  {kMix1Level + 4, 0.3f, 1},  {kRingMode, 0, 1, true},
                 {kShaperLevel, 0.2f, 1},    {kShaperMode, 0, 2, true},  {kShaperShape, 0, 15, true},
                 {kWgLevel, 0.5f, 1},        {kWgCutoff, 0, 0.8f},       {kWgFeedback, 0.3f, 0.95f},
                 {kWgDetune, 0, 0.3f},       {kWgFreqType, 0, 1, true},  {kWgDrum, 0, 0.6f},
                 {kWgCoarse, 0.4f, 0.6f},    {kWgFine, 0.3f, 0.7f},      {kWgDamper, 0, 1, true},
                 {kWg3x, 0, 1, true},        {kFlt1Cutoff, 0.3f, 0.95f}, {kFlt1Reson, 0, 0.85f},
                 {kFlt1Drive, 0, 0.6f},      {kFlt1Shift, 0, 1},         {kFlt1Follow, 0, 1},
                 {kFlt2Cutoff, 0.3f, 0.95f}, {kFlt2Reson, 0, 0.85f},     {kFlt2Drive, 0, 0.6f},
                 {kFlt2Shift, 0, 1},         {kFlt2Follow, 0, 1},        {kFfDepth, 0.3f, 1},
                 {kFormantType, 0, 1, true}, {kVocalCut, 0.2f, 0.9f},    {kVocalReson, 0, 0.8f},
                 {kVocalMorph, 0, 1},        {kVocalKind1, 0, 15, true}, {kVocalKind2, 0, 15, true},
                 {kAmpVolume, 0.3f, 0.5f},   {kAmpPan, 0.1f, 0.9f}});
    e.setValue(kWgFollow, 1.0f);
    // Bands lie three ids apart: frequency at 22, 25 and 28, resonance at 23, 26 and 29, level at
    // 24, 27 and 30.
    for (int band = 0; band < 3; ++band)
        apply(
            e, r,
            {{kFf1Freq + 3 * band, 0, 1}, {kFf1Reson + 3 * band, 0, 1}, {kFf1Level + 3 * band, 0.5f, 0.9f}});
    // A type of 0 is a valid choice, which is why the test is against zero and -1 means drawn.
    e.setValue(kFlt1Type, static_cast<float>(rc.filter1Type >= 0 ? rc.filter1Type : r.between(0, 9)));
    e.setValue(kFlt2Type, static_cast<float>(rc.filter2Type >= 0 ? rc.filter2Type : r.between(0, 9)));
    // Above 0.7 the overdrive stage is switched in.
    e.setValue(kAmpOverdrive,
               (rc.modules & kOverdrive) != 0 ? r.uniform(0.72f, 1.0f) : r.uniform(0.0f, 0.6f));
    e.setValue(kAmpAnalogStage, (rc.modules & kAnalogStage) != 0 ? 1.0f : 0.0f);
}

// Sources into the mixer (or straight on), then the processors in a drawn order, into the amplifier.
void route(CEngine& e, CaseRandom& r, const Recipe& rc) {
    // The connections are built front to back: first the list of sources, then the mixer or a lone
    // source, then the processors, then the amplifier inputs. What each step passes on is a
    // selector number, the value a module input uses to name what it listens to.
    const uint32_t m = rc.modules;
    std::vector<int> sources;
    // Adds one selector when the recipe has the flag. A flag that is not set takes nothing from
    // the generator, so changing the modules of a recipe also changes its later draws.
    auto source = [&](uint32_t bit, std::initializer_list<int> selectors) {
        if ((m & bit) != 0) sources.push_back(r.pick(std::vector<int>(selectors)));
    };
    // The order of these calls fixes which mixer input a source gets, since source i feeds input
    // i. There are five inputs, so a recipe with more sources would have the surplus left out of
    // the mixer.
    source(kOsc1, {kSelOsc1});
    source(kOsc2, {kSelOsc2});
    source(kOsc3, {kSelOsc3});
    source(kWt1, {kSelWt1});
    source(kWt2, {kSelWt2});
    source(kSpectral, {kSelSpectral, kSelSpectralA, kSelSpectralB});
    source(kSub, {kSelSub});
    source(kNoise, {kSelNoise});
    source(kPink, {kSelPink});
    // The ring modulator's inputs come from a fixed list, not from the recipe's sources. It can
    // therefore listen to an oscillator that is not in the mix, and both inputs can pick the same
    // one.
    if ((m & kRing) != 0) {
        const int oscillators[] = {kSelOsc1, kSelOsc2, kSelOsc3, kSelWt1};
        e.setValue(kRingInput1, static_cast<float>(r.pick(oscillators)));
        e.setValue(kRingInput2, static_cast<float>(r.pick(oscillators)));
        sources.push_back(kSelRing);
    }
    // Keeps the list from being empty, which front() and the picks from `sources` below depend on.
    if (sources.empty()) sources.push_back(kSelOsc1);

    int signal;
    // A processor input takes one selector, so two or more sources need the mixer even if the
    // recipe does not ask for it. A recipe with only OSC 2 and no mixer flag goes straight on with
    // selector 2.
    if ((m & (kMixer | kMixerFilters)) != 0 || sources.size() > 1) {
        for (int input = 0; input < 5; ++input) {
            // Inputs left over are either switched off or given a repeat of one of the sources, at
            // even odds. With OSC 1 and noise, inputs 0 and 1 are fixed and inputs 2 to 4 are
            // filled this way.
            const int s = input < static_cast<int>(sources.size())
                              ? sources[input]
                              : (r.chance(0.5f) ? r.pick(sources) : kSelOff);
            e.setValue(kMixInput1 + input, static_cast<float>(s));
        }
        // The full mixer is listed twice to make it the more frequent pick.
        signal = (m & kMixerFilters) != 0 ? r.pick({kSelMixLow, kSelMixHigh})
                                          : r.pick({kSelMixer, kSelMixer, kSelMix13});
    } else {
        signal = sources.front();
    }

    std::vector<uint32_t> chain;
    // When the parallel pair is asked for, the single filters are kept out of the chain. Otherwise
    // a filter would appear twice and its input would be written by both stages.
    for (uint32_t bit : {kShaper, kWaveguide, kFilter1, kFilter2, kFormant, kVocal})
        if ((m & bit) != 0 && !((m & kBothFilters) != 0 && (bit == kFilter1 || bit == kFilter2)))
            chain.push_back(bit);
    if ((m & kBothFilters) != 0) chain.push_back(kBothFilters);
    // Shuffles from the back: position i - 1 swaps with one of the first i entries, so a chain of
    // three takes two draws and a chain of one takes none. With blockRender the order stays as
    // collected, for example filter 1 before filter 2.
    if (!rc.blockRender)
        for (size_t i = chain.size(); i > 1; --i) std::swap(chain[i - 1], chain[r.next() % i]);

    // `signal` names the output of the last stage placed. Each stage takes it as input and
    // replaces it with its own selector. Mixer, shaper, filter 1 in that order gives shaper input
    // 7, filter input 8 and amplifier input 9.
    for (uint32_t stage : chain) {
        const float in = static_cast<float>(signal);
        switch (stage) {
        case kShaper:
            e.setValue(kShaperInput, in);
            signal = kSelShaper;
            break;
        case kWaveguide:
            e.setValue(kWgInput1, in);
            // The second input can add noise or OSC 1 as extra excitation, even where the recipe
            // has neither as a source.
            e.setValue(kWgInput2, static_cast<float>(r.pick({kSelOff, kSelNoise, kSelOsc1})));
            signal = kSelWaveguide;
            break;
        case kFilter1:
            e.setValue(kFlt1Input, in);
            signal = kSelFilter1;
            break;
        case kFilter2:
            e.setValue(kFlt2Input, in);
            signal = kSelFilter2;
            break;
        case kFormant:
            e.setValue(kFormantInput, in);
            signal = kSelFormant;
            break;
        case kVocal:
            e.setValue(kVocalInput, in);
            signal = kSelVocal;
            break;
        // Both filters get the same input, and selector 50 stands for their sum, so the next stage
        // sees the pair as one.
        case kBothFilters:
            e.setValue(kFlt1Input, in);
            e.setValue(kFlt2Input, in);
            signal = kSelBothFilters;
            break;
        default:
            break;
        }
    }
    // With an empty chain this is the mixer or the single source itself.
    e.setValue(kAmpInput, static_cast<float>(signal));
    // The second signal is one of the raw sources, taken before the processors, and the crossfade
    // stays between 0.2 and 0.8 so that both sides contribute.
    if ((m & kCrossfade) != 0) {
        e.setValue(kCrossInput, static_cast<float>(r.pick(sources)));
        e.setValue(kAmpCrossfade, r.uniform(0.2f, 0.8f));
    } else {
        set(e, {{kCrossInput, kSelOff}, {kAmpCrossfade, 0.0f}});
    }
    // Left gets the processed signal and right a raw source, so the two channels are fed
    // separately.
    if ((m & kSplitOutputs) != 0) {
        e.setValue(kAmpLeftInput, static_cast<float>(signal));
        e.setValue(kAmpRightInput, static_cast<float>(r.pick(sources)));
    } else {
        set(e, {{kAmpLeftInput, kSelOff}, {kAmpRightInput, kSelOff}});
    }
}

void drawModulation(CEngine& e, CaseRandom& r, const Recipe& rc) {
    // ADSR 1 opens the amplifier unless the recipe names another source: audible shapes only.
    const int a1 = kAdsr1Delay;
    // The sustain of at least 0.4 keeps held notes sounding, and the small delay and attack let
    // them start early in the short render.
    apply(e, r,
          {{a1, 0, 0.1f}, {a1 + 1, 0, 0.35f}, {a1 + 2, 0.2f, 0.8f}, {a1 + 3, 0.4f, 1}, {a1 + 4, 0.2f, 0.6f}});
    // For n = 1 the block starts at 192, with sustain at 195. These envelopes may have a sustain
    // of 0, since ADSR 1 is the default source for the amplifier.
    for (int n = 1; n < 4; ++n) {
        const int a = kAdsr1Delay + n * kAdsrStride;
        apply(e, r,
              {{a, 0, 0.3f}, {a + 1, 0, 0.6f}, {a + 2, 0.1f, 0.9f}, {a + 3, 0, 1}, {a + 4, 0.1f, 0.8f}});
        // Offset 6 is the trigger mode; offset 5 is passed over. For ADSR 2 the ids are 198 and
        // 319. ADSR 1 is left out, so its mode and punch are not changed here.
        if (rc.envelopeModes) apply(e, r, {{a + 6, 0, 7, true}, {kAdsr1Punch + n, 0, 1, true}});
    }
    for (int n = 0; n < 4; ++n) {
        const int l = kLfo1Wave + n * kLfoStride;
        // The sync mode first: the rate's law follows it.
        apply(e, r, {{l + 3, 0, 4, true}, {l, 0, 6, true}, {l + 1, 0, 1}, {l + 2, 0, 1}});
    }
    // Slot 45 is id 2745 for the source and 2545 for the amount. It gets the full amount, and the
    // loop below steps around it, so a random source cannot take over the volume.
    e.setValue(kMatrixSource + kAmpEnvelopeSlot, static_cast<float>(rc.ampSource));
    e.setValue(kMatrixAmount + kAmpEnvelopeSlot, 1.0f);

    for (int k = 0; k < rc.matrixSlots; ++k) {
        // Neither the amplifier's slot nor one of the recipe's own.
        auto taken = [&](int slot) {
            // Only the amplifier's slot and the recipe's routes count as taken; slots filled
            // earlier by this loop do not.
            if (slot == kAmpEnvelopeSlot) return true;
            for (const Recipe::Route& route : rc.routes)
                if (route.slot == slot) return true;
            return false;
        };
        // A taken slot moves to the next free one, wrapping from 103 to 0: a draw of 45 becomes 46
        // unless a route holds that. The search ends because routes and the amplifier occupy just
        // a few of the 104 slots.
        int slot = r.between(0, 103);
        while (taken(slot)) slot = (slot + 1) % 104;
        if (rc.matrixColumns) e.setValue(kMatrixColumn + slot, static_cast<float>(r.between(0, 97)));
        e.setValue(kMatrixSource + slot, static_cast<float>(r.pick(kSources)));
        // The amount lands in 0.1 to 0.45 or in 0.55 to 0.9, so it keeps at least 0.05 away from
        // the middle, in either direction.
        const float depth = r.uniform(0.05f, 0.4f);
        e.setValue(kMatrixAmount + slot, r.chance(0.5f) ? 0.5f + depth : 0.5f - depth);
    }
    // Written last, with fixed amounts and no draws. The column is not set here, so a route relies
    // on its slot still having the standard one; the loop above cannot have changed it, because it
    // avoids these slots.
    for (const Recipe::Route& route : rc.routes) {
        e.setValue(kMatrixSource + route.slot, static_cast<float>(route.source));
        e.setValue(kMatrixAmount + route.slot, route.amount);
    }
}

// Settings of the timbre as a whole. Unison and voice mode come from the recipe; the glide
// settings are drawn only when asked for, so other recipes keep the glide they started with.
void drawPart(CEngine& e, CaseRandom& r, const Recipe& rc) {
    apply(e, r,
          {{kBendRange, 0, 1},
           {kMasterFine, 0.4f, 0.6f},
           {kEnvelopeTime, 0.3f, 0.7f},
           {kUnisonSpread, 0, 0.5f},
           {kSampleDivide, 0, 5, true}});
    e.setValue(kUnison, static_cast<float>(rc.unison));
    e.setValue(kVoiceMode, rc.mono ? 1.0f : 2.0f);
    if (rc.portamento)
        apply(e, r, {{kPortamento, 0.05f, 0.3f}, {kPortaMode, 0, 1, true}, {kPortaType, 0, 1, true}});
}

// A wavetable of our own: 16 waves of 2048 samples, from a sine towards a bright, hollow wave.
class WavetableFile {
public:
    // kCycle is also handed to the engine's loader, so the file layout and the reading length
    // cannot drift apart.
    static constexpr int kWaves = 16, kCycle = 2048, kHarmonics = 48;
    // Writes the table into a new folder with a unique name, so test processes running side by
    // side do not overwrite each other's file. mkdtemp replaces the six X characters in place,
    // which is why the string must be writable and is copied to folder_ only afterwards.
    WavetableFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zoma-regression-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        path_ = folder_ / "table.wav";
        std::vector<float> samples(static_cast<size_t>(kWaves) * kCycle);
        for (int w = 0; w < kWaves; ++w) {
            // Runs from 0 for the first wave to 1 for the last; wave 5 has t = 5/15, a third.
            const double t = static_cast<double>(w) / (kWaves - 1);
            std::vector<double> wave(kCycle, 0.0);
            double peak = 0.0;
            for (int i = 0; i < kCycle; ++i) {
                const double x = 2.0 * std::numbers::pi * i / kCycle;
                double v = std::sin(x);
                // At t = 0 all added harmonics vanish and the sine remains. At t = 1 the even ones
                // vanish through 1 - t, and the odd ones stand at 1/h: a third, a fifth and so on.
                // The phase also shifts with t, so the shape changes as well as the brightness.
                for (int h = 2; h <= kHarmonics; ++h)
                    v += t * (h % 2 == 1 ? 1.0 : 1.0 - t) / h * std::sin(h * x + 0.3 * h * t);
                wave[i] = v;
                peak = std::max(peak, std::fabs(v));
            }
            // Each wave is scaled by its own peak to 0.9, so moving through the table does not
            // bring jumps in peak level.
            for (int i = 0; i < kCycle; ++i)
                samples[static_cast<size_t>(w) * kCycle + i] = static_cast<float>(0.9 * wave[i] / peak);
        }
        // libsndfile needs rate, channels and format filled in before a file is opened for
        // writing.
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (file == nullptr) throw std::runtime_error("cannot write " + path_.string());
        // Counts frames, not samples; with one channel the two numbers are equal, here 16 * 2048 =
        // 32768.
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }
    ~WavetableFile() {
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path folder_, path_;
};

const std::filesystem::path& wavetablePath() {
    // The file is made on the first call, so a process that builds no wavetable patch does not
    // write one. If the constructor throws, the next call tries again.
    static const WavetableFile file; // written once per process, removed at its end
    return file.path();
}

// What a recipe reaches, as the engine's module bits.
uint32_t moduleBits(uint32_t m) {
    using namespace zoma::voice;
    uint32_t bits = 0;
    // Several flags can share an engine bit: white and pink noise both map to kBitPink, and both
    // mixer flags to the same pair. The analogue stage, crossfade, split outputs and six-voice
    // mode have no row here, so they add nothing to the result.
    const std::pair<uint32_t, uint32_t> map[] = {
        {kOsc1, kBitOSC1},
        {kOsc2, kBitOSC2},
        {kOsc3, kBitOSC3},
        {kWt1, kBitWT1},
        {kWt2, kBitWT2},
        {kSpectral, kBitMulti},
        {kSub, kBitTR808},
        {kNoise, kBitPink},
        {kPink, kBitPink},
        {kRing, kBitRM},
        {kMixer, kBitMix13 | kBitMix45},
        {kMixerFilters, kBitMix13 | kBitMix45},
        {kShaper, kBitShaper},
        {kWaveguide, kBitWG},
        {kFilter1, kBitFLT1},
        {kFilter2, kBitFLT2},
        {kBothFilters, kBitFLT1 | kBitFLT2},
        {kFormant, kBitFormant},
        {kVocal, kBitTerrain},
        {kOverdrive, kBitOverdrive},
    };
    for (const auto& [module, bit] : map)
        if ((m & module) != 0) bits |= bit;
    return bits;
}

// The edited timbre's voice from a recipe.
void buildVoice(CEngine& e, CaseRandom& r, const Recipe& rc) {
    // Either wavetable flag loads the table into both oscillators, since ring and FM inputs may
    // also listen to WT 1. The index is osc * 4 + part, so part 1 uses entries 1 and 5. A failed
    // load throws instead of letting the case render with no table.
    if ((rc.modules & (kWt1 | kWt2)) != 0) {
        const int part = e.m_ZOMA.editedPart();
        for (int osc = 0; osc < 2; ++osc)
            if (!e.m_ZOMA.wavetable[osc * 4 + part].load(wavetablePath().c_str(), WavetableFile::kCycle))
                throw std::runtime_error("wavetable not loaded");
    }
    // These five calls share one generator, so their order is as much a part of the patch as the
    // ranges inside them.
    drawOscillators(e, r, rc);
    drawProcessors(e, r, rc);
    route(e, r, rc);
    drawModulation(e, r, rc);
    drawPart(e, r, rc);
}

// The edited timbre's effect chain: the named units on with drawn settings, in a drawn order.
void buildEffects(CEngine& e, CaseRandom& r, std::initializer_list<uint32_t> units) {
    // Units are switched on and drawn in the order of the list, but that is not their order in the
    // chain; the moves further down change the slots. Units not listed are not touched.
    for (uint32_t unit : units) {
        e.setValue(fxId(unit, 0), 1.0f);
        switch (unit) {
        case kFxDistortion:
            e.setValue(fxId(unit, 1), static_cast<float>(r.between(0, 3)));
            // Index 1 above is an item number, so the continuous settings start at 2.
            for (uint32_t i = 2; i <= 5; ++i) e.setValue(fxId(unit, i), r.uniform(0.2f, 0.9f));
            break;
        case kFxDelay:
            e.setValue(fxId(unit, 7), r.chance(0.5f) ? 1.0f : 0.0f); // note values
            e.setValue(fxId(unit, 8), r.chance(0.3f) ? 1.0f : 0.0f); // linked times
            e.setValue(fxId(unit, 1), r.chance(0.5f) ? 1.0f : 0.0f); // cross feedback
            e.setValue(fxId(unit, 2), r.uniform(0.2f, 0.6f));
            e.setValue(fxId(unit, 3), r.uniform(0.05f, 0.4f));
            e.setValue(fxId(unit, 4), r.uniform(0.05f, 0.4f));
            e.setValue(fxId(unit, 5), r.uniform(0.1f, 0.8f));
            e.setValue(fxId(unit, 6), r.uniform(0.2f, 1.0f));
            break;
        case kFxReverb:
            for (uint32_t i = 1; i <= 10; ++i) e.setValue(fxId(unit, i), r.uniform(0.0f, 1.0f));
            break;
        default:
            for (uint32_t i = 1; i <= 7; ++i) e.setValue(fxId(unit, i), r.uniform(0.0f, 1.0f));
            break;
        }
    }
    // A few moves of a type to another slot.
    CIEffect& chain = e.m_ZOMA.m_Effects[e.m_ZOMA.editedPart()];
    for (int k = 0; k < 4; ++k) {
        // One draw per statement: the order of a call's arguments is the compiler's choice.
        const int type = r.between(1, 7);
        const int slot = r.between(1, 7);
        // Type and slot are drawn from the same range, 1 to 7, independent of which units were
        // switched on.
        chain.setFXinSlot(type, slot);
    }
    apply(e, r,
          {{fxId(kFxMaster, 0), 0.85f, 1.0f},
           {fxId(kFxMaster, 1), 0.7f, 0.9f},
           {fxId(kFxMaster, 2), 0.5f, 1.0f}});
}

void buildArpeggiator(CEngine& e, CaseRandom& r) {
    // Item choices are sent as steps of a 0 to 1 range: a draw of 3 becomes 0.75. The clock starts
    // at 1, so it is at least 0.25, and the trigger is either 0 or 0.5.
    e.setValue(kArpBase + kArpMode, 0.25f * static_cast<float>(r.between(0, 4)));
    e.setValue(kArpBase + kArpClock, 0.25f * static_cast<float>(r.between(1, 4)));
    e.setValue(kArpBase + kArpTrigger, 0.5f * static_cast<float>(r.between(0, 1)));
    apply(e, r,
          {{kArpBase + kArpGate, 0.3f, 0.9f},
           {kArpBase + kArpVelocity, 0, 1},
           {kArpBase + kArpAccent, 0, 1},
           {kArpBase + kArpKeyVelocity, 0, 1, true}});
    // Both values are above zero, so the switch is not left at 0.
    e.setValue(kArpBase + kArpOn, r.chance(0.5f) ? 0.5f : 1.0f);
}

// Edits timbre t (0 A, 1 B) of the sounding bank.
template <typename F> void editTimbre(CEngine& e, int t, F&& edit) {
    // Parameter ids speak of the edited timbre, so the same ids reach A or B depending on this
    // field. It goes back to 0 afterwards, the state in which a build begins.
    e.m_ZOMA.currentTimbre = t;
    edit();
    e.m_ZOMA.currentTimbre = 0;
}

// Timbral modes as the editor sets them (mode = timbre | layout << 1).
constexpr unsigned kModeLayer = 2, kModeSplit = 4;

// --- performances

int at(double seconds) {
    // Cuts off the fraction, so a time maps to the frame at or just before it.
    return static_cast<int>(seconds * kRate);
}
// A few frames of jitter, so events fall at different places inside the 32-frame blocks.
int jitter(CaseRandom& r) {
    // The range is wider than one block of 32, so an event can move across a block boundary as
    // well as inside one.
    return r.between(0, 45);
}

// A chord, a bend, the pedal holding released keys, overlapping new notes, the wheel, pedal up,
// everything released and left to ring.
std::vector<Event> polyPerformance(uint64_t seed, int low, int high) {
    // The altered seed gives the performance its own sequence. Changing how many values a build
    // draws therefore leaves the notes as they were.
    CaseRandom r(seed ^ 0x5eedULL);
    std::vector<Event> ev;
    std::vector<int> keys;
    const int count = r.between(3, 4);
    // Draws again on a duplicate, so the range from low to high must hold at least as many keys as
    // the chord, up to four.
    while (static_cast<int>(keys.size()) < count) {
        const int k = r.between(low, high);
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
    int f = 0;
    // The first key starts at frame 0 and the others follow up to 150 frames apart, like a loosely
    // struck chord.
    for (int k : keys) {
        ev.push_back({f, Event::NoteOn, k, r.between(40, 127)});
        f += r.between(0, 150);
    }
    const float bend = r.uniform(-1.0f, 1.0f);
    ev.push_back({at(0.10) + jitter(r), Event::Bend, 0, 0, bend});
    ev.push_back({at(0.14) + jitter(r), Event::Bend, 0, 0, bend * 0.5f});
    ev.push_back({at(0.18) + jitter(r), Event::Bend, 0, 0, 0.0f});
    ev.push_back({at(0.20) + jitter(r), Event::PedalDown});
    // Keys 0 and 1 are let go while the pedal is down, so they go on being held by it. Key 0 is
    // struck again later, key 1 is not.
    ev.push_back({at(0.24) + jitter(r), Event::NoteOff, keys[0], r.between(0, 127)});
    ev.push_back({at(0.25) + jitter(r), Event::NoteOff, keys[1], r.between(0, 127)});
    std::vector<int> later;
    // A key already in the chord moves up by one, wrapping from high to low, until it is free. If
    // it then equals the other new key it is skipped, so two planned notes can end as one.
    for (int n = r.between(1, 2); n > 0; --n) {
        int k = r.between(low, high);
        while (std::find(keys.begin(), keys.end(), k) != keys.end()) k = k < high ? k + 1 : low;
        if (std::find(later.begin(), later.end(), k) != later.end()) continue;
        later.push_back(k);
        ev.push_back({at(0.30) + jitter(r), Event::NoteOn, k, r.between(40, 127)});
    }
    ev.push_back({at(0.35) + jitter(r), Event::ModWheel, 0, 0, r.uniform(0.2f, 1.0f)});
    ev.push_back({at(0.38) + jitter(r), Event::Aftertouch, 0, 0, r.uniform(0.2f, 1.0f)});
    // A released key held by the pedal, played again.
    ev.push_back({at(0.40) + jitter(r), Event::NoteOn, keys[0], r.between(40, 127)});
    ev.push_back({at(0.50) + jitter(r), Event::PedalUp});
    const float bend2 = r.uniform(-1.0f, 1.0f);
    ev.push_back({at(0.55) + jitter(r), Event::Bend, 0, 0, bend2});
    ev.push_back({at(0.60) + jitter(r), Event::Bend, 0, 0, 0.0f});
    int off = at(0.62);
    // Key 0 needs a release here because it was played again under the pedal. The gaps add up, so
    // the chord ends key by key over as much as a few thousand frames.
    for (int k : keys) {
        if (k == keys[1]) continue; // released under the pedal, let go with it
        ev.push_back({off + jitter(r), Event::NoteOff, k, r.between(0, 127)});
        off += r.between(100, 1500);
    }
    for (int k : later) ev.push_back({at(0.70) + jitter(r), Event::NoteOff, k, r.between(0, 127)});
    // Wheel and aftertouch return to zero so that the release tail rings without them.
    ev.push_back({at(0.72), Event::ModWheel, 0, 0, 0.0f});
    ev.push_back({at(0.72), Event::Aftertouch, 0, 0, 0.0f});
    // renderCase walks the events once from front to back, so they must be in frame order; the
    // offsets above can overlap. The stable sort keeps events of one frame in the order they were
    // added.
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return ev;
}

// One key after another, each pressed before the last is let go (legato and glide), with bends.
std::vector<Event> monoPerformance(uint64_t seed) {
    // A different constant from the polyphonic one, so the two performances would not share a
    // sequence even for the same seed.
    CaseRandom r(seed ^ 0x10e0ULL);
    std::vector<Event> ev;
    int key = r.between(48, 60);
    int f = 0;
    ev.push_back({f, Event::NoteOn, key, r.between(50, 127)});
    for (int n = 0; n < 4; ++n) {
        // Steps go from 7 down to 9 up within keys 36 to 84. A step that ends on the same key is
        // raised by 2, because the old key's release would otherwise also end the new note.
        int next = std::clamp(key + r.between(-7, 9), 36, 84);
        if (next == key) next += 2;
        f += at(0.13) + jitter(r);
        ev.push_back({f, Event::NoteOn, next, r.between(50, 127)});
        // The old key is let go about 0.02 s after the new one goes down, and that overlap is what
        // makes the line legato.
        ev.push_back({f + at(0.02) + jitter(r), Event::NoteOff, key, 64});
        key = next;
    }
    ev.push_back({at(0.2) + jitter(r), Event::Bend, 0, 0, r.uniform(-1.0f, 1.0f)});
    ev.push_back({at(0.3) + jitter(r), Event::Bend, 0, 0, 0.0f});
    // The last of the four steps starts at about 0.52 s plus jitter, so the final key is held for
    // some 0.15 s before its release.
    ev.push_back({at(0.68), Event::NoteOff, key, 64});
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return ev;
}

// Host call sizes, cycled; a case picks one list.
const std::vector<int> kHostBlocks[] = {
    {512}, {256, 31, 1, 512, 100, 32},
    {100}, {1, 31, 32, 100, 256, 512},
    {31},  {32, 256},
    {1},   {257, 64, 3},
    {256}, {512, 1, 1, 31},
    {32},  {100, 512, 31},
};

// --- the cases

struct Spec {
    const char* name;
    const char* reaches;
    uint32_t modules[2]; // the generator's modules of timbre A and B (B: 0 when it does not play)
    // A plain function pointer, so the lambdas in the table cannot capture anything; they get the
    // engine, the generator and the two module masks as arguments.
    void (*build)(CEngine& e, CaseRandom& r, const uint32_t* modules);
    // Poly applies to entries that leave this out.
    enum Play { Poly, Mono, Split } play = Poly;
};

// Starts from the recipe defaults: six drawn matrix slots, no unison, polyphonic, both filter
// types drawn.
Recipe voiceOf(uint32_t modules) {
    Recipe rc;
    rc.modules = modules;
    return rc;
}

// The position in this table sets a case's seed and its host call sizes, so inserting or moving an
// entry changes the later cases; appending leaves the existing ones alone. Taken together the
// entries name each filter type from 0 to 9 at least once for filter 1 and for filter 2, so
// changing a type here can leave one unrendered.
const Spec kSpecs[] = {
    {"default",
     "default patch: OSC 1-3 saws, mixer, filter 1 cascade, ADSR 1",
     {kOsc1 | kOsc2 | kOsc3 | kMixer | kFilter1},
     [](CEngine&, CaseRandom&, const uint32_t*) {}},
    {"osc-fm-sync-lanes",
     "OSC 1-3 with FM inputs and sync, mixer, filter 1 cascade, 4-voice unison (lane render)",
     {kOsc1 | kOsc2 | kOsc3 | kMixer | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         // blockRender stays off, so hard sync and FM loops between the oscillators remain
         // possible together with unison.
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 6;
         rc.unison = 4;
         buildVoice(e, r, rc);
     }},
    {"osc-x6-sub-filter2",
     "OSC 1 six-voice mode, sub oscillator, pink noise, filter 2",
     {kOsc1 | kOscX6 | kSub | kPink | kMixer | kFilter2},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter2Type = 0;
         buildVoice(e, r, rc);
     }},
    {"wavetables",
     "WT 1 and WT 2 (a generated table), mixer, filter 1",
     {kWt1 | kWt2 | kMixer | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 1;
         buildVoice(e, r, rc);
     }},
    {"spectral",
     "spectral oscillator, OSC 2, mixer, filter 2",
     {kSpectral | kOsc2 | kMixer | kFilter2},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter2Type = 2;
         buildVoice(e, r, rc);
     }},
    {"noise-ringmod",
     "white noise, ring modulator, OSC 3, mixer low/high-pass output, filter 1",
     {kNoise | kRing | kOsc3 | kMixerFilters | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 2;
         buildVoice(e, r, rc);
     }},
    {"waveguide",
     "waveguide excited by noise and OSC 1, filter 2",
     {kOsc1 | kNoise | kMixer | kWaveguide | kFilter2},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter2Type = 3;
         buildVoice(e, r, rc);
     }},
    {"waveguide-shaper",
     "waveguide, shaper, OSC 2, filter 1",
     {kOsc2 | kWaveguide | kShaper | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         // No mixer flag and a single source, so OSC 2 feeds the first processor directly.
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 3;
         buildVoice(e, r, rc);
     }},
    {"shaper",
     "shaper, OSC 1-2, mixer, filter 1",
     {kOsc1 | kOsc2 | kMixer | kShaper | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 4;
         buildVoice(e, r, rc);
     }},
    {"both-filters",
     "filters 1 and 2 in parallel, OSC 1-3, mixer",
     {kOsc1 | kOsc2 | kOsc3 | kMixer | kBothFilters},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 5;
         rc.filter2Type = 4;
         buildVoice(e, r, rc);
     }},
    {"formant-peak",
     "formant filter (peak), OSC 1, noise, filter 1",
     {kOsc1 | kNoise | kMixer | kFormant | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 8;
         buildVoice(e, r, rc);
         // buildVoice draws the formant type, so the fixed one must be written after it.
         e.setValue(kFormantType, 0.0f);
     }},
    {"formant-notch-vocal",
     "formant filter (notch), vocal filter, WT 1, OSC 2",
     {kWt1 | kOsc2 | kMixer | kFormant | kVocal},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         buildVoice(e, r, voiceOf(m[0]));
         e.setValue(kFormantType, 1.0f);
     }},
    {"vocal",
     "vocal filter, OSC 1 and 3, filter 2",
     {kOsc1 | kOsc3 | kMixer | kVocal | kFilter2},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter2Type = 9;
         buildVoice(e, r, rc);
     }},
    {"amp-overdrive-analog",
     "amplifier overdrive and crossfade, own left/right inputs, analogue stage",
     {kOsc1 | kOsc2 | kMixer | kFilter1 | kOverdrive | kAnalogStage | kCrossfade | kSplitOutputs},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 9;
         buildVoice(e, r, rc);
     }},
    {"adsr-modes",
     "ADSR 2-4 (drawn trigger modes, punch) on filter 2 cutoff, pitch and mixer level; 12 matrix slots",
     {kOsc1 | kOsc3 | kMixer | kFilter2},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter2Type = 8;
         rc.envelopeModes = true;
         rc.matrixSlots = 12;
         // Pitch gets a much smaller amount than cutoff and level, to keep the notes near their
         // keys.
         rc.routes = {
             {kSlotCutoff2, kSrcAdsr2, 0.8f}, {kSlotPitch, kSrcAdsr3, 0.55f}, {kSlotMix1, kSrcAdsr4, 0.8f}};
         buildVoice(e, r, rc);
     }},
    {"meg-amp",
     "MEG 1 opens the amplifier, MEG 2-4 on filter 1 cutoff, pan and pitch; 10 matrix slots",
     {kOsc1 | kOsc2 | kMixer | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 0;
         // Replaces ADSR 1 in the amplifier's slot, so the shape of the notes depends on MEG 1.
         rc.ampSource = kSrcMeg1;
         rc.matrixSlots = 10;
         rc.routes = {
             {kSlotCutoff1, kSrcMeg2, 0.8f}, {kSlotPan, kSrcMeg3, 0.8f}, {kSlotPitch, kSrcMeg4, 0.55f}};
         buildVoice(e, r, rc);
     }},
    {"lfos-matrix",
     "LFO 1-4 (drawn waves and sync) on pitch, cutoff, pan, mixer level; 30 slots with drawn columns",
     {kOsc1 | kOsc2 | kOsc3 | kMixer | kFilter1 | kFilter2},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 7;
         rc.filter2Type = 6;
         rc.matrixSlots = 30;
         rc.matrixColumns = true;
         // These four slots keep their standard columns although columns are drawn for the others,
         // because the drawn slots avoid them.
         rc.routes = {{kSlotPitch, kSrcLfo1, 0.55f},
                      {kSlotCutoff1, kSrcLfo2, 0.8f},
                      {kSlotPan, kSrcLfo3, 0.9f},
                      {kSlotMix1, kSrcLfo4, 0.8f}};
         buildVoice(e, r, rc);
     }},
    {"arpeggiator",
     "arpeggiator of timbre A, OSC 1-2, filter 1",
     {kOsc1 | kOsc2 | kMixer | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 7;
         buildVoice(e, r, rc);
         // Comes after the voice and continues its sequence, so the voice is the same as it would
         // be without the arpeggiator.
         buildArpeggiator(e, r);
     }},
    {"mono-portamento",
     "mono voice mode with glide, legato keys, sub oscillator, filter 1",
     {kOsc1 | kOsc2 | kSub | kMixer | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 5;
         // Goes with the Mono performance named at the end of this entry: glide needs keys that
         // follow and overlap one another.
         rc.mono = true;
         rc.portamento = true;
         buildVoice(e, r, rc);
     },
     Spec::Mono},
    {"layer",
     "timbral mode layer: two drawn voices, a chorus on A and a delay on B",
     {kOsc1 | kWt2 | kMixer | kFilter1, kSpectral | kNoise | kMixer | kFilter2 | kFormant},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         e.m_ZOMA.setUITimbralMode(kModeLayer);
         editTimbre(e, 0, [&] {
             buildVoice(e, r, voiceOf(m[0]));
             buildEffects(e, r, {kFxChorus});
         });
         // Timbre B draws from where A stopped, so a change to A's build alters B as well.
         editTimbre(e, 1, [&] {
             Recipe rc = voiceOf(m[1]);
             rc.filter2Type = 5;
             buildVoice(e, r, rc);
             buildEffects(e, r, {kFxDelay});
         });
     }},
    {"split",
     "timbral mode split: drawn voices below and above the split key, phaser and reverb on B",
     {kOsc1 | kSub | kMixer | kFilter1 | kShaper, kOsc2 | kOsc3 | kMixer | kWaveguide | kFilter2},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         e.m_ZOMA.setUITimbralMode(kModeSplit);
         editTimbre(e, 0, [&] { buildVoice(e, r, voiceOf(m[0])); });
         // B has its own mask, unison and effects; the effects go to B's chain because they are
         // built inside editTimbre.
         editTimbre(e, 1, [&] {
             Recipe rc = voiceOf(m[1]);
             rc.filter2Type = 7;
             rc.unison = 2;
             buildVoice(e, r, rc);
             buildEffects(e, r, {kFxPhaser, kFxReverb});
         });
     },
     Spec::Split},
    {"fx-tone",
     "effect units distortion, equaliser, phaser, flanger in a drawn order",
     {kOsc1 | kOsc2 | kMixer | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         buildVoice(e, r, voiceOf(m[0]));
         buildEffects(e, r, {kFxDistortion, kFxEqualizer, kFxPhaser, kFxFlanger});
     }},
    {"fx-space",
     "effect units delay, chorus, reverb in a drawn order",
     {kOsc1 | kOsc3 | kMixer | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         buildVoice(e, r, voiceOf(m[0]));
         buildEffects(e, r, {kFxDelay, kFxChorus, kFxReverb});
     }},
    {"fx-all-layer",
     "all seven effect units on both timbres, layered",
     {kOsc1 | kOsc2 | kMixer | kFilter1, kOsc1 | kOsc2 | kMixer | kFilter1},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         e.m_ZOMA.setUITimbralMode(kModeLayer);
         for (int t = 0; t < 2; ++t)
             editTimbre(e, t, [&] {
                 Recipe rc = voiceOf(m[t]);
                 // The two timbres have the same modules and differ in filter type and in their
                 // drawn values.
                 rc.filter1Type = t == 0 ? 6 : 1;
                 buildVoice(e, r, rc);
                 buildEffects(
                     e, r,
                     {kFxDistortion, kFxEqualizer, kFxPhaser, kFxFlanger, kFxDelay, kFxChorus, kFxReverb});
             });
     }},
    {"unison-wide",
     "8-voice unison chords, block-wise lane render of more than eight voices in one part",
     {kOsc1 | kOsc2 | kPink | kMixer | kFilter1 | kFilter2},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter1Type = 7;
         rc.filter2Type = 6;
         // Eight voices for each of the three or four chord keys make 24 to 32 at once.
         rc.unison = 8;
         rc.blockRender = true;
         buildVoice(e, r, rc);
         e.setValue(kAmpVolume, 0.25f); // -20 dB: some thirty voices sound at once
     }},
    // Five sources fill the mixer; the ring modulator listens to two of them.
    {"everything",
     "OSC 1-2, WT 1, spectral, ring modulator, shaper, waveguide, both filters, formant, vocal",
     {kOsc1 | kOsc2 | kWt1 | kSpectral | kRing | kMixer | kShaper | kWaveguide | kBothFilters | kFormant |
      kVocal},
     [](CEngine& e, CaseRandom& r, const uint32_t* m) {
         Recipe rc = voiceOf(m[0]);
         rc.filter2Type = 1;
         rc.matrixSlots = 16;
         buildVoice(e, r, rc);
     }},
};

// Changing it gives all cases except the default patch new settings, and all of them new
// performances.
constexpr uint64_t kBaseSeed = 0x5a4f4d41ULL; // any fixed number

} // namespace

const std::vector<RenderCase>& renderCases() {
    // Built on the first call and kept until the process ends, so references into the list stay
    // valid.
    static const std::vector<RenderCase> cases = [] {
        std::vector<RenderCase> out;
        int n = 0;
        for (const Spec& s : kSpecs) {
            RenderCase c;
            c.name = s.name;
            c.reaches = s.reaches;
            for (int t = 0; t < 2; ++t) {
                // For a single-timbre spec the second mask is 0, and moduleBits turns that into 0
                // as well.
                c.recipe[t] = s.modules[t];
                c.expected[t] = moduleBits(s.modules[t]);
            }
            // Spaces the seeds 7919 apart: case 0 has the base itself, case 3 the base plus 23757.
            c.seed = kBaseSeed + 7919u * static_cast<uint64_t>(n);
            c.build = s.build;
            // There are twelve lists, so case 12 starts over with the first, a constant 512.
            c.hostBlocks = kHostBlocks[n % std::size(kHostBlocks)];
            switch (s.play) {
            case Spec::Poly:
                c.events = polyPerformance(c.seed, 45, 76);
                break;
            case Spec::Mono:
                c.events = monoPerformance(c.seed);
                break;
            case Spec::Split:
                // Uses a wider range of keys, 40 to 80 instead of 45 to 76, to spread the notes
                // across the split.
                c.events = polyPerformance(c.seed, 40, 80);
                break;
            }
            out.push_back(std::move(c));
            ++n;
        }
        return out;
    }();
    return cases;
}

// Works on a new engine each time, so a result does not depend on which cases were rendered before
// it. The same seed gives the same build, and the events are already fixed in the case.
Render renderCase(const RenderCase& c) {
    auto engine = std::make_unique<CEngine>();
    CEngine& e = *engine;
    // The starting patch and timbre A must be in place before the build, which only writes the
    // parameters it cares about and leaves the others at their starting values.
    e.m_ZOMA.newInstrument();
    e.m_ZOMA.currentTimbre = 0;
    CaseRandom random(c.seed);
    c.build(e, random, c.recipe);

    Render out;
    // Read after the build and before the first audio call, so it shows the state the patch itself
    // produced, for both timbres.
    for (int t = 0; t < 2; ++t) out.moduleOff[t] = static_cast<uint32_t>(e.m_ZOMA.p[t].cMUTEMODUL);
    out.left.assign(kFrames, 0.0f);
    out.right.assign(kFrames, 0.0f);

    // `next` is the first event not yet sent, and `call` counts audio calls to cycle through the
    // host sizes.
    size_t next = 0, call = 0;
    int pos = 0;
    while (pos < kFrames) {
        // Sends everything due at or before the current frame, so several events on one frame go
        // out together in list order.
        for (; next < c.events.size() && c.events[next].frame <= pos; ++next) {
            const Event& ev = c.events[next];
            switch (ev.kind) {
            case Event::NoteOn:
                e.noteOn(0, ev.key, ev.velocity);
                break;
            case Event::NoteOff:
                e.noteOff(0, ev.key, ev.velocity);
                break;
            case Event::PedalDown:
                e.setPedal(true);
                break;
            case Event::PedalUp:
                e.setPedal(false);
                break;
            case Event::Bend:
                e.setPitchbendFromMIDI(0, ev.value);
                break;
            case Event::ModWheel:
                // Controller 1 is the modulation wheel in MIDI.
                e.setController(0, 1, ev.value, false);
                break;
            case Event::Aftertouch:
                e.setChannelAftertouch(0, ev.value);
                break;
            }
        }
        // A size is used up even if the call is cut short. With sizes 256 and 31 and an event at
        // frame 100, the first call renders 100 frames and the next one asks for 31.
        int n = std::min(c.hostBlocks[call++ % c.hostBlocks.size()], kFrames - pos);
        // Ends the call exactly where the next event falls. The loop above has sent everything up
        // to pos, so the difference is at least 1 and the render keeps moving forward.
        if (next < c.events.size()) n = std::min(n, c.events[next].frame - pos);
        // The render load is wall-clock time, and a note started under a high load starts fewer
        // voices: held at 0, the render does not depend on how fast or busy the machine is.
        e.cpu_load = 0.0f;
        e.m_ZOMA.cpu_load = 0.0f;
        // The engine writes straight into the result at the current position, so no copying is
        // needed; n was limited above so that it cannot run past kFrames.
        float* buffers[2] = {out.left.data() + pos, out.right.data() + pos};
        e.processBuffer(nullptr, buffers, n);
        pos += n;
    }
    return out;
}

} // namespace regression
