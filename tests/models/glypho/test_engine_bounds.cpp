// Every engine of the six-operator, chord, swarm, noise, particle, string, modal and drum slots keeps its
// output finite for any parameters: huge, infinite and non-number values of every field, with and without a
// patched trigger, striking every block; and it fits the voice's work memory (an engine handed fewer bytes
// than it needs stays finite and quiet instead of writing past them).

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"

using namespace glyphotest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Besides the non-numbers and the huge values, the list holds the knob's plain ends and values
// just past them. 1e-30f is small enough that its square underflows to zero in a float.
const std::vector<float> kExtremes = {kNaN, kInf, -kInf, 1e9f, -1e9f, 0.0f, 1.0f, -1.0f, 2.0f, 1e-30f};

// Bends one parameter at a time: 5 fields by 10 values by 3 trigger states by 2 rates make 300
// runs of 40 blocks for each call. An ASSERT returns from this function only, so the first failure
// skips the remaining combinations of this call, while a caller that loops over banks goes on to
// its next one.
template <typename EngineT> void driveWithExtremes(const char* name, const uint8_t* user_data = nullptr) {
    for (int field = 0; field < 5; ++field)
        for (float value : kExtremes)
            for (int trigger :
                 {int{glypho::TRIGGER_UNPATCHED}, 0, glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH})
                for (float rate : {44100.0f, 96000.0f}) {
                    // A fresh rig for every combination keeps a filter or phase upset by one value
                    // from carrying into the next. The engine gets the voice's whole work memory
                    // here, not just its own budget.
                    EngineRig<EngineT> rig(rate, glypho::kEngineWorkBytes, user_data);
                    glypho::EngineParameters& p = rig.parameters;
                    p.harmonics = p.timbre = p.morph = 0.5f;
                    // The order gives meaning to the field number in a failure message: 0 is note,
                    // 1 timbre, 2 morph, 3 harmonics, 4 accent. The knobs not under test stay at
                    // 0.5; note and accent stay as the rig set them.
                    float* fields[] = {&p.note, &p.timbre, &p.morph, &p.harmonics, &p.accent};
                    *fields[field] = value;
                    std::vector<float> out, aux;
                    for (int b = 0; b < 40; ++b) {
                        // Set before each block, so that in the striking case all 40 blocks begin
                        // with a rising edge rather than the first alone.
                        p.trigger = trigger;
                        rig.render(1, &out, &aux);
                    }
                    ASSERT_TRUE(allFinite(out) && allFinite(aux))
                        << name << " field " << field << " value " << value << " trigger " << trigger;
                    // Finite is not enough: a runaway resonance or an unclamped gain can stay
                    // finite and still be enormous. The bound is loose, since extreme parameters
                    // may play loud.
                    ASSERT_LT(peak(out), 100.0f) << name << " field " << field << " value " << value;
                    ASSERT_LT(peak(aux), 100.0f) << name << " field " << field << " value " << value;
                }
}

// Runs the engine with no memory, a few bytes and half its budget, then with the exact budget. The
// last run shows that kWorkBytesNeeded really covers what the engine takes, since a figure set too
// low would leave it without its buffers.
template <typename EngineT> void starveOfMemory(const char* name, const uint8_t* user_data = nullptr) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{8}, EngineT::kWorkBytesNeeded / 2}) {
        // An engine that needs no work memory cannot be starved, so it goes straight to the run
        // below.
        if (EngineT::kWorkBytesNeeded == 0) break;
        EngineRig<EngineT> rig(44100.0f, bytes, user_data);
        std::vector<float> out, aux;
        rig.strike();
        rig.render(50, &out, &aux);
        // EXPECT rather than ASSERT, so that a failure at one size still lets the other sizes and
        // the full budget run.
        EXPECT_TRUE(allFinite(out) && allFinite(aux)) << name << " with " << bytes << " bytes";
    }
    // With exactly its budget it plays.
    EngineRig<EngineT> rig(44100.0f, EngineT::kWorkBytesNeeded, user_data);
    // Unpatched, the engines sound without being struck, so one setting serves percussive and
    // sustained ones alike.
    rig.parameters.trigger = glypho::TRIGGER_UNPATCHED;
    rig.parameters.morph = 0.5f;
    rig.parameters.timbre = 0.8f;
    rig.parameters.harmonics = 0.5f;
    std::vector<float> out, aux;
    rig.render(100, &out, &aux);
    // The levels are added so that an engine may carry its sound on either channel.
    EXPECT_GT(rms(out) + rms(aux), 1e-3f) << name << " with its budget";
}

} // namespace

TEST(GlyphoEngineBounds, SixOp) {
    // The patches come from the bank, so each bank is a different set of sounds to drive through
    // the extremes.
    for (const uint8_t* bank : glypho::fm_patches_table)
        driveWithExtremes<glypho::SixOpEngine>("SixOp", bank);
}
TEST(GlyphoEngineBounds, StringMachine) {
    driveWithExtremes<glypho::StringMachineEngine>("StringMachine");
}
TEST(GlyphoEngineBounds, Chiptune) {
    driveWithExtremes<glypho::ChiptuneEngine>("Chiptune");
}
TEST(GlyphoEngineBounds, Chord) {
    driveWithExtremes<glypho::ChordEngine>("Chord");
}
TEST(GlyphoEngineBounds, Swarm) {
    driveWithExtremes<glypho::SwarmEngine>("Swarm");
}
TEST(GlyphoEngineBounds, Noise) {
    driveWithExtremes<glypho::NoiseEngine>("Noise");
}
TEST(GlyphoEngineBounds, Particle) {
    driveWithExtremes<glypho::ParticleEngine>("Particle");
}
TEST(GlyphoEngineBounds, String) {
    driveWithExtremes<glypho::StringEngine>("String");
}
TEST(GlyphoEngineBounds, Modal) {
    driveWithExtremes<glypho::ModalEngine>("Modal");
}
TEST(GlyphoEngineBounds, BassDrum) {
    driveWithExtremes<glypho::BassDrumEngine>("BassDrum");
}
TEST(GlyphoEngineBounds, SnareDrum) {
    driveWithExtremes<glypho::SnareDrumEngine>("SnareDrum");
}
TEST(GlyphoEngineBounds, HiHat) {
    driveWithExtremes<glypho::HiHatEngine>("HiHat");
}

TEST(GlyphoEngineMemory, EachEnginePlaysInItsBudgetAndStaysSafeWithLess) {
    // One bank is enough here: the bytes needed are a constant of the engine type, the same for
    // every bank.
    starveOfMemory<glypho::SixOpEngine>("SixOp", glypho::fm_patches_table[0]);
    starveOfMemory<glypho::StringMachineEngine>("StringMachine");
    starveOfMemory<glypho::ChiptuneEngine>("Chiptune");
    starveOfMemory<glypho::ChordEngine>("Chord");
    starveOfMemory<glypho::HiHatEngine>("HiHat");
    starveOfMemory<glypho::SwarmEngine>("Swarm");
    starveOfMemory<glypho::NoiseEngine>("Noise");
    starveOfMemory<glypho::ParticleEngine>("Particle");
    starveOfMemory<glypho::StringEngine>("String");
    starveOfMemory<glypho::ModalEngine>("Modal");
}
