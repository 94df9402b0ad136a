#pragma once

// The text rules of the voice engine's rows: what the editor shows beside a knob or selection
// (value texts) and the labels that depend on the part's state. Each is a TextFunction or
// LabelFunction of the registry row (core/params/ParamRow.h); `owner` is the CEngineZOMA whose
// edited part is shown. Every rule writes into the caller's buffer only and formats numbers with
// a decimal point whatever the process locale. Thread: any; they read the edited part's values
// as they stand.

#include <cstddef>

#include "core/params/ParamRow.h"

namespace zoma::params {

#define ZOMA_VOICE_TEXT(name)                                                                                \
    void name(const void* owner, const ParamRow& row, int id, float raw, char* out, std::size_t size)

// The rule of every id without one of its own: "%-3.1f %" of 100 v.
ZOMA_VOICE_TEXT(textPercent);

ZOMA_VOICE_TEXT(textPhase);
ZOMA_VOICE_TEXT(textFmIndex);
ZOMA_VOICE_TEXT(textLevel);
ZOMA_VOICE_TEXT(textWaveguideCutoff);
ZOMA_VOICE_TEXT(textBipolar);
ZOMA_VOICE_TEXT(textCutoff);
ZOMA_VOICE_TEXT(textSigned);
ZOMA_VOICE_TEXT(textFilterDrive);
ZOMA_VOICE_TEXT(textHundredths);
ZOMA_VOICE_TEXT(textVolume);
ZOMA_VOICE_TEXT(textPan);
ZOMA_VOICE_TEXT(textFormantLevel);
ZOMA_VOICE_TEXT(textFormantDepth);
ZOMA_VOICE_TEXT(textOverdrive);
ZOMA_VOICE_TEXT(textEnvelopeTime);
ZOMA_VOICE_TEXT(textAdsrDelay);
ZOMA_VOICE_TEXT(textPortamento);
ZOMA_VOICE_TEXT(textBendRange);
ZOMA_VOICE_TEXT(textSteppedPitch);
ZOMA_VOICE_TEXT(textMasterFine);
ZOMA_VOICE_TEXT(textOscCoarse);
ZOMA_VOICE_TEXT(textOscFine);
ZOMA_VOICE_TEXT(textFine);
ZOMA_VOICE_TEXT(textOscWave);
ZOMA_VOICE_TEXT(textLfoWave);
ZOMA_VOICE_TEXT(textLfoRate);
ZOMA_VOICE_TEXT(textLfoSync);
ZOMA_VOICE_TEXT(textFilterType);
ZOMA_VOICE_TEXT(textKeyTrack);
ZOMA_VOICE_TEXT(textModuleInput);
ZOMA_VOICE_TEXT(textKeySync);
ZOMA_VOICE_TEXT(textRatio);
ZOMA_VOICE_TEXT(textRatioFine);
ZOMA_VOICE_TEXT(textFormantType);
ZOMA_VOICE_TEXT(textSineRaster);
ZOMA_VOICE_TEXT(textEnvelopeTimes);
ZOMA_VOICE_TEXT(textUnison);
ZOMA_VOICE_TEXT(textUnisonSpread);
ZOMA_VOICE_TEXT(textVoiceMode);
ZOMA_VOICE_TEXT(textVocalFilter);
ZOMA_VOICE_TEXT(textGlyphoSigned);
ZOMA_VOICE_TEXT(textGlyphoTimbre);
ZOMA_VOICE_TEXT(textGlyphoHarmonics);
ZOMA_VOICE_TEXT(textGlyphoMorph);
ZOMA_VOICE_TEXT(textGlyphoEngine);
ZOMA_VOICE_TEXT(textModSource);
ZOMA_VOICE_TEXT(textTollaEffect);
ZOMA_VOICE_TEXT(textTollaFrequency);
ZOMA_VOICE_TEXT(textMatrixAmount);
ZOMA_VOICE_TEXT(textMistraPitch);
ZOMA_VOICE_TEXT(textMistraBlend);
ZOMA_VOICE_TEXT(textMistraGain);
ZOMA_VOICE_TEXT(textInputGain);
ZOMA_VOICE_TEXT(textFm);

#undef ZOMA_VOICE_TEXT

#define ZOMA_VOICE_LABEL(name)                                                                               \
    void name(const void* owner, const ParamRow& row, int id, bool longLabel, char* out, std::size_t size)

// "<source> >>> <destination>" of a matrix slot's amount; "no source" (short) or "no modulator"
// (long) stands in for a slot without a named source.
ZOMA_VOICE_LABEL(labelMatrixSlot);
// "SHIFT" below filter type 6 ("24dB LP II"), "GRIT" from there on; the long label is the row's.
ZOMA_VOICE_LABEL(labelShiftOrGrit);
// The MISTRA value the blend knob stands for; the empty text for other selections.
ZOMA_VOICE_LABEL(labelMistraBlend);

#undef ZOMA_VOICE_LABEL

} // namespace zoma::params
