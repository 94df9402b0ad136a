#include "engine/modules/CIMasterClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/CUFile.h"
#include "core/Rates.h"
#include "engine/params/EngineIds.h"
#include "engine/params/Registry.h"

namespace {

using zoma::params::boundedValue;
using zoma::params::findRow;
using zoma::params::formatText;
using zoma::params::ParamRow;

constexpr int kIndexMask = 0x3fff; // parameter index: bits 0-13 of the id
constexpr uint32_t kIndexTempo = zoma::paramIndex(zoma::params::kClockTempo);
constexpr uint32_t kIndexShuffle = zoma::paramIndex(zoma::params::kClockShuffle);
constexpr uint32_t kIndexTapAmount = zoma::paramIndex(zoma::params::kClockTapAmount);
constexpr uint32_t kIndexBpm = zoma::paramIndex(zoma::params::kClockTempoBpm);

constexpr float kMinTempo = 20.0f;
constexpr float kTempoRange = 260.0f;                                    // 20 .. 280 bpm
constexpr float kDefaultTempoValue = (120.0f - kMinTempo) / kTempoRange; // 0.3846154
constexpr float kDefaultBpm = 120.0f;
// The tempo in bpm reaches past the knob's 280: a MIDI clock runs up to 300 bpm, Link up to 999.
constexpr float kMaxBpm = 999.0f;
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
// std::floor for the positions the clock works with, without the library call: a truncation and
// a correction below 2^52, where every double converts exactly. It gives +0 where floor gives -0,
// which both callers treat alike; larger values, infinities and NaN go to std::floor.
double floorOf(double x) {
    constexpr double kExactFraction = 4503599627370496.0; // 2^52
    if (!(std::fabs(x) < kExactFraction)) return std::floor(x);
    const auto truncated = static_cast<double>(static_cast<int64_t>(x));
    return truncated > x ? truncated - 1.0 : truncated;
}

// Whether a whole number (a floor) is odd, as fmod(|whole|, 2) == 1 tells, without the library
// call. Below 2^53 a whole double converts exactly; from there on every double is even; NaN and
// infinity are not odd.
bool oddWhole(double whole) {
    constexpr double kExactWhole = 9007199254740992.0; // 2^53
    const double magnitude = std::fabs(whole);
    return magnitude < kExactWhole && (static_cast<int64_t>(magnitude) & 1) != 0;
}

int32_t wholeSteps(double pos, double perQuarter) {
    constexpr double kTolerance = 1e-7;
    const double v = floorOf(pos * perQuarter + kTolerance);
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// --- texts. The clock's texts show what the clock runs at (a tempo from Link or the host never
// passes through the tempo knob), so they read the clock passed as owner; without one they are
// empty. The swing's text is that of its raw value, the clock's shuffle.

const CIMasterClock* clockOf(const void* owner, char* out, std::size_t size) {
    if (owner == nullptr && size > 0) out[0] = '\0';
    return static_cast<const CIMasterClock*>(owner);
}

// The offbeat sixteenth's place in percent of the eighth, as the swing is known.
void printShuffle(double shuffle, char* out, std::size_t size) {
    formatText(out, size, "%2.0f%%", 25.0 * shuffle + 50.0);
}

void tempoText(const void* owner, const ParamRow&, int, float, char* out, std::size_t size) {
    if (const CIMasterClock* c = clockOf(owner, out, size))
        formatText(out, size, "%4.1f bpm", static_cast<double>(c->m_fTempo));
}

void shuffleText(const void* owner, const ParamRow&, int, float, char* out, std::size_t size) {
    if (const CIMasterClock* c = clockOf(owner, out, size)) printShuffle(c->m_fShuffle, out, size);
}

void tapAmountText(const void* owner, const ParamRow&, int, float, char* out, std::size_t size) {
    if (const CIMasterClock* c = clockOf(owner, out, size))
        formatText(out, size, "%d", static_cast<int>(c->m_iTapAmount));
}

// Bar (from 0), beat and sixteenth, as the recording status shows them.
void positionText(const void* owner, const ParamRow&, int, float, char* out, std::size_t size) {
    const CIMasterClock* c = clockOf(owner, out, size);
    if (c == nullptr) return;
    const double pos = std::clamp(c->getPPQPos(), 0.0, 1e9);
    const int bar = static_cast<int>(pos / 4.0);
    const double inBar = pos - 4.0 * bar;
    const int beat = static_cast<int>(inBar);
    const int sixteenth = static_cast<int>(4.0 * (inBar - beat));
    formatText(out, size, "%03d:%02d:%02d", bar, beat + 1, sixteenth + 1);
}

void bpmText(const void* owner, const ParamRow&, int, float, char* out, std::size_t size) {
    if (const CIMasterClock* c = clockOf(owner, out, size))
        formatText(out, size, "%4.0f", static_cast<double>(c->m_fTempo));
}

void swingText(const void*, const ParamRow& row, int, float raw, char* out, std::size_t size) {
    printShuffle(boundedValue(row, raw), out, size);
}

using zoma::params::kNotStored;
using zoma::params::kReturnsOne;

// The song's tempo and shuffle travel with the instrument; the taps, the position and the second
// road to the tempo do not.
constexpr ParamRow kClockRows[] = {
    {.id = zoma::params::kClockTempo,
     .name = "kClockTempo",
     .label = "Tempo",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = kDefaultTempoValue,
     .flags = kReturnsOne,
     .text = tempoText},
    {.id = zoma::params::kClockShuffle,
     .name = "kClockShuffle",
     .label = "Shuffle",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.0f,
     .flags = kReturnsOne,
     .text = shuffleText},
    // 0, 0.5 and 1 stand for 2, 3 and 4 taps.
    {.id = zoma::params::kClockTapAmount,
     .name = "kClockTapAmount",
     .label = "Tap Amount",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.0f,
     .items = 3,
     .flags = kReturnsOne | kNotStored,
     .text = tapAmountText},
    // A text only: setting it changes nothing.
    {.id = zoma::params::kClockPosition,
     .name = "kClockPosition",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.0f,
     .flags = kNotStored,
     .text = positionText},
    {.id = zoma::params::kClockTempoBpm,
     .name = "kClockTempoBpm",
     .lo = kMinTempo,
     .hi = kMaxBpm,
     .def = kDefaultBpm,
     .flags = kReturnsOne | kNotStored,
     .text = bpmText},
};

// The engine keeps the swing and hands it to the clock's shuffle; the instrument stores the shuffle.
constexpr ParamRow kSwingRows[] = {
    {.id = zoma::params::kSwing,
     .name = "kSwing",
     .label = "Swing",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.0f,
     .flags = kReturnsOne | kNotStored,
     .text = swingText},
};

const ParamRow* rowOf(long id) {
    return findRow(kClockRows, zoma::makeParamId(zoma::kOwnerClock, 0, static_cast<uint32_t>(indexOf(id))));
}

} // namespace

namespace zoma::params {
ParamTable clockTable() noexcept {
    return kClockRows;
}
ParamTable swingTable() noexcept {
    return kSwingRows;
}
} // namespace zoma::params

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
    const ParamRow* row = rowOf(id);
    if (row == nullptr) return 0;
    v = boundedValue(*row, v);
    switch (row->id) {
    case zoma::params::kClockTempo:
        iparam[kIndexTempo] = v;
        setTempo(v * kTempoRange + kMinTempo);
        break;
    case zoma::params::kClockShuffle:
        iparam[kIndexShuffle] = v;
        setShuffle(v);
        break;
    case zoma::params::kClockTapAmount: {
        const float c = std::trunc(2.0f * v + 0.49f);
        m_iTapAmount = static_cast<int32_t>(c) + kMinTaps;
        iparam[kIndexTapAmount] = c / 2.0f;
        break;
    }
    case zoma::params::kClockTempoBpm:
        // The knob shows its end for a tempo beyond its range.
        iparam[kIndexBpm] = iparam[kIndexTempo] = std::clamp((v - kMinTempo) / kTempoRange, 0.0f, 1.0f);
        setTempo(v);
        break;
    default:
        return 0;
    }
    return (row->flags & zoma::params::kReturnsOne) != 0 ? 1 : 0;
}

void CIMasterClock::setDefault(long id) {
    const ParamRow* row = rowOf(id);
    // The tempo in bpm is a second road to the tempo, which is defaulted through its knob.
    if (row == nullptr || row->id == zoma::params::kClockTempoBpm) return;
    setValue(id, row->def);
}

float CIMasterClock::getValue(long id) {
    return iparam[indexOf(id)];
}

const char* CIMasterClock::getValueText(long id, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return "";
    out[0] = '\0';
    const ParamRow* row = rowOf(id);
    if (row != nullptr && row->text != nullptr)
        row->text(this, *row, row->id, iparam[indexOf(id)], out, size);
    return out;
}

const char* CIMasterClock::getValueText(long id) {
    return getValueText(id, sValueText, sizeof sValueText);
}

const char* CIMasterClock::getLabelText(long id) {
    const ParamRow* row = rowOf(id);
    return row != nullptr ? row->label : "";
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
    // Almost every run finds nothing pending: a plain load spares the exchange then (a request
    // that comes after the load is taken by the next run, as it would after the exchange).
    const unsigned pending = m_uPending.load(std::memory_order_relaxed) != 0u ? m_uPending.exchange(0u) : 0u;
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
    const double phase = floorOf(getPPQPos() * kTicksPerQuarter / static_cast<double>(note));
    const bool odd = oddWhole(phase);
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
