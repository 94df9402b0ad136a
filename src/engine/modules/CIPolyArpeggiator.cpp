// The arpeggiator's parameters, its clock step and the notes it plays.

#include "engine/modules/CIPolyArpeggiator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/Rates.h"
#include "engine/CEngine.h"
#include "engine/modules/CIMasterClock.h"
#include "engine/modules/CKeyboard.h"
#include "engine/params/EngineIds.h"
#include "engine/params/Registry.h"

namespace {

using zoma::params::boundedValue;
using zoma::params::findRow;
using zoma::params::formatText;
using zoma::params::ParamRow;

constexpr int kIndexMask = 0x3fff; // parameter index: bits 0-13 of the id

// --- texts. The selections show the item the arpeggiator plays (the arpeggiator passed as
// owner; empty without one), the amounts their raw value in percent.

template <std::size_t N> const char* textOf(const char* const (&texts)[N], int item) {
    return item >= 0 && item < static_cast<int>(N) ? texts[item] : "";
}

constexpr const char* kArpTexts[] = {"Off", "On", "Hold"};
constexpr const char* kModeTexts[] = {"Up", "Down", "Excl", "Incl", "Rand"};
constexpr const char* kTriggerTexts[] = {"Standard", "Hold", "Key sync"};
constexpr const char* kClockTexts[] = {"1/32", "1/16", "1/8", "1/4", "1/2"};

template <const auto& Texts, zoma::Relaxed<int16_t> CIPolyArpeggiator::*Item>
void itemText(const void* owner, const ParamRow&, int, float, char* out, std::size_t size) {
    const auto* arp = static_cast<const CIPolyArpeggiator*>(owner);
    formatText(out, size, "%s", arp != nullptr ? textOf(Texts, arp->*Item) : "");
}

void percentText(const void*, const ParamRow& row, int, float raw, char* out, std::size_t size) {
    formatText(out, size, "%3.0f%%", 100.0 * static_cast<double>(boundedValue(row, raw)));
}

using zoma::params::kItemAccess;

// The selections carry their item as a fraction of 0..1 (the item times 1 / (items - 1)), so hosts
// and knobs reach every item; setSelectionValue takes the item itself.
constexpr ParamRow kArpeggiatorRows[] = {
    {.id = zoma::params::kArp,
     .name = "kArp",
     .label = "Arp",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.0f,
     .items = std::size(kArpTexts),
     .flags = kItemAccess,
     .text = itemText<kArpTexts, &CIPolyArpeggiator::iARP_TYP>},
    {.id = zoma::params::kArpMode,
     .name = "kArpMode",
     .label = "Arp Mode",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.0f,
     .items = std::size(kModeTexts),
     .flags = kItemAccess,
     .text = itemText<kModeTexts, &CIPolyArpeggiator::iARP_MODE>},
    {.id = zoma::params::kArpTrigger,
     .name = "kArpTrigger",
     .label = "Arp Trigger",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.0f,
     .items = std::size(kTriggerTexts),
     .flags = kItemAccess,
     .text = itemText<kTriggerTexts, &CIPolyArpeggiator::iARP_TRIGGER>},
    // "1/8"
    {.id = zoma::params::kArpClock,
     .name = "kArpClock",
     .label = "Arp Clock",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.5f,
     .items = std::size(kClockTexts),
     .flags = kItemAccess,
     .text = itemText<kClockTexts, &CIPolyArpeggiator::iARP_CLOCK>},
    {.id = zoma::params::kArpGate,
     .name = "kArpGate",
     .label = "Gate time",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.5f,
     .text = percentText},
    {.id = zoma::params::kArpVelocity,
     .name = "kArpVelocity",
     .label = "Velocity",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 0.7f,
     .text = percentText},
    {.id = zoma::params::kArpAccent,
     .name = "kArpAccent",
     .label = "Accent",
     .lo = 0.0f,
     .hi = 1.0f,
     .def = 1.0f,
     .text = percentText},
    // Key velocity or the fixed one: a switch without a label of its own.
    {.id = zoma::params::kArpKeyVelocity, .name = "kArpKeyVelocity", .lo = 0.0f, .hi = 1.0f, .def = 1.0f},
};
static_assert(std::size(kArpeggiatorRows) == CIPolyArpeggiator::kNumParams);

int indexOf(int id) {
    return id & kIndexMask;
}

// The row of any id that reaches the arpeggiator: its owner and object bits are not looked at.
const ParamRow* rowOf(int id) {
    return findRow(kArpeggiatorRows,
                   zoma::makeParamId(zoma::kOwnerVoiceEngine, zoma::params::kArpeggiatorObject,
                                     static_cast<uint32_t>(indexOf(id))));
}

// Step lengths in clock ticks (1/96 quarter) by clock selection; the parameter reaches 0..4.
constexpr int kClockTicks[26] = {12, 24,  48,  96, 192, 384, 24, 24, 24, 24, 8,   16,  32,
                                 64, 128, 256, 24, 24,  24,  24, 18, 36, 72, 144, 288, 576};
constexpr int kDefaultClockTicks = 24;

constexpr int kMaxNote = 127;
constexpr int kOctave = 12;

// A note above 127 comes down by the fewest whole octaves that bring it to 127 or below.
int foldNote(int note) {
    if (note <= kMaxNote) return note;
    return note - kOctave * ((note - kMaxNote + kOctave - 1) / kOctave);
}

int16_t saturate16(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

} // namespace

namespace zoma::params {
ParamTable arpeggiatorTable() noexcept {
    return kArpeggiatorRows;
}
} // namespace zoma::params

// ---------------------------------------------------------------- note-off queue

bool CNoteOffQueue::add(const CNoteOff& record) {
    if (m_iCount >= kCapacity) return false;
    m_Objects[m_iCount++] = record;
    return true;
}

void CNoteOffQueue::countDown() {
    for (int i = 0; i < m_iCount; ++i) m_Objects[i].countdown = saturate16(m_Objects[i].countdown - 1);
}

bool CNoteOffQueue::takeFirst(CNoteOff* record) {
    if (m_iCount == 0) return false;
    if (record != nullptr) *record = m_Objects[0];
    std::memmove(&m_Objects[0], &m_Objects[1], sizeof(CNoteOff) * static_cast<std::size_t>(m_iCount - 1));
    --m_iCount;
    return true;
}

CNoteOff* CNoteOffQueue::firstOnChannel(int channel) {
    for (int i = 0; i < m_iCount; ++i)
        if (m_Objects[i].channel == channel) return &m_Objects[i];
    return nullptr;
}

// ---------------------------------------------------------------- construction

CIPolyArpeggiator::CIPolyArpeggiator() {
    m_Queue.clear();
    m_fTempoTicks = SAMPLERATE * 60.0f / 11520.0f; // one tick at 120 bpm
    m_pEngine = nullptr;
    timbre = 0;
    inAutoRecord = false;
    restoreDefault();
}

CIPolyArpeggiator::~CIPolyArpeggiator() {
    m_Queue.clear();
}

void CIPolyArpeggiator::restoreDefault() {
    iLength = 8;
    fGateFactor = 0.5f;
    bFixRunParameter = false;
    m_iMasterStep = 0;
    m_bIsOn = false;
    m_bIsHold = true;
    for (int i = 0; i < kNumParams; ++i) setDefault(i);
    std::memset(m_sArpeggioName, 0, sizeof m_sArpeggioName);
    reset();
}

void CIPolyArpeggiator::SetTempo(float bpm) {
    if (bpm > 0.0f) m_fTempoTicks = SAMPLERATE * 60.0f / (bpm * 96.0f);
}

// ---------------------------------------------------------------- parameters

int CIPolyArpeggiator::setValue(int id, float v) {
    const int index = indexOf(id);
    const ParamRow* row = rowOf(id);
    if (row == nullptr) {
        // Indexes without a row are kept as they come, so long as they are numbers.
        if (std::isfinite(v)) iparam[index] = v;
        return 0;
    }
    // Values from files and hosts: held to the row (the selections below read only 0..1).
    v = boundedValue(*row, v);
    iparam[index] = v;
    switch (row->id) {
    case zoma::params::kArp: {
        const int old = iARP_TYP;
        iARP_TYP = static_cast<int16_t>(2.0f * v + 0.49f);
        if (iARP_TYP == 0) {
            if (CKeyboard* kb = keyboard()) kb->ResetHold(-1);
        } else if (old == 0) {
            Start();
        }
        break;
    }
    case zoma::params::kArpMode:
        iARP_MODE = static_cast<int16_t>(4.0f * v + 0.1f);
        break;
    case zoma::params::kArpTrigger:
        iARP_TRIGGER = static_cast<int16_t>(2.0f * v + 0.1f);
        break;
    case zoma::params::kArpClock:
        iARP_CLOCK = static_cast<int16_t>(4.0f * v + 0.1f);
        break;
    case zoma::params::kArpGate:
        fGateFactor = v;
        break;
    case zoma::params::kArpVelocity:
        fVelocity = v;
        break;
    case zoma::params::kArpAccent:
        fAccent = v;
        break;
    case zoma::params::kArpKeyVelocity:
        bKeyVelocity = v > 0.5f;
        break;
    default:
        break;
    }
    return 0;
}

float CIPolyArpeggiator::getValue(int id) {
    return iparam[indexOf(id)];
}

void CIPolyArpeggiator::setDefault(int id) {
    if (const ParamRow* row = rowOf(id)) setValue(id, row->def);
}

int CIPolyArpeggiator::incrValue(int id) {
    const ParamRow* row = rowOf(id);
    if (row == nullptr) return 0;
    if (row->id == zoma::params::kArp) {
        // Off and on; "Hold" is on as well, so it steps to off.
        setSelectionValue(id, iARP_TYP != 0 ? 0 : 1);
    } else if (row->id == zoma::params::kArpKeyVelocity) {
        setValue(id, bKeyVelocity ? 0.0f : 1.0f);
    } else if ((row->flags & kItemAccess) != 0) {
        setSelectionValue(id, (getSelectionValue(id) + 1) % row->items);
    }
    return 0;
}

bool CIPolyArpeggiator::setSelectionValue(int id, int n) {
    const ParamRow* row = rowOf(id);
    if (row == nullptr || (row->flags & kItemAccess) == 0) return false;
    // Item n of `items` sits at n / (items - 1) of the raw range.
    setValue(id, static_cast<float>(n) / static_cast<float>(row->items - 1));
    return true;
}

int CIPolyArpeggiator::getSelectionValue(int id) {
    const ParamRow* row = rowOf(id);
    switch (row != nullptr ? row->id : -1) {
    case zoma::params::kArp:
        return iARP_TYP;
    case zoma::params::kArpMode:
        return iARP_MODE;
    case zoma::params::kArpTrigger:
        return iARP_TRIGGER;
    case zoma::params::kArpClock:
        return iARP_CLOCK;
    default:
        return 0;
    }
}

const char* CIPolyArpeggiator::getValueText(int id, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return "";
    out[0] = '\0';
    const ParamRow* row = rowOf(id);
    if (row != nullptr && row->text != nullptr)
        row->text(this, *row, row->id, iparam[indexOf(id)], out, size);
    return out;
}

const char* CIPolyArpeggiator::getValueText(int id) {
    return getValueText(id, sValueText, sizeof sValueText);
}

const char* CIPolyArpeggiator::getLabelText(int id) {
    const ParamRow* row = rowOf(id);
    return row != nullptr ? row->label : "";
}

// ---------------------------------------------------------------- keys

CKeyboard* CIPolyArpeggiator::keyboard() {
    return m_pEngine != nullptr ? &m_pEngine->m_Keyboard[timbre & 1] : nullptr;
}

bool CIPolyArpeggiator::isOn() {
    const bool on = iARP_TYP != 0;
    CKeyboard* kb = keyboard();
    if (kb != nullptr && on && !m_bIsOn) kb->ResetHold(-1);
    // Unless the trigger is "Hold", released keys never stay latched.
    if (kb != nullptr && !m_bIsHold) kb->ResetHold(-1);
    m_bIsOn = on;
    return on;
}

int CIPolyArpeggiator::countKeys() {
    m_bIsHold = iARP_TRIGGER == 1;
    CKeyboard* kb = keyboard();
    if (kb == nullptr) return 0;
    return m_bIsHold ? kb->countKeysHold(-1) : kb->countKeysPressed(-1);
}

bool CIPolyArpeggiator::getKey(int n, int* channel, int* key, int* velocity) {
    m_bIsHold = iARP_TRIGGER == 1;
    CKeyboard* kb = keyboard();
    if (kb == nullptr) return false;
    return m_bIsHold ? kb->GetNthKeyWithHold(n, channel, key, velocity)
                     : kb->GetNthKey(n, channel, key, velocity);
}

int CIPolyArpeggiator::getNoteNumber(int order) {
    const int keys = countKeys();
    // The keys are counted again here; a release in between can leave none.
    if (keys <= 0 || order < 1) return 0;
    const int m = (order - 1) % keys;
    const int q = (order - 1) / keys;
    switch (iARP_MODE) {
    case 0: // Up
        return m + 1;
    case 1: // Down
        return keys - m;
    case 2: { // Excl: 1, 2, .., K, K - 1, .., 2, 1, 2, ...
        if (keys == 1 || order < 2) return 1;
        const int period = 2 * (keys - 1);
        const int pos = (order - 1) % period;
        return pos < keys ? pos + 1 : 2 * keys - 1 - pos;
    }
    case 3: // Incl: 1, .., K, K, .., 1, 1, ..
        return q % 2 == 0 ? m + 1 : keys - m;
    case 4: // Rand
        return static_cast<int>(m_Random.next() % static_cast<uint32_t>(keys)) + 1;
    default:
        return 0;
    }
}

int CIPolyArpeggiator::getClockPPQ() const {
    const int c = iARP_CLOCK;
    return c >= 0 && c <= 25 ? kClockTicks[c] : kDefaultClockTicks;
}

int CIPolyArpeggiator::patternLength() const {
    return std::clamp<int>(iLength, 1, kSteps);
}

// ---------------------------------------------------------------- transport

void CIPolyArpeggiator::Start() {
    m_iMasterStep = 0;
    m_iCurrStep = 0;
    if (CKeyboard* kb = keyboard()) kb->ResetHold(-1);
}

void CIPolyArpeggiator::triggerNote() {
    CKeyboard* kb = keyboard();
    if (m_pClock == nullptr || kb == nullptr || iARP_TRIGGER != 2) return;
    // Only the first key of a new chord restarts clock and pattern.
    if (kb->countKeysPressed(-1) != 1) return;
    m_pClock->reset();
    m_iMasterStep = 0;
    m_iCurrStep = 0;
    Start();
}

void CIPolyArpeggiator::startWithClock() {
    // The clock re-anchors on the engine's sample counter at its next run, whatever its value,
    // so the render thread's counter is left alone.
    if (m_pClock != nullptr) m_pClock->reset();
    Start();
}

void CIPolyArpeggiator::Stop() {
    if (CKeyboard* kb = keyboard()) kb->ResetHold(-1);
}

void CIPolyArpeggiator::resetClock() {
    if (m_pClock == nullptr) return;
    m_pClock->reset();
    m_iMasterStep = 0;
    m_iCurrStep = 0;
}

// ---------------------------------------------------------------- the clock step (render thread)

void CIPolyArpeggiator::GetNextEvent(unsigned int) {
    if (m_pClock == nullptr) return;
    const int ppq = getClockPPQ();
    // The shuffle acts on the arpeggiator's step value.
    m_pClock->shuffleNotePPQ = ppq;
    if (!m_pClock->m_bTick) return;

    if (m_pClock->m_Curr384th % ppq == 0) {
        if (!isOn()) {
            // Switched off: the pattern stands, pending notes still end on time.
            m_CountKeysPressed = 0;
        } else {
            const int keys = countKeys();
            const int len = patternLength();
            int step = m_iMasterStep;
            // The length may have shrunk under the step since the last one.
            if (step < 0 || step >= len) step = 0;
            if (keys <= 0) {
                m_CountKeysPressed = 0;
            } else {
                m_CountKeysPressed = keys;
                playStep(step, std::min(keys, static_cast<int>(kMaxKeys)), ppq);
            }
            m_iCurrStep = step;
            m_iMasterStep = step + 1 >= len ? 0 : step + 1;
        }
    }
    NoteOff();
}

void CIPolyArpeggiator::playStep(int s, int keys, int ppq) {
    const int n = (s + 1) % patternLength();

    const int transpose = iaTranspose[s];
    const bool rest = transpose < kRestBelow;
    const int offset = transpose + kOctave * iaOctave[s];
    const bool accent = baAccent[s];
    const bool tieNext = baTie[n];
    const bool singleNext = iaOrder[n] > 0;

    auto velocityFor = [&](int keyVelocity) {
        if (accent) return static_cast<int>(fAccent * 127.0f);
        if (!bKeyVelocity) return static_cast<int>(fVelocity * 127.0f);
        return keyVelocity;
    };

    int channel = 0, key = 0, velocity = 0;
    const int order = iaOrder[s];
    if (order <= 0) {
        // Chord step: every held key. Before a single-note step only the lowest is held over.
        for (int i = 1; i <= keys; ++i) {
            if (!getKey(i, &channel, &key, &velocity)) continue;
            m_cpNoteValue[i - 1] = key;
            m_cpNoteVelocity[i - 1] = velocity;
            if (rest) continue;
            NoteOn(channel, foldNote(key + offset), velocityFor(velocity), tieNext, i >= 2 && singleNext,
                   ppq);
        }
        return;
    }

    const int k = getNoteNumber(order);
    if (k < 1 || k > keys || !getKey(k, &channel, &key, &velocity)) return;
    m_cpNoteValue[0] = key;
    m_cpNoteVelocity[0] = velocity;
    if (rest) return;
    const int note = foldNote(key + offset);
    if (baTie[s]) {
        // A tied step on the note that still sounds holds it on instead of starting it again.
        CNoteOff* held = m_Queue.firstOnChannel(0);
        if (held != nullptr && held->note == note) {
            if (tieNext) held->countdown = saturate16(held->countdown + ppq / 2 + 2);
            return;
        }
    }
    NoteOn(channel, note, velocityFor(velocity), tieNext, false, ppq);
}

void CIPolyArpeggiator::NoteOn(int channel, int note, int velocity, bool tie, bool shortNote, int ppq) {
    // A note pushed below the keyboard is not played (the note path has no key for it).
    if (note < 0) return;
    if (m_pEngine != nullptr) m_pEngine->arpNoteOn(timbre, channel, note, velocity);

    const float gate = fGateFactor;
    int length;
    if (!tie) {
        const int g = static_cast<int>(gate * static_cast<float>(ppq));
        length = g >= ppq ? ppq - 1 : std::max(g, 1);
    } else if (shortNote) {
        length = ppq - 1;
    } else {
        const int g = static_cast<int>((gate + 1.0f) * static_cast<float>(ppq));
        length = g >= 2 * ppq ? 2 * ppq - 1 : g;
    }

    CNoteOff record;
    record.channel = static_cast<int16_t>(channel);
    record.note = static_cast<int16_t>(note);
    record.countdown = saturate16(length);
    if (!m_Queue.add(record)) {
        // The pool is full: the oldest pending note ends now, so none is ever left sounding.
        CNoteOff oldest;
        if (m_Queue.takeFirst(&oldest) && m_pEngine != nullptr)
            m_pEngine->arpNoteOff(timbre, oldest.channel, oldest.note, 0);
        m_Queue.add(record);
    }
}

void CIPolyArpeggiator::NoteOff() {
    m_Queue.countDown();
    m_Queue.getNoteOff([this](const CNoteOff& r) {
        if (m_pEngine != nullptr) m_pEngine->arpNoteOff(timbre, r.channel, r.note, 0);
    });
}

void CIPolyArpeggiator::releaseQueued() {
    if (m_pEngine != nullptr)
        for (int i = 0; i < m_Queue.size(); ++i)
            m_pEngine->arpNoteOff(timbre, m_Queue.at(i).channel, m_Queue.at(i).note, 0);
    m_Queue.clear();
}
