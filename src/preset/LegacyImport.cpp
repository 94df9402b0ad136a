#include "preset/LegacyImport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CUFile.h"
#include "core/RelaxedAccess.h"
#include "engine/CEngineZOMA.h"
#include "platform/Log.h"
#include "preset/InstrumentRecord.h"

namespace zoma::preset {
namespace {

constexpr int kPoints = zoma::kNumEnvelopePoints;
constexpr float kLongestSegment = 3600.0f; // seconds, as the synthesis chunk's reader holds them
// An effect chain item is a few hundred bytes; this leaves room for every unit growing.
constexpr std::size_t kEffectImageBytes = 64 * 1024;

struct Meg {
    int32_t sPartValues::*free;
    int32_t sPartValues::*fix;
    int32_t sPartValues::*segments;
    int32_t sPartValues::*sync;
    float sPartValues::*loop;
    float sPartValues::*end;
    float sPartValues::*loopSlope;
    float (sPartValues::*time)[kPoints];
    float (sPartValues::*level)[kPoints];
    float (sPartValues::*slope)[kPoints];
};
using P = sPartValues;
// MEG 1's FREE slot stores the free-run switch of all four.
constexpr Meg kMegs[4] = {
    {&P::cMENV_FREERUN, &P::cENV_FIX, &P::cENV_SEGMENTS, &P::cENV_SYNC, &P::cENV_LOOP, &P::cENV_END,
     &P::cENV1_LSLOPE, &P::cENV_TIME, &P::cENV1_LEVEL, &P::cENV1_SLOPE},
    {&P::cENV2_FREE, &P::cENV2_FIX, &P::cENV2_SEGMENTS, &P::cENV2_SYNC, &P::cENV2_LOOP, &P::cENV2_END,
     &P::cENV2_LSLOPE, &P::cENV2_TIME, &P::cENV2_LEVEL, &P::cENV2_SLOPE},
    {&P::cENV3_FREE, &P::cENV3_FIX, &P::cENV3_SEGMENTS, &P::cENV3_SYNC, &P::cENV3_LOOP, &P::cENV3_END,
     &P::cENV3_LSLOPE, &P::cENV3_TIME, &P::cENV3_LEVEL, &P::cENV3_SLOPE},
    {&P::cENV4_FREE, &P::cENV4_FIX, &P::cENV4_SEGMENTS, &P::cENV4_SYNC, &P::cENV4_LOOP, &P::cENV4_END,
     &P::cENV4_LSLOPE, &P::cENV4_TIME, &P::cENV4_LEVEL, &P::cENV4_SLOPE},
};

float held(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
}

} // namespace

float finiteOr0(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

int wholeIn(float v, int lo, int hi) {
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
