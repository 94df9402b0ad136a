/*
 * Passes table building on to the global parameter and LFO wave objects, and counts the parameter
 * builds for the tests.
 */
#include "engine/dsp/ConversionTables.h"

#include "engine/dsp/CTLParameter.h"
#include "engine/modulation/CTLLFOWaves.h"

namespace zoma {
namespace {
int gBuilds = 0; // main thread only
}
void initConversionTables() {
    TLParameter.InitTransTables();
    ++gBuilds;
}
void initLFOWaveTables() {
    TLLFOWaves.InitLFOWTables();
}
int conversionTablesBuildCount() {
    return gBuilds;
}
} // namespace zoma
