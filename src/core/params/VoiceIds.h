/*
 * Gives the voice engine's parameter ids compile-time names, grouped by sound module rather than
 * by value. One module's ids are often split over distant ranges with other modules' ids in
 * between, so neighbouring names need not have neighbouring numbers. Where a module repeats, its
 * copies usually sit a fixed distance apart, but the distance differs from group to group. Runs
 * are given as a first id and a count, to which the caller adds an index. A table built from these
 * names must be ordered by number, not in the order here, because findRow searches it by
 * bisection.
 */
#pragma once

// Named ids of the voice engine's parameters (owner 0, object 0): one constant per id that has a
// row in the voice engine's table (engine/params/VoiceParamTable.cpp), whose `name` field holds
// the same name. A run of ids (the matrix slots, the FM engine's ids) is named by its first id.
// Code and tests write these names instead of the numbers.

namespace zoma::params {

// --- oscillators 1-3
inline constexpr int kOsc1Phase = 1;
inline constexpr int kOsc1FmAmount = 2; // oscillator 1 has no FM input: stored and cooked only
// Phase and FM amount alternate: oscillator n has its phase at 2n - 1 and its FM amount at 2n, so
// oscillator 2 uses 3 and 4.
inline constexpr int kOsc2Phase = 3;
inline constexpr int kOsc2FmAmount = 4;
inline constexpr int kOsc3Phase = 5; // stored only
inline constexpr int kOsc3FmAmount = 6;
// The pitch and wave blocks of the three oscillators start at 151, 159 and 168. The steps are 8
// and then 9, so an id cannot be computed from the oscillator number with one stride.
inline constexpr int kOsc1KeyFollow = 151;
inline constexpr int kOsc1FreqMode = 152;
inline constexpr int kOsc1Coarse = 153;
inline constexpr int kOsc1Fine = 154;
inline constexpr int kOsc1Wave = 155;
inline constexpr int kOsc1PmSwitch = 156;
inline constexpr int kOsc2KeyFollow = 159;
inline constexpr int kOsc2FreqMode = 160;
inline constexpr int kOsc2Coarse = 161;
inline constexpr int kOsc2Fine = 162;
inline constexpr int kOsc2Wave = 163;
inline constexpr int kOsc2PmSwitch = 164;
// Sync exists for oscillators 2 and 3 only, two above their PM switches: 164 and 166, 173 and 175.
inline constexpr int kOsc2Sync = 166;
inline constexpr int kOsc3KeyFollow = 168;
inline constexpr int kOsc3FreqMode = 169;
inline constexpr int kOsc3Coarse = 170;
inline constexpr int kOsc3Fine = 171;
inline constexpr int kOsc3Wave = 172;
inline constexpr int kOsc3PmSwitch = 173;
inline constexpr int kOsc3Sync = 175;
inline constexpr int kOsc2FmInput = 238;
inline constexpr int kOsc3FmInput = 239;
inline constexpr int kOscKeySync = 260;
// Ratio and fine ratio come in pairs: oscillator n has them at 259 + 2n and 260 + 2n, so
// oscillator 3 uses 265 and 266.
inline constexpr int kOsc1Ratio = 261;
inline constexpr int kOsc1RatioFine = 262;
inline constexpr int kOsc2Ratio = 263;
inline constexpr int kOsc2RatioFine = 264;
inline constexpr int kOsc3Ratio = 265;
inline constexpr int kOsc3RatioFine = 266;
// This id and the next have no counterpart for oscillators 2 and 3.
inline constexpr int kOsc1X6Mode = 356;
inline constexpr int kOsc1Spread = 357;
inline constexpr int kVintage = 2311;

// --- wavetable oscillators 1 and 2
inline constexpr int kWt1Phase = 2420;
// Each id of wavetable oscillator 2 is the matching id of oscillator 1 plus 20, for example
// position 2422 and 2442. Keep both blocks in step when adding an id.
inline constexpr int kWt1FmAmount = 2421;
inline constexpr int kWt1Position = 2422;
// 2423 is skipped here and 2443 in the second block, which keeps the distance of 20.
inline constexpr int kWt1KeyFollow = 2424;
inline constexpr int kWt1FreqMode = 2425;
inline constexpr int kWt1Coarse = 2426;
inline constexpr int kWt1Fine = 2427;
inline constexpr int kWt1PmSwitch = 2428;
inline constexpr int kWt1Sync = 2429;
inline constexpr int kWt1FmInput = 2430;
inline constexpr int kWt1Ratio = 2431;
inline constexpr int kWt1RatioFine = 2432;
inline constexpr int kWt1Antialias = 2433;
inline constexpr int kWt1Interpolate = 2434;
inline constexpr int kWt1Quantize = 2435;
inline constexpr int kWt2Phase = 2440;
inline constexpr int kWt2FmAmount = 2441;
inline constexpr int kWt2Position = 2442;
inline constexpr int kWt2KeyFollow = 2444;
inline constexpr int kWt2FreqMode = 2445;
inline constexpr int kWt2Coarse = 2446;
inline constexpr int kWt2Fine = 2447;
inline constexpr int kWt2PmSwitch = 2448;
inline constexpr int kWt2Sync = 2449;
inline constexpr int kWt2FmInput = 2450;
inline constexpr int kWt2Ratio = 2451;
inline constexpr int kWt2RatioFine = 2452;
inline constexpr int kWt2Antialias = 2453;
inline constexpr int kWt2Interpolate = 2454;
// The second block ends directly below kTollaPoly (2456). Ids 2436 to 2439 have no name here, but
// their counterparts 2456 to 2459 are taken, so the pair of blocks cannot grow upwards together.
inline constexpr int kWt2Quantize = 2455;

// --- spectral oscillator
inline constexpr int kSpecB = 58;
// The low ids of this group are interleaved with others: 59 is the waveguide's detune, 60 and 62
// belong to the amplifier.
inline constexpr int kSpecMorph = 61;
inline constexpr int kSpecCutoff = 63;
inline constexpr int kSpecDetune = 64;
inline constexpr int kSpecKeyFollow = 323;
inline constexpr int kSpecCoarse = 324;
inline constexpr int kSpecPmSwitch = 326;
inline constexpr int kSpecRaster = 329;
inline constexpr int kSpecWaveA = 330;
inline constexpr int kSpecFreqRaster = 331;
// A row covers one unbroken run of ids, and kFormantType (327) lies between 326 and 332, so the
// two ids need separate rows.
inline constexpr int kSpecPmSwitch2 = 332; // the same switch as 326
inline constexpr int kSpecWaveB = 342;
inline constexpr int kSpecPmSync = 343;

// --- waveguide (Karplus string)
inline constexpr int kWgLevel = 12;
inline constexpr int kWgCutoff = 13;
inline constexpr int kWgFeedback = 14;
// The detune sits apart from the level, cutoff and feedback at 12 to 14, between two ids of the
// spectral oscillator.
inline constexpr int kWgDetune = 59;
inline constexpr int kWgKeyFollow = 177;
inline constexpr int kWgFreqMode = 178;
// The drum id stands between frequency mode and coarse. Coarse is therefore key follow plus 3
// here, but plus 2 in oscillators 1 to 3.
inline constexpr int kWgDrum = 179;
inline constexpr int kWgCoarse = 180;
inline constexpr int kWgFine = 181;
inline constexpr int kWgInput1 = 253;
inline constexpr int kWgInput2 = 254;
inline constexpr int kWgDamper = 2300;
inline constexpr int kWgTripleString = 2301;

// --- ring modulator, mixer, shaper
inline constexpr int kMix1Level = 7;
// Mixer channel n has its level at 6 + n and its input at 241 + n, so the input is the level plus
// 235: channel 3 has 9 and 244.
inline constexpr int kMix2Level = 8;
inline constexpr int kMix3Level = 9;
inline constexpr int kMix4Level = 10;
inline constexpr int kMix5Level = 11;
inline constexpr int kShaperLevel = 15;
inline constexpr int kShaperShape = 182;
inline constexpr int kRmInput1 = 240;
inline constexpr int kRmInput2 = 241;
inline constexpr int kMix1Input = 242;
inline constexpr int kMix2Input = 243;
inline constexpr int kMix3Input = 244;
inline constexpr int kMix4Input = 245;
inline constexpr int kMix5Input = 246;
// 247, between the last mixer input and this one, is kVca1Input. A loop over the mixer inputs has
// to stop at 246.
inline constexpr int kShaperInput = 248;
inline constexpr int kRmMode = 345;
inline constexpr int kShaperMode = 355;

// --- filters 1 and 2
inline constexpr int kFilter1Cutoff = 16;
// The two filters have no common offset: cutoff to shift are 16 apart, type and key tracking 4
// apart, and the inputs 7 apart (250 and 257).
inline constexpr int kFilter1Reson = 17;
inline constexpr int kFilter1Drive = 18;
inline constexpr int kFilter1Shift = 19;
inline constexpr int kFilter2Cutoff = 32;
inline constexpr int kFilter2Reson = 33;
inline constexpr int kFilter2Drive = 34;
inline constexpr int kFilter2Shift = 35;
inline constexpr int kFilter1Type = 229;
inline constexpr int kFilter1KeyTrack = 230;
inline constexpr int kFilter2Type = 233;
inline constexpr int kFilter2KeyTrack = 234;
inline constexpr int kFilter1Input = 250;
inline constexpr int kFilter2Input = 257;

// --- formant filter
inline constexpr int kFormant1Freq = 22;
// Formant n starts at 19 + 3n with frequency, resonance and level in that order, so formant 3 has
// 28, 29 and 30. The depth at 31 and filter 2's cutoff at 32 follow directly, which leaves no room
// for a fourth.
inline constexpr int kFormant1Reson = 23;
inline constexpr int kFormant1Level = 24;
inline constexpr int kFormant2Freq = 25;
inline constexpr int kFormant2Reson = 26;
inline constexpr int kFormant2Level = 27;
inline constexpr int kFormant3Freq = 28;
inline constexpr int kFormant3Reson = 29;
inline constexpr int kFormant3Level = 30;
inline constexpr int kFormantDepth = 31;
// Lies between the amplifier's input (255) and filter 2's input (257).
inline constexpr int kFormantInput = 256;
inline constexpr int kFormantType = 327;

// --- vocal filter
inline constexpr int kVocalInput = 237;
// The vocal filter's own controls run from 361 to 365 without a gap; its input is far below them,
// next to the FM inputs of oscillators 2 and 3.
inline constexpr int kVocalCutoff = 361;
inline constexpr int kVocalReson = 362;
inline constexpr int kVocalMorph = 363;
inline constexpr int kVocalFilter1 = 364;
inline constexpr int kVocalFilter2 = 365;

// --- amplifier
inline constexpr int kAmpVolume = 20;
inline constexpr int kAmpPan = 21;
inline constexpr int kAmpCrossfade = 60;
inline constexpr int kAmpOverdrive = 62;
// The two VCA inputs are not adjacent: 248 between them is the shaper's input.
inline constexpr int kVca1Input = 247;
inline constexpr int kVca2Input = 249;
inline constexpr int kAmpInput = 255;
inline constexpr int kAmpLimiter = 271;
inline constexpr int kAmpCrossInput = 339;
inline constexpr int kAmpLeftInput = 384;
inline constexpr int kAmpRightInput = 385;
inline constexpr int kExtInputGain = 4400;

// --- part controls
inline constexpr int kModWheel = 56;
// Modulation wheel and pitch bend follow directly on the spare knobs, which end at 55.
inline constexpr int kPitchBend = 57;
inline constexpr int kPortamento = 145;
inline constexpr int kBendRange = 146;
inline constexpr int kMasterCoarse = 148;
inline constexpr int kMasterFine = 149;
inline constexpr int kPortamentoMode = 267;
inline constexpr int kPortamentoType = 268;
inline constexpr int kSampleDivide = 272;
inline constexpr int kPartDrive = 296;
inline constexpr int kEnvelopeTimes = 338;
// Unison and its spread are followed by two spectral oscillator ids, 342 and 343, before the voice
// mode at 344.
inline constexpr int kUnison = 340;
inline constexpr int kUnisonSpread = 341;
inline constexpr int kVoiceMode = 344;

// --- ADSR envelopes 1-4
inline constexpr int kAdsr1Delay = 185;
// The envelopes repeat every 7 ids: add 7 * (n - 1) to an id of envelope 1. Sustain of envelope 3
// is 188 + 14 = 202.
inline constexpr int kAdsr1Attack = 186;
inline constexpr int kAdsr1Decay = 187;
inline constexpr int kAdsr1Sustain = 188;
inline constexpr int kAdsr1Release = 189;
// The trigger is 6 above the delay, not 5; the id between release and trigger has no name in any
// of the four envelopes.
inline constexpr int kAdsr1Trigger = 191;
inline constexpr int kAdsr2Delay = 192;
inline constexpr int kAdsr2Attack = 193;
inline constexpr int kAdsr2Decay = 194;
inline constexpr int kAdsr2Sustain = 195;
inline constexpr int kAdsr2Release = 196;
inline constexpr int kAdsr2Trigger = 198;
inline constexpr int kAdsr3Delay = 199;
inline constexpr int kAdsr3Attack = 200;
inline constexpr int kAdsr3Decay = 201;
inline constexpr int kAdsr3Sustain = 202;
inline constexpr int kAdsr3Release = 203;
inline constexpr int kAdsr3Trigger = 205;
inline constexpr int kAdsr4Delay = 206;
inline constexpr int kAdsr4Attack = 207;
inline constexpr int kAdsr4Decay = 208;
inline constexpr int kAdsr4Sustain = 209;
inline constexpr int kAdsr4Release = 210;
inline constexpr int kAdsr4Trigger = 212;
// The punch ids do not follow the stride of 7: envelope n has its punch at 317 + n.
inline constexpr int kAdsr1Punch = 318;
inline constexpr int kAdsr2Punch = 319;
inline constexpr int kAdsr3Punch = 320;
inline constexpr int kAdsr4Punch = 321;

// --- LFOs 1-4
inline constexpr int kLfo1Wave = 213;
// The LFOs repeat every 4 ids with no gaps, so the rate of LFO 3 is 215 + 8 = 223. Id 229, right
// after LFO 4, is already filter 1's type.
inline constexpr int kLfo1Level = 214;
inline constexpr int kLfo1Rate = 215;
inline constexpr int kLfo1Sync = 216;
inline constexpr int kLfo2Wave = 217;
inline constexpr int kLfo2Level = 218;
inline constexpr int kLfo2Rate = 219;
inline constexpr int kLfo2Sync = 220;
inline constexpr int kLfo3Wave = 221;
inline constexpr int kLfo3Level = 222;
inline constexpr int kLfo3Rate = 223;
inline constexpr int kLfo3Sync = 224;
inline constexpr int kLfo4Wave = 225;
inline constexpr int kLfo4Level = 226;
inline constexpr int kLfo4Rate = 227;
inline constexpr int kLfo4Sync = 228;

// --- modulation matrix: slot k has its amount at kMatrixAmount + k, its source and its
// destination column likewise
inline constexpr int kMatrixSlotCount = 104;
// Slots count from 0, so the last one, 103, has its amount at 2603, its source at 2803 and its
// destination at 3003.
inline constexpr int kMatrixAmount = 2500;
// The three columns start 200 ids apart; a slot count above 200 would run the amounts into the
// sources.
inline constexpr int kMatrixSource = 2700;
inline constexpr int kMatrixDestination = 2900;

// --- GLYPHO
inline constexpr int kGlyphoNote = 2400;
inline constexpr int kGlyphoEngine = 2401;
inline constexpr int kGlyphoTimbre = 2402;
inline constexpr int kGlyphoHarmonics = 2403;
inline constexpr int kGlyphoMorph = 2404;
inline constexpr int kGlyphoDecay = 2405;
inline constexpr int kGlyphoLpgColour = 2406;
// The amounts are ordered FM, morph, timbre, but their sources timbre, FM, morph. The source is 5
// above the amount for FM and morph and only 2 above for timbre, so pair them by name.
inline constexpr int kGlyphoFmAmount = 2407;
inline constexpr int kGlyphoMorphAmount = 2408;
inline constexpr int kGlyphoTimbreAmount = 2409;
inline constexpr int kGlyphoEngineSource = 2410;
inline constexpr int kGlyphoTimbreSource = 2411;
inline constexpr int kGlyphoFmSource = 2412;
inline constexpr int kGlyphoMorphSource = 2413;
inline constexpr int kGlyphoHarmonicsSource = 2414;
inline constexpr int kGlyphoTriggerSource = 2415;
inline constexpr int kGlyphoLevelSource = 2416;
inline constexpr int kGlyphoCvSource = 2417;

// --- TOLLA
inline constexpr int kTollaPoly = 2456;
inline constexpr int kTollaEngine = 2457;
inline constexpr int kTollaEffect = 2458;
// Frequency, structure, brightness, damping and position keep this order in three runs: the value,
// its modulation amount 5 higher and its source 10 higher. Damping, for example, has 2462, 2467
// and 2472.
inline constexpr int kTollaFrequency = 2459;
inline constexpr int kTollaStructure = 2460;
inline constexpr int kTollaBrightness = 2461;
inline constexpr int kTollaDamping = 2462;
inline constexpr int kTollaPosition = 2463;
inline constexpr int kTollaFrequencyMod = 2464;
inline constexpr int kTollaStructureMod = 2465;
inline constexpr int kTollaBrightnessMod = 2466;
inline constexpr int kTollaDampingMod = 2467;
inline constexpr int kTollaPositionMod = 2468;
inline constexpr int kTollaFrequencySource = 2469;
inline constexpr int kTollaStructureSource = 2470;
inline constexpr int kTollaBrightnessSource = 2471;
inline constexpr int kTollaDampingSource = 2472;
inline constexpr int kTollaPositionSource = 2473;
inline constexpr int kTollaTriggerSource = 2474;
// The input and its source are 2 apart, with the pitch source between them.
inline constexpr int kTollaInput = 2475;
inline constexpr int kTollaPitchSource = 2476;
inline constexpr int kTollaInputSource = 2477;

// --- MISTRA
inline constexpr int kMistraMode = 4300;
inline constexpr int kMistraQuality = 4301;
inline constexpr int kMistraBlendSelect = 4302;
// Position to blend are six consecutive ids whose sources follow in the same order 14 higher:
// pitch is 4305 and its source 4319.
inline constexpr int kMistraPosition = 4303;
inline constexpr int kMistraSize = 4304;
inline constexpr int kMistraPitch = 4305;
inline constexpr int kMistraDensity = 4306;
inline constexpr int kMistraTexture = 4307;
inline constexpr int kMistraBlend = 4308;
inline constexpr int kMistraDryWet = 4309;
inline constexpr int kMistraSpread = 4310;
inline constexpr int kMistraFeedback = 4311;
inline constexpr int kMistraReverb = 4312;
inline constexpr int kMistraGain = 4313;
inline constexpr int kMistraFreeze = 4314;
inline constexpr int kMistraTriggerSource = 4315;
// The freeze source is only 2 above its control, outside the distance of 14 that position to blend
// share.
inline constexpr int kMistraFreezeSource = 4316;
inline constexpr int kMistraPositionSource = 4317;
inline constexpr int kMistraSizeSource = 4318;
inline constexpr int kMistraPitchSource = 4319;
inline constexpr int kMistraDensitySource = 4320;
inline constexpr int kMistraTextureSource = 4321;
inline constexpr int kMistraBlendSource = 4322;
inline constexpr int kMistraInputLeft = 4323;
inline constexpr int kMistraInputRight = 4324;

// --- the FM engine's ids, answered by the part's FM engine
inline constexpr int kFmParams = 3520;
// The run ends directly below kMistraMode (4300), so one more id would collide with it.
inline constexpr int kFmParamCount = 780; // 3520 .. 4299

// --- stored only, no effect on the sound
inline constexpr int kSpareKnobs = 36;
// Closed in on both sides: 35 is filter 2's shift and 56 the modulation wheel, so the run cannot
// be extended.
inline constexpr int kSpareKnobCount = 20; // 36 .. 55

} // namespace zoma::params
