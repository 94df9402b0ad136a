#include "app/EngineMidiSink.h"

#include "app/MidiDispatcher.h"
#include "engine/CEngine.h"
#include "engine/MIDILearn.h"
#include "engine/params/EngineIds.h"

void EngineMidiSink::noteOn(int channel, int key, int velocity) {
    m_Engine.noteOn(channel, key, velocity);
    m_Engine.m_bMIDINoteReceived = true;
    // A recording armed for a number of bars starts at the first key.
    m_Engine.m_AudioRecorder.triggerStart();
}

void EngineMidiSink::noteOff(int channel, int key, int velocity) {
    m_Engine.noteOff(channel, key, velocity);
    m_Engine.m_bMIDINoteReceived = true;
}

void EngineMidiSink::polyPressure(int key, float value) {
    m_Engine.setPolyAftertouch(key, value);
}

void EngineMidiSink::controller(int channel, int controller, float value) {
    m_Engine.setController(channel, controller, value, false);
}

void EngineMidiSink::pedal(bool down) {
    m_Engine.setPedal(down);
}

void EngineMidiSink::bankSelect(int bank) {
    m_Engine.selectMIDIBank(bank);
}

void EngineMidiSink::programChange(int program) {
    // The engine hands the file work to the main thread.
    m_Engine.selectMIDIProgram(program);
}

void EngineMidiSink::channelPressure(int channel, float value) {
    m_Engine.setChannelAftertouch(channel, value);
}

void EngineMidiSink::pitchBend(int channel, float bend) {
    m_Engine.setPitchbendFromMIDI(channel, bend);
}

void EngineMidiSink::rawMessage(unsigned status, unsigned data1, unsigned data2) {
    m_Engine.m_ZOMA.midiDecodeStatus(static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
                                     static_cast<unsigned char>(data2));
}

void EngineMidiSink::learn(float value, int controller, int channel) {
    if (m_Engine.midiLearn) m_Engine.midiLearn->setValue(value, controller, channel);
}

void EngineMidiSink::allNotesOff() {
    m_Engine.allNotesOff(-1);
    m_Engine.m_bMIDINoteReceived = true;
}

void EngineMidiSink::allSoundOff() {
    m_Engine.panic();
}

void EngineMidiSink::clockStart() {
    // The arpeggiators of the sounding bank restart with the clock.
    const int bank = m_Engine.m_ZOMA.rrprog;
    m_Engine.m_ZOMA.m_Arpeggiator[bank].startWithClock();
    m_Engine.m_ZOMA.m_Arpeggiator[bank + 1].startWithClock();
    // A recording armed for a number of bars starts with the sequence.
    m_Engine.m_AudioRecorder.triggerStart();
}

void EngineMidiSink::clockStop() {
    // The sounding bank's arpeggiators stop and release their held keys.
    const int bank = m_Engine.m_ZOMA.rrprog;
    m_Engine.m_ZOMA.m_Arpeggiator[bank].Stop();
    m_Engine.m_ZOMA.m_Arpeggiator[bank + 1].Stop();
}

void EngineMidiSink::setTempo(float bpm) {
    m_Engine.setValue(zoma::params::kClockTempoBpm, bpm, false);
}

bool EngineMidiSink::midiClockSync() const {
    return m_Engine.m_MIDIClockSync;
}

bool EngineMidiSink::activeMPE() const {
    return m_Dispatcher != nullptr && MidiDispatcher::isMPESetting(m_Dispatcher->inputChannel());
}
