#pragma once

// Envelope, LFO and matrix tests drive the voice engine's control-rate steps directly on its
// records: the parts' cooked fields are set as the parameter table would set them, voices are
// started with the engine's own note start, and each test runs the steps of the control tick
// it is about, block by block, and measures what comes out.

#include <gtest/gtest.h>

#include <memory>

#include "engine/CEngine.h"
#include "core/Rates.h"

namespace modtest {

class ModulationTest : public ::testing::Test {
protected:
    void TearDown() override {
        engine.reset();
        zoma::setSampleRate(44100.0f);
    }

    // A fresh engine at `rate` (tables built for that rate).
    CEngineZOMA& makeEngine(float rate = 44100.0f) {
        engine.reset();
        zoma::setSampleRate(rate);
        engine = std::make_unique<CEngine>();
        return engine->m_ZOMA;
    }

    // A voice of part `part` that sounds with its key held, as far as the envelopes and LFOs see.
    static sVoiceI& soundingVoice(CEngineZOMA& z, int slot, int part) {
        z.iVSVoiceMuteCounter[slot] = 0;
        sVoiceI& v = z.vi[slot];
        v.cTIMBRE = part;
        v.cKB_GATE_I = 1;
        return v;
    }

    // The envelope and LFO steps of one control tick, in the tick's order (the voice preparation,
    // the conversions and the ramps are left out: nothing here reads them).
    static void envelopeTick(CEngineZOMA& z) {
        z._GlobalLFO();
        z._Modulation2CPP();
        for (int slot = 0; slot < z.m_iMaxNumVoices; ++slot) {
            if (!z.isTickActive(slot)) continue;
            z._ModulationMEG(slot);
            z._RandomLFOCheck(slot);
        }
    }

    std::unique_ptr<CEngine> engine;
};

inline double ticksToSeconds(double ticks) {
    return ticks * zoma::kBlockSize / SAMPLERATE;
}

} // namespace modtest
