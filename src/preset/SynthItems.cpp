/*
 * Holds the constant table behind the synthesis chunk's item list and hands it out in two ways:
 * whole, as a fixed-length span, or one item at a time by its 1-based number. A row does not carry
 * its number; its position gives it. The item ranges in SynthItems.h and the numbers in the group
 * comments therefore rest on row order. A row added ahead of kSpecDetune would push it from item
 * 142 to 143 while kItemSpectrumDetune stayed 142. Nothing writes to the table, so the two
 * functions can be called in any order and need no setup.
 */
#include "preset/SynthItems.h"

#include "core/params/VoiceIds.h"

namespace zoma::preset {
namespace {

using namespace zoma::params;
constexpr ItemType F = ItemType::Float;
// Choose this only for selections. An index is stored as a whole number, so a continuous value of
// 0.75 marked this way would be stored as 0 and lose its setting.
constexpr ItemType I = ItemType::Index;

// Laid out as the chunk groups them.
// clang-format off
constexpr std::array<SynthItem, kSynthItemCount> kItems = {{
    // 1-5: voice-engine mode and master tuning
    {kRmMode, I}, {kMasterCoarse, F}, {kMasterFine, F}, {kUnison, I}, {kUnisonSpread, F},
    // 6-47: the three oscillators and the waveguide
    {kOsc1FreqMode, I}, {kOsc2FreqMode, I}, {kOsc3FreqMode, I}, {kWgFreqMode, I},
    {kOsc1KeyFollow, F}, {kOsc2KeyFollow, F}, {kOsc3KeyFollow, F}, {kOsc1Coarse, F},
    {kOsc2Coarse, F}, {kOsc3Coarse, F}, {kOsc1Fine, F}, {kOsc2Fine, F},
    {kOsc3Fine, F}, {kOsc1Ratio, F}, {kOsc2Ratio, F}, {kOsc3Ratio, F},
    {kOsc1RatioFine, F}, {kOsc2RatioFine, F}, {kOsc3RatioFine, F}, {kOsc1Phase, F},
    {kOsc2Phase, F}, {kOsc1FmAmount, F}, {kOsc2FmAmount, F}, {kOsc3FmAmount, F},
    {kOsc1PmSwitch, I}, {kOsc2PmSwitch, I}, {kOsc3PmSwitch, I}, {kOsc1Wave, I},
    {kOsc2Wave, I}, {kOsc3Wave, I}, {kOsc2Sync, I}, {kOsc3Sync, I},
    {kOsc1X6Mode, I},
    {kOsc1Spread, F}, {kWgDetune, F}, {kWgKeyFollow, F}, {kWgLevel, F},
    {kWgFeedback, F}, {kWgCutoff, F}, {kWgDrum, F}, {kWgCoarse, F},
    {kWgFine, F},
    // 48-80: waveguide switches, mixer, shaper level, filters, formant filter, amplifier
    {kWgDamper, I}, {kWgTripleString, I},
    {kMix1Level, F}, {kMix2Level, F}, {kMix3Level, F}, {kMix4Level, F},
    {kMix5Level, F}, {kShaperLevel, F}, {kFilter1KeyTrack, F}, {kFilter1Cutoff, F},
    {kFilter1Reson, F}, {kFilter1Drive, F}, {kFilter1Shift, F}, {kFilter2KeyTrack, F},
    {kFilter2Cutoff, F}, {kFilter2Reson, F}, {kFilter2Drive, F}, {kFilter2Shift, F},
    {kFormant1Freq, F}, {kFormant1Reson, F}, {kFormant1Level, F}, {kFormant2Freq, F},
    {kFormant2Reson, F}, {kFormant2Level, F}, {kFormant3Freq, F}, {kFormant3Reson, F},
    {kFormant3Level, F}, {kFormantDepth, F}, {kAmpCrossfade, F}, {kAmpVolume, F},
    {kAmpPan, F}, {kAmpOverdrive, F}, {kEnvelopeTimes, F},
    // 81-97: switches, vintage, key sync, bend, portamento, voice count, ADSR modes and punch
    {kShaperMode, I}, {kShaperShape, I},
    {kVintage, F},
    {kAmpLimiter, I}, {kOscKeySync, I},
    {kBendRange, F}, {kPortamento, F},
    {kPortamentoType, I}, {kVoiceMode, I}, {kAdsr1Trigger, I}, {kAdsr2Trigger, I},
    {kAdsr3Trigger, I}, {kAdsr4Trigger, I}, {kAdsr1Punch, I}, {kAdsr2Punch, I},
    {kAdsr3Punch, I}, {kAdsr4Punch, I},
    // 98-117: the four ADSRs
    {kAdsr1Delay, F}, {kAdsr2Delay, F}, {kAdsr3Delay, F}, {kAdsr4Delay, F},
    {kAdsr1Attack, F}, {kAdsr2Attack, F}, {kAdsr3Attack, F}, {kAdsr4Attack, F},
    {kAdsr1Decay, F}, {kAdsr2Decay, F}, {kAdsr3Decay, F}, {kAdsr4Decay, F},
    {kAdsr1Sustain, F}, {kAdsr2Sustain, F}, {kAdsr3Sustain, F}, {kAdsr4Sustain, F},
    {kAdsr1Release, F}, {kAdsr2Release, F}, {kAdsr3Release, F}, {kAdsr4Release, F},
    // 118-133: the four LFOs
    {kLfo1Level, F}, {kLfo2Level, F}, {kLfo3Level, F}, {kLfo4Level, F},
    {kLfo1Rate, F}, {kLfo2Rate, F}, {kLfo3Rate, F}, {kLfo4Rate, F},
    {kLfo1Wave, I}, {kLfo2Wave, I}, {kLfo3Wave, I}, {kLfo4Wave, I},
    {kLfo1Sync, I}, {kLfo2Sync, I}, {kLfo3Sync, I}, {kLfo4Sync, I},
    // 134-145: filter types, spectral oscillator, vocal filter
    {kFilter1Type, I}, {kFilter2Type, I}, {kFormantType, I},
    {kSpecCoarse, F}, {kSpecKeyFollow, F}, {kSpecCutoff, F}, {kSpecB, F},
    {kSpecMorph, F}, {kSpecDetune, F}, {kVocalCutoff, F}, {kVocalReson, F},
    {kVocalMorph, F},
    // 146-171: module inputs
    {kVocalFilter1, I}, {kVocalFilter2, I}, {kVocalInput, I}, {kOsc2FmInput, I},
    {kOsc3FmInput, I}, {kWt1FmInput, I}, {kWt2FmInput, I}, {kRmInput1, I},
    {kRmInput2, I}, {kMix1Input, I}, {kMix2Input, I}, {kMix3Input, I},
    {kMix4Input, I}, {kMix5Input, I}, {kVca1Input, I}, {kShaperInput, I},
    {kVca2Input, I}, {kFilter1Input, I}, {kWgInput1, I}, {kWgInput2, I},
    {kAmpInput, I}, {kAmpRightInput, I}, {kAmpLeftInput, I}, {kFormantInput, I},
    {kFilter2Input, I}, {kAmpCrossInput, I},
    // 172-189: GLYPHO
    {kGlyphoNote, F}, {kGlyphoEngine, F}, {kGlyphoTimbre, F}, {kGlyphoHarmonics, F},
    {kGlyphoMorph, F}, {kGlyphoDecay, F}, {kGlyphoLpgColour, F}, {kGlyphoFmAmount, F},
    {kGlyphoMorphAmount, F}, {kGlyphoTimbreAmount, F},
    {kGlyphoEngineSource, I}, {kGlyphoTimbreSource, I}, {kGlyphoFmSource, I}, {kGlyphoMorphSource, I},
    {kGlyphoHarmonicsSource, I}, {kGlyphoTriggerSource, I}, {kGlyphoLevelSource, I}, {kGlyphoCvSource, I},
    // 190-211: the two wavetable oscillators
    {kWt1FreqMode, I},
    {kWt1KeyFollow, F}, {kWt1Coarse, F}, {kWt1Fine, F}, {kWt1Ratio, F},
    {kWt1RatioFine, F}, {kWt1Phase, F}, {kWt1FmAmount, F}, {kWt1Position, F},
    {kWt1PmSwitch, I}, {kWt1Sync, I}, {kWt2FreqMode, I},
    {kWt2KeyFollow, F}, {kWt2Coarse, F}, {kWt2Fine, F}, {kWt2Ratio, F},
    {kWt2RatioFine, F}, {kWt2Phase, F}, {kWt2FmAmount, F}, {kWt2Position, F},
    {kWt2PmSwitch, I}, {kWt2Sync, I},
    // 212-233: TOLLA
    {kTollaPoly, I}, {kTollaEngine, I}, {kTollaEffect, I},
    {kTollaFrequency, F}, {kTollaStructure, F}, {kTollaBrightness, F}, {kTollaDamping, F},
    {kTollaPosition, F}, {kTollaFrequencyMod, F}, {kTollaStructureMod, F}, {kTollaBrightnessMod, F},
    {kTollaDampingMod, F}, {kTollaPositionMod, F},
    {kTollaFrequencySource, I}, {kTollaStructureSource, I}, {kTollaBrightnessSource, I},
    {kTollaDampingSource, I}, {kTollaPositionSource, I}, {kTollaTriggerSource, I},
    {kTollaPitchSource, I}, {kTollaInput, I}, {kTollaInputSource, I},
    // 234-257: MISTRA
    {kMistraMode, I}, {kMistraQuality, I}, {kMistraBlendSelect, I},
    {kMistraPosition, F}, {kMistraSize, F}, {kMistraPitch, F}, {kMistraDensity, F},
    {kMistraTexture, F}, {kMistraBlend, F},
    {kMistraDryWet, F}, {kMistraSpread, F}, {kMistraFeedback, F}, {kMistraReverb, F},
    {kMistraGain, F},
    {kMistraTriggerSource, I}, {kMistraFreezeSource, I}, {kMistraPositionSource, I}, {kMistraSizeSource, I},
    {kMistraPitchSource, I}, {kMistraDensitySource, I}, {kMistraTextureSource, I}, {kMistraBlendSource, I},
    {kMistraInputLeft, I}, {kMistraInputRight, I},
    // 258: the external input gain
    {kExtInputGain, F},
}};
// clang-format on

} // namespace

// The length is part of the span's type, so a caller can check ranges against 258 at compile time.
// The table must be kept in step with kSynthItemCount by hand in one direction: too many rows fail
// to compile, but too few leave the last elements at their defaults, id 0 and Float. Adding or
// removing a row therefore means changing the count as well.
std::span<const SynthItem, kSynthItemCount> synthItems() noexcept {
    // The array converts to a view without copying. It has static storage, so the span stays valid
    // for the whole run and callers may keep it.
    return kItems;
}

// Requires n from 1 to kSynthItemCount; the range is the caller's duty, as the lookup does not
// check it. The reference points into the constant table and never expires.
const SynthItem& synthItem(int n) noexcept {
    // Item 1 is element 0 (kRmMode), item 142 is element 141 (kSpecDetune) and item 258 is element
    // 257 (kExtInputGain). The subtraction is done in int before the cast, so an n of 0 would turn
    // into a huge unsigned index rather than a negative one.
    return kItems[static_cast<std::size_t>(n - 1)];
}

} // namespace zoma::preset
