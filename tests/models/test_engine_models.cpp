// The voice engine drives its sound models through their banks: a model whose module is on in a
// part renders the part's sounding slots every block from a modulation record filled from the
// voice, its rows are what the voices read, and a model whose module is off is left alone. The
// stand-in models are silent.

#include <cmath>

#include "ModelsFixture.h"
#include "core/params/VoiceIds.h"
#include "models/glypho/detail/WideLoops.h"

using namespace zoma::params;

using namespace modeltest;
using namespace zoma::voice;

namespace {

constexpr float kSemitone = 0.00520833f; // voice pitch units per semitone

// Fills every output row of a slot with a value no model writes.
void poisonRows(CEngineZOMA& z, int slot) {
    for (auto& frame : z.glyphoBank.rows(slot).frames) frame = {1234, -1234};
    for (float& s : z.fmBank.rows(slot).out) s = 0.5f;
    for (float& s : z.tollaBank.rows(slot).out) s = 0.5f;
    for (float& s : z.tollaBank.rows(slot).aux) s = 0.5f;
    for (float& s : z.mistraBank.rows(slot).out_l) s = 0.5f;
    for (float& s : z.mistraBank.rows(slot).out_r) s = 0.5f;
}

bool glyphoRowsAre(const CEngineZOMA& z, int slot, int16_t out, int16_t aux) {
    for (const auto& frame : z.glyphoBank.rows(slot).frames)
        if (frame.out != out || frame.aux != aux) return false;
    return true;
}
template <size_t N> bool all(const float (&row)[N], float value) {
    for (float s : row)
        if (s != value) return false;
    return true;
}

} // namespace

TEST_F(ModelsTest, RoutingAModelsOutputSwitchesItsModuleOn) {
    EXPECT_EQ(moduleOff() & kModelBits, kModelBits) << "the default patch plays no sound model";
    routeAllModels();
    EXPECT_EQ(moduleOff() & kModelBits, 0u);
    route({kSelTolla});
    EXPECT_EQ(moduleOff() & kModelBits, kModelBits & ~kBitTolla);
}

TEST_F(ModelsTest, AModelWhoseModuleIsOnRendersEverySoundingSlotBeforeItsVoiceReadsTheRows) {
    routeAllModels();
    const int a = play(60), b = play(64);
    for (int slot : {a, b}) poisonRows(z(), slot);
    renderBlocks(1);
    for (int slot : {a, b}) {
        EXPECT_FALSE(glyphoRowsAre(z(), slot, 1234, -1234)) << "GLYPHO rewrote the rows of slot " << slot;
        EXPECT_FALSE(all(z().fmBank.rows(slot).out, 0.5f)) << "FM rewrote the rows of slot " << slot;
        EXPECT_FALSE(all(z().tollaBank.rows(slot).out, 0.5f)) << "TOLLA rewrote the rows of slot " << slot;
        EXPECT_FALSE(all(z().tollaBank.rows(slot).aux, 0.5f));
        EXPECT_TRUE(all(z().mistraBank.rows(slot).out_l, 0.0f));
        EXPECT_TRUE(all(z().mistraBank.rows(slot).out_r, 0.0f));
        const sVoiceII& v = z().vii[slot];
        for (int output : {cMISTRA_A_OUT, cMISTRA_B_OUT})
            EXPECT_EQ(v.out[output], 0.0f) << "output " << output << " of slot " << slot;
    }
}

TEST_F(ModelsTest, AModelWhoseModuleIsOffIsNotTouched) {
    route({kSelTolla});
    const int slot = play(60);
    poisonRows(z(), slot);
    z().glyphoBank.modulations(slot).note = -1.0f;
    renderBlocks(2);
    EXPECT_FALSE(all(z().tollaBank.rows(slot).out, 0.5f)) << "TOLLA is on: its rows were rendered";
    EXPECT_TRUE(glyphoRowsAre(z(), slot, 1234, -1234));
    EXPECT_EQ(z().glyphoBank.modulations(slot).note, -1.0f);
    EXPECT_TRUE(all(z().fmBank.rows(slot).out, 0.5f));
    EXPECT_TRUE(all(z().mistraBank.rows(slot).out_l, 0.5f));
}

TEST_F(ModelsTest, TheOneSlotCopiesReadTheModelsRows) {
    routeAllModels();
    const int slot = play(60);
    renderBlocks(1);
    z().tollaBank.rows(slot).out[31] = 0.25f;
    z().fmBank.rows(slot).out[31] = -0.5f;
    z().glyphoBank.rows(slot).frames[31] = {16384, -8192};
    z().mistraBank.rows(slot).out_r[31] = 0.125f;
    for (int j = 0; j < zoma::kBlockSize; ++j) {
        z()._TOLLA(slot, j);
        z()._DX7(slot, j);
        z()._GLYPHO(slot, j);
    }
    const sVoiceII& v = z().vii[slot];
    EXPECT_EQ(v.out[cTOLLA_A_OUT], 0.25f);
    EXPECT_EQ(v.out[cDX7_OUT], -0.5f);
    EXPECT_EQ(v.out[cGLYPHO_A_OUT], 0.5f);
    EXPECT_EQ(v.out[cGLYPHO_B_OUT], -0.25f);
}

TEST_F(ModelsTest, TollaCollectsItsExcitationFromItsInputScaledByItsSource) {
    route({kSelTolla});
    engine->setValue(kTollaInput, 1.0f); // TOLLA input: OSC1
    const int slot = play(69);
    renderBlocks(1);
    float sum = 0.0f;
    for (float s : z().tollaBank.rows(slot).in) sum += std::fabs(s);
    EXPECT_GT(sum, 0.1f) << "OSC1 feeds the resonator";
    // The last sample fed is OSC1's output at that sample, times the velocity (source 3).
    engine->setValue(kTollaInputSource, 3.0f);
    renderBlocks(1);
    const float osc1 = z().vii[slot].out[cOSC1_OUT];
    EXPECT_FLOAT_EQ(z().tollaBank.rows(slot).in[31], osc1 * z().vi[slot].cKB_VELOCITY_I);
}

TEST_F(ModelsTest, GlyphoWithEverySourceOffGetsMiddleCAndNoInputs) {
    route({kSelGlypho});
    for (int id = 2410; id <= 2417; ++id) engine->setValue(id, 0.0f); // the eight source selectors
    const int slot = play(72);
    const glypho::Modulations& m = z().glyphoBank.modulations(slot);
    EXPECT_EQ(m.note, 60.0f);
    EXPECT_EQ(m.engine, 0.0f);
    EXPECT_EQ(m.level + m.trigger + m.frequency + m.timbre + m.morph + m.harmonics, 0.0f);
    EXPECT_FALSE(m.frequency_patched || m.timbre_patched || m.morph_patched || m.trigger_patched ||
                 m.level_patched);
}

TEST_F(ModelsTest, GlyphoInputsFollowTheirSources) {
    route({kSelGlypho});
    // Pitch input: the key; level: ADSR 1; trigger: the key's trigger; timbre: velocity.
    engine->setValue(kGlyphoCvSource, 1.0f);
    engine->setValue(kGlyphoLevelSource, 5.0f);
    engine->setValue(kGlyphoTriggerSource, 100.0f);
    engine->setValue(kGlyphoTimbreSource, 3.0f);
    const int slot = play(72, 0, 127);
    renderBlocks(3);
    const glypho::Modulations& m = z().glyphoBank.modulations(slot);
    EXPECT_NEAR(m.note, 72.0f, 1e-3f);
    EXPECT_TRUE(m.level_patched && m.trigger_patched && m.timbre_patched);
    EXPECT_FALSE(m.frequency_patched || m.morph_patched);
    EXPECT_EQ(m.level, z().vi[slot].cADSR1_I);
    EXPECT_GT(m.level, 0.0f) << "the envelope has risen";
    EXPECT_EQ(m.trigger, 1.0f);
    EXPECT_EQ(m.timbre, 1.0f);
    // A source other than the key spans four octaves.
    engine->setValue(kGlyphoCvSource, 3.0f);
    renderBlocks(1);
    EXPECT_EQ(m.note, 48.0f);
}

TEST_F(ModelsTest, TollaPitchFromTheKeyFeedsFiveEighthsAtKey69) {
    route({kSelTolla});
    // Every source and the input off, then pitch from the key and frequency modulation from velocity.
    for (int id = 2469; id <= 2477; ++id) engine->setValue(id, 0.0f);
    engine->setValue(kTollaPitchSource, 1.0f);
    engine->setValue(kTollaFrequencySource, 3.0f);
    const int slot = play(69, 0, 127);
    const tolla::Modulations& m = z().tollaBank.modulations(slot);
    EXPECT_TRUE(m.pitch_patched && m.frequency_patched);
    EXPECT_FALSE(m.structure_patched || m.trigger_patched || m.input_patched);
    EXPECT_EQ(m.pitch, 0.625f);
    EXPECT_EQ(m.sources[0], 1.0f);
    EXPECT_EQ(m.sources[1], 0.0f);
}

TEST_F(ModelsTest, AMonophonicTollaPartStrikesOnceForEachNewKey) {
    route({kSelTolla});
    engine->setValue(kTollaTriggerSource, 100.0f); // trigger: the key's trigger
    zoma::storeRelaxed(z().p[part()].cPROG_VOICES, 1);
    const int slot = play(60);
    const tolla::Modulations& m = z().tollaBank.modulations(slot);
    EXPECT_TRUE(m.key_trigger) << "the key's first block";
    EXPECT_EQ(z().vi[slot].cKB_TRIGGER_I, 0) << "the key's trigger is consumed";
    renderBlocks(1);
    EXPECT_FALSE(m.key_trigger);
    renderBlocks(5);
    EXPECT_FALSE(m.key_trigger);
    // The next key strikes again, once.
    const int next = play(64);
    const tolla::Modulations& n = z().tollaBank.modulations(next);
    EXPECT_TRUE(n.key_trigger);
    renderBlocks(1);
    EXPECT_FALSE(n.key_trigger);
}

TEST_F(ModelsTest, APolyphonicTollaPartNeverRaisesTheKeyTrigger) {
    route({kSelTolla});
    engine->setValue(kTollaTriggerSource, 100.0f);
    zoma::storeRelaxed(z().p[part()].cPROG_VOICES, 8);
    const int slot = play(60);
    const tolla::Modulations& m = z().tollaBank.modulations(slot);
    EXPECT_FALSE(m.key_trigger);
    EXPECT_TRUE(m.trigger) << "the trigger line follows the key";
    EXPECT_EQ(z().vi[slot].cKB_TRIGGER_I, 1);
}

TEST_F(ModelsTest, AnFmVoiceOnItsOwnKeyIsUnbentOnEveryKey) {
    route({kSelFm});
    for (int key : {21, 40, 41, 60, 69, 96, 123}) {
        const int slot = play(key);
        const fm::Modulations& m = z().fmBank.modulations(slot);
        EXPECT_EQ(m.bend, 8192) << "key " << key;
        EXPECT_FALSE(m.mpeEnabled);
        EXPECT_FALSE(m.timbre_set);
        const float range = zoma::loadRelaxed(z().p[part()].cPBEND_AMOUNT) / kSemitone;
        EXPECT_EQ(m.mpePitchBendRange, static_cast<int>(std::lround(range))) << "the part's bend range";
        engine->noteOff(0, key, 0);
        renderBlocks(1);
    }
}

TEST_F(ModelsTest, AnFmVoiceBentASemitoneUpIsOneSemitoneOfStepsFromItsKey) {
    route({kSelFm});
    const int slot = play(60);
    engine->setPitchbend(0, 1.0f); // semitones, every channel of the timbre
    renderBlocks(4);
    EXPECT_EQ(z().fmBank.modulations(slot).bend, 8192 + 8192 / 48);
}

TEST_F(ModelsTest, AnFmVoiceOnAMemberChannelTakesTheEngineWideBendRangeAndItsTimbre) {
    route({kSelFm});
    const int slot = play(60, 2);
    const fm::Modulations& m = z().fmBank.modulations(slot);
    EXPECT_TRUE(m.mpeEnabled);
    EXPECT_EQ(m.mpePitchBendRange, 48);
    EXPECT_TRUE(m.timbre_set);
    EXPECT_EQ(m.bend, 8192);
}

TEST_F(ModelsTest, StartAndReleaseReachTheModelsOfTheSlotsPart) {
    route({kSelFm});
    const int slot = play(64, 3, 90);
    z().startSoundModels(slot);
    const fm::Voice& fmVoice = z().fmBank.voice(slot);
    EXPECT_TRUE(fmVoice.live && fmVoice.keydown);
    EXPECT_EQ(fmVoice.midi_note, 64);
    EXPECT_EQ(fmVoice.channel, 4) << "FM channels count from 1";
    EXPECT_EQ(fmVoice.velocity, 90);
    z().releaseSoundModels(slot, 64, 20);
    EXPECT_TRUE(fmVoice.live) << "the voice engine decides when a released note stops";
    EXPECT_FALSE(fmVoice.keydown);
}

TEST_F(ModelsTest, NothingIsPreparedForAModelWhoseModuleIsOff) {
    route({kSelTolla});
    zoma::storeRelaxed(z().mistra_parameter[part()].freeze, true);
    const int slot = play(60);
    z().startSoundModels(slot);
    EXPECT_FALSE(z().fmBank.voice(slot).live);
    EXPECT_FALSE(z().mistraBank.voice(slot).sample_loaded);
    // With MISTRA on, a start on a frozen part takes the part's image (one captured here: an
    // image that does not read cleanly is never taken).
    route({kSelMistra});
    zoma::storeRelaxed(z().mistra_parameter[part()].freeze, false);
    z().startSoundModels(slot);
    renderBlocks(40); // the layout is done a slice per block
    ASSERT_TRUE(z().mistraBank.voice(slot).saveAudioBuffer(z().mistra_flash_storage[part()]));
    zoma::storeRelaxed(z().mistra_parameter[part()].freeze, true);
    z().startSoundModels(slot);
    EXPECT_TRUE(z().mistraBank.voice(slot).sample_loaded);
}

TEST_F(ModelsTest, ANewRateReachesTheModelsAtTheNextBlock) {
    zoma::setSampleRate(48000.0f);
    z().updateSamplerate();
    EXPECT_EQ(z().glyphoBank.rate(), 44100.0f) << "voices the render reads change between blocks";
    renderBlocks(1);
    EXPECT_EQ(z().glyphoBank.rate(), 48000.0f);
    EXPECT_EQ(z().tollaBank.rate(), 48000.0f);
    EXPECT_EQ(z().mistraBank.rate(), 48000.0f);
    EXPECT_EQ(z().fmBank.rate(), 48000.0f);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        EXPECT_EQ(z().glyphoBank.voice(slot).sampleRate(), 48000.0f);
        EXPECT_EQ(z().tollaBank.voice(slot).sampleRate(), 48000.0f);
        EXPECT_EQ(z().mistraBank.voice(slot).sampleRate(), 48000.0f);
        EXPECT_EQ(z().fmBank.voice(slot).sampleRate(), 48000.0f);
    }
}

TEST_F(ModelsTest, GlyphoVoicesEachHaveTheirOwnWorkMemory) {
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        const auto work = z().glyphoBank.voice(slot).work();
        ASSERT_EQ(work.size(), glypho::Voice::kWorkBytes);
        if (slot > 0) {
            EXPECT_EQ(work.data(), z().glyphoBank.voice(slot - 1).work().data() + work.size());
        }
    }
}

TEST_F(ModelsTest, MistraIsSilentAndFiniteThroughTheEngine) {
    route({kSelMistra});
    for (int key : {36, 48, 60, 67, 72, 84}) engine->noteOn(0, key, 110);
    const std::vector<float> out = renderOutput(44100 / zoma::kBlockSize / 2);
    float peak = 0.0f;
    for (float s : out) {
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_LT(peak, 1e-5f);
}

// The default patch gives every part's FM engine the default cartridge at program 0: routed into
// the mixer, a held key sounds through the voice engine, and the sound ends after the release.
TEST_F(ModelsTest, TheDefaultFmProgramSoundsThroughTheEngine) {
    route({kSelFm});
    engine->noteOn(0, 60, 110);
    const std::vector<float> held = renderOutput(44100 / zoma::kBlockSize / 4);
    double energy = 0.0;
    for (float s : held) {
        ASSERT_TRUE(std::isfinite(s));
        energy += static_cast<double>(s) * s;
    }
    EXPECT_GT(std::sqrt(energy / static_cast<double>(held.size())), 1e-3) << "the held key sounds";
    engine->noteOff(0, 60, 0);
    renderOutput(44100 * 4 / zoma::kBlockSize);
    float tail = 0.0f;
    for (float s : renderOutput(64)) tail = std::max(tail, std::fabs(s));
    EXPECT_LT(tail, 1e-4f) << "the sound ends after the release";
}

// A chord of GLYPHO voices renders the same samples whether the voices of one engine slot render
// side by side (AVX2 lanes) or one by one: for slots with lane renderers and one without, with a
// chord larger than one vector of voices, keys pressed and released along the way.
TEST_F(ModelsTest, GlyphoChordsSoundTheSameWithVoicesSideBySideOrOneByOne) {
    for (const float slot : {10.0f, 19.0f, 22.0f, 12.0f, 7.0f}) {
        SCOPED_TRACE(::testing::Message() << "GLYPHO slot " << slot);
        auto play = [&](bool side_by_side) {
            glypho::detail::UseWideLoops(side_by_side);
            engine = std::make_unique<CEngine>();
            z().newInstrument();
            route({kSelGlypho});
            engine->setValue(kGlyphoEngine, slot);
            engine->setValue(kGlyphoTimbre, 0.6f);
            // Each voice at its key, struck by the key's trigger, its level from ADSR 1.
            engine->setValue(kGlyphoCvSource, 1.0f);
            engine->setValue(kGlyphoTriggerSource, 100.0f);
            engine->setValue(kGlyphoLevelSource, 5.0f);
            // A note started under a high measured load starts fewer voices: the load is held
            // at 0 so that both renders start the same voices however busy the machine is.
            auto unloaded = [&] {
                engine->cpu_load = 0.0f;
                z().cpu_load = 0.0f;
            };
            std::vector<float> out;
            for (int step = 0; step < 12; ++step) {
                unloaded();
                engine->noteOn(0, 40 + 3 * step, 90 + step);
                if (step >= 10) engine->noteOff(0, 40 + 3 * (step - 10), 0);
                for (int block = 0; block < 24; ++block) {
                    unloaded();
                    const std::vector<float> part = renderOutput(1);
                    out.insert(out.end(), part.begin(), part.end());
                }
            }
            glypho::detail::UseWideLoops(true);
            return out;
        };
        const std::vector<float> one_by_one = play(false), side_by_side = play(true);
        ASSERT_EQ(one_by_one.size(), side_by_side.size());
        float loudest = 0.0f;
        for (std::size_t i = 0; i < one_by_one.size(); ++i) {
            ASSERT_EQ(one_by_one[i], side_by_side[i]) << "sample " << i;
            loudest = std::max(loudest, std::fabs(one_by_one[i]));
        }
        EXPECT_GT(loudest, 1e-3f) << "the chord sounds";
    }
}
