// The default patch: what a new instrument starts from, set module by module on the edited part
// through the voice engine's own parameters, so the raw table and the cooked record agree.

#include <array>
#include <span>

#include "core/params/VoiceIds.h"
#include "engine/CEngineZOMA.h"

using namespace zoma::params;

namespace {

// A parameter id and its value as setValue takes it (selections as their item number).
struct ParamDefault {
    int id;
    // The tables below may write whole numbers without a suffix: brace initialisation accepts an
    // int constant for a float as long as the float holds it exactly.
    float value;
};

// A modulation-matrix slot's source and amount; its destination is fixed.
struct SlotDefault {
    // Offset added to both kMatrixSource and kMatrixAmount, so one number addresses the pair; it
    // has to stay below kMatrixSlotCount.
    int slot;
    // Item number of the source, kept as an int here and turned into a float by apply() because
    // setValue takes floats.
    int source;
    float amount;
};

// Shared writer behind the module methods below. It pushes each entry through setValue, plain
// parameters first and matrix slots second. The spans only view the callers' static tables, so
// nothing is copied or kept, and a module without matrix slots omits the last argument.
void apply(CEngineZOMA& e, std::span<const ParamDefault> params, std::span<const SlotDefault> slots = {}) {
    // Entries are applied in table order, so if an id were listed twice the later value would
    // stand.
    for (const ParamDefault& p : params) e.setValue(p.id, p.value);
    for (const SlotDefault& s : slots) {
        // A slot takes two calls, source then amount. For {45, 5, 1.0f} that is 5.0 to
        // kMatrixSource + 45 and 1.0 to kMatrixAmount + 45. The destination is not touched;
        // applyDefaultPatch() sets those up beforehand.
        e.setValue(kMatrixSource + s.slot, static_cast<float>(s.source));
        e.setValue(kMatrixAmount + s.slot, s.amount);
    }
}

// Settings the module defaults below leave alone, at the values a part plays with before it ever held
// a sound: without them a new instrument kept these from the previous one (sync, the spectral
// oscillator, the limiter, the spare knobs ...) and sounded different depending on what came before.
// The envelope time offset is set to its centre, the offset a fresh part plays with, so that a new
// instrument saved and loaded again keeps its envelope times.
void resetUnlistedSettings(CEngineZOMA& e) {
    // Not all of these are zero: antialiasing and interpolation of both wavetable oscillators
    // start at 1, and the envelope time offset at 0.5. When a module method starts to set one of
    // these ids itself, its value wins, because this table is applied first.
    static constexpr ParamDefault params[] = {
        {kOsc1FmAmount, 0},     {kModWheel, 0},       {kPitchBend, 0},      {kSpecB, 0},
        {kOsc2Sync, 0},         {kOsc3Sync, 0},       {kWgFreqMode, 0},     {kWgDrum, 0},
        {kVocalInput, 0},       {kVca1Input, 0},      {kVca2Input, 0},      {kPortamentoType, 0},
        {kAmpLimiter, 0},       {kSampleDivide, 0},   {kPartDrive, 0},      {kSpecPmSwitch, 0},
        {kSpecRaster, 0},       {kSpecWaveA, 0},      {kSpecFreqRaster, 0}, {kSpecPmSwitch2, 0},
        {kEnvelopeTimes, 0.5f}, {kSpecWaveB, 0},      {kSpecPmSync, 0},     {kRmMode, 0},
        {kShaperMode, 0},       {kVocalFilter1, 0},   {kVocalFilter2, 0},   {kWt1Sync, 0},
        {kWt1Antialias, 1},     {kWt1Interpolate, 1}, {kWt1Quantize, 0},    {kWt2Sync, 0},
        {kWt2Antialias, 1},     {kWt2Interpolate, 1}, {kWt2Quantize, 0},    {kExtInputGain, 0}};
    // Slot 81 belongs to no module's table, so it would keep its previous routing if it were not
    // cleared here. The temporary array lives until the end of the full expression, so the span
    // stays valid for the whole call.
    apply(e, params, std::span<const SlotDefault>(std::array{SlotDefault{81, 0, 0.0f}}));
    // The spare knobs have consecutive ids from kSpareKnobs upwards, so a loop covers them and
    // follows kSpareKnobCount when that changes.
    for (int knob = 0; knob < kSpareKnobCount; ++knob) e.setValue(kSpareKnobs + knob, 0.0f);
}

} // namespace

// Main thread.
void CEngineZOMA::applyDefaultPatch() {
    // Comes first because the module tables carry only a source and an amount per slot; the
    // destinations are set by this call alone.
    initMatrixDestinations();
    // Runs before the modules so that it can only supply a base. Placed after them, it would
    // overwrite any setting that a module came to share with its table.
    resetUnlistedSettings(*this);
    // From here on each method sets its own module on the edited part, so the edited part has to
    // stay the same until the end; otherwise the defaults would be spread over two parts.
    initCommon();
    initOSC1();
    initOSC2();
    initOSC3();
    initWT1();
    initWT2();
    // The exception among the oscillators: besides parameters it fills the part's spectrum and
    // partial arrays directly and rebuilds the tables derived from them.
    initMULTIOSC();
    // Ring modulator inputs: oscillators 1 and 2.
    setValue(kRmInput1, 1.0f);
    setValue(kRmInput2, 2.0f);
    initMIX();
    initSHAPER();
    initWG();
    initFILTER1();
    initFILTER2();
    initFORMANT();
    initAMP();
    initTERRAIN();
    initGLYPHO();
    initTOLLA();
    initMISTRA();
    initLFO1();
    initLFO2();
    initLFO3();
    initLFO4();
    initADSR1();
    initADSR2();
    initADSR3();
    initADSR4();
    initMEG1Shape();
    initMEG2();
    initMEG3();
    initMEG4();
    // The FM engine: its reset brings back the default cartridge (built in, the same voices as the
    // "ROM-1-A.syx" file of the library), then program 0.
    CEngineDX7& fm = dx7engine[editedPart()];
    // The FM engine is a separate object per part, reached here directly and not through setValue.
    // The program is selected second, so that it comes from the restored cartridge and not from
    // the one loaded before.
    fm.initPreset();
    fm.setCurrentProgram(0);
    // Last on purpose, so that it covers all the values set above; a setValue added below this
    // line would miss it.
    setAllImmediate();
}

void CEngineZOMA::initCommon() {
    static constexpr ParamDefault params[] = {
        {kVoiceMode, 2},     {kVintage, 0.01f},    {kOscKeySync, 0}, {kMasterCoarse, 0.5f},
        {kMasterFine, 0.5f}, {kPortamentoMode, 0}, {kPortamento, 0}, {kBendRange, 0.25f},
        {kUnison, 1},        {kUnisonSpread, 0}};
    // A module's slots need not be adjacent: 51 lies between the amplifier's 45 to 50 and the
    // first ADSR's 52 to 56. Check the other tables before giving a slot number to a new entry,
    // since a second use would overwrite the first.
    static constexpr SlotDefault slots[] = {{0, 17, 0.5f}, {1, 7, 0.5f}, {51, 1, 0.5f}};
    apply(*this, params, slots);
}

// Differs from the other two oscillators in its set of parameters: the X6 mode and the spread
// appear only here, while the FM amount is cleared in resetUnlistedSettings() and no FM input is
// set.
void CEngineZOMA::initOSC1() {
    static constexpr ParamDefault params[] = {{kOsc1Wave, 0},     {kOsc1Coarse, 0.5f}, {kOsc1Fine, 0.5f},
                                              {kOsc1Ratio, 0},    {kOsc1RatioFine, 0}, {kOsc1KeyFollow, 1},
                                              {kOsc1FreqMode, 0}, {kOsc1X6Mode, 0},    {kOsc1Spread, 0},
                                              {kOsc1PmSwitch, 0}, {kOsc1Phase, 0.5f}};
    static constexpr SlotDefault slots[] = {{2, 9, 0.5f}, {3, 7, 0.5f}, {4, 10, 0.5f}};
    apply(*this, params, slots);
}

// The FM input is already set to item 1 although the FM amount is 0. The sync switch is not listed
// here; resetUnlistedSettings() turns it off.
void CEngineZOMA::initOSC2() {
    static constexpr ParamDefault params[] = {{kOsc2Wave, 0},     {kOsc2Coarse, 0.5f}, {kOsc2Fine, 0.5f},
                                              {kOsc2Ratio, 0},    {kOsc2RatioFine, 0}, {kOsc2KeyFollow, 1},
                                              {kOsc2FreqMode, 0}, {kOsc2PmSwitch, 0},  {kOsc2Phase, 0.5f},
                                              {kOsc2FmInput, 1},  {kOsc2FmAmount, 0}};
    static constexpr SlotDefault slots[] = {
        {5, 10, 0.5f}, {6, 7, 0.5f}, {7, 10, 0.5f}, {8, 28, 0.5f}, {9, 11, 0.5f}};
    apply(*this, params, slots);
}

// Same values as the second oscillator except for the FM input, which is item 2 instead of 1. It
// has four matrix slots where the second has five, so the two slot tables do not line up entry by
// entry.
void CEngineZOMA::initOSC3() {
    static constexpr ParamDefault params[] = {{kOsc3Wave, 0},     {kOsc3Coarse, 0.5f}, {kOsc3Fine, 0.5f},
                                              {kOsc3Ratio, 0},    {kOsc3RatioFine, 0}, {kOsc3KeyFollow, 1},
                                              {kOsc3FreqMode, 0}, {kOsc3PmSwitch, 0},  {kOsc3Phase, 0.5f},
                                              {kOsc3FmInput, 2},  {kOsc3FmAmount, 0}};
    static constexpr SlotDefault slots[] = {{10, 11, 0.5f}, {11, 7, 0.5f}, {12, 29, 0.5f}, {13, 12, 0.5f}};
    apply(*this, params, slots);
}

// Covers pitch, phase, FM and table position. Sync, antialiasing, interpolation and quantizing of
// this oscillator come from resetUnlistedSettings(), so both places matter when its defaults
// change.
void CEngineZOMA::initWT1() {
    static constexpr ParamDefault params[] = {{kWt1Coarse, 0.5f}, {kWt1Fine, 0.5f},   {kWt1Ratio, 0},
                                              {kWt1RatioFine, 0}, {kWt1KeyFollow, 1}, {kWt1FreqMode, 0},
                                              {kWt1PmSwitch, 0},  {kWt1Phase, 0.5f},  {kWt1FmInput, 1},
                                              {kWt1FmAmount, 0},  {kWt1Position, 0}};
    static constexpr SlotDefault slots[] = {{92, 10, 0.5f}, {93, 7, 0.5f}, {94, 10, 0.5f},
                                            {95, 28, 0.5f}, {96, 6, 0.5f}, {97, 11, 0.5f}};
    apply(*this, params, slots);
}

// Mirrors initWT1() value for value. Each slot is the first oscillator's plus 6 with the same
// source, for example 95 and 101 both take source 28, so a change to one table usually belongs in
// the other.
void CEngineZOMA::initWT2() {
    static constexpr ParamDefault params[] = {{kWt2Coarse, 0.5f}, {kWt2Fine, 0.5f},   {kWt2Ratio, 0},
                                              {kWt2RatioFine, 0}, {kWt2KeyFollow, 1}, {kWt2FreqMode, 0},
                                              {kWt2PmSwitch, 0},  {kWt2Phase, 0.5f},  {kWt2FmInput, 1},
                                              {kWt2FmAmount, 0},  {kWt2Position, 0}};
    static constexpr SlotDefault slots[] = {{98, 10, 0.5f},  {99, 7, 0.5f},  {100, 10, 0.5f},
                                            {101, 28, 0.5f}, {102, 6, 0.5f}, {103, 11, 0.5f}};
    apply(*this, params, slots);
}

// The first three channels are heard at level 1 with inputs 1, 2 and 3. Channels 4 and 5 have
// inputs assigned, 4 and 11, but stay at level 0.
void CEngineZOMA::initMIX() {
    static constexpr ParamDefault params[] = {
        {kMix1Input, 1}, {kMix1Level, 1}, {kMix2Input, 2}, {kMix2Level, 1},  {kMix3Input, 3},
        {kMix3Level, 1}, {kMix4Input, 4}, {kMix4Level, 0}, {kMix5Input, 11}, {kMix5Level, 0}};
    static constexpr SlotDefault slots[] = {
        {18, 9, 0.5f}, {19, 10, 0.5f}, {20, 11, 0.5f}, {21, 12, 0.5f}, {22, 12, 0.5f}};
    apply(*this, params, slots);
}

// The shaper's mode is not in this table; resetUnlistedSettings() sets it to 0.
void CEngineZOMA::initSHAPER() {
    static constexpr ParamDefault params[] = {{kShaperShape, 0}, {kShaperInput, 1}, {kShaperLevel, 1}};
    static constexpr SlotDefault slots[] = {{80, 22, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initWG() {
    static constexpr ParamDefault params[] = {{kWgKeyFollow, 1},   {kWgCoarse, 0.5f},    {kWgFine, 0.5f},
                                              {kWgInput1, 4},      {kWgLevel, 1},        {kWgInput2, 10},
                                              {kWgFeedback, 0.9f}, {kWgTripleString, 0}, {kWgDamper, 0},
                                              {kWgDetune, 0.01f},  {kWgCutoff, 0.5f}};
    // Slot 15 is the one entry in the module tables with source 0. It is still listed, so that a
    // source left from the previous sound is replaced.
    static constexpr SlotDefault slots[] = {{14, 9, 0.5f}, {15, 0, 0.5f}, {16, 1, 0.5f}, {17, 1, 0.5f}};
    apply(*this, params, slots);
}

// Compare with initFILTER2(): type, cutoff and input differ, while resonance, key tracking, drive
// and shift are equal.
void CEngineZOMA::initFILTER1() {
    static constexpr ParamDefault params[] = {
        {kFilter1Type, 6},  {kFilter1Reson, 0},    {kFilter1Cutoff, 0.5f}, {kFilter1KeyTrack, 0.5f},
        {kFilter1Input, 7}, {kFilter1Drive, 0.2f}, {kFilter1Shift, 0}};
    static constexpr SlotDefault slots[] = {{23, 22, 0.5f}, {24, 17, 0.5f}, {25, 4, 0.5f},
                                            {26, 4, 0.5f},  {27, 13, 0.5f}, {28, 13, 0.5f}};
    apply(*this, params, slots);
}

// Type 5 instead of 6, input 9 instead of 7, and a cutoff of 0.05 where the first filter has 0.5.
// The slots repeat the first filter's sources six numbers higher: 23 to 28 become 29 to 34.
void CEngineZOMA::initFILTER2() {
    static constexpr ParamDefault params[] = {
        {kFilter2Type, 5},  {kFilter2Reson, 0},    {kFilter2Cutoff, 0.05f}, {kFilter2KeyTrack, 0.5f},
        {kFilter2Input, 9}, {kFilter2Drive, 0.2f}, {kFilter2Shift, 0}};
    static constexpr SlotDefault slots[] = {{29, 22, 0.5f}, {30, 17, 0.5f}, {31, 4, 0.5f},
                                            {32, 4, 0.5f},  {33, 13, 0.5f}, {34, 13, 0.5f}};
    apply(*this, params, slots);
}

// The three formants sit 0.2 apart, at 0.2, 0.4 and 0.6, and share one level (0.7) and one
// resonance (0.5). These are the kFormant ids; the kVocal ids are set in initTERRAIN() and
// resetUnlistedSettings().
void CEngineZOMA::initFORMANT() {
    static constexpr ParamDefault params[] = {
        {kFormantType, 0},      {kFormantDepth, 1},     {kFormant1Freq, 0.2f},  {kFormant2Freq, 0.4f},
        {kFormant3Freq, 0.6f},  {kFormantInput, 4},     {kFormant1Level, 0.7f}, {kFormant1Reson, 0.5f},
        {kFormant2Level, 0.7f}, {kFormant2Reson, 0.5f}, {kFormant3Level, 0.7f}, {kFormant3Reson, 0.5f}};
    static constexpr SlotDefault slots[] = {{35, 13, 0.5f}, {36, 36, 0.5f}, {37, 9, 0.5f}, {38, 4, 0.5f},
                                            {39, 36, 0.5f}, {40, 29, 0.5f}, {41, 4, 0.5f}, {42, 36, 0.5f},
                                            {43, 30, 0.5f}, {44, 4, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initAMP() {
    // Id 20 is given as a bare number among the named ones, so a search for constant names will
    // not find this use of it.
    static constexpr ParamDefault params[] = {{kAmpInput, 9},     {kAmpCrossInput, 0}, {kAmpCrossfade, 0},
                                              {kAmpOverdrive, 0}, {kAmpPan, 0.5f},     {20, 0.5f},
                                              {kAmpLeftInput, 0}, {kAmpRightInput, 0}};
    // Slot 45 has the amount 1.0, the only one in the module tables that is not 0.5.
    static constexpr SlotDefault slots[] = {{45, 5, 1.0f},  {46, 3, 0.5f}, {47, 12, 0.5f},
                                            {48, 13, 0.5f}, {49, 3, 0.5f}, {50, 36, 0.5f}};
    apply(*this, params, slots);
}

// Sets three of the kVocal parameters. The input and the two filter selections with the same
// prefix are cleared in resetUnlistedSettings().
void CEngineZOMA::initTERRAIN() {
    static constexpr ParamDefault params[] = {{kVocalCutoff, 0.5f}, {kVocalMorph, 0}, {kVocalReson, 0.5f}};
    static constexpr SlotDefault slots[] = {{86, 1, 0.5f},  {87, 3, 0.5f},  {88, 13, 0.5f},
                                            {89, 22, 0.5f}, {90, 17, 0.5f}, {91, 27, 0.5f}};
    apply(*this, params, slots);
}

// Uses no matrix slots: its modulation sources are ordinary parameters, stored beside the amounts.
// They are all 0 here except the CV source, which is item 2.
void CEngineZOMA::initGLYPHO() {
    static constexpr ParamDefault params[] = {
        {kGlyphoNote, 0.5f},         {kGlyphoEngine, 0},       {kGlyphoTimbre, 0},
        {kGlyphoHarmonics, 0},       {kGlyphoMorph, 0},        {kGlyphoDecay, 0.5f},
        {kGlyphoLpgColour, 0.5f},    {kGlyphoFmAmount, 0.5f},  {kGlyphoMorphAmount, 0.5f},
        {kGlyphoTimbreAmount, 0.5f}, {kGlyphoEngineSource, 0}, {kGlyphoTimbreSource, 0},
        {kGlyphoFmSource, 0},        {kGlyphoMorphSource, 0},  {kGlyphoHarmonicsSource, 0},
        {kGlyphoTriggerSource, 0},   {kGlyphoLevelSource, 0},  {kGlyphoCvSource, 2}};
    apply(*this, params);
}

// Like initGLYPHO(), it carries its own sources and amounts and no matrix slots. The five
// modulation amounts stand at 0.5 with their sources at 0; only the trigger source (100) and the
// pitch source (1) are set to something else.
void CEngineZOMA::initTOLLA() {
    static constexpr ParamDefault params[] = {{kTollaPoly, 1},
                                              {kTollaEngine, 0},
                                              {kTollaEffect, 0},
                                              {kTollaFrequency, 0.5f},
                                              {kTollaStructure, 0.5f},
                                              {kTollaBrightness, 0.5f},
                                              {kTollaDamping, 0.5f},
                                              {kTollaPosition, 0.5f},
                                              {kTollaFrequencyMod, 0.5f},
                                              {kTollaStructureMod, 0.5f},
                                              {kTollaBrightnessMod, 0.5f},
                                              {kTollaDampingMod, 0.5f},
                                              {kTollaPositionMod, 0.5f},
                                              {kTollaFrequencySource, 0},
                                              {kTollaStructureSource, 0},
                                              {kTollaBrightnessSource, 0},
                                              {kTollaDampingSource, 0},
                                              {kTollaPositionSource, 0},
                                              {kTollaTriggerSource, 100},
                                              {kTollaPitchSource, 1},
                                              {kTollaInput, 0},
                                              {kTollaInputSource, 0}};
    apply(*this, params);
}

// Also without matrix slots. Of its sources only the pitch source is not 0, and both inputs are
// item 0. Size starts at 1 while position starts at 0.
void CEngineZOMA::initMISTRA() {
    static constexpr ParamDefault params[] = {
        {kMistraMode, 0},          {kMistraQuality, 0},      {kMistraBlendSelect, 0},
        {kMistraFreeze, 0},        {kMistraPosition, 0},     {kMistraSize, 1},
        {kMistraPitch, 0.5f},      {kMistraDensity, 0.25f},  {kMistraTexture, 0.5f},
        {kMistraBlend, 0.5f},      {kMistraDryWet, 0.5f},    {kMistraSpread, 0},
        {kMistraFeedback, 0},      {kMistraReverb, 0},       {kMistraGain, 0.5f},
        {kMistraTriggerSource, 0}, {kMistraFreezeSource, 0}, {kMistraPositionSource, 0},
        {kMistraSizeSource, 0},    {kMistraPitchSource, 1},  {kMistraDensitySource, 0},
        {kMistraTextureSource, 0}, {kMistraBlendSource, 0},  {kMistraInputLeft, 0},
        {kMistraInputRight, 0}};
    apply(*this, params);
}

// The LFO slots come in two runs of four: LFO n has slots 71 + n and 75 + n, so this one has 72
// and 76, and the fourth has 75 and 79. The sources, 36 and 4, are the same for all four.
void CEngineZOMA::initLFO1() {
    static constexpr ParamDefault params[] = {
        {kLfo1Wave, 0}, {kLfo1Rate, 0.58f}, {kLfo1Sync, 3}, {kLfo1Level, 1}};
    static constexpr SlotDefault slots[] = {{72, 36, 0.5f}, {76, 4, 0.5f}};
    apply(*this, params, slots);
}

// Identical to the first LFO apart from the ids and the slots, which are one higher.
void CEngineZOMA::initLFO2() {
    static constexpr ParamDefault params[] = {
        {kLfo2Wave, 0}, {kLfo2Rate, 0.58f}, {kLfo2Sync, 3}, {kLfo2Level, 1}};
    static constexpr SlotDefault slots[] = {{73, 36, 0.5f}, {77, 4, 0.5f}};
    apply(*this, params, slots);
}

// Stands out by its wave, item 5 where the others have 0, and by a rate of 0.6.
void CEngineZOMA::initLFO3() {
    static constexpr ParamDefault params[] = {
        {kLfo3Wave, 5}, {kLfo3Rate, 0.6f}, {kLfo3Sync, 3}, {kLfo3Level, 1}};
    static constexpr SlotDefault slots[] = {{74, 36, 0.5f}, {78, 4, 0.5f}};
    apply(*this, params, slots);
}

// Shares the first LFO's wave, sync and level but has a rate of 0.5 instead of 0.58.
void CEngineZOMA::initLFO4() {
    static constexpr ParamDefault params[] = {
        {kLfo4Wave, 0}, {kLfo4Rate, 0.5f}, {kLfo4Sync, 3}, {kLfo4Level, 1}};
    static constexpr SlotDefault slots[] = {{75, 36, 0.5f}, {79, 4, 0.5f}};
    apply(*this, params, slots);
}

// Only the first ADSR sustains (0.8); the other three fall to 0.
void CEngineZOMA::initADSR1() {
    // Id 190 is written as a number; its counterparts in the next three methods are 197, 204 and
    // 211, in steps of 7.
    static constexpr ParamDefault params[] = {
        {kAdsr1Trigger, 0},    {kAdsr1Delay, 0},     {190, 0},
        {kAdsr1Punch, 0},      {kAdsr1Attack, 0.1f}, {kAdsr1Decay, 0.5f},
        {kAdsr1Sustain, 0.8f}, {kAdsr1Release, 0.5f}};
    // Each ADSR has five consecutive slots, starting at 52 + 5 * (n - 1): the third starts at 52 +
    // 10 = 62. The sources 1, 3, 36, 3 and 38 repeat in the same order for each.
    static constexpr SlotDefault slots[] = {
        {52, 1, 0.5f}, {53, 3, 0.5f}, {54, 36, 0.5f}, {55, 3, 0.5f}, {56, 38, 0.5f}};
    apply(*this, params, slots);
}

// Repeats the first ADSR's times, a 0.1 attack and 0.5 for decay and release, so the sustain is
// the only value that differs.
void CEngineZOMA::initADSR2() {
    static constexpr ParamDefault params[] = {{kAdsr2Trigger, 0}, {kAdsr2Delay, 0},     {197, 0},
                                              {kAdsr2Punch, 0},   {kAdsr2Attack, 0.1f}, {kAdsr2Decay, 0.5f},
                                              {kAdsr2Sustain, 0}, {kAdsr2Release, 0.5f}};
    static constexpr SlotDefault slots[] = {
        {57, 1, 0.5f}, {58, 3, 0.5f}, {59, 36, 0.5f}, {60, 3, 0.5f}, {61, 38, 0.5f}};
    apply(*this, params, slots);
}

// Same values as the second ADSR; only the ids and the slots, 62 to 66, move on.
void CEngineZOMA::initADSR3() {
    static constexpr ParamDefault params[] = {{kAdsr3Trigger, 0}, {kAdsr3Delay, 0},     {204, 0},
                                              {kAdsr3Punch, 0},   {kAdsr3Attack, 0.1f}, {kAdsr3Decay, 0.5f},
                                              {kAdsr3Sustain, 0}, {kAdsr3Release, 0.5f}};
    static constexpr SlotDefault slots[] = {
        {62, 1, 0.5f}, {63, 3, 0.5f}, {64, 36, 0.5f}, {65, 3, 0.5f}, {66, 38, 0.5f}};
    apply(*this, params, slots);
}

// Takes the last of the ADSR slots, 67 to 71; the LFOs follow directly at 72, so there is no free
// number between them for an extra entry.
void CEngineZOMA::initADSR4() {
    static constexpr ParamDefault params[] = {{kAdsr4Trigger, 0}, {kAdsr4Delay, 0},     {211, 0},
                                              {kAdsr4Punch, 0},   {kAdsr4Attack, 0.1f}, {kAdsr4Decay, 0.5f},
                                              {kAdsr4Sustain, 0}, {kAdsr4Release, 0.5f}};
    static constexpr SlotDefault slots[] = {
        {67, 1, 0.5f}, {68, 3, 0.5f}, {69, 36, 0.5f}, {70, 3, 0.5f}, {71, 38, 0.5f}};
    apply(*this, params, slots);
}
