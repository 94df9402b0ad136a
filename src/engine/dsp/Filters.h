#pragma once

// The small per-voice filter classes: one include for all of them.

#include "engine/dsp/filters/CBiQuad.h"
#include "engine/dsp/filters/CIIR2Order.h"
#include "engine/dsp/filters/CIIRFilter.h"
#include "engine/dsp/filters/CTerrainFilter.h"
#include "engine/dsp/filters/FO_HPF.h"
#include "engine/dsp/filters/LadderVariationFilter.h"
