#pragma once

// The voices of a part rendered side by side: up to kLanes voices of one part, each value of
// the hot modules held as one array with a float per voice, so that every module step is a
// plain loop over the voices that the compiler turns into vector instructions. Each voice runs
// exactly the code of the one-voice modules (VoiceKernels.h), in the same order and with the
// same arithmetic, so the two renders agree sample for sample.
//
// The lane render covers the modules of the common oscillator-filter-amplifier voices: OSC1
// (without its six-phase mode), OSC2, OSC3, the sub oscillator, noise, the mixer without its
// shelved outputs, filters of types 6 and 7 with their limiters, the amplifier and the envelope
// outputs. A part that uses anything else is rendered voice by voice.
//
// Render thread only.

#include "engine/voice/VoiceKernels.h"
#include "engine/voice/VoiceScope.h"

namespace zoma::voice {

constexpr int kLanes = 4;

// Whether the lane render covers everything part pb runs.
bool lanesCover(const PartBlock& pb);

// Renders one block of up to kLanes voices (slots) of part pb into the part's bus; master is the
// amplifier's master gain per sample, in the audio input (unused by the lane render).
void renderLanes(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count, const float* master);

} // namespace zoma::voice
