#include "engine/modules/CIMasterClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Rates.h"
#include "core/CUFile.h"

namespace {

constexpr int kIndexTempo = 0;
constexpr int kIndexShuffle = 1;
constexpr int kIndexTapAmount = 2;
constexpr int kIndexPosition = 3;
constexpr int kIndexBpm = 8;
constexpr int kIndexMask = 0x3fff; // parameter index: bits 0-13 of the id

constexpr float kMinTempo = 20.0f;
constexpr float kTempoRange = 260.0f;                                    // 20 .. 280 bpm
constexpr float kDefaultTempoValue = (120.0f - kMinTempo) / kTempoRange; // 0.3846154
constexpr int kMinTaps = 2;
constexpr double kTicksPerQuarter = 96.0;
constexpr double kSixtyFourthsPerQuarter = 16.0;

// The pending work that reset and setPPQ hand to the next run.
constexpr unsigned kPendingZero = 1u;     // restart every position at 0
constexpr unsigned kPendingReanchor = 2u; // take the engine's counter as it is (dt = 0)
constexpr unsigned kPendingJump = 4u;     // the position was set from outside: may go backwards

int indexOf(long id) {
    return static_cast<int>(id & kIndexMask);
}

// Whole steps of a position, safe for any double. The sum of many small steps lands a hair below
// a step it reaches exactly (6000 runs of 1/6000 quarter), so 1e-7 of a step counts as reached.
int32_t wholeSteps(double pos, double perQuarter) {
    constexpr double kTolerance = 1e-7;
    const double v = std::floor(pos * perQuarter + kTolerance);
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

} // namespace

CIMasterClock::CIMasterClock() {
    m_bPlay = false;
    m_fShuffleUp = 1.0f;
    m_fShuffleDown = 1.0f;
    m_iSampleTick = 0;
    shuffleNotePPQ = 24;
    subtempo = 1.0;
    bShuffleStart = true;
    iparam[kIndexTempo] = kDefaultTempoValue;
    setTempo(120.0f);
    iparam[kIndexShuffle] = 0.0f;
    setShuffle(0.0f);
    m_iTapAmount = kMinTaps;
    iparam[kIndexTapAmount] = 0.0f;
    reset();
}

int CIMasterClock::setValue(long id, float v) {
    switch (indexOf(id)) {
    case kIndexTempo:
        iparam[kIndexTempo] = v;
        setTempo(v * kTempoRange + kMinTempo);
        return 1;
    case kIndexShuffle:
        iparam[kIndexShuffle] = v;
        setShuffle(v);
        return 1;
    case kIndexTapAmount: {
        const float c = std::trunc(2.0f * std::clamp(v, 0.0f, 1.0f) + 0.49f);
        m_iTapAmount = static_cast<int32_t>(c) + kMinTaps;
        iparam[kIndexTapAmount] = c / 2.0f;
        return 1;
    }
    case kIndexBpm:
        iparam[kIndexBpm] = iparam[kIndexTempo] = (v - kMinTempo) / kTempoRange;
        setTempo(v);
        return 1;
    default:
        return 0;
    }
}

void CIMasterClock::setDefault(long id) {
    switch (indexOf(id)) {
    case kIndexTempo:
        setValue(id, kDefaultTempoValue);
        break;
    case kIndexShuffle:
    case kIndexTapAmount:
        setValue(id, 0.0f);
        break;
    default:
        break;
    }
}

float CIMasterClock::getValue(long id) {
    return iparam[indexOf(id)];
}

const char* CIMasterClock::getValueText(long id) {
    std::memset(sValueText, 0, sizeof sValueText);
    switch (indexOf(id)) {
    case kIndexTempo:
        std::snprintf(sValueText, sizeof sValueText, "%4.1f bpm", static_cast<double>(m_fTempo));
        break;
    case kIndexShuffle:
        std::snprintf(sValueText, sizeof sValueText, "%2.0f%%", 25.0 * m_fShuffle + 50.0);
        break;
    case kIndexTapAmount:
        std::snprintf(sValueText, sizeof sValueText, "%d", static_cast<int>(m_iTapAmount));
        break;
    case kIndexPosition: {
        // Bar (from 0), beat and sixteenth, as the recording status shows them.
        const double pos = std::clamp(getPPQPos(), 0.0, 1e9);
        const int bar = static_cast<int>(pos / 4.0);
        const double inBar = pos - 4.0 * bar;
        const int beat = static_cast<int>(inBar);
        const int sixteenth = static_cast<int>(4.0 * (inBar - beat));
        std::snprintf(sValueText, sizeof sValueText, "%03d:%02d:%02d", bar, beat + 1, sixteenth + 1);
        break;
    }
    case kIndexBpm:
        std::snprintf(sValueText, sizeof sValueText, "%4.0f", static_cast<double>(m_fTempo));
        break;
    default:
        break;
    }
    return sValueText;
}

const char* CIMasterClock::getLabelText(long id) {
    switch (indexOf(id)) {
    case kIndexTempo:
        return "Tempo";
    case kIndexShuffle:
        return "Shuffle";
    case kIndexTapAmount:
        return "Tap Amount";
    default:
        return "";
    }
}

void CIMasterClock::setTempoOnly(float bpm) {
    if (bpm >= 1.0f && std::isfinite(bpm)) m_fTempo = bpm;
    ppq_per_sample = subtempo * static_cast<double>(m_fTempo) / (static_cast<double>(SAMPLERATE) * 60.0);
}

void CIMasterClock::setTempo(float bpm) {
    setTempoOnly(bpm);
    for (CIMasterClock* sub : m_SubClock)
        if (sub != nullptr) sub->setTempo(bpm);
}

void CIMasterClock::setTempoFromTap(float bpm) {
    float t = (bpm - kMinTempo) / kTempoRange;
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : kDefaultTempoValue;
    iparam[kIndexTempo] = t;
    setTempo(t * kTempoRange + kMinTempo);
}

int CIMasterClock::setShuffle(float s) {
    s = std::isfinite(s) ? std::clamp(s, 0.0f, 1.0f) : 0.0f;
    m_fShuffle = s;
    m_fShuffleUp = 1.0f / (1.0f - 0.5f * s);
    m_fShuffleDown = 1.0f / (1.0f + 0.5f * s);
    for (CIMasterClock* sub : m_SubClock)
        if (sub != nullptr) sub->setShuffle(s);
    return 1;
}

void CIMasterClock::setPPQ(float position) {
    const double change = static_cast<double>(position) - m_MasterPPQ;
    m_MasterPPQ = static_cast<double>(position);
    m_uPending.fetch_or(kPendingJump);
    m_uPending.fetch_and(~kPendingZero);
    for (CIMasterClock* sub : m_SubClock) {
        if (sub == nullptr) continue;
        sub->setPPQ(sub->subtempo == 1.0 ? position : static_cast<float>(sub->m_MasterPPQ + change));
    }
}

void CIMasterClock::setLinkEnabled(bool enabled) {
    for (CIMasterClock* sub : m_SubClock)
        if (sub != nullptr) sub->setLinkEnabled(enabled);
    m_bLinkEnabled = enabled;
}

void CIMasterClock::resetOnly() {
    m_KeySyncPPQ = 0.0;
    m_MasterPPQ = 0.0;
    m_ShufflePPQ = 0.0;
    m_Curr64th = 0;
    m_Last64th = -1;
    m_Curr384th = 0;
    m_Last384th = -1;
    m_iSampleTick = 0;
}

void CIMasterClock::reset() {
    resetOnly();
    m_uPending.fetch_or(kPendingZero | kPendingReanchor | kPendingJump);
    for (CIMasterClock* sub : m_SubClock)
        if (sub != nullptr) sub->reset();
}

bool CIMasterClock::run(unsigned long sampleTick) {
    const auto tick = static_cast<uint32_t>(sampleTick);
    const unsigned pending = m_uPending.exchange(0u);
    // A reset from another thread may have raced the last run: zero again here, where no run
    // can interleave, and start counting from the engine's counter as it stands now.
    if (pending & kPendingZero) resetOnly();
    if (pending & kPendingReanchor) m_iSampleTick = static_cast<int32_t>(tick);

    // Samples since the last run, modulo 2^32; a counter that went backwards counts as none.
    const auto elapsed = static_cast<int32_t>(tick - static_cast<uint32_t>(m_iSampleTick.load()));
    const double dt = elapsed > 0 ? static_cast<double>(elapsed) : 0.0;
    const double step = ppq_per_sample * dt;

    // The shuffle phase follows the shuffled position, not the straight one: the even sixteenth
    // of a pair then lasts (1 + s/2) of a straight one and the odd one (1 - s/2), so the pair ends
    // on the straight grid and the offset is back at 0 when the next pair starts.
    const double master = m_MasterPPQ;
    const int32_t note = std::max<int32_t>(1, shuffleNotePPQ);
    const double phase = std::floor(getPPQPos() * kTicksPerQuarter / static_cast<double>(note));
    const bool odd = std::fmod(std::fabs(phase), 2.0) == 1.0;
    double shuffle = m_ShufflePPQ;
    if (odd) {
        shuffle += step * (static_cast<double>(m_fShuffleUp) - 1.0);
        bShuffleStart = true;
    } else {
        const double base = bShuffleStart ? 0.0 : shuffle;
        bShuffleStart = false;
        shuffle = base + step * (static_cast<double>(m_fShuffleDown) - 1.0);
    }
    const double newMaster = master + step;
    m_MasterPPQ = newMaster;
    m_iSampleTick = static_cast<int32_t>(tick);

    double pos = shuffle + newMaster - m_KeySyncPPQ;
    // Shuffle never moves the position backwards (the restart of a pair may overshoot by part of
    // a run, and so may a tempo or note-length change); only a position set from outside may.
    if (!(pending & kPendingJump) && pos < m_LastRunPos) {
        shuffle += m_LastRunPos - pos;
        pos = m_LastRunPos;
    }
    m_ShufflePPQ = shuffle;
    m_LastRunPos = pos;

    m_Curr64th = wholeSteps(pos, kSixtyFourthsPerQuarter);
    const int32_t curr = wholeSteps(pos, kTicksPerQuarter);
    m_Curr384th = curr;
    const bool newTick = curr != m_Last384th;
    if (newTick) m_Last384th = curr;
    m_bTick = newTick;
    return newTick;
}

int CIMasterClock::save(CUFile* stream) {
    if (stream == nullptr) return 0;
    stream->writeItem("CLCK");
    stream->writeFloat(iparam[kIndexTempo]);
    stream->writeFloat(iparam[kIndexShuffle]);
    stream->writeFloat(iparam[kIndexTapAmount]);
    return 1;
}
