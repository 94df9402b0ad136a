#pragma once

#include "engine/params/VoiceParamTable.h"

// The ids whose effect one table row cannot express: each is a small function named for what it
// does. They run on the caller's thread (main, MIDI or host), after the raw value was checked
// and stored; anything that must touch the voices' own state is asked of the render thread
// (CEngineZOMA::requestVoiceReset) and happens at its next block.
namespace zoma::params {

void setPitchbendParam(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setShapeSelection(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setFilterType(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setFormantType(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setAdsrDecay(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setAdsrRelease(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setAdsrTriggerMode(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setLfoWave(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setLfoRate(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setLfoSync(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setMatrixAmount(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setMatrixSource(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setMatrixDestination(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setMistraBlend(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setMistraFreeze(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setFmParam(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void setWavetableSwitch(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);

// Run after the row's own value is stored.
void afterOsc1Spread(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void afterVintage(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void afterWavetablePosition(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void afterSpectrumRaster(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void afterWaveguide3x(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);
void afterSampleDivide(CEngineZOMA& e, const VoiceParam& row, int part, int index, float v);

// Read-backs that are not the raw value.
float readWavetableSwitch(CEngineZOMA& e, int part, int index);
float readMistraBlend(CEngineZOMA& e, int part, int index);
float readFmParam(CEngineZOMA& e, int part, int index);

} // namespace zoma::params
