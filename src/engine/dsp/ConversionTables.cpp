#include "engine/dsp/ConversionTables.h"

namespace zoma {
namespace {
int gBuilds = 0;
}
void initConversionTables() {
    ++gBuilds;
}
void initLFOWaveTables() {}
int conversionTablesBuildCount() {
    return gBuilds;
}
} // namespace zoma
