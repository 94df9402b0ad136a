// The default shapes of the four multi-segment envelopes, written straight into the edited part's
// envelope fields (the envelopes read them as tables, not through parameters).
//
// MEG 1 is a plucked shape; MEG 2 a gate pattern of eighths over 35 segments; MEG 3 a few fast
// gates; MEG 4 a gate pattern that starts after a pause. Entries past the last segment are 0.

#include <array>
#include <cstdint>

#include "engine/CEngineZOMA.h"
#include "core/RelaxedAccess.h"

namespace {

constexpr int kPoints = zoma::kNumEnvelopePoints;
using Table = std::array<float, kPoints>;

struct Shape {
    int32_t fix = 0, segments = 0, sync = 0;
    float loop = 0.0f, end = 0.0f, loopSlope = 0.0f;
    Table time{}, level{}, slope{};
};

// The fields of one envelope of a part: MEG 1 uses the shared time table.
struct Fields {
    int32_t *fix, *segments, *sync;
    float *loop, *end, *loopSlope;
    float *time, *level, *slope;
};

Fields fieldsOf(sPart& p, int meg) {
    switch (meg) {
    case 1:
        return {&p.cENV_FIX,     &p.cENV_SEGMENTS, &p.cENV_SYNC,  &p.cENV_LOOP, &p.cENV_END,
                &p.cENV1_LSLOPE, p.cENV_TIME,      p.cENV1_LEVEL, p.cENV1_SLOPE};
    case 2:
        return {&p.cENV2_FIX,    &p.cENV2_SEGMENTS, &p.cENV2_SYNC, &p.cENV2_LOOP, &p.cENV2_END,
                &p.cENV2_LSLOPE, p.cENV2_TIME,      p.cENV2_LEVEL, p.cENV2_SLOPE};
    case 3:
        return {&p.cENV3_FIX,    &p.cENV3_SEGMENTS, &p.cENV3_SYNC, &p.cENV3_LOOP, &p.cENV3_END,
                &p.cENV3_LSLOPE, p.cENV3_TIME,      p.cENV3_LEVEL, p.cENV3_SLOPE};
    default:
        return {&p.cENV4_FIX,    &p.cENV4_SEGMENTS, &p.cENV4_SYNC, &p.cENV4_LOOP, &p.cENV4_END,
                &p.cENV4_LSLOPE, p.cENV4_TIME,      p.cENV4_LEVEL, p.cENV4_SLOPE};
    }
}

// Main thread; the render thread reads these fields at its next control tick.
void write(sPart& p, int meg, const Shape& s) {
    const Fields f = fieldsOf(p, meg);
    zoma::storeRelaxed(*f.fix, s.fix);
    zoma::storeRelaxed(*f.segments, s.segments);
    zoma::storeRelaxed(*f.sync, s.sync);
    zoma::storeRelaxed(*f.loop, s.loop);
    zoma::storeRelaxed(*f.end, s.end);
    zoma::storeRelaxed(*f.loopSlope, s.loopSlope);
    for (int k = 0; k < kPoints; ++k) {
        zoma::storeRelaxed(f.time[k], s.time[k]);
        zoma::storeRelaxed(f.level[k], s.level[k]);
        zoma::storeRelaxed(f.slope[k], s.slope[k]);
    }
}

constexpr float kEighth = 0.125f; // seconds per gate step of MEG 2 and MEG 4

Shape meg1() {
    Shape s;
    s.segments = 5;
    s.loop = 3;
    s.end = 3;
    const float time[] = {0.0f, 0.02240896f, 0.9142296f, 12.07922f, 15.20526f};
    const float level[] = {0.0f, 1.0f, 0.1232877f, 0.0f, 0.0f};
    const float slope[] = {0.0f, -0.3424658f, -0.5636363f, -0.5882351f, -0.7297297f};
    for (int k = 0; k < 5; ++k) {
        s.time[k] = time[k];
        s.level[k] = level[k];
        s.slope[k] = slope[k];
    }
    return s;
}

Shape meg2() {
    Shape s;
    s.segments = 35;
    s.sync = 1;
    s.loop = 1;
    s.end = 33;
    s.loopSlope = -0.4246575f;
    for (int k = 0; k <= 34; ++k) {
        s.time[k] = kEighth * static_cast<float>(k / 2);
        s.level[k] = (k % 2 == 1 && k <= 33) ? 1.0f : 0.0f;
        if (k % 2 == 0 && k >= 2) s.slope[k] = k == 18 ? -0.509452f : -0.5068493f;
    }
    s.slope[1] = -0.6438357f;
    return s;
}

Shape meg3() {
    Shape s;
    s.segments = 9;
    s.loop = 1;
    s.end = 7;
    s.loopSlope = -0.5890411f;
    const float time[] = {0.0f,      0.01652586f, 0.0853836f, 0.1074181f, 0.1569957f,
                          0.195556f, 0.2396249f,  0.2714161f, 0.845526f};
    const float level[] = {0, 1, 0, 1, 0, 1, 0, 1, 0};
    const float slope[] = {0.0f,       -0.4246576f, -0.4794521f, -0.5616438f, -0.369863f,
                           0.3424658f, -0.3972602f, -0.617647f,  -0.7297297f};
    for (int k = 0; k < 9; ++k) {
        s.time[k] = time[k];
        s.level[k] = level[k];
        s.slope[k] = slope[k];
    }
    return s;
}

Shape meg4() {
    Shape s;
    s.segments = 34;
    s.sync = 1;
    s.loop = 1;
    s.end = 32;
    for (int k = 6; k <= 31; ++k) s.time[k] = kEighth * static_cast<float>((k - 4) / 2);
    s.time[32] = s.time[33] = 2.0f;
    for (int k = 1; k <= 31; k += 2) s.level[k] = 1.0f;
    s.level[19] = 0.9726027f;
    const float evenSlopes[] = {-0.3424658f, -0.3972602f, -0.5068493f, -0.2676056f, -0.3972602f,
                                -0.2876712f, -0.3150685f, -0.6164384f, -0.1232877f, -0.5211267f,
                                -0.5890411f, -0.3972602f, -0.5068493f, -0.3424658f, -0.369863f};
    for (int i = 0; i < 15; ++i) s.slope[2 + 2 * i] = evenSlopes[i];
    s.slope[32] = 0.3150685f;
    s.slope[33] = -0.7894737f;
    return s;
}

} // namespace

// Main thread, each on the edited part. The free-run and FREE flags are not touched.
void CEngineZOMA::initMEG1Shape() {
    write(p[editedPart()], 1, meg1());
}

void CEngineZOMA::initMEG2() {
    write(p[editedPart()], 2, meg2());
}

void CEngineZOMA::initMEG3() {
    write(p[editedPart()], 3, meg3());
}

void CEngineZOMA::initMEG4() {
    write(p[editedPart()], 4, meg4());
}
