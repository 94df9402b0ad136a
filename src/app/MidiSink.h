#pragma once

// What the MIDI dispatcher does to the engine, one operation per kind of message. The
// application's EngineMidiSink forwards to CEngine; tests record the calls.
//
// Threads: every operation is called on the MIDI thread that delivered the message and must not
// block (the engine queues notes and controllers for the render thread and posts program changes
// and file work to the main thread).

class MidiSink {
public:
    virtual ~MidiSink() = default;
    // Channel 0-15, key 0-127, velocity 0-127 (note-off velocity may be 0).
    virtual void noteOn(int channel, int key, int velocity) = 0;
    virtual void noteOff(int channel, int key, int velocity) = 0;
    virtual void polyPressure(int key, float value) = 0;
    // setController: modulation wheel, breath, expression, brightness (value 0..1).
    virtual void controller(int channel, int controller, float value) = 0;
    virtual void pedal(bool down) = 0;
    virtual void bankSelect(int bank) = 0;
    virtual void programChange(int program) = 0;
    virtual void channelPressure(int channel, float value) = 0;
    // -1 .. 0.99988.
    virtual void pitchBend(int channel, float bend) = 0;
    // Every channel message, raw, for the FM engines.
    virtual void rawMessage(unsigned status, unsigned data1, unsigned data2) = 0;
    // Every control change but bank select, for MIDI learn (value 0..1).
    virtual void learn(float value, int controller, int channel) = 0;
    // Channel mode messages: all notes off (123) and all sound off (120).
    virtual void allNotesOff() = 0;
    virtual void allSoundOff() = 0;
    // System real-time while Link is off.
    virtual void clockStart() = 0;
    virtual void clockStop() = 0;
    virtual void setTempo(float bpm) = 0;
    virtual bool midiClockSync() const = 0;
    // MPE input is active (the channel setting is 20 or 21).
    virtual bool activeMPE() const = 0;
};
