// Note entry and voice allocation: every played note reaches the voices here.
//
// Hand-over: noteOn, noteOff and the performance controls may be called from the MIDI thread,
// the main thread and host threads while audio renders. They only check their arguments,
// quantize the key (the one result a caller needs back) and push an event into a fixed-size
// lock-free queue. The render thread applies the queue at the start of each block (CEngine::
// modtick), so the slot tables, the keyboards and the voice records have a single writer and the
// render path never waits. The plugin, whose host events arrive on the render thread itself,
// applies events directly with applyNoteEvent. A MIDI program change goes to the main thread.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "engine/CEngine.h"
#include "engine/EngineViewController.h"
#include "core/RelaxedAccess.h"

namespace {
constexpr int kNumKeys = 128;
constexpr int kNumChannels = 16;
constexpr int kMaxUnison = 8;         // a mono timbre owns eight fixed slots
constexpr int kProgramsPerBank = 8;   // bank select picks one of eight categories
constexpr int kStuckKeyVelocity = 64; // release velocity of a slot freed by setMaxVoices

bool validKey(int key) {
    return key >= 0 && key < kNumKeys;
}
bool validChannel(int channel) {
    return channel >= 0 && channel < kNumChannels;
}
int16_t midiVelocity(int velocity) {
    return static_cast<int16_t>(std::clamp(velocity, 0, 127));
}
} // namespace

// ---------------------------------------------------------------- entry from any thread

zoma::NoteEvent CEngine::noteOnEvent(int channel, int key, int velocity) const {
    zoma::NoteEvent event;
    if (!validChannel(channel) || !validKey(key)) return event;
    event.type = zoma::NoteEventType::NoteOn;
    event.channel = static_cast<int16_t>(channel);
    event.key = static_cast<int16_t>(key);
    event.quantized = static_cast<int16_t>(std::clamp(m_Scale.transform(static_cast<unsigned>(key)), 0, 127));
    event.velocity = midiVelocity(velocity);
    event.flag = viewController != nullptr && viewController->activeMPE();
    return event;
}

zoma::NoteEvent CEngine::noteOffEvent(int channel, int key, int velocity) const {
    zoma::NoteEvent event;
    if (!validChannel(channel) || !validKey(key)) return event;
    event.type = zoma::NoteEventType::NoteOff;
    event.channel = static_cast<int16_t>(channel);
    event.key = static_cast<int16_t>(key);
    event.quantized = static_cast<int16_t>(std::clamp(m_Scale.transform(static_cast<unsigned>(key)), 0, 127));
    event.velocity = midiVelocity(velocity);
    return event;
}

bool CEngine::postNoteEvent(const zoma::NoteEvent& event) {
    if (event.type == zoma::NoteEventType::None) return true;
    if (m_NoteEvents.tryPush(event)) return true;
    m_iDroppedNoteEvents.fetch_add(1, std::memory_order_relaxed);
    return false;
}

int CEngine::noteOn(int channel, int key, int velocity) {
    const zoma::NoteEvent event = noteOnEvent(channel, key, velocity);
    postNoteEvent(event);
    return event.type == zoma::NoteEventType::None ? 0 : event.quantized;
}

void CEngine::noteOff(int channel, int key, int velocity) {
    postNoteEvent(noteOffEvent(channel, key, velocity));
}

void CEngine::setPedal(bool down) {
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::Pedal;
    event.flag = down;
    postNoteEvent(event);
}

void CEngine::setPitchbendFromMIDI(int channel, float bend) {
    if (!validChannel(channel) || !std::isfinite(bend)) return;
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::PitchbendFromMIDI;
    event.channel = static_cast<int16_t>(channel);
    event.value = std::clamp(bend, -1.0f, 1.0f);
    postNoteEvent(event);
}

void CEngine::setPitchbend(int channel, float bend) {
    if (!validChannel(channel) || !std::isfinite(bend)) return;
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::Pitchbend;
    event.channel = static_cast<int16_t>(channel);
    event.value = bend;
    postNoteEvent(event);
}

void CEngine::setController(int channel, int controller, float value, bool flag) {
    if (!validChannel(channel) || controller < 0 || controller > 127 || !std::isfinite(value)) return;
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::Controller;
    event.channel = static_cast<int16_t>(channel);
    event.number = static_cast<int16_t>(controller);
    event.value = std::clamp(value, 0.0f, 1.0f);
    event.flag = flag;
    postNoteEvent(event);
}

void CEngine::setChannelAftertouch(int channel, float value) {
    if (!validChannel(channel) || !std::isfinite(value)) return;
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::ChannelAftertouch;
    event.channel = static_cast<int16_t>(channel);
    event.value = std::clamp(value, 0.0f, 1.0f);
    postNoteEvent(event);
}

void CEngine::setPolyAftertouch(int key, float value) {
    if (!validKey(key) || !std::isfinite(value)) return;
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::PolyAftertouch;
    event.key = static_cast<int16_t>(key);
    event.value = std::clamp(value, 0.0f, 1.0f);
    postNoteEvent(event);
}

void CEngine::allNotesOff(int timbre) {
    if (timbre < -1 || timbre > 1) return;
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::AllNotesOff;
    event.number = static_cast<int16_t>(timbre);
    postNoteEvent(event);
}

void CEngine::allRRNotesOff(int part) {
    if (part < 0 || part >= CEngineZOMA::kParts) return;
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::AllRRNotesOff;
    event.number = static_cast<int16_t>(part);
    postNoteEvent(event);
}

void CEngine::panic() {
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::Panic;
    postNoteEvent(event);
}

void CEngine::setMaxVoices(int n) {
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::SetMaxVoices;
    // Out-of-range limits still free stuck slots; the limit itself then stays.
    event.number = static_cast<int16_t>(std::clamp(n, -1, CEngineZOMA::kVoices + 1));
    postNoteEvent(event);
}

// ---------------------------------------------------------------- render thread

void CEngine::applyNoteEvents() {
    // At most one queue's worth per block, so busy producers cannot hold the render thread.
    zoma::NoteEvent event;
    for (std::size_t n = 0; n < zoma::kNoteEventCapacity && m_NoteEvents.tryPop(event); ++n)
        applyNoteEvent(event);
}

int CEngine::applyNoteEvent(const zoma::NoteEvent& e) {
    using zoma::NoteEventType;
    switch (e.type) {
    case NoteEventType::None:
        return 0;
    case NoteEventType::NoteOn:
        return applyNoteOn(e.channel, e.key, e.quantized, e.velocity, e.flag);
    case NoteEventType::NoteOff:
        applyNoteOff(e.channel, e.quantized, e.velocity);
        return 0;
    case NoteEventType::Pedal:
        m_ZOMA.setPedal(e.flag);
        return 0;
    case NoteEventType::PitchbendFromMIDI:
        m_ZOMA.setPitchbendFromMIDI(e.channel, e.value);
        return 0;
    case NoteEventType::Pitchbend:
        m_ZOMA.setPitchbend(e.channel, e.value);
        return 0;
    case NoteEventType::Controller:
        m_ZOMA.setController(e.channel, e.number, e.value, e.flag);
        return 0;
    case NoteEventType::ChannelAftertouch:
        m_ZOMA.setChannelAftertouch(e.channel, e.value);
        return 0;
    case NoteEventType::PolyAftertouch:
        m_ZOMA.setPolyAftertouch(e.key, e.value);
        return 0;
    case NoteEventType::AllNotesOff:
        applyAllNotesOff(e.number);
        return 0;
    case NoteEventType::AllRRNotesOff:
        applyAllRRNotesOff(e.number);
        return 0;
    case NoteEventType::Panic:
        applyPanic();
        return 0;
    case NoteEventType::SetMaxVoices:
        applySetMaxVoices(e.number);
        return 0;
    }
    return 0;
}

int CEngine::voiceLimit() const {
    return std::clamp<int>(m_ZOMA.m_iMaxNumVoices, 1, CEngineZOMA::kVoices);
}

// The unison count as stored may be anything; 0 would start nothing and never finish a pass.
int CEngine::unisonCount(int part) const {
    return std::clamp<int>(zoma::loadRelaxed(m_ZOMA.p[part & 3].cMONOPHONIC), 1, kMaxUnison);
}

// Whether a part plays its fixed mono slots (its voice mode is set from other threads).
bool CEngine::isMonoPart(int part) const {
    return zoma::loadRelaxed(m_ZOMA.p[part & 3].cPROG_VOICES) < 2 || voiceLimit() < 2;
}

// The fixed slots of a mono timbre: timbre t owns t * width .. t * width + width - 1. Below 16
// voices both timbres share the limit, so neither reaches into the other's slots or past it.
int CEngine::monoSlotWidth() const {
    return std::clamp(voiceLimit() / 2, 1, kMaxUnison);
}

int CEngine::applyNoteOn(int channel, int key, int q, int velocity, bool mpe) {
    if (!validChannel(channel) || !validKey(key) || !validKey(q)) return 0;
    velocity = midiVelocity(velocity);
    CEngineZOMA& z = m_ZOMA;
    const bool pressed = m_Keyboard[0].KeyIsOn(0, q) || m_Keyboard[1].KeyIsOn(0, q);

    // With hold on, pressing a held key again releases it.
    if (m_bKeyHold && pressed) {
        m_bKeyboardChanged = true;
        m_Keyboard[0].DeleteNote(0, q);
        m_Keyboard[1].DeleteNote(0, q);
        _noteOff(q, velocity);
        return q;
    }

    // Split learning takes the key as played; the note still sounds.
    if (m_bSetSplitpoint) {
        m_bSetSplitpoint = false;
        z.timbralSplitPoint = key;
        updateView();
    }

    if (pressed && !mpe) return q;
    m_bKeyboardChanged = true;

    switch (static_cast<int>(z.timbralMode)) {
    case 0:
        routeNoteOn(z.currentTimbre, channel, q, velocity);
        break;
    case 1:
    case 3:
        routeNoteOn(0, channel, q, velocity);
        routeNoteOn(1, channel, q, velocity);
        break;
    case 2:
        routeNoteOn(q < z.timbralSplitPoint ? 0 : 1, channel, q, velocity);
        break;
    default:
        break;
    }
    return q;
}

void CEngine::routeNoteOn(int timbre, int channel, int q, int velocity) {
    CEngineZOMA& z = m_ZOMA;
    const int t = timbre & 1;
    CIPolyArpeggiator& arp = z.m_Arpeggiator[z.rrprog + t];
    // A recording arpeggiator writes the key into its pattern instead of playing it.
    if (arp.inAutoRecord) {
        arp.recordNote(q, velocity);
        return;
    }
    m_Keyboard[t].InsertNote(0, q, velocity);
    // A running arpeggiator plays the held keys itself.
    if (arp.isOn()) {
        arp.triggerNote();
        return;
    }
    _noteOn(t, channel, q, velocity);
}

void CEngine::applyNoteOff(int channel, int q, int velocity) {
    if (m_bKeyHold) return; // held notes stay until released through hold or all-notes-off
    if (!validChannel(channel) || !validKey(q)) return;
    velocity = midiVelocity(velocity);
    CEngineZOMA& z = m_ZOMA;
    z.polyNoteNumber = (z.polyNoteNumber + 1) % 16;
    m_bKeyboardChanged = true;

    switch (static_cast<int>(z.timbralMode)) {
    case 0:
        m_Keyboard[0].DeleteNote(0, q);
        m_Keyboard[1].DeleteNote(0, q);
        releaseRule(z.currentTimbre, channel, q, velocity);
        break;
    case 1:
    case 3:
        m_Keyboard[0].DeleteNote(0, q);
        m_Keyboard[1].DeleteNote(0, q);
        releaseRule(0, channel, q, velocity);
        releaseRule(1, channel, q, velocity);
        break;
    case 2: {
        // The key is released on the side it went down on: split learning may have moved the
        // split point while it was held.
        bool lower = m_Keyboard[0].KeyIsOn(0, q);
        bool upper = m_Keyboard[1].KeyIsOn(0, q);
        if (!lower && !upper) {
            lower = q < z.timbralSplitPoint;
            upper = !lower;
        }
        if (lower) {
            m_Keyboard[0].DeleteNote(0, q);
            releaseRule(0, channel, q, velocity);
        }
        if (upper) {
            m_Keyboard[1].DeleteNote(0, q);
            releaseRule(1, channel, q, velocity);
        }
        break;
    }
    default:
        break;
    }
}

void CEngine::releaseRule(int timbre, int channel, int q, int velocity) {
    CEngineZOMA& z = m_ZOMA;
    const int t = timbre & 1;
    if (!isMonoPart(z.rrprog + t)) {
        _noteOff(q, velocity);
        return;
    }
    // A mono voice follows only its sounding key: some slot of this timbre holds q. Looking at
    // every slot (not only the first fixed one) keeps a voice releasable after the other timbre
    // stole part of its slots, after a bank flip and after the limit moved its fixed slots.
    auto holdsQ = [&](int slot) {
        return m_bNoteIsOn[slot] && m_LastNoteOn[slot] == q && z.vi[slot].cTIMBRE % 2 == t;
    };
    bool sounding = false;
    for (int slot = 0; slot < CEngineZOMA::kVoices && !sounding; ++slot) sounding = holdsQ(slot);
    if (!sounding) return;

    // It returns to the lowest key still down, or ends.
    int key = 0, keyVelocity = 0;
    if (!m_Keyboard[t].retriggerNote(0, &key, &keyVelocity) || !validKey(key) || key == q) {
        _noteOff(q, velocity);
        return;
    }
    _noteOn(t, channel, key, keyVelocity);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        if (!holdsQ(slot)) continue; // left outside today's fixed slots
        releaseSlot(slot, q, velocity);
        m_bNoteIsOn[slot] = false;
        m_LastNoteOn[slot] = 0;
    }
}

int CEngine::_noteOn(int timbre, int channel, int key, int velocity) {
    if (timbre < 0 || timbre > 1 || !validChannel(channel) || !validKey(key)) return 0;
    velocity = midiVelocity(velocity);
    CEngineZOMA& z = m_ZOMA;
    const int limit = voiceLimit();
    const int part = z.rrprog + timbre;
    const int unison = unisonCount(part);
    int n = unison;

    // Load thinning: with the render load high, a note starts half its unison slots and only
    // re-uses released voices that still sound.
    bool thin = false;
    int busy = 0;
    for (int slot = 0; slot < limit; ++slot)
        if (z.iVSVoiceMuteCounter[slot] < 100) ++busy;
    if (busy >= 3) {
        const int bank = z.rrprog;
        int wouldStart;
        switch (static_cast<int>(z.timbralMode)) {
        case 0:
            wouldStart = unisonCount(bank + z.currentTimbre);
            break;
        case 1:
        case 3:
            wouldStart = unisonCount(bank) + unisonCount(bank + 1);
            break;
        case 2:
            wouldStart = unisonCount(bank + (key < z.timbralSplitPoint ? 0 : 1));
            break;
        default:
            wouldStart = 1;
            break;
        }
        const float load = z.cpu_load;
        thin =
            load > 0.75f ||
            (load > 0.5f && load * static_cast<float>(wouldStart + busy) / static_cast<float>(busy) > 0.75f);
    }
    if (thin) n = std::max(1, n / 2);

    // A mono part plays its fixed slots, legato when a slot still holds a key.
    if (isMonoPart(part)) {
        const int width = monoSlotWidth();
        const int count = std::min(unison, width);
        for (int i = 0; i < count; ++i) {
            const int slot = timbre * width + i;
            z.noteChannelOn(timbre, channel, slot, key, velocity, m_bNoteIsOn[slot]);
            m_bNoteIsOn[slot] = true;
            m_LastNoteOn[slot] = key;
        }
        return key;
    }

    // First pass: free slots, walking on from the last one taken.
    int started = 0;
    for (int tries = 0; tries < limit; ++tries) {
        m_iNoteIndex = (m_iNoteIndex + 1) % limit;
        const int slot = m_iNoteIndex;
        if (m_bNoteIsOn[slot] || !z.isReusable(slot)) continue;
        if (thin) {
            if (z.iVSVoiceMuteCounter[slot] > 99) continue; // thinning never wakes an idle slot
            z.iVSVoiceMuteCounter[slot] = CEngineZOMA::kIdleState;
        }
        m_LastNoteOn[slot] = key;
        m_bNoteIsOn[slot] = true;
        z.noteChannelOn(timbre, channel, slot, key, velocity, thin);
        if (++started == n) return key;
    }
    if (thin) return 0;

    // Second pass: steal sounding slots in rotation, starting where the first pass stopped.
    m_iNoteIndex %= limit;
    for (int steps = 0; steps < limit; ++steps) {
        const int slot = m_iNoteIndex;
        const bool sounding = z.iVSVoiceMuteCounter[slot] < 100;
        if (sounding) {
            m_LastNoteOn[slot] = key;
            m_bNoteIsOn[slot] = true;
            z.noteChannelOn(timbre, channel, slot, key, velocity, true);
        }
        m_iNoteIndex = (m_iNoteIndex + 1) % limit;
        if (sounding && ++started == n) return key;
    }
    return key;
}

void CEngine::releaseSlot(int slot, int key, int velocity) {
    CEngineZOMA& z = m_ZOMA;
    if (slot < voiceLimit()) {
        z.noteChannelOff(slot, key, velocity);
        return;
    }
    // The render does not visit slots above the limit: such a voice is silent already.
    z.vi[slot].cKB_GATE_I = z.vi[slot].cKB_TRIGGER_I = 0;
    z.iVSVoiceMuteCounter[slot] = CEngineZOMA::kIdleState;
}

void CEngine::_noteOff(int, int, int key, int velocity) {
    if (key != -1 && !validKey(key)) return;
    velocity = midiVelocity(velocity);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        if (key == -1) {
            releaseSlot(slot, m_LastNoteOn[slot], velocity);
        } else if (m_bNoteIsOn[slot] && m_LastNoteOn[slot] == key) {
            releaseSlot(slot, key, velocity);
        } else {
            continue;
        }
        m_bNoteIsOn[slot] = false;
        m_LastNoteOn[slot] = 0;
    }
}

int CEngine::arpNoteOn(int timbre, int channel, int key, int velocity) {
    if (timbre < 0 || timbre > 1 || !validKey(key)) return 0;
    return _noteOn(timbre, channel, m_Scale.transform(static_cast<unsigned>(key)), velocity);
}

void CEngine::arpNoteOff(int timbre, int, int key, int velocity) {
    if (timbre < 0 || timbre > 1 || !validKey(key)) return;
    const int q = m_Scale.transform(static_cast<unsigned>(key));
    velocity = midiVelocity(velocity);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        if (!m_bNoteIsOn[slot] || m_LastNoteOn[slot] != q || m_ZOMA.vi[slot].cTIMBRE % 2 != timbre) continue;
        releaseSlot(slot, 0, velocity);
        m_bNoteIsOn[slot] = false;
        m_LastNoteOn[slot] = 0;
    }
}

void CEngine::applyAllNotesOff(int timbre) {
    if (timbre < -1 || timbre > 1) return;
    m_ZOMA.setPedal(false);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        if (!m_bNoteIsOn[slot]) continue;
        if (timbre != -1 && m_ZOMA.vi[slot].cTIMBRE % 2 != timbre) continue;
        m_bNoteIsOn[slot] = false; // the stored key stays
        releaseSlot(slot, m_LastNoteOn[slot], 0);
    }
    if (timbre == -1) {
        m_Keyboard[0].Init();
        m_Keyboard[1].Init();
    } else {
        m_Keyboard[timbre].Init();
    }
}

void CEngine::applyAllRRNotesOff(int part) {
    if (part < 0 || part >= CEngineZOMA::kParts) return;
    m_ZOMA.setPedal(false);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        const int voicePart = m_ZOMA.vi[slot].cTIMBRE;
        if (!m_bNoteIsOn[slot] || (voicePart != part && voicePart != part + 1)) continue;
        m_bNoteIsOn[slot] = false;
        const int key = m_LastNoteOn[slot];
        // Layers press the key on both keyboards; a key left pressed would be refused later.
        m_Keyboard[0].DeleteNote(0, key);
        m_Keyboard[1].DeleteNote(0, key);
        releaseSlot(slot, key, 0);
    }
}

void CEngine::applyPanic() {
    applyAllNotesOff(-1);
    m_ZOMA.panic();
    m_bMIDINoteReceived = true;
}

void CEngine::applySetMaxVoices(int n) {
    CEngineZOMA& z = m_ZOMA;
    // Slots still assigned to key 0 are stuck; free them.
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        if (!m_bNoteIsOn[slot] || m_LastNoteOn[slot] != 0) continue;
        releaseSlot(slot, 0, kStuckKeyVelocity);
        m_bNoteIsOn[slot] = false;
    }
    if (n < 2 || n > CEngineZOMA::kVoices) return;

    // Lowering the limit releases the slots above it while they are still addressed as
    // themselves; the render stops visiting them, so they are idle from here on.
    const int old = voiceLimit();
    for (int slot = n; slot < CEngineZOMA::kVoices; ++slot) {
        if (m_bNoteIsOn[slot]) {
            if (slot < old) z.noteChannelOff(slot, m_LastNoteOn[slot], 0);
            m_bNoteIsOn[slot] = false;
            m_LastNoteOn[slot] = 0;
        }
        z.vi[slot].cKB_GATE_I = z.vi[slot].cKB_TRIGGER_I = 0;
        z.iVSVoiceMuteCounter[slot] = CEngineZOMA::kIdleState;
    }
    m_iNoteIndex %= n;
    z.m_iMaxNumVoices = n;
}

// ---------------------------------------------------------------- queries

bool CEngine::isNoteOn(int channel, int key) const {
    if (!validKey(key)) return false;
    if (channel == -1) {
        for (int c = 0; c < kNumChannels; ++c)
            if (m_Keyboard[0].KeyIsOn(c, key) || m_Keyboard[1].KeyIsOn(c, key)) return true;
        return false;
    }
    if (!validChannel(channel)) return false;
    return m_Keyboard[0].KeyIsOn(channel, key) || m_Keyboard[1].KeyIsOn(channel, key);
}

unsigned short CEngine::getNoteFromScaled(unsigned short key) const {
    return static_cast<unsigned short>(m_Scale.transform(key));
}

std::pair<float, float> CEngine::getLiveKeyboardRange() const {
    return m_iKeyboardSize != 0 ? std::pair{36.0f, 24.0f} : std::pair{24.0f, 24.0f};
}

// ---------------------------------------------------------------- program and bank select

void CEngine::selectMIDIProgram(int n) {
    if (n < 0 || n > 127) return;
    zoma::MainMessage message;
    message.type = kMessageMIDIProgram;
    message.target = this;
    message.arg1 = n;
    mainQueue.post(message);
}

void CEngine::selectMIDIBank(int n) {
    zoma::MainMessage message;
    message.type = kMessageMIDIBank;
    message.target = this;
    message.arg1 = n;
    mainQueue.post(message);
}

void CEngine::handleMainMessage(const zoma::MainMessage& message) {
    switch (message.type) {
    case kMessageMIDIProgram:
        applyMIDIProgram(message.arg1);
        break;
    case kMessageMIDIBank:
        presetCategory = message.arg1 % kProgramsPerBank; // keeps the sign of n
        break;
    default:
        break;
    }
}

int CEngine::findMIDIProgram(int n) const {
    if (n < 0 || n > 127) return -1;
    // Program n is the first file whose own name holds the number sign and n + 1 in three
    // digits, written plainly or percent-encoded; folder names do not count.
    char plain[8], encoded[10];
    std::snprintf(plain, sizeof plain, "#%03d", n + 1);
    std::snprintf(encoded, sizeof encoded, "%%23%03d", n + 1);
    for (std::size_t i = 0; i < presetsAllURLs.size(); ++i) {
        std::string_view url = presetsAllURLs[i];
        const std::size_t slash = url.find_last_of('/');
        const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
        if (name.find(plain) != std::string_view::npos || name.find(encoded) != std::string_view::npos)
            return static_cast<int>(i);
    }
    return -1;
}

void CEngine::applyMIDIProgram(int n) {
    if (n == lastMIDIProgramChange) return;
    const int found = findMIDIProgram(n);
    if (found >= 0) {
        m_ZOMA.currentTimbre = 0;
        if (loadMIDIProgramInstrument)
            loadMIDIProgramInstrument(presetsAllURLs[static_cast<std::size_t>(found)]);
        m_bMIDIControllerReceived = true;
    }
    lastMIDIProgramChange = n;
}
