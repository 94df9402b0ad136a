// The swarm, noise and particle engines: each is centred on its note; the particles fire at a
// rate set by timbre with strengths spread over 0..1, all at once on a trigger, and the diffuser
// leaves a tail only in the lower half of morph.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"

using namespace glyphotest;

namespace {

constexpr float kRate = 44100.0f;

template <typename EngineT>
void hold(EngineRig<EngineT>& rig, float seconds, std::vector<float>* out, std::vector<float>* aux) {
    rig.render(blocksIn(0.2f, kRate));
    rig.render(blocksIn(seconds, kRate), out, aux);
}

} // namespace

TEST(RandomEngines, SwarmWithoutSpreadSoundsAtItsNoteOnBothChannels) {
    for (float note : {48.0f, 60.0f, 67.0f}) {
        EngineRig<glypho::SwarmEngine> rig(kRate);
        rig.parameters.note = note;
        rig.parameters.harmonics = 0.0f; // no spread: every grain on the note
        rig.parameters.morph = 1.0f;     // long, continuous grains
        rig.parameters.timbre = 0.5f;
        std::vector<float> out, aux;
        hold(rig, 1.6f, &out, &aux);
        ASSERT_GT(rms(out), 0.05f);
        ASSERT_GT(rms(aux), 0.05f);
        EXPECT_NEAR(cents(Spectrum(out, kRate).lowestPartial(20.0f), noteHz(note)), 0.0, 3.0) << note;
        EXPECT_NEAR(cents(Spectrum(aux, kRate).peakIn(noteHz(note) / 1.5, noteHz(note) * 1.5), noteHz(note)),
                    0.0, 3.0)
            << note;
    }
}

TEST(RandomEngines, SwarmSpreadScattersTheGrainsAroundTheNote) {
    EngineRig<glypho::SwarmEngine> rig(kRate);
    rig.parameters.note = 60.0f;
    rig.parameters.harmonics = 0.8f;
    rig.parameters.morph = 1.0f;
    std::vector<float> out;
    hold(rig, 1.6f, nullptr, &out);
    const Spectrum s(out, kRate);
    // Energy well away from the note (beyond a whole tone either side) is now comparable to the note's own.
    const float near = s.levelIn(noteHz(59.0), noteHz(61.0));
    const float away = std::max(s.levelIn(noteHz(36.0), noteHz(57.0)), s.levelIn(noteHz(63.0), noteHz(96.0)));
    EXPECT_GT(away, 0.2f * near);
}

TEST(RandomEngines, NoiseBandPassCentresOnTheNote) {
    for (float note : {60.0f, 72.0f, 84.0f}) {
        EngineRig<glypho::NoiseEngine> rig(kRate);
        rig.parameters.note = note;
        rig.parameters.harmonics = 0.5f; // band-pass, and the second band on the note too
        rig.parameters.morph = 0.8f;     // resonant
        rig.parameters.timbre = 1.0f;    // white
        std::vector<float> out, aux;
        hold(rig, 1.6f, &out, &aux);
        ASSERT_TRUE(allFinite(out));
        for (const std::vector<float>* x : {&out, &aux}) {
            const Spectrum s(*x, kRate);
            EXPECT_NEAR(cents(s.peakIn(noteHz(note) / 2, noteHz(note) * 2), noteHz(note)), 0.0, 30.0) << note;
        }
    }
}

TEST(RandomEngines, NoiseFilterMovesFromLowPassToHighPassWithHarmonics) {
    auto band_ratio = [](float harmonics) {
        EngineRig<glypho::NoiseEngine> rig(kRate);
        rig.parameters.note = 72.0f;
        rig.parameters.harmonics = harmonics;
        rig.parameters.morph = 0.2f;
        rig.parameters.timbre = 1.0f;
        std::vector<float> out;
        hold(rig, 1.0f, &out, nullptr);
        const Spectrum s(out, kRate);
        return s.levelIn(4 * noteHz(72.0), 8 * noteHz(72.0)) / s.levelIn(noteHz(72.0) / 8, noteHz(72.0) / 4);
    };
    EXPECT_GT(band_ratio(1.0f), 100.0f * band_ratio(0.0f));
}

TEST(RandomEngines, ParticlesRingAtTheNoteWithoutSpread) {
    // One struck burst of particles, nothing else firing: the band-passes ring on the note.
    for (float note : {57.0f, 64.0f, 76.0f}) {
        EngineRig<glypho::ParticleEngine> rig(kRate);
        rig.parameters.note = note;
        rig.parameters.harmonics = 0.0f;
        rig.parameters.morph = 0.9f; // resonant, no diffuser
        rig.parameters.timbre = 0.0f;
        rig.patchTrigger();
        rig.render(4);
        rig.strike();
        std::vector<float> out;
        rig.render(blocksIn(1.5f, kRate), &out, nullptr);
        ASSERT_GT(rms(out), 1e-3f);
        EXPECT_NEAR(cents(Spectrum(out, kRate).peakIn(noteHz(note) / 2, noteHz(note) * 2), noteHz(note)), 0.0,
                    5.0)
            << note;
    }
}

TEST(RandomEngines, ParticlesFireAtTheTimbreRateWithStrengthsSpreadOverZeroToOne) {
    auto particles = [](float timbre) {
        EngineRig<glypho::ParticleEngine> rig(kRate);
        rig.parameters.timbre = timbre;
        std::vector<float> aux;
        rig.render(blocksIn(10.0f, kRate), nullptr, &aux);
        std::vector<float> fired;
        for (float s : aux)
            if (s != 0.0f) fired.push_back(s);
        return fired;
    };
    // Six particles, each firing with probability f^2 / 6 a sample, f the frequency of note
    // 60 + 72 timbre^2: together f^2 a sample. Sparse enough here that two seldom coincide.
    const float timbre = 0.6f;
    const double f = noteHz(60.0 + 72.0 * timbre * timbre) / kRate;
    const double expected = f * f * kRate * 10.0;
    const std::vector<float> fired = particles(timbre);
    EXPECT_NEAR(static_cast<double>(fired.size()), expected, 0.2 * expected);
    double sum = 0;
    for (float s : fired) {
        ASSERT_GT(s, 0.0f);
        ASSERT_LE(s, 1.0f);
        sum += s;
    }
    EXPECT_NEAR(sum / static_cast<double>(fired.size()), 0.5, 0.06);
    // At timbre 0 (note 60) they fire less than a tenth as often: about one and a half a second.
    const std::size_t sparse = particles(0.0f).size();
    EXPECT_GT(sparse, 0u);
    EXPECT_LT(static_cast<double>(sparse), 0.1 * static_cast<double>(fired.size()));
}

TEST(RandomEngines, ATriggerFiresEveryParticleAtFullStrengthOnItsFirstSample) {
    EngineRig<glypho::ParticleEngine> rig(kRate);
    rig.patchTrigger();
    rig.render(4);
    rig.strike();
    std::vector<float> aux;
    rig.render(1, nullptr, &aux);
    EXPECT_NEAR(aux[0], 6.0f, 1e-3f);
}

TEST(RandomEngines, TheDiffuserLeavesATailOnlyInTheLowerHalfOfMorph) {
    auto tail = [](float morph) {
        EngineRig<glypho::ParticleEngine> rig(kRate);
        rig.parameters.morph = morph;
        rig.parameters.timbre = 0.0f; // hardly any particles of their own
        rig.patchTrigger();
        rig.render(4);
        rig.strike();
        std::vector<float> out;
        rig.render(blocksIn(0.4f, kRate), &out, nullptr);
        return rms(out, static_cast<std::size_t>(0.15f * kRate));
    };
    const float dry = tail(0.5f), wet = tail(0.0f);
    EXPECT_GT(wet, 1e-3f);
    EXPECT_GT(wet, 20.0f * dry);
}
