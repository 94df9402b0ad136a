// The engine's file operations on instruments and arpeggios: where files go, what their names
// become, and that a failed or refused operation leaves the library as it was.

#include "preset/RecordTestSupport.h"

#include "core/params/VoiceIds.h"
#include "engine/modules/CIPolyArpeggiator.h"

using namespace zoma::test;
using namespace zoma::params;
namespace fs = std::filesystem;

TEST_F(RecordTest, AFileInNestedFoldersGivesItsNameAndFolderText) {
    ASSERT_TRUE(engine->saveInstrument("Pads/Soft/", "Air", false));
    // A second engine does the loading, so the names checked below must come from the file and its
    // path and cannot be left over from the save.
    auto other = freshEngine();
    ASSERT_TRUE(other->loadInstrumentFromURL((instruments() / "Pads/Soft/Air.zoma").string(), false));
    EXPECT_EQ(other->presetName, "Air");
    EXPECT_EQ(other->presetPrintName, "Air");
    EXPECT_EQ(other->presetFolder, "Pads/Soft/");
    EXPECT_EQ(other->presetFolderB, "Pads/Soft/");
    EXPECT_EQ(other->m_sArpeggioName, "Arpeggio embedded in preset");
}

TEST_F(RecordTest, AnImportIsNamedImportedAndKeepsTheFolders) {
    ASSERT_TRUE(engine->saveInstrument("Pads/", "Air", false));
    auto other = freshEngine();
    // Set before the import so that the folder of the imported file, "Pads/", would be noticed if
    // it replaced this one.
    other->presetFolder = "Mine/";
    ASSERT_TRUE(other->loadInstrumentFromURL((instruments() / "Pads/Air.zoma").string(), true));
    EXPECT_EQ(other->presetPrintName, "Imported: Air");
    EXPECT_EQ(other->presetFolder, "Mine/");
}

TEST_F(RecordTest, MoveSavesFirstRefusesAnExistingTargetAndRemovesTheOldFileOnARename) {
    ASSERT_TRUE(engine->saveInstrument("Pads/", "Air", false));
    const fs::path old = instruments() / "Pads/Air.zoma";
    // A rename inside the folder.
    ASSERT_TRUE(engine->moveInstrument("Pads/", "Breeze", false));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(instruments() / "Pads/Breeze.zoma"));
    EXPECT_EQ(engine->presetName, "Breeze");
    // An existing target is never overwritten.
    ASSERT_TRUE(engine->saveInstrument("Pads/", "Other", false));
    // The bytes of the target are kept for comparison, because a check that the file exists would
    // not notice an overwrite.
    const Bytes other = readAll(instruments() / "Pads/Other.zoma");
    // Saving "Other" made that the current instrument. The name is set back so that the refused
    // move starts from "Breeze", whose file must survive.
    engine->presetName = "Breeze";
    // The sound now differs from the one stored in Other.zoma, so writing over that file would
    // change its bytes.
    engine->m_ZOMA.setValue(kFilter1Cutoff, 0.2f);
    EXPECT_FALSE(engine->moveInstrument("Pads/", "Other", false));
    EXPECT_TRUE(readAll(instruments() / "Pads/Other.zoma") == other);
    EXPECT_TRUE(fs::exists(instruments() / "Pads/Breeze.zoma"));
}

TEST_F(RecordTest, MovingToAnotherFolderUnderTheSameNameMovesAndUnderAnotherNameCopies) {
    ASSERT_TRUE(engine->saveInstrument("A/", "One", false));
    ASSERT_TRUE(engine->moveInstrument("B/", "One", false));
    EXPECT_FALSE(fs::exists(instruments() / "A/One.zoma"));
    EXPECT_TRUE(fs::exists(instruments() / "B/One.zoma"));
    // From B/One both the folder and the name change, and then the old file stays. When only one
    // of the two changes, as in the move from A/ to B/ or a rename within a folder, the old file
    // is removed.
    ASSERT_TRUE(engine->moveInstrument("C/", "Two", false));
    EXPECT_TRUE(fs::exists(instruments() / "B/One.zoma"));
    EXPECT_TRUE(fs::exists(instruments() / "C/Two.zoma"));
}

TEST_F(RecordTest, ASaveThatCannotBeWrittenKeepsTheNamesAndWhatStoodThere) {
    // A folder where the file would go: nothing can be written there (root or not).
    fs::create_directories(instruments() / "Taken/Keep.zoma/inside");
    // Name and folder are given values other than "Keep" and "Taken/", so a failed save that had
    // already taken over its target would show below.
    engine->presetName = "Current";
    engine->presetFolder = "";
    EXPECT_FALSE(engine->saveInstrument("Taken/", "Keep", false));
    // The inner folder is checked as well as the outer one, because removing Keep.zoma and making
    // it anew would lose it.
    EXPECT_TRUE(fs::is_directory(instruments() / "Taken/Keep.zoma/inside"));
    EXPECT_EQ(engine->presetName, "Current");
    EXPECT_EQ(engine->presetFolder, "");
    // A move onto it is refused before anything is written or removed.
    ASSERT_TRUE(engine->saveInstrument("Taken/", "Source", false));
    EXPECT_FALSE(engine->moveInstrument("Taken/", "Keep", false));
    EXPECT_TRUE(fs::exists(instruments() / "Taken/Source.zoma"));
}

TEST_F(RecordTest, ABlobThatDoesNotFitFailsCleanly) {
    // Two samples fit (the record holds at most two); the blob is whole whenever it is returned.
    CEngineZOMA& z = engine->m_ZOMA;
    // The timbre is selected before the flag is set, so that timbres 0 and 1 each get their own
    // sample to be stored.
    for (int t : {0, 1}) {
        z.currentTimbre = t;
        z.setValue(kMistraFreeze, 1.0f);
    }
    z.currentTimbre = 0;
    const Bytes blob = engine->savePresetToNSData();
    ASSERT_FALSE(blob.empty());
    // byteData is the upper bound for a blob; the load into another engine below shows that the
    // blob is also complete.
    EXPECT_LE(blob.size(), sizeof engine->byteData);
    auto other = freshEngine();
    EXPECT_TRUE(other->loadPresetFromNSData(blob, "two samples"));
}

TEST_F(RecordTest, ATruncatedArpeggioFileIsRefusedAndThePatternStays) {
    CEngineZOMA& z = engine->m_ZOMA;
    CIPolyArpeggiator& arp = z.m_Arpeggiator[z.editedPart()];
    // The file is saved with 4 in this step and the step is set to 2 before the load. A load that
    // read part of the cut file before refusing it could bring the 4 back.
    arp.iaTranspose[3] = 4;
    engine->saveArpeggio("Run");
    const fs::path file = home.path() / "Zoma/arpeggios/Run.arp";
    Bytes bytes = readAll(file);
    // The full size is asserted first, so that the resize to 300 is certain to shorten the file
    // and not to pad it.
    ASSERT_EQ(bytes.size(), 398u);
    bytes.resize(300);
    writeAll(file, bytes);
    arp.iaTranspose[3] = 2;
    engine->loadArpeggio(1, "Run");
    EXPECT_EQ(arp.iaTranspose[3], 2);
}

TEST_F(RecordTest, TheArpeggioListStartsWithTheEmbeddedOne) {
    engine->saveArpeggio("Up");
    const auto& list = engine->getArpList();
    // One saved arpeggio gives two entries, because the embedded one always takes index 0.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], "Arpeggio embedded in preset");
    EXPECT_EQ(list[1], "Up");
}

TEST_F(RecordTest, AnOverlongLayerBNameIsStoredCutSoTheRecordStaysReadable) {
    engine->presetNameB = std::string(600, 'b');
    auto other = freshEngine();
    ASSERT_TRUE(other->loadPresetFromNSData(engine->savePresetToNSData(), "long"));
    // Of 600 characters the first 255 are stored. The load must succeed as well, so the cut has to
    // keep the rest of the record in step with its reader.
    EXPECT_EQ(other->presetNameB, std::string(255, 'b'));
}
