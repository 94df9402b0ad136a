#pragma once

// The sample-rate dependent tables the voice engine rebuilds at start and at every rate change.
namespace zoma {
// Main thread. Publishes the conversion tables (TLParameter) of the current SAMPLERATE.
void initConversionTables();
// Main thread. Builds the LFO wave tables (once per process; they do not depend on the rate).
void initLFOWaveTables();
// Main thread. Number of times the conversion tables were (re)published: lets tests see a rate change.
int conversionTablesBuildCount();
} // namespace zoma
