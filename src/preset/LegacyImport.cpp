/*
 * Parses nothing format-specific itself but carries a foreign body from scratch part 0 to the live
 * engine in one copy at the end. importScratch prepares that part, the envelope readers fill its
 * tables with values forced into range, finishImportedBody closes the body and takeImportedPart
 * hands it over. The calls belong in that order, because the hand-over copies whatever the scratch
 * part holds and does not check that parsing finished.
 */
#include "preset/LegacyImport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CUFile.h"
#include "core/RelaxedAccess.h"
#include "engine/CEngineZOMA.h"
#include "platform/Log.h"
#include "preset/InstrumentRecord.h"
#include "preset/MegFields.h"

namespace zoma::preset {
namespace {

constexpr int kPoints = zoma::kNumEnvelopePoints;
constexpr float kLongestSegment = 3600.0f; // seconds, as the synthesis chunk's reader holds them
// An effect chain item is a few hundred bytes; this leaves room for every unit growing.
constexpr std::size_t kEffectImageBytes = 64 * 1024;

using P = sPartValues;

float held(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
}

} // namespace

float finiteOr0(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

int wholeIn(float v, int lo, int hi) {
    // Infinities take this path as well as NaN, so +inf with bounds 0..127 gives 0, not 127.
    if (!std::isfinite(v)) return std::clamp(0, lo, hi);
    return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
}

CEngineZOMA& importScratch(CEngineZOMA& live, int part) {
    CEngineZOMA& z = makeScratch(live, part, part);
    z.currentTimbre = 0;
    z.applyDefaultPatch();
    z.m_Effects[0].restoreDefault();
    z.m_Name[0] = '\0';
    return z;
}

void readEnvelopeSections(CEngineZOMA& z, CUFile& s) {
    readEnvelopeTables(z.p[z.editedPart()], s);
    boundEnvelopeSegments(z);
}

void readEnvelopeTables(sPart& pt, CUFile& s) {
    for (const Meg& m : kMegs) {
        pt.*m.free = std::clamp(s.readInt(), 0, 1);
        pt.*m.fix = std::clamp(s.readInt(), 0, kPoints - 1);
        pt.*m.segments = s.readInt(); // checked below, with the tables read
        pt.*m.sync = std::clamp(s.readInt(), 0, kPoints - 1);
        pt.*m.loop = held(s.readFloat(), 0.0f, static_cast<float>(kPoints - 1));
        pt.*m.end = held(s.readFloat(), 0.0f, static_cast<float>(kPoints - 1));
        pt.*m.loopSlope = held(s.readFloat(), -1.0f, 1.0f);
    }
    // Breakpoints are interleaved in the stream: point 0 of each envelope in kMegs order, then
    // point 1, so these two loops cannot be swapped.
    for (int i = 0; i < kPoints; ++i) {
        for (const Meg& m : kMegs) {
            (pt.*m.time)[i] = held(s.readFloat(), 0.0f, kLongestSegment);
            (pt.*m.level)[i] = held(s.readFloat(), 0.0f, 1.0f);
            (pt.*m.slope)[i] = held(s.readFloat(), -1.0f, 1.0f);
        }
    }
}

void boundEnvelopeSegments(CEngineZOMA& z) {
    sPart& pt = z.p[z.editedPart()];
    // The cast folds both bad cases into one test: a count of -1 becomes 4294967295, which is
    // above 64 just as 65 is.
    auto damaged = [&](int32_t sPartValues::*field) { return static_cast<uint32_t>(pt.*field) > kPoints; };
    if (damaged(&P::cENV_SEGMENTS)) z.initMEG1Shape();
    if (damaged(&P::cENV2_SEGMENTS)) z.initMEG2();
    if (damaged(&P::cENV3_SEGMENTS)) z.initMEG3();
    if (damaged(&P::cENV4_SEGMENTS)) z.initMEG4();
}

void finishImportedBody(CEngineZOMA& z) {
    sPart& pt = z.p[z.editedPart()];
    for (float& v : pt.cAFSPARAM_A) v = held(v, 0.0f, 1.0f);
    for (float& v : pt.cAFSPARAM_B) v = held(v, 0.0f, 1.0f);
    z._ProcessModules();
    z.initMatrixDestinations();
}

bool takeImportedPart(CEngineZOMA& z, CEngineZOMA& live, int part) {
    // The scratch chain goes over as an effect item, the way a record's chain is taken.
    std::vector<uint8_t> image(kEffectImageBytes);
    CUFile out;
    out.setMemory(image.data(), static_cast<unsigned>(image.size()));
    z.m_Effects[0].save(&out);
    const std::size_t length = out.getPosition();
    // A completely full buffer counts as not fitting, so an item that may have been cut off at the
    // end is not copied.
    if (length == 0 || length >= image.size()) {
        zoma::zlog("the imported effect settings do not fit their item");
        return false;
    }
    LayerImage layer;
    layer.fx = {0, length};
    copyLayer(z, 0, layer, image, kRecordVersion, live, part, true);
    return true;
}

} // namespace zoma::preset
