#pragma once

// The instrument record's reader, in two steps. A record is first read whole into a scratch voice
// engine (its own parts, so nothing that the render, MIDI or host threads look at changes while a
// possibly damaged record is parsed); only a record that read cleanly is then copied into the
// engine's parts. A whole instrument goes into the idle bank, which is made the sounding one last.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEngineZOMA;
class CUFile;

namespace zoma::preset {

inline constexpr int kRecordVersion = 308; // the SYNT chunk and the outer version written today
inline constexpr int kOldestSyntVersion = 101;

// A byte range of the record's image.
struct ByteRange {
    std::size_t begin = 0, end = 0;
    bool empty() const { return end <= begin; }
};

// What reading one layer block leaves beside the scratch part.
struct LayerImage {
    bool wavetableNamed[2] = {};
    std::string wavetableName[2]; // below "wavetables"; checked to stay inside it
    bool fm = false;              // the layer holds an FM record
    ByteRange arp;                // the "ARPG" chunk
    ByteRange fx;                 // the effect-chain item
    bool sample = false;          // the granular sample was read into the scratch part
};

// Reads one synthesis chunk into the edited part of `scratch`; false when the tag is not "SYNT"
// (left pending), the version is not one this reader knows, or the chunk is cut short or damaged.
bool readSynthChunk(CEngineZOMA& scratch, CUFile& stream, int outerVersion, LayerImage& layer);

// Reads one layer block ("SYNT", "ARPG", effect chain) into the edited part of `scratch`, checking
// the arpeggio and effect chunks and noting where they lie in the image. `image` is the record's
// bytes and `stream` a memory stream over them.
bool readLayerBlock(CEngineZOMA& scratch, CUFile& stream, int outerVersion, LayerImage& layer);

// The scratch voice engine of `live`, its parts 0 and 1 made copies of the given parts of `live`.
CEngineZOMA& makeScratch(CEngineZOMA& live, int firstPart, int secondPart);

// Copies scratch part `from` (with its layer image over `image`) into part `to` of `live`.
// `smoothedNow`: the part sounds now, so its smoothed parameters take the new values at once (a
// part of the idle bank takes them when the bank is switched, with takeSmoothed).
void copyLayer(CEngineZOMA& scratch, int from, const LayerImage& layer, const std::vector<uint8_t>& image,
               int outerVersion, CEngineZOMA& live, int to, bool smoothedNow);
// The smoothed parameters and matrix amounts of scratch part `from` into timbre slot `slot` of live.
void takeSmoothed(CEngineZOMA& scratch, int from, CEngineZOMA& live, int slot);

// Reads the rest of a stream (at most maxBytes) into memory; false when it is longer.
bool readRest(CUFile& stream, std::vector<uint8_t>& out, std::size_t maxBytes);

// Folder and names read from a file: a folder below "instruments" (empty, or names each followed
// by "/") that cannot leave it, and a file name without folder parts. Others become empty.
std::string checkedFolder(const std::string& folder);
std::string checkedName(const std::string& name);

} // namespace zoma::preset
