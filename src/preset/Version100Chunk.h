#pragma once

// The body of a version-100 synthesis chunk, as the first native instrument files of this system
// stored it behind "SYNT" and 100: 151 parameter items, 80 matrix slots, the envelope sections and
// the three custom oscillator waves, nothing after them.
//
// Main thread only.

struct sPart;
class CEngineZOMA;
class CUFile;

namespace zoma::preset {

// Reads the body into the edited part of z (a scratch voice engine, InstrumentRecord.h). False when
// it is cut short.
bool readVersion100Body(CEngineZOMA& z, CUFile& s);

// How a raw reader stores one parameter item's value, as read, in the field of a part record that
// the item's id names.
using RawItemStore = void (*)(sPart& part, int id, float value);

// Reads the body straight into a part record for the randomizer: items through `store` (the two
// filter shifts too), matrix slots 0-79 into the part's matrix fields (80-103 get amount 0.5, no
// source and no destination), the envelope sections (segment counts held to 0..64) and the three
// custom waves. No parameter is set and nothing is recomputed. False when it is cut short.
bool readRawVersion100Body(CUFile& s, sPart& part, RawItemStore store);

} // namespace zoma::preset
