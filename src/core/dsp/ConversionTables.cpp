/*
 * Forwards table setup to two shared objects and counts conversion-table publications.
 */
#include "core/dsp/ConversionTables.h"

#include "core/dsp/CTLParameter.h"
#include "core/dsp/CTLLFOWaves.h"

namespace zoma {
namespace {
int gBuilds = 0; // main thread only
}
void initConversionTables() {
    TLParameter.InitTransTables();
    // Counts calls that reuse an earlier rate's set too.
    ++gBuilds;
}
void initLFOWaveTables() {
    TLLFOWaves.InitLFOWTables();
}
int conversionTablesBuildCount() {
    return gBuilds;
}
} // namespace zoma
