#pragma once

// The factory instruments: a table of recipes of our own, each a new instrument (the default
// patch) with a few parameters set through the engine's own setValue, then saved by the engine's
// own record writer. Together they show every module: each sound model, each family of GLYPHO
// engines, each effect unit and the plain oscillators, filters and wavetable oscillators.
//
// The files go into the library's "instruments/Factory" folder, named "<Category> - <Name>"
// (Bass, Keys, Lead, Pad, Pluck, Bell, Drum, FX, Texture), so the browser groups them by kind.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace zoma::library {

inline constexpr const char* kFactoryInstrumentFolder = "Factory";
inline constexpr const char* kInstrumentExtension = ".zoma";

struct FactoryInstrument {
    const char* name;  // the file name without extension
    const char* shows; // the modules it shows, in words (for the library's description)
};

// Any thread. The list, in a fixed order.
const std::vector<FactoryInstrument>& factoryInstruments();

// Main thread. The instrument file of recipe `index`, built in a scratch engine of its own (so no
// sounding engine changes) and written by the engine's record writer; the same bytes every time.
// Empty for an index outside the list.
std::vector<std::uint8_t> factoryInstrumentFile(std::size_t index);

// Main thread. Writes each factory instrument that does not exist yet into `folder` (made when
// missing; existing files, the user's changes, are kept). Returns the number written.
int writeFactoryInstruments(const std::filesystem::path& folder);

} // namespace zoma::library
