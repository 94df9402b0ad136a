#pragma once

// The MIDI dispatcher's operations carried out on the engine.
//
// Threads: the MIDI threads. The engine queues notes and controllers for the render thread and
// posts program changes (which load files) to the main thread.

#include "app/MidiSink.h"

class CEngine;
class MidiDispatcher;

class EngineMidiSink final : public MidiSink {
public:
    explicit EngineMidiSink(CEngine& engine) : m_Engine(engine) {}
    // Main thread, once: where the channel setting (for activeMPE) is read.
    void setDispatcher(const MidiDispatcher* dispatcher) { m_Dispatcher = dispatcher; }

    void noteOn(int channel, int key, int velocity) override;
    void noteOff(int channel, int key, int velocity) override;
    void polyPressure(int key, float value) override;
    void controller(int channel, int controller, float value) override;
    void pedal(bool down) override;
    void bankSelect(int bank) override;
    void programChange(int program) override;
    void channelPressure(int channel, float value) override;
    void pitchBend(int channel, float bend) override;
    void rawMessage(unsigned status, unsigned data1, unsigned data2) override;
    void learn(float value, int controller, int channel) override;
    void allNotesOff() override;
    void allSoundOff() override;
    void clockStart() override;
    void clockStop() override;
    void setTempo(float bpm) override;
    bool midiClockSync() const override;
    bool activeMPE() const override;

private:
    CEngine& m_Engine;
    const MidiDispatcher* m_Dispatcher = nullptr;
};
