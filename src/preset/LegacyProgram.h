#pragma once

// The legacy program record of the maker's earlier desktop synthesizer (6528 bytes), which its
// plug-in presets (".fxp") and its banks (".lgb", 128 records) hold, mapped onto a part of this
// voice engine; the conversion of its 20-slot modulation matrix onto this engine's fixed-destination
// matrix (also used by the sibling product's presets); and the sources that empty matrix slots get.
//
// Main thread only. The readers work on the edited part of a scratch voice engine (LegacyImport.h).

#include <cstddef>
#include <cstdint>
#include <string>

class CEngineZOMA;
class CUFile;

namespace zoma::preset {

inline constexpr unsigned kLegacyProgramBytes = 6528;
inline constexpr int kLegacyNameBytes = 32;

// Where the legacy matrix lies in the voice engine's rawprogram: amounts (0..128), sources and
// destinations of the 20 slots.
inline constexpr int kLegacyMatrixSlots = 20;
inline constexpr int kLegacyAmounts = 36;
inline constexpr int kLegacySources = 65;
inline constexpr int kLegacyDestinations = 85;

// Reads one legacy program record from the stream into z's rawprogram and m_Name and maps it onto
// z's edited part. `index` only numbers the log line. False when the record is cut short (nothing
// of it is then worth keeping).
bool readLegacyProgram(CEngineZOMA& z, CUFile& stream, int index);

// Spreads the legacy matrix held in rawprogram over the edited part's matrix; slots that find no
// place are logged and dropped.
void convertLegacyMatrix(CEngineZOMA& z);

// The edited part's effect chain from the legacy effect settings in rawprogram.
void setLegacyEffects(CEngineZOMA& z);

// A matrix slot without a source gets amount 0.5 and `source`.
void initModDefault(CEngineZOMA& z, int slot, int source);
// Every slot's default source, for the slots that have none.
void initModDefaults(CEngineZOMA& z);

// A name from a legacy file made safe as one file or folder name: the bytes up to the first NUL
// (at most n), printable ASCII only (others become "_"), no "/" or "\\", no "..", no leading dot or
// space and no trailing space or dot. `fallback` when nothing is left.
std::string legacySafeName(const char* bytes, std::size_t n, const std::string& fallback);

} // namespace zoma::preset
