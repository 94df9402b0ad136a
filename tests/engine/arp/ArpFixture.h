#pragma once

#include <cmath>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/params/EngineIds.h"

using zoma::params::kArp;
using zoma::params::kArpAccent;
using zoma::params::kArpClock;
using zoma::params::kArpGate;
using zoma::params::kArpKeyVelocity;
using zoma::params::kArpMode;
using zoma::params::kArpTrigger;
using zoma::params::kArpVelocity;

// Arpeggiator tests drive the clock and the arpeggiators exactly as the block render does (every
// 4th sample: clock run, then the voice engine's arpeggiators) and watch which keys the engine's
// slot table holds, so every note is seen within 4 samples of when it starts or ends.
class ArpTest : public EngineTest {
protected:
    static constexpr double kTickSamples = 44100.0 * 60.0 / (120.0 * 96.0); // 229.6875 at 120 bpm

    struct Event {
        long sample;
        bool on;
        int key;
        int velocity; // note-on only
    };

    void SetUp() override {
        EngineTest::SetUp();
        elapsed = 0;
        // Polyphonic parts with one slot per key, so each arpeggiator note is one slot.
        for (sPart& part : z().p) {
            part.cMONOPHONIC = 1;
            part.cPROG_VOICES = 8;
        }
    }

    CEngineZOMA& z() { return engine->m_ZOMA; }
    CIPolyArpeggiator& arp(int part = 0) { return z().m_Arpeggiator[part]; }
    void hold(int key, int velocity = 100, int timbre = 0) {
        engine->m_Keyboard[timbre].InsertNote(0, key, velocity);
    }
    void release(int key, int timbre = 0) { engine->m_Keyboard[timbre].DeleteNote(0, key); }

    // Switches the edited part's arpeggiator on with the given mode (0 Up .. 4 Rand), clock
    // (0 "1/32" .. 4 "1/2") and gate.
    void start(int mode, int clock = 2, float gate = 0.5f) {
        z().setValue(kArpMode, 0.25f * static_cast<float>(mode));
        z().setValue(kArpClock, 0.25f * static_cast<float>(clock));
        z().setValue(kArpGate, gate);
        z().setValue(kArp, 0.5f);
    }

    int keysOn(int key) {
        int n = 0;
        for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot)
            if (engine->m_bNoteIsOn[slot] && engine->m_LastNoteOn[slot] == key) ++n;
        return n;
    }
    int assigned() {
        int n = 0;
        for (bool on : engine->m_bNoteIsOn) n += on ? 1 : 0;
        return n;
    }

    // Runs `samples` samples of clock and arpeggiators and returns the note starts and ends.
    std::vector<Event> run(long samples) {
        std::vector<Event> events;
        int count[128];
        for (int k = 0; k < 128; ++k) count[k] = keysOn(k);
        for (long i = 0; i < samples; ++i) {
            const uint64_t tick = engine->m_iMastertick;
            if (tick % 4 == 0) {
                engine->m_Clock.run(static_cast<unsigned long>(tick));
                z().GetNextEvent(static_cast<unsigned>(tick));
                for (int k = 0; k < 128; ++k) {
                    const int now = keysOn(k);
                    for (int n = count[k]; n < now; ++n) events.push_back({elapsed, true, k, velocityOf(k)});
                    for (int n = now; n < count[k]; ++n) events.push_back({elapsed, false, k, 0});
                    count[k] = now;
                }
            }
            ++engine->m_iMastertick;
            ++elapsed;
        }
        return events;
    }

    // Runs without watching (no allocation here).
    void runQuietly(long samples) {
        for (long i = 0; i < samples; ++i) {
            const uint64_t tick = engine->m_iMastertick;
            if (tick % 4 == 0) {
                engine->m_Clock.run(static_cast<unsigned long>(tick));
                z().GetNextEvent(static_cast<unsigned>(tick));
            }
            ++engine->m_iMastertick;
            ++elapsed;
        }
    }

    // Runs in steps of 4 samples until the condition holds (false after `limit` samples).
    template <typename Condition> bool runUntil(Condition condition, long limit) {
        for (long n = 0; n < limit; n += 4) {
            if (condition()) return true;
            runQuietly(4);
        }
        return condition();
    }

    static std::vector<Event> ons(const std::vector<Event>& events) {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.on) out.push_back(e);
        return out;
    }
    static std::vector<int> keysOf(const std::vector<Event>& events) {
        std::vector<int> out;
        for (const Event& e : events) out.push_back(e.key);
        return out;
    }
    // The end of the note that started with `on` (-1 when it did not end).
    static long endOf(const std::vector<Event>& events, const Event& on) {
        for (const Event& e : events)
            if (!e.on && e.key == on.key && e.sample > on.sample) return e.sample;
        return -1;
    }
    static double ticks(long samples) { return static_cast<double>(samples) / kTickSamples; }

    long elapsed = 0;

private:
    int velocityOf(int key) {
        for (int slot = CEngineZOMA::kVoices - 1; slot >= 0; --slot)
            if (engine->m_bNoteIsOn[slot] && engine->m_LastNoteOn[slot] == key && slot == z().m_iLastVoice)
                return static_cast<int>(std::lround(z().vi[slot].cKB_VELOCITY_I * 127.0f));
        for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot)
            if (engine->m_bNoteIsOn[slot] && engine->m_LastNoteOn[slot] == key)
                return static_cast<int>(std::lround(z().vi[slot].cKB_VELOCITY_I * 127.0f));
        return -1;
    }
};
