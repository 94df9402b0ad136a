/*
 * Turns a fixed table of recipes into complete instrument files by replaying each recipe's
 * parameter values on a scratch engine and saving the state that results. Small helpers each
 * return a list of id and value pairs for one module or effect, and a recipe joins such lists. The
 * table is built, sorted and numbered once, at the first call that needs it, and does not change
 * afterwards, so an index means the same instrument in the list, in the single-file call and in
 * the folder writer. The number given by the sort becomes part of the instrument's name and so of
 * its file name. The folder writer leaves existing files alone and makes an engine only when one
 * is missing.
 */
#include "engine/library/FactoryInstruments.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "engine/CEngine.h"
#include "engine/library/LibraryFiles.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace zoma::library {
namespace fs = std::filesystem;
using namespace zoma::params;
using namespace zoma::fx;

namespace {

// A parameter id and the value setValue takes (selections as their item number).
struct Setting {
    // The helpers also form ids by adding an offset to a base id, so the ids of the mixer inputs
    // and of the matrix amounts have to stay consecutive.
    int id;
    float value;
};
using Settings = std::vector<Setting>;

// A recipe states only what differs from a new instrument; a parameter it does not list keeps the
// value newInstrument() gave it. The member order matters because the table fills recipes by
// position: info, settings, FM program, wavetables.
struct Recipe {
    FactoryInstrument info;
    Settings settings;
    // -1 means that no program is selected. It is needed as a placeholder when a recipe names
    // wavetables but no FM program, because the wavetables come after it.
    int fmProgram = -1;                             // a program of the default cartridge
    const char* wavetables[2] = {nullptr, nullptr}; // below "wavetables"; none: the default
};

// The table the default patch and older instruments name; every new instrument starts with it.
constexpr const char* kDefaultWavetable = "Analog/ARP 2600 saw.wav";

// Module input selectors (the numbers of the input menus).
constexpr float kSelOsc1 = 1, kSelOsc2 = 2, kSelOsc3 = 3, kSelWhite = 4, kSelRingMod = 6, kSelMixer = 7,
                kSelFilter1 = 9, kSelKarplus = 10, kSelFormant = 12, kSelWaves1 = 24, kSelWaves2 = 25,
                kSelGlypho = 26, kSelFm = 28, kSelAdsr2 = 35, kSelTolla = 51, kSelMistraL = 53;

// The modulation source "Key trig" of the models' trigger inputs.
constexpr float kSourceKeyTrigger = 100;

// The matrix slot whose standard destination is filter 1's cutoff and whose standard source is
// ADSR 2 by velocity: its amount is the filter envelope's depth (0.5 is none).
constexpr int kSlotFilter1Envelope = 23;

// Oscillator waves and filter types by item number.
constexpr float kWaveSaw = 0, kWaveSquare = 2;
// The item numbers follow the filter menu and not the slope or the kind: the 12 dB low-pass is 4,
// while 2 is a band-pass.
constexpr float kFilterLp24 = 0, kFilterLp12 = 4, kFilterBp12 = 2;

// GLYPHO engine slots.
enum GlyphoSlot : int {
    // Each value is written out because the numbering has gaps (3, 4, 7 and 15 are not named
    // here). An enumerator without a value would take the previous one plus one and could select a
    // different engine.
    kGlyphoVcf = 0,
    kGlyphoPhaseDistortion = 1,
    kGlyphoSixOp = 2,
    kGlyphoWaveTerrain = 5,
    kGlyphoStringMachine = 6,
    kGlyphoVirtualAnalog = 8,
    kGlyphoWaveshaper = 9,
    kGlyphoTwoOpFm = 10,
    kGlyphoGrainFormant = 11,
    kGlyphoAdditive = 12,
    kGlyphoWavetable = 13,
    kGlyphoChord = 14,
    kGlyphoSwarm = 16,
    kGlyphoNoise = 17,
    kGlyphoParticle = 18,
    kGlyphoString = 19,
    kGlyphoModal = 20,
    kGlyphoBassDrum = 21,
    kGlyphoSnare = 22,
    kGlyphoHiHat = 23,
};

// FM programs of the default cartridge.
constexpr int kFmElectricPiano = 0, kFmBass = 2, kFmTubular = 15;

// TOLLA resonator models.
constexpr float kTollaModal = 0, kTollaSympathetic = 1;

// Keeps the order of the parts and does not merge repeated ids. Since Maker::file() sends the
// values in list order, a repeated id would be set twice and the later part would be the last one
// sent.
Settings join(std::initializer_list<Settings> parts) {
    Settings all;
    for (const Settings& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The amplifier hears one module directly.
Settings direct(float selector) {
    // Mixer and filter 1 settings are left out on purpose: the amplifier takes its input from the
    // selected module, so a recipe using this helper needs neither of them for its sound.
    return {{kAmpInput, selector}};
}

// The mixer hears the given modules (the rest of its inputs off), filter 1 hears the mixer and the
// amplifier hears filter 1.
Settings mixed(std::initializer_list<float> selectors) {
    // Accepts at most five selectors, one per mixer input, because the ids are counted up from the
    // first input without a check. For example, mixed({kSelOsc1, kSelOsc2}) sets input 1 to 1 and
    // input 2 to 2, both at level 1, then sets levels 3, 4 and 5 to 0.
    Settings s;
    int input = 0;
    for (float sel : selectors) {
        s.push_back({kMix1Input + input, sel});
        s.push_back({kMix1Level + input, 1.0f});
        ++input;
    }
    // Continues from the count the first loop reached. Only the levels are cleared; the selectors
    // of the unused inputs keep the new instrument's values, which a level of 0 keeps out of the
    // mix.
    for (; input < 5; ++input) s.push_back({kMix1Level + input, 0.0f});
    s.push_back({kFilter1Input, kSelMixer});
    s.push_back({kAmpInput, kSelFilter1});
    return s;
}

// Does not choose what the filter hears. That comes from mixed() or from an explicit kFilter1Input
// in the recipe, and the amplifier must also be pointed at the filter for it to be heard.
Settings filter1(float type, float cutoff, float reson, float keyTrack = 0.5f) {
    return {
        {kFilter1Type, type}, {kFilter1Cutoff, cutoff}, {kFilter1Reson, reson}, {kFilter1KeyTrack, keyTrack}};
}

// ADSR 1 shapes the amplifier; ADSR 2 the filter (through its matrix slot) and excitations.
Settings ampEnvelope(float attack, float decay, float sustain, float release) {
    // All four stages are written each time, so the amplifier's contour does not depend on the new
    // instrument's envelope. A sustain of 0, as in the harp, lets a held note die away after the
    // decay.
    return {{kAdsr1Attack, attack}, {kAdsr1Decay, decay}, {kAdsr1Sustain, sustain}, {kAdsr1Release, release}};
}
// The amount is centred on 0.5, so the acid bass with 0.8 opens the filter by 0.3 above neutral.
// The id is the first matrix amount plus 23, the slot that carries this envelope to the cutoff. A
// recipe that sets ADSR 2 without this helper leaves that slot at the new instrument's depth.
Settings filterEnvelope(float amount, float attack, float decay, float sustain, float release) {
    return {{kMatrixAmount + kSlotFilter1Envelope, amount},
            {kAdsr2Attack, attack},
            {kAdsr2Decay, decay},
            {kAdsr2Sustain, sustain},
            {kAdsr2Release, release}};
}
// Each recipe ends its settings with its own level; the values run from 0.35 to 0.58, so the
// amplifier volume is set per sound and not left at the new instrument's value.
Settings volume(float v) {
    return {{kAmpVolume, v}};
}

// GLYPHO: the engine slot and its three knobs; struck engines listen to the key trigger, so their
// low-pass gate pings at every note.
Settings glypho(int slot, float harmonics, float timbre, float morph, bool struck = false,
                float decay = 0.5f) {
    // The slot goes in as a float because setValue takes selections as item numbers. Decay and
    // trigger source are written even when the caller leaves them out: a sustained engine gets 0.5
    // and source 0, a struck one gets source 100.
    return {{kGlyphoEngine, static_cast<float>(slot)},
            {kGlyphoHarmonics, harmonics},
            {kGlyphoTimbre, timbre},
            {kGlyphoMorph, morph},
            {kGlyphoDecay, decay},
            {kGlyphoTriggerSource, struck ? kSourceKeyTrigger : 0.0f}};
}

// Effect units of the part's chain; every unit keeps its place in the default order.
Settings chorus(float mix, float depth = 0.5f, float rate = 0.4f) {
    // Switches the unit on as well as setting it. A recipe that does not call an effect's helper
    // sends nothing for that unit, so its switch stays as the new instrument has it.
    return {{kFxChorusOn, 1}, {kFxChorusMix, mix}, {kFxChorusDepth, depth}, {kFxChorusRate, rate}};
}
Settings phaser(float mix, float rate = 0.3f, float feedback = 0.6f) {
    return {{kFxPhaserOn, 1}, {kFxPhaserMix, mix}, {kFxPhaserRate, rate}, {kFxPhaserFeedback, feedback}};
}
Settings flanger(float mix, float rate = 0.3f, float feedback = 0.5f) {
    return {{kFxFlangerOn, 1}, {kFxFlangerMix, mix}, {kFxFlangerRate, rate}, {kFxFlangerFeedback, feedback}};
}
// The type is an item number passed as a float, like the other selections; the recipes use 0 for
// the acid bass and 1 for the wavefolder.
Settings distortion(float type, float drive, float level = 0.8f) {
    return {{kFxDistortionOn, 1},
            {kFxDistortionType, type},
            {kFxDistortionDrive, drive},
            {kFxDistortionLevel, level}};
}
// The three gains are knob positions and not decibels; the recipes pass values between 0.45 and
// 0.65.
Settings equalizer(float low, float mid, float high) {
    return {{kFxEqOn, 1}, {kFxEqLowGain, low}, {kFxEqMidGain, mid}, {kFxEqHighGain, high}};
}
// The right side's time setting is a quarter larger than the left's, so the two sides do not share
// one value: a time of 0.4 gives 0.4 on the left and 0.5 on the right.
Settings tapeDelay(float time, float feedback, float mix) {
    return {{kFxDelayOn, 1},
            {kFxDelayTimeL, time},
            {kFxDelayTimeR, time * 1.25f},
            {kFxDelayFeedback, feedback},
            {kFxDelayMix, mix}};
}
// Diffusion is fixed at 0.5 for all recipes that use the reverb; only time, size and mix vary
// between them.
Settings reverb(float time, float size, float mix) {
    return {{kFxReverbOn, 1},
            {kFxReverbTime, time},
            {kFxReverbSize, size},
            {kFxReverbMix, mix},
            {kFxReverbDiffusion, 0.5f}};
}
// This is a switch of the amplifier and not a unit of the effects chain, so it can be joined with
// any of the effect helpers.
Settings limiter() {
    return {{kAmpLimiter, 1}};
}

// Program order: the kinds in the order keyboards number them (keys first, drums last), each
// kind in the order of the recipes. The first of them is what the library loads at the first start.
constexpr const char* kProgramOrder[] = {"Keys", "Bell",    "Pluck", "Bass", "Pad",
                                         "Lead", "Texture", "FX",    "Drum"};

// Expects the plain recipe name, before numbering: "Bass - Acid Ladder" gives 3, but the same name
// with "#011 " in front would match no kind. It must therefore run before the names are rewritten.
int kindRank(const char* name) {
    const std::string_view n(name);
    for (std::size_t k = 0; k < std::size(kProgramOrder); ++k) {
        const std::string_view kind(kProgramOrder[k]);
        // The length test comes first so that the character after the kind can be read. Requiring
        // a space there stops a longer word that merely begins with a kind from matching.
        if (n.size() > kind.size() && n.substr(0, kind.size()) == kind && n[kind.size()] == ' ')
            return static_cast<int>(k);
    }
    // An unknown kind gets 9, one past the last known rank, so it sorts after the drums instead of
    // being lost.
    return static_cast<int>(std::size(kProgramOrder));
}

// Puts the recipes in program order and names each "#NNN <Kind> - <Name>": a MIDI program change
// p finds the instrument numbered p + 1, and the library lists them in program order.
void numberInProgramOrder(std::vector<Recipe>& r) {
    // The sort has to be stable, because recipes of one kind compare equal and must keep the order
    // they were written in. The electric piano is the first of the keys and so becomes number 001;
    // the acid bass, after four keys, three bells and three plucks, becomes 011.
    std::stable_sort(r.begin(), r.end(), [](const Recipe& a, const Recipe& b) {
        return kindRank(a.info.name) < kindRank(b.info.name);
    });
    // The entries are matched to the recipes by index, which holds because this function runs
    // once, on an empty list. A second call would append its names after the first set and then
    // read the old ones.
    static std::vector<std::string> names; // the names' storage, alive as long as the table
    for (std::size_t i = 0; i < r.size(); ++i) {
        // Large enough for any index: the hash, up to 20 digits of a 64-bit number, the space and
        // the terminating zero come to 23 bytes. The width of 3 is a minimum, so a number above
        // 999 would simply take more digits.
        char number[24];
        std::snprintf(number, sizeof number, "#%03zu ", i + 1);
        // Copies the old name while info.name still points at the literal; the pointer is replaced
        // only in the loop below.
        names.push_back(number + std::string(r[i].info.name));
    }
    // A separate pass, because the list may reallocate while it grows. That moves the strings, and
    // a short string keeps its characters inside itself, so a pointer taken earlier could dangle.
    for (std::size_t i = 0; i < r.size(); ++i) r[i].info.name = names[i].c_str();
}

// Position decides the number, and the number is part of the file name. Inserting, removing or
// moving a recipe renumbers the ones after it in program order, and writeFactoryInstruments() then
// sees the new names as missing files and writes them beside the old ones. A recipe added at the
// end of the last kind leaves the others' numbers unchanged.
const std::vector<Recipe>& recipes() {
    // A function-local static: the language runs the initializer once, even if several threads
    // call at the same time, and later calls return the same table.
    static const std::vector<Recipe> table = [] {
        std::vector<Recipe> r;
        // --- basses
        r.push_back(
            {{"Bass - Acid Ladder", "oscillators 1 and 2, filter 1 (24 dB low-pass) with its envelope, "
                                    "distortion, the voice limiter; monophonic"},
             join({mixed({kSelOsc1, kSelOsc2}),
                   {{kOsc1Wave, kWaveSaw}, {kOsc2Wave, kWaveSquare}, {kOsc2Fine, 0.51f}, {kVoiceMode, 1}},
                   filter1(kFilterLp24, 0.25f, 0.7f),
                   filterEnvelope(0.8f, 0.0f, 0.3f, 0.0f, 0.2f),
                   ampEnvelope(0.0f, 0.4f, 0.7f, 0.15f),
                   distortion(0, 0.35f),
                   limiter(),
                   volume(0.45f)})});
        // The FM program is not a parameter, so it cannot go into the settings; it is the third
        // member of the recipe and is selected separately when the file is made.
        r.push_back({{"Bass - FM Bass", "FM 7 (program \"FM BASS 1\" of the default cartridge), equalizer"},
                     join({direct(kSelFm), ampEnvelope(0.0f, 0.5f, 0.9f, 0.15f),
                           equalizer(0.65f, 0.45f, 0.55f), volume(0.55f)}),
                     kFmBass});
        // --- keys
        r.push_back({{"Keys - FM Electric Piano", "FM 7 (program \"E.PIANO 1\"), chorus"},
                     join({direct(kSelFm), ampEnvelope(0.0f, 0.6f, 1.0f, 0.3f), chorus(0.5f), volume(0.51f)}),
                     kFmElectricPiano});
        r.push_back(
            {{"Keys - Phase Distortion", "GLYPHO phase distortion, tape delay"},
             join({direct(kSelGlypho), glypho(kGlyphoPhaseDistortion, 0.4f, 0.5f, 0.3f, true, 0.45f),
                   ampEnvelope(0.0f, 0.5f, 0.8f, 0.3f), tapeDelay(0.3f, 0.3f, 0.25f), volume(0.45f)})});
        r.push_back({{"Keys - Six-Op Keys", "GLYPHO six-operator FM (bank 1)"},
                     join({direct(kSelGlypho), glypho(kGlyphoSixOp, 0.0f, 0.5f, 0.5f, true, 0.6f),
                           ampEnvelope(0.0f, 0.6f, 0.8f, 0.3f), volume(0.45f)})});
        r.push_back({{"Keys - Additive Organ", "GLYPHO additive, phaser"},
                     join({direct(kSelGlypho), glypho(kGlyphoAdditive, 0.3f, 0.4f, 0.4f),
                           ampEnvelope(0.0f, 0.3f, 1.0f, 0.1f), phaser(0.4f), volume(0.44f)})});
        // --- leads
        r.push_back(
            {{"Lead - Hard Sync", "oscillators 1 and 2 with hard sync, filter 1 (12 dB low-pass), flanger"},
             join({mixed({kSelOsc1, kSelOsc2}),
                   {{kOsc1Wave, kWaveSaw}, {kOsc2Wave, kWaveSaw}, {kOsc2Sync, 1}, {kOsc2Coarse, 0.6f}},
                   filter1(kFilterLp12, 0.6f, 0.2f),
                   ampEnvelope(0.0f, 0.5f, 0.9f, 0.2f),
                   flanger(0.35f),
                   volume(0.35f)})});
        r.push_back(
            {{"Lead - Virtual Analog", "GLYPHO virtual analogue, tape delay"},
             join({direct(kSelGlypho), glypho(kGlyphoVirtualAnalog, 0.5f, 0.4f, 0.3f),
                   ampEnvelope(0.02f, 0.5f, 0.9f, 0.2f), tapeDelay(0.4f, 0.35f, 0.3f), volume(0.46f)})});
        r.push_back({{"Lead - Wavefolder", "GLYPHO waveshaping, distortion"},
                     join({direct(kSelGlypho), glypho(kGlyphoWaveshaper, 0.5f, 0.4f, 0.3f),
                           ampEnvelope(0.0f, 0.5f, 0.9f, 0.2f), distortion(1, 0.2f, 0.6f), volume(0.52f)})});
        // The mixer is written out by hand because mixed() would route it to filter 1, while here
        // it feeds the formant filter. It uses inputs 1 and 3, so levels 2, 4 and 5 must be
        // cleared one by one.
        r.push_back({{"Lead - Vowel Lead", "oscillators 1 and 3, formant filter"},
                     join({{{kMix1Input, kSelOsc1},
                            {kMix1Level, 1},
                            {kMix2Level, 0},
                            {kMix3Input, kSelOsc3},
                            {kMix3Level, 1},
                            {kMix4Level, 0},
                            {kMix5Level, 0}},
                           {{kOsc1Wave, kWaveSaw}, {kOsc3Wave, kWaveSquare}, {kOsc3Fine, 0.49f}},
                           {{kFormantInput, kSelMixer}, {kAmpInput, kSelFormant}},
                           ampEnvelope(0.05f, 0.5f, 0.9f, 0.25f),
                           volume(0.43f)})});
        // --- pads
        r.push_back({{"Pad - Wavetable Sweep", "wavetable oscillators 1 and 2 (\"Additive/Bright Sweep\" and "
                                               "\"Formant/table2048/Vowels\"), filter 1, reverb"},
                     join({mixed({kSelWaves1, kSelWaves2}),
                           {{kWt1Position, 0.4f}, {kWt2Position, 0.6f}, {kWt2Fine, 0.51f}},
                           filter1(kFilterLp12, 0.55f, 0.1f),
                           ampEnvelope(0.5f, 0.6f, 0.8f, 0.6f),
                           reverb(0.6f, 0.6f, 0.35f),
                           volume(0.35f)}),
                     -1,
                     {"Additive/Bright Sweep.wav", "Formant/table2048/Vowels.wav"}});
        r.push_back({{"Pad - Formant Choir", "GLYPHO granular formant, reverb"},
                     join({direct(kSelGlypho), glypho(kGlyphoGrainFormant, 0.5f, 0.5f, 0.5f),
                           ampEnvelope(0.45f, 0.6f, 0.8f, 0.55f), reverb(0.6f, 0.6f, 0.35f), volume(0.4f)})});
        r.push_back({{"Pad - Chord Stack", "GLYPHO chords, phaser"},
                     join({direct(kSelGlypho), glypho(kGlyphoChord, 0.3f, 0.5f, 0.4f),
                           ampEnvelope(0.4f, 0.6f, 0.8f, 0.5f), phaser(0.45f, 0.2f), volume(0.4f)})});
        r.push_back({{"Pad - String Machine", "GLYPHO string machine, chorus"},
                     join({direct(kSelGlypho), glypho(kGlyphoStringMachine, 0.3f, 0.5f, 0.5f),
                           ampEnvelope(0.35f, 0.6f, 0.8f, 0.5f), chorus(0.5f, 0.6f), volume(0.49f)})});
        r.push_back({{"Pad - Swarm", "GLYPHO swarm, chorus, reverb"},
                     join({direct(kSelGlypho), glypho(kGlyphoSwarm, 0.5f, 0.5f, 0.5f),
                           ampEnvelope(0.45f, 0.6f, 0.8f, 0.5f), chorus(0.4f), reverb(0.5f, 0.5f, 0.3f),
                           volume(0.44f)})});
        // --- plucks
        r.push_back(
            {{"Pluck - Plucked String", "GLYPHO string model, tape delay"},
             join({direct(kSelGlypho), glypho(kGlyphoString, 0.5f, 0.5f, 0.5f, true),
                   ampEnvelope(0.0f, 0.6f, 1.0f, 0.4f), tapeDelay(0.35f, 0.3f, 0.25f), volume(0.58f)})});
        // The path is noise times ADSR 2 into the waveguide, then filter 1, then the amplifier.
        // With no attack, a decay of 0.1 and no sustain, ADSR 2 lets through only a short burst;
        // the feedback of 0.95 makes the string ring on after it. filter1() leaves the input
        // choice to this recipe, which points it at the waveguide.
        r.push_back(
            {{"Pluck - Karplus Harp", "Karplus waveguide struck by a noise burst from the ring modulator "
                                      "(white noise times ADSR 2), filter 1, reverb"},
             join({{{kRmInput1, kSelWhite},
                    {kRmInput2, kSelAdsr2},
                    {kWgInput1, kSelRingMod},
                    {kWgLevel, 1},
                    {kWgFeedback, 0.95f},
                    {kWgKeyFollow, 1},
                    {kFilter1Input, kSelKarplus},
                    {kAmpInput, kSelFilter1}},
                   filter1(kFilterLp12, 0.7f, 0.0f),
                   {{kAdsr2Attack, 0}, {kAdsr2Decay, 0.1f}, {kAdsr2Sustain, 0}},
                   ampEnvelope(0.0f, 0.6f, 0.0f, 0.4f),
                   reverb(0.4f, 0.4f, 0.25f),
                   volume(0.54f)})});
        r.push_back({{"Pluck - Resonator Mallet", "TOLLA modal resonator, struck by the key"},
                     join({direct(kSelTolla),
                           {{kTollaEngine, kTollaModal},
                            {kTollaStructure, 0.3f},
                            {kTollaBrightness, 0.6f},
                            {kTollaDamping, 0.5f},
                            {kTollaPoly, 2}},
                           ampEnvelope(0.0f, 0.6f, 1.0f, 0.4f),
                           volume(0.46f)})});
        // --- bells
        r.push_back({{"Bell - Two-Op Bell", "GLYPHO two-operator FM, reverb"},
                     join({direct(kSelGlypho), glypho(kGlyphoTwoOpFm, 0.55f, 0.4f, 0.4f, true, 0.7f),
                           ampEnvelope(0.0f, 0.7f, 1.0f, 0.5f), reverb(0.5f, 0.5f, 0.3f), volume(0.41f)})});
        r.push_back({{"Bell - Modal Bell", "GLYPHO modal resonator, reverb"},
                     join({direct(kSelGlypho), glypho(kGlyphoModal, 0.6f, 0.6f, 0.6f, true, 0.7f),
                           ampEnvelope(0.0f, 0.7f, 1.0f, 0.5f), reverb(0.6f, 0.5f, 0.3f), volume(0.43f)})});
        // Sets the mixer by hand because the second input needs level 0.5 and mixed() gives each
        // input 1. The strings thus sit below the FM voice, and the three remaining levels are
        // cleared explicitly.
        r.push_back(
            {{"Bell - FM Tubular Bells", "FM 7 (program \"TUBULAR\"), TOLLA sympathetic strings "
                                         "beside it, reverb"},
             join({{{kMix1Input, kSelFm},
                    {kMix1Level, 1},
                    {kMix2Input, kSelTolla},
                    {kMix2Level, 0.5f},
                    {kMix3Level, 0},
                    {kMix4Level, 0},
                    {kMix5Level, 0},
                    {kFilter1Input, kSelMixer},
                    {kAmpInput, kSelFilter1}},
                   filter1(kFilterLp12, 0.85f, 0.0f),
                   {{kTollaEngine, kTollaSympathetic}, {kTollaBrightness, 0.5f}, {kTollaDamping, 0.6f}},
                   ampEnvelope(0.0f, 0.7f, 1.0f, 0.5f),
                   reverb(0.55f, 0.5f, 0.3f),
                   volume(0.52f)}),
             kFmTubular});
        // --- drums: each sounds at any key, so a kit is a split or a layer of them
        r.push_back({{"Drum - Analog Kick", "GLYPHO bass drum, equalizer, the voice limiter"},
                     join({direct(kSelGlypho),
                           glypho(kGlyphoBassDrum, 0.5f, 0.5f, 0.5f, true),
                           {{kGlyphoNote, 0.4f}},
                           ampEnvelope(0.0f, 0.6f, 1.0f, 0.4f),
                           equalizer(0.65f, 0.45f, 0.5f),
                           limiter(),
                           volume(0.5f)})});
        r.push_back({{"Drum - Analog Snare", "GLYPHO snare drum"},
                     join({direct(kSelGlypho), glypho(kGlyphoSnare, 0.5f, 0.5f, 0.5f, true),
                           ampEnvelope(0.0f, 0.6f, 1.0f, 0.4f), volume(0.45f)})});
        r.push_back({{"Drum - Hi-Hat", "GLYPHO hi-hat"},
                     join({direct(kSelGlypho), glypho(kGlyphoHiHat, 0.5f, 0.5f, 0.3f, true),
                           ampEnvelope(0.0f, 0.5f, 1.0f, 0.3f), volume(0.5f)})});
        // --- effects and textures
        r.push_back({{"FX - Noise Sweep", "GLYPHO filtered noise, flanger"},
                     join({direct(kSelGlypho), glypho(kGlyphoNoise, 0.6f, 0.5f, 0.5f),
                           ampEnvelope(0.3f, 0.6f, 0.7f, 0.5f), flanger(0.5f, 0.2f, 0.7f), volume(0.47f)})});
        r.push_back({{"Texture - Particles", "GLYPHO particles, tape delay, reverb"},
                     join({direct(kSelGlypho), glypho(kGlyphoParticle, 0.5f, 0.6f, 0.5f),
                           ampEnvelope(0.1f, 0.6f, 0.8f, 0.5f), tapeDelay(0.45f, 0.45f, 0.3f),
                           reverb(0.6f, 0.6f, 0.35f), volume(0.45f)})});
        // Wavetable oscillator 1 goes two ways: straight into mixer input 1, and into both inputs
        // of the granular processor, whose output takes mixer input 2. Only the first wavetable is
        // named, so the second slot gets the default table.
        r.push_back({{"Texture - Granular Haze", "MISTRA granular processor fed by wavetable oscillator 1, "
                                                 "mixed with the oscillator itself; reverb"},
                     join({mixed({kSelWaves1, kSelMistraL}),
                           {{kMistraInputLeft, kSelWaves1},
                            {kMistraInputRight, kSelWaves1},
                            {kMistraDensity, 0.6f},
                            {kMistraSize, 0.6f},
                            {kMistraTexture, 0.6f},
                            {kMistraSpread, 0.5f},
                            {kWt1Position, 0.5f}},
                           filter1(kFilterBp12, 0.5f, 0.2f),
                           ampEnvelope(0.5f, 0.6f, 0.8f, 0.6f),
                           reverb(0.7f, 0.7f, 0.4f),
                           volume(0.53f)}),
                     -1,
                     {"Classic/Sine Triangle Saw Square.wav", nullptr}});
        r.push_back({{"Texture - Wave Terrain", "GLYPHO wave terrain"},
                     join({direct(kSelGlypho), glypho(kGlyphoWaveTerrain, 0.3f, 0.5f, 0.5f),
                           ampEnvelope(0.3f, 0.6f, 0.8f, 0.5f), volume(0.4f)})});
        // Must come after the last recipe is added and before the table is returned, since
        // everything outside reads the numbered names and the sorted order.
        numberInProgramOrder(r);
        return r;
    }();
    return table;
}

} // namespace

// Each entry has the same index as its recipe, so a position in this list can be passed to
// factoryInstrumentFile(). The copied name pointers refer to the static strings made during
// numbering and stay valid although the list is a copy.
const std::vector<FactoryInstrument>& factoryInstruments() {
    static const std::vector<FactoryInstrument> list = [] {
        std::vector<FactoryInstrument> out;
        for (const Recipe& r : recipes()) out.push_back(r.info);
        return out;
    }();
    return list;
}

namespace {

// Makes the files one after another in one scratch engine (a large object, made once per batch),
// so the sounding engine is never touched. Each starts from a new instrument, which keeps nothing
// of the one before: the files do not depend on the order they are made in.
class Maker {
public:
    // Constructing a Maker builds a whole engine, which is why it is kept for a batch and not made
    // per recipe where several files are written.
    Maker() : scratch_(std::make_unique<CEngine>()) { scratch_->m_ZOMA.currentTimbre = 0; }

    // The index must be below the number of recipes; both callers see to that. The steps depend on
    // their order: start a new instrument, apply what differs, then save. A new instrument started
    // later would discard the settings, and a save made earlier would miss them. Returns an empty
    // vector when the engine yields no data.
    std::vector<std::uint8_t> file(std::size_t index) {
        const Recipe& recipe = recipes()[index];
        CEngine& e = *scratch_;
        CEngineZOMA& z = e.m_ZOMA;
        z.currentTimbre = 0;
        e.newInstrument(recipe.info.name, std::string(kFactoryInstrumentFolder) + "/");
        // Values are sent in list order, so for a repeated id the last one is sent last.
        for (const Setting& s : recipe.settings) e.setValue(s.id, s.value);
        // The program is chosen on the part being edited, the one the settings have just been
        // applied to. Recipes with -1 skip this and keep the FM program of the new instrument.
        if (recipe.fmProgram >= 0) z.dx7engine[z.editedPart()].setCurrentProgram(recipe.fmProgram);
        // Only the name is stored; the table itself is read from the library when the file loads.
        for (int slot = 0; slot < 2; ++slot)
            e.wavetablePath[slot][0] =
                recipe.wavetables[slot] != nullptr ? recipe.wavetables[slot] : kDefaultWavetable;
        z.setAllImmediate();
        // The host blob is the version and the record: the bytes an instrument file holds after
        // its tag.
        const std::vector<std::uint8_t> blob = e.savePresetToNSData();
        // Checked before the tag is added: four tag bytes without a record would look like a
        // result, and the callers recognise failure by an empty vector.
        if (blob.empty()) return {};
        std::vector<std::uint8_t> bytes = {'m', 'Z', 'O', 'M'};
        bytes.insert(bytes.end(), blob.begin(), blob.end());
        return bytes;
    }

private:
    // Held on the heap because of its size and freed together with the Maker.
    std::unique_ptr<CEngine> scratch_;
};

} // namespace

// Makes and destroys an engine for this one file, so making many files this way costs an engine
// each time. An index past the end gives the same empty result as a failed save.
std::vector<std::uint8_t> factoryInstrumentFile(std::size_t index) {
    if (index >= recipes().size()) return {};
    return Maker().file(index);
}

// Returns the number of files written in this call. 0 can mean that the folder could not be made,
// that all files were already there or that none could be written, so it is not an error code in
// itself.
int writeFactoryInstruments(const fs::path& folder) {
    if (!zoma::ensureDirectory(folder)) {
        zoma::zlog("cannot make the folder %s; no factory instruments", folder.c_str());
        return 0;
    }
    std::optional<Maker> maker; // made only when a file is missing
    int written = 0;
    for (std::size_t i = 0; i < recipes().size(); ++i) {
        // The name comes from the numbered table, for example "#001 Keys - FM Electric Piano"
        // followed by the instrument extension.
        const fs::path path = folder / (std::string(recipes()[i].info.name) + kInstrumentExtension);
        std::error_code ec;
        // Looks at the entry itself and does not follow a link, so a link whose target is gone
        // still counts as present and is left alone. The overload with an error code does not
        // throw; if the status cannot be determined at all, the file is treated as missing and the
        // write is attempted.
        if (fs::exists(fs::symlink_status(path, ec))) continue;
        // Built at the first missing file and reused for the rest of the loop; when nothing is
        // missing, no engine is made.
        if (!maker) maker.emplace();
        const std::vector<std::uint8_t> bytes = maker->file(i);
        // A recipe that cannot be made is logged and skipped, so the remaining instruments are
        // still written.
        if (bytes.empty()) {
            zoma::zlog("the factory instrument %s could not be made", recipes()[i].info.name);
            continue;
        }
        // Counted only when the write reports success, so a file that could not be written is left
        // out of the result and the loop goes on.
        if (writeIfMissing(path, bytes.data(), bytes.size())) ++written;
    }
    return written;
}

} // namespace zoma::library
