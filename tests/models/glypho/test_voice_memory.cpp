// A GLYPHO voice lives in fixed memory: every engine's buffers fit the voice's work memory (checked
// when this file compiles), and 128 voices switching engines in one block allocate nothing.

#include <gtest/gtest.h>

#include <memory>

#include "models/glypho/Bank.h"
#include "models/glypho/Voice.h"
#include "support/AllocationCounter.h"

namespace {

using Counting = zoma::testing::CountAllocations;

static_assert(glypho::Voice::kWorkBytes == glypho::Bank::kWorkBytes);
static_assert(glypho::kLargestEngineWorkBytes <= glypho::Voice::kWorkBytes,
              "every engine's buffers fit the voice's work memory");

} // namespace

TEST(GlyphoMemory, CountingSeesAnAllocation) {
    Counting counter;
    void* p = ::operator new(16);
    ::operator delete(p);
    EXPECT_GE(counter.count(), 1);
}

TEST(GlyphoMemory, EveryEngineGetsItsBuffersFromTheWorkMemory) {
    auto bank = std::make_unique<glypho::Bank>();
    bank->init(44100.0f);
    // Each engine that needs scratch memory was handed some: it sounds (a missing buffer would
    // render silence).
    for (int slot : {1, 8}) {
        glypho::Patch patch;
        patch.engine = slot;
        patch.timbre = patch.morph = patch.harmonics = 0.5f;
        bank->modulations(0).note = 60.0f;
        int loudest = 0;
        for (int b = 0; b < 20; ++b) {
            bank->render(0, patch);
            for (const auto& f : bank->rows(0).frames)
                loudest = std::max(loudest, std::abs(static_cast<int>(f.out)));
        }
        EXPECT_GT(loudest, 1000) << "slot " << slot;
    }
}

TEST(GlyphoMemory, OneHundredTwentyEightVoicesSwitchingEnginesInABlockAllocateNothing) {
    zoma::setSampleRate(44100.0f);
    auto bank = std::make_unique<glypho::Bank>();
    bank->init(44100.0f);
    glypho::Patch patch;
    patch.timbre = patch.morph = patch.harmonics = 0.5f;
    for (int slot = 0; slot < glypho::Bank::kVoices; ++slot) {
        bank->modulations(slot).note = 36.0f + static_cast<float>(slot % 48);
        bank->modulations(slot).trigger_patched = slot % 2 == 0;
        bank->modulations(slot).level_patched = slot % 3 == 0;
        bank->modulations(slot).level = 0.7f;
    }
    for (int slot = 0; slot < glypho::Bank::kVoices; ++slot) bank->render(slot, patch); // first touch
    long allocations = 0;
    {
        Counting counter;
        for (int block = 0; block < 48; ++block) {
            for (int slot = 0; slot < glypho::Bank::kVoices; ++slot) {
                // Every voice moves to another slot in every block.
                bank->modulations(slot).engine = static_cast<float>((block + slot) % 24) / 23.0f;
                bank->modulations(slot).trigger = block % 8 < 4 ? 1.0f : 0.0f;
                bank->render(slot, patch);
            }
        }
        bank->setRate(48000.0f);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GE(bank->voice(5).engineIndex(), 0);
}
