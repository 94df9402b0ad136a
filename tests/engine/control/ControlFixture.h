#pragma once

// Control-tick tests drive the voice engine's own entry points: parameters through the engine's
// parameter entry, notes through noteChannelOn/noteChannelOff, and control ticks one by one, as
// the block render runs them (after each tick the voices' first block is over). They read the
// voice records the tick leaves for the audio modules.

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/EngineFixture.h"
#include "core/RelaxedAccess.h"

class ControlTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        z().newInstrument(); // the default patch on both timbres
    }

    CEngineZOMA& z() { return engine->m_ZOMA; }

    // A parameter of the edited timbre.
    void set(int id, float value) { engine->setValue(id, value); }
    // The smoothed parameters jump to their targets at the next tick.
    void immediate() { z().setAllImmediate(); }

    // Notes of timbre A on channel 0, on a given slot.
    void start(int slot, int key, bool legato = false, int velocity = 100) {
        z().noteChannelOn(0, 0, slot, key, velocity, legato);
    }
    void stop(int slot, int key) { z().noteChannelOff(slot, key, 0); }

    // n control ticks, each followed by what the block render does to a voice's first block.
    void tick(int n = 1) {
        for (int k = 0; k < n; ++k) {
            z()._modtick();
            for (sVoiceI& v : z().vi) v.cFIRST_I = 0;
        }
    }

    // The frequency in Hz of a 25-bit phase increment at the current rate.
    static double hz(int32_t increment) {
        return increment * static_cast<double>(float(SAMPLERATE)) / 33554432.0;
    }
    // What OSC1 of a slot plays at the end of the next block (its ramp's target).
    double osc1Hz(int slot) { return hz(z().vi[slot].cOSC1_FRQD_I); }
    // Semitones of a frequency above the default voice's A4.
    static double semitonesFromA4(double f) { return 12.0 * std::log2(f / 440.01387); }

    // Frequency from the rising zero crossings of x[from, from + n), interpolated between samples.
    static double zeroCrossingHz(const std::vector<float>& x, size_t from, size_t n, double rate) {
        double first = -1.0, last = -1.0;
        int count = 0;
        for (size_t i = from + 1; i < from + n && i < x.size(); ++i) {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
                const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
                if (first < 0.0) first = t;
                last = t;
                ++count;
            }
        }
        return count < 2 ? 0.0 : (count - 1) * rate / (last - first);
    }

    // Every module of part 0 computed (the routing would otherwise switch unused ones off).
    void allModulesOn() { zoma::storeRelaxed(z().p[0].cMUTEMODUL, int32_t{0}); }
};
