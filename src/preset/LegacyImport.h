#pragma once

// What the importers of older and foreign formats share: the scratch part they read into, the
// envelope sections they read like the synthesis chunk does, the steps that end every older body,
// and the hand-over of the scratch part into a part of the live voice engine.
//
// An importer never writes into a part that sounds while it parses: it reads into the edited part
// of the scratch voice engine (InstrumentRecord.h), which starts from the default patch, and only a
// body that read whole is copied into the live part.
//
// Main thread only.

#include <cstdint>

class CEngineZOMA;
class CUFile;
struct sPart;

namespace zoma::preset {

// A float from an outside file: not a number reads as 0.
float finiteOr0(float v);
// A stored number as a whole number, truncated toward zero and held to lo..hi (not a number: lo
// when 0 is outside lo..hi, else 0).
int wholeIn(float v, int lo, int hi);

// The scratch voice engine with its part 0 (the edited one) made a copy of live part `part`, then
// given the default patch: what an import does not set is the same for every import of one file.
CEngineZOMA& importScratch(CEngineZOMA& live, int part);

// The envelope headers and breakpoints as the synthesis chunk stores them, into the edited part of
// z. A segment count above the envelope's 64 points gives that envelope its default shape.
void readEnvelopeSections(CEngineZOMA& z, CUFile& s);
// The same straight into a part record; the segment counts are left as stored (the caller bounds
// them).
void readEnvelopeTables(sPart& pt, CUFile& s);
// Gives every envelope whose segment count is above 64 (read as unsigned) its default shape.
void boundEnvelopeSegments(CEngineZOMA& z);

// The steps that end every older body: module routing, spectra held to 1.0, the fixed matrix
// destinations. (The live part's tables are recomputed when the part is taken over.)
void finishImportedBody(CEngineZOMA& z);

// Copies scratch part 0 (with its effect chain; the arpeggiator of the live part stays) into live
// part `part`, which sounds with it at once. False when the effect chain could not be handed over
// (the part is then unchanged).
bool takeImportedPart(CEngineZOMA& z, CEngineZOMA& live, int part);

} // namespace zoma::preset
