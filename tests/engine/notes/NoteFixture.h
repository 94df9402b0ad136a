#pragma once

#include <algorithm>
#include <vector>

#include "engine/EngineFixture.h"

// Note-entry tests play on the test thread: events are queued as from any caller and applied
// as the render thread would at its next block.
class NoteTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        for (int part = 0; part < CEngineZOMA::kParts; ++part) setPart(part, 1, 8);
    }

    CEngineZOMA& z() { return engine->m_ZOMA; }

    // Unison count and voice mode (below 2: mono) of a part.
    void setPart(int part, int unison, int voices) {
        z().p[part].cMONOPHONIC = unison;
        z().p[part].cPROG_VOICES = voices;
    }

    int play(int key, int velocity = 100, int channel = 0) {
        const int q = engine->noteOn(channel, key, velocity);
        engine->applyNoteEvents();
        return q;
    }
    void release(int key, int velocity = 0, int channel = 0) {
        engine->noteOff(channel, key, velocity);
        engine->applyNoteEvents();
    }
    void apply() { engine->applyNoteEvents(); }

    // Slots assigned to a key, in slot order.
    std::vector<int> slotsOf(int key) {
        std::vector<int> slots;
        for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot)
            if (engine->m_bNoteIsOn[slot] && engine->m_LastNoteOn[slot] == key) slots.push_back(slot);
        return slots;
    }
    int assignedCount() {
        int n = 0;
        for (bool on : engine->m_bNoteIsOn) n += on ? 1 : 0;
        return n;
    }
    bool gateOn(int slot) { return z().vi[slot].cKB_GATE_I != 0; }
    int partOf(int slot) { return z().vi[slot].cTIMBRE; }

    // What the amplifier does for a voice that produces no sound: once its gate is off it
    // counts silent samples and falls idle at 101; a voice of a part that plays one voice at a
    // time never falls silent. Applied here because the voices of these tests are silent.
    void silentTailsPass(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (int slot = 0; slot < z().m_iMaxNumVoices; ++slot) {
                int32_t& state = z().iVSVoiceMuteCounter[slot];
                const int part = z().vi[slot].cTIMBRE;
                if (z().p[part].cPROG_VOICES == 1 && state <= 99) {
                    state = 0;
                    continue;
                }
                if (state > 100 || gateOn(slot)) continue;
                state = std::min(state + zoma::kBlockSize, CEngineZOMA::kIdleState);
            }
        }
    }
};
