#pragma once

// The sample-rate dependent conversion tables and the LFO wave tables.
//
// Stand-in: rebuilt by the voice engine at start and at every rate change; the tables
// themselves arrive with the lookup-table work.
namespace zoma {
// Main thread.
void initConversionTables();
// Main thread.
void initLFOWaveTables();
// Number of times the conversion tables were built (lets tests see a rate change).
int conversionTablesBuildCount();
} // namespace zoma
