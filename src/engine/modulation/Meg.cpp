// The multi-segment envelopes: up to 64 points with a curvature per segment, a loop while the key
// is held, a jump to the release section at key release, tempo sync and free running. Envelope 1
// owns the shared timing; envelopes 2-4 follow it or run on their own points and counters. All
// four count time on one clock per voice, in 1/16 samples. Render thread, control tick.

#include <algorithm>
#include <cmath>

#include "engine/CEngineZOMA.h"
#include "engine/modulation/ModFields.h"
#include "engine/modulation/ModulationMemo.h"
#include "engine/modulation/ModulationSteps.h"
#include "core/RelaxedAccess.h"

namespace zoma::mod {

namespace {

constexpr uint32_t kClockPerTick = 512;   // 32 samples in 1/16 samples
constexpr double kMaxSpan = 1073741824.0; // longest segment on the clock: 2^30 (23 min at 48 kHz)
constexpr double kMaxSegmentSeconds = 3600.0;
constexpr double kNearStraight = 1.0304;     // 20^0.01, the curvature 0: an almost straight line
constexpr double kFreeCurveLimit = 300000.0; // steepest curve of envelope 4 and the free envelopes

using Timing = MegTiming;

int pointOf(float raw, int fallback, int low, int high) {
    if (!std::isfinite(raw)) return fallback;
    return static_cast<int>(std::clamp(raw, static_cast<float>(low), static_cast<float>(high)));
}

// n is a template argument so every field is a fixed offset in the part.
template <int n> [[gnu::always_inline]] inline Timing timingOf(const sPart& pt, unsigned members) {
    constexpr const MegPartFields& pf = kMegPart[n];
    Timing t;
    t.settings = &pf;
    t.counters = &kMegVoice[n];
    t.segments = std::clamp<int32_t>(loadRelaxed(pt.*pf.segments), 1, kNumEnvelopePoints);
    t.end = pointOf(loadRelaxed(pt.*pf.end), -1, -1, kNumEnvelopePoints - 1);
    t.loop = pointOf(loadRelaxed(pt.*pf.loop), 0, 0, kNumEnvelopePoints - 2);
    t.sync = loadRelaxed(pt.*pf.sync) != 0;
    t.limited = n != 0;
    t.members = members;
    return t;
}

Timing timingOf(const sPart& pt, int n, unsigned members) {
    switch (n) {
    case 1:
        return timingOf<1>(pt, members);
    case 2:
        return timingOf<2>(pt, members);
    case 3:
        return timingOf<3>(pt, members);
    default:
        return timingOf<0>(pt, members);
    }
}

// Whether envelope n (2-4) runs on its own points and counters.
template <int n> bool ownTiming(const sPart& pt) {
    return loadRelaxed(pt.*kMegPart[n].free) >= 1;
}

// Seconds between point k - 1 and point k of a timing's times (0 when they do not rise).
double segmentSeconds(const EnvelopeArray& time, int k) {
    const double dt =
        static_cast<double>(loadRelaxed(time[k])) - static_cast<double>(loadRelaxed(time[k - 1]));
    return dt > 0.0 ? std::min(dt, kMaxSegmentSeconds) : 0.0; // NaN reads as 0
}

// The curve of envelope m from its output toward `level` in `ticks` steps: b = 20^(10c^3 + 0.01)
// is the growth of the curve over the segment (c > 0 starts slowly, c < 0 fast).
void startCurve(sVoiceI& v, int m, float level, float curvature, double ticks, bool limited) {
    const MegVoiceFields& f = kMegVoice[m];
    const double c = std::isfinite(curvature) ? std::clamp(static_cast<double>(curvature), -1.0, 1.0) : 0.0;
    double b = std::pow(20.0, 10.0 * c * c * c + 0.01);
    if (limited || m == 3) b = std::min(b, kFreeCurveLimit);
    // Around c = -0.1 the growth tends to 1 and the curve's scale to infinity: keep it straight.
    if (std::fabs(b - 1.0) < kNearStraight - 1.0) b = kNearStraight;
    const double target = clamp01(level);
    const float from = clamp01(v.*f.out); // a level a note start took from a file may be anything
    v.*f.out = from;
    const double a = (target - from) / (b - 1.0);
    v.*f.amount = static_cast<float>(a);
    v.*f.factor = static_cast<float>(std::pow(b, 1.0 / ticks));
    v.*f.origin = static_cast<float>(from - a);
    v.*f.target = static_cast<float>(target);
}

// Segment k of a timing starts now (it runs from point k - 1 to point k); `base` is where its end
// is counted from. Past the last point the envelopes hold its level.
void startSegment(sVoiceI& v, const sPart& pt, const Timing& t, int k, uint32_t base, double scale,
                  bool loopCurve) {
    const MegVoiceFields& c = *t.counters;
    v.*c.segment = k;
    if (k >= t.segments || k < 1) {
        v.*c.segment = t.segments;
        for (int m = 0; m < 4; ++m)
            if (t.members & (1u << m))
                megSettle(v, m, clamp01(loadRelaxed((pt.*kMegPart[m].level)[t.segments - 1])));
        return;
    }
    const double rate = SAMPLERATE;
    const double seconds = segmentSeconds(pt.*t.settings->time, k) * scale;
    const double ticks = seconds * rate / 32.0;
    uint32_t end = base;
    double steps = 1.0; // a segment shorter than two ticks lasts one: the next tick moves on
    if (ticks >= 2.0) {
        steps = std::floor(std::min(ticks, kMaxSpan / kClockPerTick));
        end = base + static_cast<uint32_t>(std::min(seconds * 16.0 * rate, kMaxSpan));
    }
    // The segment's time starts where the last one ended (not at the tick that noticed it), so
    // re-estimating its end never delays the points.
    v.*c.endTick = static_cast<int32_t>(end);
    v.*c.start = static_cast<int32_t>(base);
    for (int m = 0; m < 4; ++m) {
        if (!(t.members & (1u << m))) continue;
        const MegPartFields& pf = kMegPart[m];
        const float curvature = loopCurve ? loadRelaxed(pt.*pf.loopSlope) : loadRelaxed((pt.*pf.slope)[k]);
        startCurve(v, m, loadRelaxed((pt.*pf.level)[k]), curvature, steps, t.limited);
    }
}

// The timing of envelope n for one tick; n is a template argument so every field is a fixed offset.
template <int n>
void runTiming(sVoiceI& v, const sPart& pt, const Timing& t, uint32_t clock, bool running, double timeScale,
               double tempoScale) {
    constexpr MegVoiceFields c = kMegVoice[n];
    const int seg = v.*c.segment;
    if (seg >= t.segments || seg < 0) return; // holding at the last point
    const double scale = t.sync ? tempoScale : timeScale;
    const uint32_t end = static_cast<uint32_t>(v.*c.endTick);

    if (!running && seg <= t.end) {
        // Key released before the end point: the release section starts from where it is now.
        startSegment(v, pt, t, t.end + 1, clock, scale, false);
    } else if (static_cast<int32_t>(clock - end) >= 0) {
        // The segment is over: every envelope on this timing lands on its point.
        if (seg >= 1)
            for (int m = 0; m < 4; ++m)
                if (t.members & (1u << m)) megSettle(v, m, v.*kMegVoice[m].target);
        if (seg == t.end && t.end != 1 && running)
            startSegment(v, pt, t, t.loop + 1, end, scale, true);
        else
            startSegment(v, pt, t, seg + 1, end, scale, false);
    } else if (!t.sync && seg >= 1) {
        // "All Times" may have moved: the rest of the segment stretches with it.
        const uint32_t start = static_cast<uint32_t>(v.*c.start);
        const double elapsed = static_cast<int32_t>(clock - start);
        const double total = static_cast<double>(static_cast<int32_t>(end - start)) + 1.0;
        if (total <= 0.0) return;
        const double rest = std::max(0.0, 1.0 - elapsed / total);
        const double span = segmentSeconds(pt.*kMegPart[n].time, seg) * rest * timeScale * 16.0 * SAMPLERATE;
        v.*c.endTick = static_cast<int32_t>(clock + static_cast<uint32_t>(std::clamp(span, 0.0, kMaxSpan)));
    }
}

} // namespace

} // namespace zoma::mod

using namespace zoma::mod;

namespace {

// The part's timings of this tick (read once per part and tick).
const MegPartMemo& megPartOf(CEngineZOMA& e, int part) {
    MegPartMemo& m = e.m_ModulationMemo.megPart[part];
    if (m.valid) return m;
    const sPart& pt = e.p[part];
    m.freeRun = zoma::loadRelaxed(pt.cMENV_FREERUN) != 0;
    // Envelope 1's timing carries every envelope that is not free; each free one has its own.
    m.own[0] = false;
    m.own[1] = ownTiming<1>(pt);
    m.own[2] = ownTiming<2>(pt);
    m.own[3] = ownTiming<3>(pt);
    const unsigned shared = 1u | (m.own[1] ? 0u : 2u) | (m.own[2] ? 0u : 4u) | (m.own[3] ? 0u : 8u);
    m.timing[0] = timingOf<0>(pt, shared);
    m.timing[1] = m.own[1] ? timingOf<1>(pt, 2u) : Timing{};
    m.timing[2] = m.own[2] ? timingOf<2>(pt, 4u) : Timing{};
    m.timing[3] = m.own[3] ? timingOf<3>(pt, 8u) : Timing{};
    const float tempo = e.m_fTimeMultiplier;
    m.tempoScale = tempo > 0.0f && std::isfinite(tempo) ? tempo : 1.0;
    m.valid = true;
    return m;
}

// The segment logic of one voice for this tick, with its part's timings `m`.
[[gnu::always_inline]] inline void megVoice(sVoiceI& v, const sPart& pt, const MegPartMemo& m, bool sustain,
                                            VoiceModulationMemo& memo) {
    const bool freeRun = m.freeRun;
    const bool running = v.cKB_GATE_I != 0 || freeRun || sustain;
    const bool own1 = m.own[1], own2 = m.own[2], own3 = m.own[3];
    const Timing &t0 = m.timing[0], &t1 = m.timing[1], &t2 = m.timing[2], &t3 = m.timing[3];

    if (freeRun) {
        bool ended = v.*kMegVoice[0].segment >= t0.segments;
        if (own1) ended |= v.*kMegVoice[1].segment >= t1.segments;
        if (own2) ended |= v.*kMegVoice[2].segment >= t2.segments;
        if (own3) ended |= v.*kMegVoice[3].segment >= t3.segments;
        if (ended) {
            v.cEG_MODTICK_I = 0;
            for (const MegVoiceFields& f : kMegVoice) v.*f.segment = v.*f.start = v.*f.endTick = 0;
        }
    }

    const uint32_t clock = static_cast<uint32_t>(v.cEG_MODTICK_I) + kClockPerTick;
    v.cEG_MODTICK_I = static_cast<int32_t>(clock);

    const float all = std::isfinite(v.cEGX_TIME_I) ? v.cEGX_TIME_I : 0.0f;
    // The scale only moves when "All Times" does: the exp2 is paid then.
    if (all != memo.allTimes) {
        memo.allTimes = all;
        memo.allTimesScale = std::exp2(-16.0 * static_cast<double>(all));
    }
    const double timeScale = memo.allTimesScale;
    const double tempoScale = m.tempoScale;
    runTiming<0>(v, pt, t0, clock, running, timeScale, tempoScale);
    if (own1) runTiming<1>(v, pt, t1, clock, running, timeScale, tempoScale);
    if (own2) runTiming<2>(v, pt, t2, clock, running, timeScale, tempoScale);
    if (own3) runTiming<3>(v, pt, t3, clock, running, timeScale, tempoScale);
}

} // namespace

// Render thread, step 8 of the tick, for one active voice.
void CEngineZOMA::_ModulationMEG(int slot) {
    if (slot < 0 || slot >= kVoices) return;
    sVoiceI& v = vi[slot];
    const int part = v.cTIMBRE & 3;
    megVoice(v, p[part], megPartOf(*this, part), pii.cPART_SUSTAIN == 1, m_ModulationMemo.voice[slot]);
}

// Render thread, step 8 of the tick: every active voice in one loop, each part's timings looked
// up once.
void CEngineZOMA::_ModulationMEGPass() {
    TickSlots slots;
    scanTickSlots(slots);
    _ModulationMEGPass(slots);
}

void CEngineZOMA::_ModulationMEGPass(const TickSlots& slots) {
    const MegPartMemo* parts[kParts];
    for (int part = 0; part < kParts; ++part) parts[part] = &megPartOf(*this, part);
    const bool sustain = pii.cPART_SUSTAIN == 1;
    for (int k = slots.first; k < slots.count; ++k) {
        const int slot = slots.slot[k];
        sVoiceI& v = vi[slot];
        const int part = v.cTIMBRE & 3;
        megVoice(v, p[part], *parts[part], sustain, m_ModulationMemo.voice[slot]);
    }
}

// Main thread (envelope editor). Torn reads of a running voice are harmless.
int CEngineZOMA::getMEGValue(int envelope, int voice, float* value, int* segment, float* progress) {
    if (voice < 0 || voice >= kVoices) return 0;
    if (iVSVoiceMuteCounter[voice] > 0) return -1;
    if (envelope < 0 || envelope > 3) return 1;
    const sVoiceI& v = vi[voice];
    // An envelope on the shared timing shows the shared segment.
    const sPart& pt = p[v.cTIMBRE & 3];
    const bool own = envelope > 0 && zoma::loadRelaxed(pt.*kMegPart[envelope].free) >= 1;
    const MegVoiceFields& c = kMegVoice[own ? envelope : 0];
    const Timing t = timingOf(pt, own ? envelope : 0, 0u);
    // The editor draws the dot between points segment - 1 and segment: before the first segment
    // it sits on point 0, after the last one on the last point.
    const int current = v.*c.segment;
    const int lastSegment = std::max(t.segments - 1, 1);
    double fraction;
    if (current < 1) {
        fraction = 0.0;
    } else if (current > lastSegment) {
        fraction = 1.0;
    } else {
        const uint32_t clock = static_cast<uint32_t>(v.cEG_MODTICK_I);
        const uint32_t start = static_cast<uint32_t>(v.*c.start);
        const double elapsed = static_cast<int32_t>(clock - start);
        const double length = static_cast<int32_t>(static_cast<uint32_t>(v.*c.endTick) - start) + 0.1;
        fraction = std::clamp(elapsed / length, 0.0, 1.0);
    }
    if (value != nullptr) *value = v.*kMegVoice[envelope].out;
    if (segment != nullptr) *segment = std::clamp(current, 1, lastSegment);
    if (progress != nullptr) *progress = static_cast<float>(fraction);
    return 1;
}
