#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/Rates.h"
#include "engine/CEngine.h"
#include "engine/voice/VoiceKernels.h"

namespace modeltest {

// Parameter ids and input selectors of the edited timbre that route the sound models.
constexpr int kMixInput1 = 242; // mixer inputs 1..5: 242..246
constexpr int kAmpInput = 255;
constexpr float kSelMixer = 7.0f, kSelGlypho = 26.0f, kSelFm = 28.0f, kSelTolla = 51.0f, kSelMistra = 53.0f;
constexpr uint32_t kModelBits =
    zoma::voice::kBitGlypho | zoma::voice::kBitFM | zoma::voice::kBitTolla | zoma::voice::kBitMistra;

// A heap engine at 44100 Hz for every test; the process-wide rate is left as it was found.
class ModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        zoma::setSampleRate(44100.0f);
        engine = std::make_unique<CEngine>();
        z().newInstrument(); // both timbres hold the default patch
    }
    void TearDown() override {
        engine.reset();
        zoma::setSampleRate(44100.0f);
    }

    CEngineZOMA& z() { return engine->m_ZOMA; }
    int part() { return z().editedPart(); }
    uint32_t moduleOff() { return static_cast<uint32_t>(z().p[part()].cMUTEMODUL); }

    // The mixer hears the given models' outputs and the amplifier hears the mixer; the mixer's
    // other inputs are off.
    void route(std::initializer_list<float> selectors) {
        int input = 0;
        for (float s : selectors) engine->setValue(kMixInput1 + input++, s);
        for (; input < 5; ++input) engine->setValue(kMixInput1 + input, 0.0f);
        engine->setValue(kAmpInput, kSelMixer);
    }
    void routeAllModels() { route({kSelGlypho, kSelFm, kSelTolla, kSelMistra}); }

    // Renders whole blocks (allocating nothing).
    void renderBlocks(int blocks) {
        float* out[2] = {left_, right_};
        for (int b = 0; b < blocks; ++b) engine->processBuffer(nullptr, out, zoma::kBlockSize);
    }
    // The same, returning left and right interleaved.
    std::vector<float> renderOutput(int blocks) {
        std::vector<float> both;
        float* out[2] = {left_, right_};
        for (int b = 0; b < blocks; ++b) {
            engine->processBuffer(nullptr, out, zoma::kBlockSize);
            for (int j = 0; j < zoma::kBlockSize; ++j) {
                both.push_back(left_[j]);
                both.push_back(right_[j]);
            }
        }
        return both;
    }

    // Plays a key for one block; returns the slot that sounds it.
    int play(int key, int channel = 0, int velocity = 100) {
        engine->noteOn(channel, key, velocity);
        renderBlocks(1);
        return slotOf(key);
    }
    int slotOf(int key) {
        for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot)
            if (z().vi[slot].cKB_NOTE_I == key && z().iVSVoiceMuteCounter[slot] == 0 &&
                z().vi[slot].cKB_GATE_I != 0)
                return slot;
        ADD_FAILURE() << "no slot sounds key " << key;
        return 0;
    }

    std::unique_ptr<CEngine> engine;

private:
    float left_[zoma::kBlockSize] = {}, right_[zoma::kBlockSize] = {};
};

} // namespace modeltest
