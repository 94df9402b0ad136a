// The string and modal engines: struck, they ring at the note and die away (longer with more
// damping knob); unstruck they are excited continuously; the three strings take turns, and one
// struck just after the engine was selected again keeps ringing at its note.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"

using namespace glyphotest;

namespace {

// The lowest partial above the sub-audio range (a struck string's loop lets the excitation's
// offset die away over some tens of milliseconds), within 30 dB of the strongest.
double lowestAudiblePartial(const Spectrum& s) {
    float strongest = 0.0f;
    for (std::size_t k = s.binOf(30.0); k < s.bins(); ++k) strongest = std::max(strongest, s.at(k));
    for (std::size_t k = s.binOf(30.0); k + 2 < s.bins(); ++k)
        if (s.at(k) >= strongest * 0.0316f && s.at(k) >= s.at(k - 1) && s.at(k) >= s.at(k + 1))
            return s.peakIn((static_cast<double>(k) - 2) * s.binHz(),
                            (static_cast<double>(k) + 2) * s.binHz());
    return 0.0;
}

template <typename EngineT>
std::vector<float> strikeAndRing(float rate, float note, float damping, float seconds,
                                 float structure = 0.25f) {
    EngineRig<EngineT> rig(rate);
    rig.parameters.note = note;
    rig.parameters.harmonics = structure; // a pure string, harmonic modes
    rig.parameters.timbre = 0.5f;
    rig.parameters.morph = damping;
    rig.patchTrigger();
    rig.render(2);
    rig.strike();
    return rig.out(blocksIn(seconds, rate));
}

template <typename EngineT> void ringsAtItsNoteAndDecays(const char* name) {
    for (float rate : {44100.0f, 96000.0f})
        for (float note : {45.0f, 57.0f, 69.0f, 81.0f}) {
            const std::vector<float> out = strikeAndRing<EngineT>(rate, note, 0.6f, 2.0f);
            ASSERT_TRUE(allFinite(out));
            const std::size_t n = out.size();
            const std::vector<float> early(out.begin() + n / 20, out.begin() + n / 4);
            const std::vector<float> late(out.end() - n / 8, out.end());
            ASSERT_GT(rms(early), 1e-3f) << name << " " << note;
            EXPECT_LT(rms(late), 0.5f * rms(early)) << name << " " << note << " at " << rate;
            const Spectrum s(std::vector<float>(out.begin(), out.begin() + n / 2), rate, 15);
            // The string's loop filter shifts its tuning a little at high notes.
            EXPECT_NEAR(cents(lowestAudiblePartial(s), noteHz(note)), 0.0, 15.0)
                << name << " " << note << " at " << rate;
        }
}

} // namespace

TEST(ResonatorEngines, StruckStringRingsAtItsNoteAndDecays) {
    ringsAtItsNoteAndDecays<glypho::StringEngine>("String");
}

TEST(ResonatorEngines, StruckModesRingAtTheirNoteAndDecay) {
    ringsAtItsNoteAndDecays<glypho::ModalEngine>("Modal");
}

TEST(ResonatorEngines, MoreDampingKnobRingsLonger) {
    // The knob is a decay: higher settings ring longer, and near the top the string hardly dies.
    auto decayRatio = [](auto tag, float damping) {
        using EngineT = decltype(tag);
        const std::vector<float> out = strikeAndRing<EngineT>(44100.0f, 57.0f, damping, 1.5f);
        const std::size_t n = out.size();
        return rms(std::vector<float>(out.end() - n / 6, out.end())) /
               rms(std::vector<float>(out.begin() + n / 30, out.begin() + n / 6));
    };
    EXPECT_GT(decayRatio(glypho::StringEngine{}, 0.8f), 2.0f * decayRatio(glypho::StringEngine{}, 0.3f));
    EXPECT_GT(decayRatio(glypho::ModalEngine{}, 0.8f), 2.0f * decayRatio(glypho::ModalEngine{}, 0.3f));
    EXPECT_GT(decayRatio(glypho::StringEngine{}, 1.0f), 0.5f);
}

TEST(ResonatorEngines, WithoutATriggerTheyAreExcitedContinuously) {
    for (int engine = 0; engine < 2; ++engine) {
        std::vector<float> out;
        auto run = [&](auto tag) {
            EngineRig<decltype(tag)> rig(44100.0f);
            rig.parameters.trigger = glypho::TRIGGER_UNPATCHED;
            rig.parameters.note = 57.0f;
            rig.parameters.harmonics = 0.25f;
            rig.parameters.timbre = 0.6f;
            rig.parameters.morph = 0.5f;
            rig.render(blocksIn(1.0f, 44100.0f));
            out = rig.out(blocksIn(1.6f, 44100.0f));
        };
        if (engine == 0)
            run(glypho::StringEngine{});
        else
            run(glypho::ModalEngine{});
        const std::size_t half = out.size() / 2;
        const float first = rms(std::vector<float>(out.begin(), out.begin() + half)), second = rms(out, half);
        EXPECT_GT(second, 1e-3f) << engine;
        EXPECT_GT(second, 0.3f * first) << engine; // still sounding, not a decaying strike
        // The dust is all positive pulses (a low rumble under the note); above it the strongest
        // partial is a harmonic of the note.
        const double strongest = Spectrum(out, 44100.0f).peakIn(100.0, 3000.0);
        const double harmonic = std::max(1.0, std::round(strongest / noteHz(57.0)));
        EXPECT_NEAR(cents(strongest, harmonic * noteHz(57.0)), 0.0, 10.0) << engine;
    }
}

TEST(ResonatorEngines, StringsTakeTurnsAndEachKeepsThePitchItWasStruckWith) {
    EngineRig<glypho::StringEngine> rig(44100.0f);
    rig.parameters.harmonics = 0.25f;
    rig.parameters.morph = 0.9f;
    rig.parameters.timbre = 0.5f;
    rig.patchTrigger();
    std::vector<int> active;
    rig.parameters.note = 57.0f;
    rig.render(30);
    for (int strike = 0; strike < 4; ++strike) {
        rig.strike();
        rig.render(30);
        active.push_back(rig.engine().active_string());
    }
    EXPECT_EQ(active, (std::vector<int>{0, 1, 2, 0}));
    // Struck at A3, then at E4 thirty blocks later (the active string follows the note until the
    // next strike, which hands it the pitch of 14 blocks before): both notes ring on together.
    EngineRig<glypho::StringEngine> two(44100.0f);
    two.parameters = rig.parameters;
    two.parameters.trigger = 0;
    two.parameters.note = 57.0f;
    two.render(30);
    two.strike();
    two.render(30);
    two.parameters.note = 64.0f;
    two.strike();
    const std::vector<float> out = two.out(blocksIn(1.0f, 44100.0f));
    const Spectrum s(out, 44100.0f, 15);
    const float a = s.levelIn(noteHz(57.0) - 3, noteHz(57.0) + 3),
                e = s.levelIn(noteHz(64.0) - 3, noteHz(64.0) + 3);
    EXPECT_GT(a, 0.1f * e);
    EXPECT_GT(e, 0.1f * a);
}

TEST(ResonatorEngines, AStringStruckRightAfterReselectionKeepsRingingAtItsNote) {
    // Two strikes within the first blocks after the engine is selected (Reset): the first string
    // takes the pitch of "14 blocks ago", which must be the note, not an empty 0 Hz that would
    // freeze it as a constant offset.
    EngineRig<glypho::StringEngine> rig(44100.0f);
    rig.parameters.note = 57.0f;
    rig.parameters.harmonics = 0.25f;
    rig.parameters.morph = 0.9f;
    rig.parameters.timbre = 0.5f;
    rig.patchTrigger();
    rig.strike();
    rig.render(4);
    rig.parameters.note = 76.0f; // the second string far away, so the first is heard apart
    rig.strike();
    const std::vector<float> out = rig.out(blocksIn(1.0f, 44100.0f));
    ASSERT_TRUE(allFinite(out));
    const Spectrum s(out, 44100.0f, 15);
    const float first = s.levelIn(noteHz(57.0) - 3, noteHz(57.0) + 3);
    EXPECT_GT(first, 0.05f * s.levelIn(noteHz(76.0) - 5, noteHz(76.0) + 5));
    EXPECT_LT(std::fabs(mean(out)), 0.1f * rms(out)); // no frozen offset
}

TEST(ResonatorEngines, AStruckStringsNoiseBurstLastsOnePeriod) {
    // The excitation (aux) is noise for trunc(1 / f0) samples, then the filter's ring-out only.
    const float rate = 44100.0f, note = 45.0f; // 110 Hz: 400 samples
    EngineRig<glypho::StringEngine> rig(rate);
    rig.parameters.note = note;
    rig.parameters.timbre = 1.0f; // the excitation filter wide open
    rig.parameters.accent = 1.0f;
    rig.patchTrigger();
    rig.render(2);
    rig.strike();
    std::vector<float> aux;
    rig.render(40, nullptr, &aux);
    const std::size_t period = static_cast<std::size_t>(rate / noteHz(note));
    const float during = rms(std::vector<float>(aux.begin(), aux.begin() + period - 10));
    const float after = rms(std::vector<float>(aux.begin() + period + 20, aux.begin() + 2 * period));
    EXPECT_GT(during, 0.1f);
    EXPECT_LT(after, 0.01f * during);
    EXPECT_GT(rms(std::vector<float>(aux.begin() + period - 30, aux.begin() + period - 2)), 0.1f * during);
}
