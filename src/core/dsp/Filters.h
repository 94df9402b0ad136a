#pragma once

// The small per-voice filter classes: one include for all of them.

#include "core/dsp/filters/CBiQuad.h"
#include "core/dsp/filters/CIIR2Order.h"
#include "core/dsp/filters/CIIRFilter.h"
#include "core/dsp/filters/CTerrainFilter.h"
#include "core/dsp/filters/FO_HPF.h"
#include "core/dsp/filters/LadderVariationFilter.h"
