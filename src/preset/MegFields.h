#pragma once

// The fields of the four multi-segment envelopes in a part's record, for the readers and writers
// of instrument files that walk them envelope by envelope.

#include "engine/ZomaRecords.h"

namespace zoma::preset {

// The fields of one multi-segment envelope's header and tables. MEG 1 has no FREE flag (its slot
// stores the free-run switch of all four).
struct Meg {
    int32_t sPartValues::*free;
    int32_t sPartValues::*fix;
    int32_t sPartValues::*segments;
    int32_t sPartValues::*sync;
    float sPartValues::*loop;
    float sPartValues::*end;
    float sPartValues::*loopSlope;
    float (sPartValues::*time)[kNumEnvelopePoints];
    float (sPartValues::*level)[kNumEnvelopePoints];
    float (sPartValues::*slope)[kNumEnvelopePoints];
};
inline constexpr Meg kMegs[4] = {
    {&sPartValues::cMENV_FREERUN, &sPartValues::cENV_FIX, &sPartValues::cENV_SEGMENTS,
     &sPartValues::cENV_SYNC, &sPartValues::cENV_LOOP, &sPartValues::cENV_END, &sPartValues::cENV1_LSLOPE,
     &sPartValues::cENV_TIME, &sPartValues::cENV1_LEVEL, &sPartValues::cENV1_SLOPE},
    {&sPartValues::cENV2_FREE, &sPartValues::cENV2_FIX, &sPartValues::cENV2_SEGMENTS,
     &sPartValues::cENV2_SYNC, &sPartValues::cENV2_LOOP, &sPartValues::cENV2_END, &sPartValues::cENV2_LSLOPE,
     &sPartValues::cENV2_TIME, &sPartValues::cENV2_LEVEL, &sPartValues::cENV2_SLOPE},
    {&sPartValues::cENV3_FREE, &sPartValues::cENV3_FIX, &sPartValues::cENV3_SEGMENTS,
     &sPartValues::cENV3_SYNC, &sPartValues::cENV3_LOOP, &sPartValues::cENV3_END, &sPartValues::cENV3_LSLOPE,
     &sPartValues::cENV3_TIME, &sPartValues::cENV3_LEVEL, &sPartValues::cENV3_SLOPE},
    {&sPartValues::cENV4_FREE, &sPartValues::cENV4_FIX, &sPartValues::cENV4_SEGMENTS,
     &sPartValues::cENV4_SYNC, &sPartValues::cENV4_LOOP, &sPartValues::cENV4_END, &sPartValues::cENV4_LSLOPE,
     &sPartValues::cENV4_TIME, &sPartValues::cENV4_LEVEL, &sPartValues::cENV4_SLOPE},
};

} // namespace zoma::preset
