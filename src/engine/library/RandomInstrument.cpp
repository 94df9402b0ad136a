// The random instrument's assembly (RandomInstrument.h).

#include "engine/library/RandomInstrument.h"

#include <algorithm>
#include <initializer_list>

#include "core/RelaxedAccess.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngineZOMA.h"
#include "engine/dsp/CTLWaves.h"

using namespace zoma::params;

namespace zoma::library {
namespace {

using P = sPartValues;
constexpr int kPoints = zoma::kNumEnvelopePoints;
constexpr int kCustom = zoma::kNumCustomWaveValues;
constexpr int kSpectrum = zoma::kNumSpectrumValues;

// The module numbers the input menus give the modules that listen to the drawn inputs.
constexpr int kRingModulatorOutput = 6, kMixerOutput = 7, kShaperOutput = 8, kFilter1Output = 9,
              kFormantOutput = 12, kFilter2Output = 13;
// A mixer level below this counts as off.
constexpr float kLevelOff = 0.01f;
// Bit of the module-off word that keeps the shaper's level open.
constexpr int32_t kShaperLevelBit = 1 << 7;

// The ids, in this order, each set from the source's raw value.
void take(CEngineZOMA& z, const RandomSource& source, std::initializer_list<int> ids) {
    for (int id : ids) z.setValue(id, source.iparam[id]);
}

struct Meg {
    int32_t P::*fix;
    int32_t P::*segments;
    int32_t P::*sync;
    float P::*loop;
    float P::*end;
    float P::*loopSlope;
    float (P::*time)[kPoints];
    float (P::*level)[kPoints];
    float (P::*slope)[kPoints];
};
// Each envelope's header and breakpoints. The free-run switches are not copied: they stay the
// part's own.
constexpr Meg kMegs[4] = {
    {&P::cENV_FIX, &P::cENV_SEGMENTS, &P::cENV_SYNC, &P::cENV_LOOP, &P::cENV_END, &P::cENV1_LSLOPE,
     &P::cENV_TIME, &P::cENV1_LEVEL, &P::cENV1_SLOPE},
    {&P::cENV2_FIX, &P::cENV2_SEGMENTS, &P::cENV2_SYNC, &P::cENV2_LOOP, &P::cENV2_END, &P::cENV2_LSLOPE,
     &P::cENV2_TIME, &P::cENV2_LEVEL, &P::cENV2_SLOPE},
    {&P::cENV3_FIX, &P::cENV3_SEGMENTS, &P::cENV3_SYNC, &P::cENV3_LOOP, &P::cENV3_END, &P::cENV3_LSLOPE,
     &P::cENV3_TIME, &P::cENV3_LEVEL, &P::cENV3_SLOPE},
    {&P::cENV4_FIX, &P::cENV4_SEGMENTS, &P::cENV4_SYNC, &P::cENV4_LOOP, &P::cENV4_END, &P::cENV4_LSLOPE,
     &P::cENV4_TIME, &P::cENV4_LEVEL, &P::cENV4_SLOPE},
};

// The multi-segment envelopes, field by field. Every count and index is held to the 64 points the
// envelopes have, whatever the source holds.
void copyEnvelopes(sPartValues& to, const sPartValues& from) {
    constexpr float kLast = static_cast<float>(kPoints - 1);
    for (const Meg& m : kMegs) {
        storeRelaxed(to.*m.fix, std::clamp(from.*m.fix, 0, kPoints - 1));
        storeRelaxed(to.*m.segments, std::clamp(from.*m.segments, 0, kPoints));
        storeRelaxed(to.*m.sync, std::clamp(from.*m.sync, 0, kPoints - 1));
        storeRelaxed(to.*m.loop, std::clamp(from.*m.loop, 0.0f, kLast));
        storeRelaxed(to.*m.end, std::clamp(from.*m.end, 0.0f, kLast));
        storeRelaxed(to.*m.loopSlope, from.*m.loopSlope);
        for (int i = 0; i < kPoints; ++i) {
            storeRelaxed((to.*m.time)[i], (from.*m.time)[i]);
            storeRelaxed((to.*m.level)[i], (from.*m.level)[i]);
            storeRelaxed((to.*m.slope)[i], (from.*m.slope)[i]);
        }
    }
}

// A table of a source redrawn as a random curve and stored into the part. The curve works on a
// copy of exactly N entries: it never reads or writes past them.
template <int N> void redraw(float (&to)[N], const float (&from)[N], CFractalSubdivide& curve) {
    float work[N];
    std::copy(std::begin(from), std::end(from), work);
    curve.apply(work, 0.0f, 1.0f, N);
    for (int i = 0; i < N; ++i) storeRelaxed(to[i], work[i]);
}

} // namespace

int randomInput(const RandomDraw& draw, int own) {
    const int m = 1 + static_cast<int>(draw() % kRandomInputs);
    return own > 0 && m == own ? 1 : m;
}

bool conditionalRandomInitFF(RandomSource& source, const RandomDraw& draw) {
    float* raw = source.iparam;
    for (int id = kFormant1Freq; id <= kFormantDepth; ++id)
        if (raw[id] > kLevelOff) return false;
    for (int id : {kFormant1Freq, kFormant2Freq, kFormant3Freq, kFormant1Reson, kFormant2Reson,
                   kFormant3Reson, kFormant1Level, kFormant2Level, kFormant3Level})
        raw[id] = randomFraction(draw());
    raw[kFormantDepth] = 0.5f + 0.5f * randomFraction(draw());
    return true;
}

void assembleRandomPatch(CEngineZOMA& z, RandomSource* const sources[kRandomSources],
                         const RandomDraw& draw) {
    RandomSource& s1 = *sources[0];
    RandomSource& s2 = *sources[1];
    RandomSource& s3 = *sources[2];
    RandomSource& s4 = *sources[3];
    RandomSource& s5 = *sources[4];
    const int part = z.editedPart();
    sPart& pt = z.p[part];

    copyEnvelopes(pt, s1.values);
    // The ADSRs come with source 5's matrix and LFOs, which are what start and shape them.
    take(z, s5,
         {kAdsr1Delay, kAdsr1Attack, kAdsr1Decay, kAdsr1Sustain, kAdsr1Release, kAdsr1Trigger, kAdsr1Punch,
          kAdsr2Delay, kAdsr2Attack, kAdsr2Decay, kAdsr2Sustain, kAdsr2Release, kAdsr2Trigger, kAdsr2Punch,
          kAdsr3Delay, kAdsr3Attack, kAdsr3Decay, kAdsr3Sustain, kAdsr3Release, kAdsr3Trigger, kAdsr3Punch,
          kAdsr4Delay, kAdsr4Attack, kAdsr4Decay, kAdsr4Sustain, kAdsr4Release, kAdsr4Trigger, kAdsr4Punch});

    take(z, s2,
         {kOsc1KeyFollow, kOsc1Coarse, kOsc1Fine, kOsc1Phase, kOsc1Wave, kOsc1FreqMode, kOsc1PmSwitch,
          kOsc1X6Mode, kOsc1Spread});
    take(z, s3,
         {kOsc2FmInput, kOsc2KeyFollow, kOsc2Coarse, kOsc2Fine, kOsc2Phase, kOsc2FmAmount, kOsc2Wave,
          kOsc2FreqMode, kOsc2PmSwitch, kOsc2Sync});
    take(z, s4,
         {kOsc3FmInput, kOsc3KeyFollow, kOsc3Coarse, kOsc3Fine, kOsc3Phase, kOsc3FmAmount, kOsc3Wave,
          kOsc3FreqMode, kOsc3PmSwitch, kOsc3Sync});
    take(z, s3,
         {kMix1Input, kMix2Input, kMix3Input, kMix4Input, kMix5Input, kMix1Level, kMix2Level, kMix3Level,
          kMix4Level, kMix5Level});
    take(z, s2, {kRmInput1, kRmInput2, kVocalInput, kShaperInput, kWgInput1, kWgInput2});

    // Custom waves, spectra and shape: each source's table as the start of a new random curve.
    // The curves' generator is seeded from the caller's, so the caller's seed repeats them.
    const uint64_t high = draw();
    const uint64_t seed = (high << 32) | draw();
    CFractalSubdivide curve(seed);
    redraw<kSpectrum>(pt.cAFSPARAM_A, s3.values.cAFSPARAM_A, curve);
    redraw<kSpectrum>(pt.cAFSPARAM_B, s4.values.cAFSPARAM_B, curve);
    redraw<kCustom>(pt.cOSC808_CUSTOM_A, s2.values.cOSC808_CUSTOM_A, curve);
    redraw<kCustom>(pt.cOSC808_CUSTOM_B, s5.values.cOSC808_CUSTOM_B, curve);
    redraw<kCustom>(pt.cOSC1_CUSTOM, s2.values.cOSC1_CUSTOM, curve);
    redraw<kCustom>(pt.cOSC2_CUSTOM, s3.values.cOSC2_CUSTOM, curve);
    redraw<kCustom>(pt.cOSC3_CUSTOM, s4.values.cOSC3_CUSTOM, curve);
    redraw<kCustom>(pt.cSHAPE_CUSTOM, s2.values.cSHAPE_CUSTOM, curve);
    pt.TLWaves.RecalcWave(pt.cOSC1_CUSTOM, kOsc1Wave);
    pt.TLWaves.RecalcWave(pt.cOSC2_CUSTOM, kOsc2Wave);
    pt.TLWaves.RecalcWave(pt.cOSC3_CUSTOM, kOsc3Wave);
    pt.TLShapes.RecalcShape(pt.cSHAPE_CUSTOM, loadRelaxed(pt.cWS_MODE));
    z.updateAFSTableA();
    z.updateAFSTableB();

    take(z, s2, {kAmpInput, kAmpCrossInput, kAmpLeftInput, kAmpRightInput, kAmpCrossfade, kAmpOverdrive});
    take(z, s3, {kFilter1Cutoff, kFilter1Reson, kFilter1Drive, kFilter1Shift, kFilter1Type});
    take(z, s4, {kFilter2Cutoff, kFilter2Reson, kFilter2Drive, kFilter2Shift, kFilter2Type});
    conditionalRandomInitFF(s5, draw);
    take(z, s5,
         {kFormant1Freq, kFormant2Freq, kFormant3Freq, kFormant1Reson, kFormant2Reson, kFormant3Reson,
          kFormant1Level, kFormant2Level, kFormant3Level, kFormantDepth});
    for (int k = 0; k < kMatrixSlotCount; ++k)
        z.setMXValue(kMatrixAmount + k, s5.iparam[kMatrixAmount + k],
                     static_cast<unsigned>(std::max(0.0f, s5.iparam[kMatrixSource + k])),
                     static_cast<unsigned>(std::max(0.0f, s5.iparam[kMatrixDestination + k])));
    take(z, s5,
         {kLfo1Rate, kLfo2Rate, kLfo3Rate, kLfo4Rate, kLfo1Sync, kLfo2Sync, kLfo3Sync, kLfo4Sync, kLfo1Wave,
          kLfo2Wave, kLfo3Wave, kLfo4Wave});

    // Random module inputs. The module-off word is read before they change it.
    const int32_t modulesOff = loadRelaxed(pt.cMUTEMODUL);
    auto input = [&](int id, int own) { z.setValue(id, static_cast<float>(randomInput(draw, own))); };
    input(kVocalInput, 0);
    input(kRmInput1, kRingModulatorOutput);
    input(kRmInput2, kRingModulatorOutput);
    input(kMix1Input, kMixerOutput);
    input(kMix4Input, kMixerOutput);
    // Mixer levels that are nearly off are opened.
    constexpr float kOpened[5] = {1.0f, 0.75f, 1.0f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i)
        if (z.getValue(kMix1Level + i) < kLevelOff) z.setValue(kMix1Level + i, kOpened[i]);
    input(kShaperInput, kShaperOutput);
    if ((modulesOff & kShaperLevelBit) != 0) z.setValue(kShaperLevel, 1.0f);
    input(kWgInput1, 0);
    input(kWgInput2, 0);
    input(kFilter1Input, kFilter1Output);
    input(kFilter2Input, kFilter2Output);
    input(kFormantInput, kFormantOutput);
}

} // namespace zoma::library
