// The content library: folders and factory content at start, the lists in library order,
// stepping, MIDI program selection by name, cartridges, recordings, arpeggio objects, random
// wavetables, and files and names that must not hurt it (FIFOs, links, deep trees, "../").

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "LibraryTestSupport.h"
#include "engine/EngineViewController.h"
#include "engine/library/FactoryInstruments.h"
#include "engine/library/FactoryWavetables.h"
#include "engine/library/LibraryFiles.h"
#include "models/fm/Cartridge.h"

using namespace librarytest;
namespace lib = zoma::library;

namespace {

const char* const kFolders[] = {"instruments", "arpeggios", "wavetables",
                                "cartridges",  "templates", "recordings"};

// A table of `waves` sine waves of `cycle` samples at `path`.
fs::path writeTable(const fs::path& path, int waves = 2, int cycle = 2048) {
    // The parent folders are made first, so a test can name a table in a subfolder that does not
    // exist yet.
    fs::create_directories(path.parent_path());
    return tabletest::writeWav(path, sineWaves(waves, cycle), 1);
}

// Opening a FIFO for writing releases a reader stuck in its open.
void releaseFifo(const fs::path& fifo) {
    // With O_NONBLOCK this open fails at once if nobody is reading, so the helper itself cannot
    // hang. If a reader waits, its open returns, and the close that follows gives it the end of
    // the file.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

// Runs f on another thread; true when it returned within the time limit. When it did not, the
// FIFOs are released until it returns, so that a failing test ends instead of hanging.
template <typename F>
bool returnsWithin(std::chrono::seconds limit, F&& f, std::initializer_list<fs::path> fifos = {}) {
    // launch::async forces a thread of its own; a deferred call would never become ready. The
    // destructor of such a future waits for the thread, so leaving this function while f still
    // hangs would only move the hang to the closing brace.
    auto done = std::async(std::launch::async, std::forward<F>(f));
    if (done.wait_for(limit) == std::future_status::ready) return true;
    // Repeats every 50 ms, as f may open several FIFOs one after another or the same one again
    // after it was released.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        for (const fs::path& fifo : fifos) releaseFifo(fifo);
    return false;
}

} // namespace

// ---------------------------------------------------------------- first and later starts

TEST_F(LibraryTest, FirstStartCreatesEveryFolderAndTheFactoryContentAndLoadsTheFirstInstrument) {
    // A factory instrument shipped beside the program: saved here, then moved out of the container.
    ASSERT_TRUE(engine->saveInstrument("Factory/", "Warm Pad", false));
    ASSERT_TRUE(engine->saveInstrument("Factory/", "Bright Keys", false));
    const fs::path bundle = home.folder("bundle/content");
    // The move leaves the container without an instruments folder, so the new engine below really
    // meets a first start.
    fs::rename(folder("instruments"), bundle / "instruments");
    writeText(bundle / "arpeggios" / "Up.arp", "ARP ");
    writeText(bundle / "templates" / "Empty.zoma", "template");

    // A second engine on the same container stands for the program's start. Its content folder is
    // set before initAfterFirstStart(), which does the copying.
    auto fresh = std::make_unique<CEngine>();
    fresh->factoryContentFolder = bundle;
    fresh->initAfterFirstStart();

    EXPECT_TRUE(fresh->m_bFirstStart);
    for (const char* name : kFolders) EXPECT_TRUE(fs::is_directory(folder(name))) << name;
    EXPECT_TRUE(fs::is_regular_file(folder("instruments") / "Factory" / "Warm Pad.zoma"));
    EXPECT_EQ(readText(folder("arpeggios") / "Up.arp"), "ARP ");
    EXPECT_EQ(readText(folder("templates") / "Empty.zoma"), "template");
    // The default cartridge, byte for byte the FM engine's own.
    const std::string cartridge = readText(folder("cartridges") / "ROM-1-A.syx");
    // The size is asserted first, as memcmp below reads that many bytes from the engine's own dump
    // too.
    ASSERT_EQ(cartridge.size(), static_cast<std::size_t>(fm::kDumpBytes));
    EXPECT_EQ(std::memcmp(cartridge.data(), fm::defaultCartridgeDump(), cartridge.size()), 0);
    for (const auto& table : lib::factoryWavetables())
        EXPECT_TRUE(fs::is_regular_file(folder("wavetables") / table.path)) << table.path;
    // Our own factory instruments beside the shipped ones.
    for (const auto& instrument : lib::factoryInstruments())
        EXPECT_TRUE(
            fs::is_regular_file(folder("instruments") / "Factory" / (std::string(instrument.name) + ".zoma")))
            << instrument.name;
    // The first instrument of the sorted list is loaded: the first numbered factory instrument.
    EXPECT_EQ(fresh->presetName, lib::factoryInstruments()[0].name);
    // '#' sorts before the letters, so "Factory/#001 ..." comes ahead of the shipped "Bright Keys"
    // and "Warm Pad" in the same folder.
    EXPECT_EQ(fresh->presetFolder, "Factory/");
}

TEST_F(LibraryTest, LaterStartsKeepTheUsersChangesAndDoNotReplaceTheSound) {
    engine->initAfterFirstStart();
    ASSERT_TRUE(engine->m_bFirstStart);
    ASSERT_TRUE(engine->saveInstrument("", "Mine", false));
    // Two factory tables take the two roles: the first is overwritten and must stay so, the second
    // is deleted and must return.
    const fs::path changed = folder("wavetables") / lib::factoryWavetables()[0].path;
    const fs::path removed = folder("wavetables") / lib::factoryWavetables()[1].path;
    writeText(changed, "my own bytes");
    writeText(folder("cartridges") / "ROM-1-A.syx", "my cartridge");
    fs::remove(removed);

    // A new engine on the same container plays the next run of the program. Its preset name is set
    // before the start, as a restored state would do, and a later start must not load the first
    // instrument over it.
    auto later = std::make_unique<CEngine>();
    later->factoryContentFolder.clear();
    later->presetName = "from the state file";
    later->initAfterFirstStart();

    EXPECT_FALSE(later->m_bFirstStart);
    EXPECT_EQ(readText(changed), "my own bytes");
    EXPECT_EQ(readText(folder("cartridges") / "ROM-1-A.syx"), "my cartridge");
    EXPECT_TRUE(fs::is_regular_file(removed)); // a missing factory file comes back
    EXPECT_EQ(later->presetName, "from the state file");
    std::vector<std::string> listed;
    // The expected list follows the order of the factory list because the numbers in the names are
    // padded with zeros, so comparing them as text gives the same order. "Mine" comes last since F
    // sorts before M.
    for (const auto& instrument : lib::factoryInstruments())
        listed.push_back(std::string("Factory/") + instrument.name);
    listed.push_back("Mine");
    EXPECT_EQ(later->presetsContentAll, listed);
}

TEST_F(LibraryTest, FactoryWavetablesAreTheSameBytesOnEveryMachineAndStart) {
    engine->initAfterFirstStart();
    const fs::path file = folder("wavetables") / lib::factoryWavetables()[2].path;
    const std::string first = readText(file);
    fs::remove(file);
    // The file was removed, so this start has to write it anew; the comparison is between two
    // separate writes and not between a file and itself.
    engine->initAfterFirstStart();
    EXPECT_EQ(readText(file), first);
}

// ---------------------------------------------------------------- lists

TEST(LibraryOrder, NamesCompareWithoutCaseAndNumbersByValue) {
    // Each row gives two names and whether the first sorts before the second. Some pairs stand in
    // both directions: "x9" comes before "x010" because 9 is less than 10 once the leading zero is
    // ignored, and the reverse must then be false.
    const struct {
        const char *a, *b;
        bool less;
    } cases[] = {
        {"Pad 2", "Pad 10", true},
        {"pad 10", "Pad 2", false},
        {"a", "B", true},
        {"B", "a", false},
        {"x9", "x010", true},
        {"x010", "x9", false},
        {"/one/z/Pad 1.zoma", "/two/a/Pad 2.zoma", true}, // by the last component only
        {".Lead 3.zoma.icloud", "Lead 20.zoma", true},    // a placeholder sorts as its file
        {"A", "a", true},                                 // equal without case: by bytes
    };
    for (const auto& c : cases) EXPECT_EQ(lib::libraryLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    // A name is never less than itself; std::sort needs such a strict order and may misbehave
    // without it.
    EXPECT_FALSE(lib::libraryLess("same", "same"));
}

TEST_F(LibraryTest, BrowsedListsAreInLibraryOrderWithoutHiddenOrSpecialFiles) {
    const fs::path instruments = folder("instruments");
    for (const char* name : {"Pad 10.zoma", "pad 2.zoma", "Pad 1.zoma", ".hidden.zoma"})
        writeText(instruments / name, "x");
    fs::create_directories(instruments / "Bass");
    writeText(instruments / "Bass" / "Deep.zoma", "x");
    // The FIFO carries the right extension, so only a look at its file type can keep it out of the
    // lists.
    ASSERT_EQ(::mkfifo((instruments / "pipe.zoma").c_str(), 0600), 0);

    // The browsed list holds subfolders beside files and keeps the extensions; 2 comes before 10
    // because the numbers compare by value.
    EXPECT_EQ(fileNames(engine->loadInstruments("")),
              (std::vector<std::string>{"Bass", "Pad 1.zoma", "pad 2.zoma", "Pad 10.zoma"}));
    EXPECT_EQ(fileNames(engine->loadInstruments("Bass")), std::vector<std::string>{"Deep.zoma"});
    EXPECT_TRUE(engine->loadInstruments("Missing").empty());

    // Unlike the browsed list, this one compares digits as characters: '1' is less than '2', so
    // "Pad 10" stands before "pad 2".
    engine->loadAllPresets();
    // All instruments: names relative to "instruments" without extension, sorted without case.
    EXPECT_EQ(engine->presetsContentAll, (std::vector<std::string>{"Bass/Deep", "Pad 1", "Pad 10", "pad 2"}));
    EXPECT_EQ(engine->presetsAllURLs.size(), 4u);

    // Plain byte order would give W9, w1, w10. The library order ignores case and reads the
    // numbers, which gives 1, 9, 10.
    for (const char* name : {"w10.wav", "W9.wav", "w1.wav"})
        writeText(folder("wavetables") / "Set" / name, "x");
    EXPECT_EQ(fileNames(engine->loadWavetables("Set")),
              (std::vector<std::string>{"w1.wav", "W9.wav", "w10.wav"}));
    for (const char* name : {"B 12.syx", "b 3.syx"}) writeText(folder("cartridges") / name, "x");
    EXPECT_EQ(fileNames(engine->loadDX7Cartridges("")), (std::vector<std::string>{"b 3.syx", "B 12.syx"}));
}

TEST_F(LibraryTest, RecordingsListWavFilesInAnyCaseWithoutExtension) {
    for (const char* name : {"b.WAV", "a.wav", "c.txt", ".hidden.wav"})
        writeText(folder("recordings") / name, "x");
    EXPECT_EQ(engine->getRecordingList(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(engine->recordingExists("a"));
    // The name comes without extension, as the list shows it, and ".wav" is added to find the
    // file.
    engine->removeRecording("a");
    EXPECT_FALSE(fs::exists(folder("recordings") / "a.wav"));
    // A name is a plain file name: this one would reach a file outside "recordings".
    writeText(folder("instruments") / "keep.wav", "x");
    // With the extension added, this name would resolve to the file just written in "instruments",
    // so its survival shows that the name was refused.
    engine->removeRecording("../instruments/keep");
    EXPECT_TRUE(fs::exists(folder("instruments") / "keep.wav"));
}

TEST_F(LibraryTest, ScansStopAtTheDepthLimitAndDoNotFollowLinksToFolders) {
    const fs::path root = folder("wavetables");
    writeText(root / "a" / "b" / "near.wav", "x");
    fs::path deep = root;
    // Builds a chain four levels longer than kMaxScanDepth, so that far.wav lies beyond the limit
    // even if the count is off by one at either end.
    for (int level = 0; level < lib::kMaxScanDepth + 4; ++level) deep /= "d";
    writeText(deep / "far.wav", "x");
    fs::create_directory_symlink(root, root / "loop");                    // a loop
    fs::create_directory_symlink(home.folder("elsewhere"), root / "out"); // a way out
    writeText(home.folder("elsewhere") / "outside.wav", "x");
    writeText(home.folder("elsewhere") / "linked.wav", "x");
    fs::create_symlink(home.folder("elsewhere") / "linked.wav", root / "linked.wav"); // a file link counts

    // Runs on another thread with a time limit, because a scan that followed the loop could go on
    // for very long.
    bool done = returnsWithin(std::chrono::seconds(20), [&] { engine->loadAllWavetables(); });
    ASSERT_TRUE(done);
    // near.wav lies within the depth limit and linked.wav is a link to a file, so both count.
    // far.wav is too deep and outside.wav is reachable only through a linked folder.
    EXPECT_EQ(engine->wavetablesContentAll, (std::vector<std::string>{"a/b/near.wav", "linked.wav"}));
}

// ---------------------------------------------------------------- stepping

TEST_F(LibraryTest, WavetableSteppingSkipsWhatCannotLoadAndWraps) {
    const fs::path root = folder("wavetables");
    // The digits fix the order of the list, with the two files that cannot load between the two
    // that can.
    writeTable(root / "1 first.wav");
    writeText(root / "2 broken.wav", "not audio");
    writeText(root / "3 short.wav", ""); // empty
    writeTable(root / "4 last.wav");
    engine->m_ZOMA.currentTimbre = 0;

    ASSERT_TRUE(engine->loadWavetable(0, "1 first.wav"));
    // From "1 first.wav" the step passes over the broken and the empty file and ends at the fourth
    // entry; the next step wraps to the first.
    EXPECT_TRUE(engine->loadNextWavetable(0));
    EXPECT_EQ(engine->wavetablePath[0][0], "4 last.wav");
    EXPECT_TRUE(engine->loadNextWavetable(0));
    EXPECT_EQ(engine->wavetablePath[0][0], "1 first.wav");
    EXPECT_TRUE(engine->loadPrevWavetable(0));
    EXPECT_EQ(engine->wavetablePath[0][0], "4 last.wav");
    // Slot 1 holds nothing from the list yet: the first entry.
    EXPECT_TRUE(engine->loadNextWavetable(1));
    EXPECT_EQ(engine->wavetablePath[1][0], "1 first.wav");
    // The tables of slot 1 begin at index 4, after the four parts of slot 0.
    EXPECT_TRUE(engine->m_ZOMA.wavetable[4 + engine->m_ZOMA.editedPart()].isLoaded());

    // Nothing else loads: the search ends, and the table that plays stays.
    fs::remove(root / "1 first.wav");
    // Only the table already playing could still load. The search has to stop after one round and
    // report false, and must not unload the current table on its way.
    EXPECT_FALSE(engine->loadNextWavetable(0));
    EXPECT_EQ(engine->wavetablePath[0][0], "4 last.wav");
    EXPECT_TRUE(engine->m_ZOMA.wavetable[engine->m_ZOMA.editedPart()].isLoaded());
}

TEST_F(LibraryTest, InstrumentSteppingSkipsWhatCannotLoadAndWraps) {
    for (const char* name : {"A", "C", "D"}) ASSERT_TRUE(engine->saveInstrument("", name, false));
    // The name puts the unreadable file between A and C, so the first step has to pass over it.
    writeText(folder("instruments") / "B.zoma", "not an instrument");
    // Folder and name together form the list entry from which stepping starts; an empty folder
    // means the top of "instruments".
    engine->presetName = "A";
    engine->presetFolder.clear();

    EXPECT_TRUE(engine->loadNextInstrument());
    EXPECT_EQ(engine->presetName, "C"); // B does not load
    EXPECT_TRUE(engine->loadNextInstrument());
    EXPECT_EQ(engine->presetName, "D");
    EXPECT_TRUE(engine->loadNextInstrument());
    EXPECT_EQ(engine->presetName, "A"); // from the last entry to the first
    EXPECT_TRUE(engine->loadPrevInstrument());
    EXPECT_EQ(engine->presetName, "D");
    engine->presetName = "not in the list";
    EXPECT_TRUE(engine->loadPrevInstrument());
    EXPECT_EQ(engine->presetName, "A"); // an unknown instrument steps to the first
}

// ---------------------------------------------------------------- MIDI program and bank

TEST_F(LibraryTest, ProgramChangeLoadsTheFirstFileWhoseNameHoldsTheNumber) {
    const fs::path instruments = folder("instruments");
    // Program 5 looks for "#006", the number counted from 1. In the sorted list "Bass #006" is the
    // first match, ahead of "Keys #006 b". "Lead #0061" holds the same four characters, so a match
    // there would show that the order was not kept.
    for (const char* name : {"Keys #006 b.zoma", "Bass #006.zoma", "Strings #005.zoma", "Lead #0061.zoma"})
        writeText(instruments / name, "x");
    writeText(instruments / "Folder #006" / "Pad.zoma", "x"); // a folder's name does not count
    engine->loadAllPresets();
    std::vector<std::string> loaded;
    engine->loadMIDIProgramInstrument = [&](const std::string& url) { loaded.push_back(url); };

    engine->selectMIDIProgram(5);
    // The result is looked at only after the main thread has been serviced; a test that left this
    // call out would not show what a running program does with the request.
    engine->serviceMainThread();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(fs::path(loaded[0]).filename(), "Bass #006.zoma");
    EXPECT_EQ(engine->m_ZOMA.currentTimbre, 0);

    engine->selectMIDIProgram(5); // the same program again does nothing
    engine->serviceMainThread();
    EXPECT_EQ(loaded.size(), 1u);
    // Program 4 looks for "#005", which only the Strings file holds.
    engine->selectMIDIProgram(4);
    engine->serviceMainThread();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(fs::path(loaded[1]).filename(), "Strings #005.zoma");
    engine->selectMIDIProgram(99); // no file: nothing loads
    engine->serviceMainThread();
    EXPECT_EQ(loaded.size(), 2u);

    engine->selectMIDIBank(11);
    engine->serviceMainThread();
    EXPECT_EQ(engine->presetCategory, 3);
}

TEST_F(LibraryTest, ProgramChangeLoadsTheInstrumentOnceTheListIsBuilt) {
    ASSERT_TRUE(engine->saveInstrument("", "Organ #003", false));
    // Saving may leave "Organ #003" as the current name, so another one is set; otherwise the last
    // check could pass without a load.
    engine->presetName = "default";
    engine->loadAllPresets(); // installs the loader of whole instruments
    engine->selectMIDIProgram(2);
    engine->serviceMainThread();
    EXPECT_EQ(engine->presetName, "Organ #003");
}

// ---------------------------------------------------------------- wavetable loads

TEST_F(LibraryTest, TheCycleSizeComesFromTheTableFolderBelowTheLibraryOnly) {
    // A container whose own path holds a "table128" component.
    const fs::path root = home.folder("table128");
    ::setenv("ZOMA_HOME", root.c_str(), 1);
    // If the whole path were searched for a size, "table128" in the container would cut Plain.wav
    // into 64 waves of 128 samples instead of 4 of 2048.
    const fs::path wavetables = root / "Zoma" / "wavetables";
    writeTable(wavetables / "Plain.wav", 4, 2048);
    writeTable(wavetables / "Small" / "table256" / "Row.wav", 8, 256);
    writeTable(wavetables / "table32" / "Tiny.wav", 2, 2048); // 32 is below 64: the default

    const struct {
        const char* path;
        unsigned cycle, waves;
    } cases[] = {{"Plain.wav", 2048, 4}, {"Small/table256/Row.wav", 256, 8}, {"table32/Tiny.wav", 2048, 2}};
    for (const auto& c : cases) {
        ASSERT_TRUE(engine->loadWavetable(1, c.path)) << c.path;
        // Slot 1 is loaded, so its table is found four places above the edited part.
        const CWavetable& table = engine->m_ZOMA.wavetable[4 + engine->m_ZOMA.editedPart()];
        EXPECT_EQ(table.cycleSize, c.cycle) << c.path;
        EXPECT_EQ(table.numWT, c.waves) << c.path;
        EXPECT_EQ(engine->wavetablePath[1][0], c.path);
    }
    // A file given by its full path keeps its path below "wavetables".
    ASSERT_TRUE(engine->loadWavetableFromURL(0, (wavetables / "Small" / "table256" / "Row.wav").string()));
    EXPECT_EQ(engine->wavetablePath[0][0], "Small/table256/Row.wav");
    // Layer B's path is its own.
    engine->m_ZOMA.currentTimbre = 1;
    // The second index of wavetablePath is the layer chosen by currentTimbre, so this load fills
    // [0][1] and leaves layer A's entry at [0][0].
    ASSERT_TRUE(engine->loadWavetable(0, "Plain.wav"));
    EXPECT_EQ(engine->wavetablePath[0][1], "Plain.wav");
    EXPECT_EQ(engine->wavetablePath[0][0], "Small/table256/Row.wav");
}

TEST_F(LibraryTest, AFifoInTheWavetablesFolderNeverBlocks) {
    const fs::path root = folder("wavetables");
    writeTable(root / "a.wav");
    writeTable(root / "c.wav");
    // The name puts the FIFO between the two real tables, so stepping from a.wav meets it before
    // c.wav.
    const fs::path fifo = root / "b.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second FIFO lies outside the library and is given by its full path, as a stored setting
    // might name it; this load goes a different way from the one by relative name.
    const fs::path outside = home.folder("elsewhere") / "stored.wav";
    ASSERT_EQ(::mkfifo(outside.c_str(), 0600), 0);

    // The flags start with the opposite of the expected results, so a call that never ran cannot
    // pass the checks.
    bool named = true, stored = true, stepped = false;
    const bool done = returnsWithin(std::chrono::seconds(10),
                                    [&] {
                                        named = engine->loadWavetable(0, "b.wav");
                                        stored = engine->loadWavetableFromURL(0, outside.string());
                                        engine->loadWavetable(0, "a.wav");
                                        stepped = engine->loadNextWavetable(0);
                                    },
                                    {fifo, outside});
    // Asserted first, since the results below mean nothing if the loads returned only because the
    // FIFOs were released.
    ASSERT_TRUE(done) << "a wavetable load waited on a FIFO";
    EXPECT_FALSE(named);
    EXPECT_FALSE(stored);
    EXPECT_TRUE(stepped);
    EXPECT_EQ(engine->wavetablePath[0][0], "c.wav");
    EXPECT_EQ(engine->wavetablesContentAll, (std::vector<std::string>{"a.wav", "c.wav"}));
}

TEST_F(LibraryTest, CartridgeFilesThatAreFifosNeverBlock) {
    const fs::path fifo = folder("cartridges") / "pipe.syx";
    fs::create_directories(folder("cartridges"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both start at -1, so the zeros expected below can only come from the calls.
    int byName = -1, byUrl = -1;
    const bool done = returnsWithin(std::chrono::seconds(10),
                                    [&] {
                                        byName = engine->loadDX7Cartridge("pipe.syx");
                                        byUrl = engine->loadDX7FromURL(fifo.string());
                                    },
                                    {fifo});
    ASSERT_TRUE(done) << "a cartridge load waited on a FIFO";
    EXPECT_EQ(byName, 0);
    EXPECT_EQ(byUrl, 0);
}

TEST_F(LibraryTest, NamesFromFilesNeverLeaveTheirFolders) {
    // The table outside is a valid one, so a refusal can only be due to its path and not to its
    // contents. The cartridge below is valid for the same reason.
    writeTable(container() / "escaped.wav");
    EXPECT_FALSE(engine->loadWavetable(0, "../escaped.wav"));
    EXPECT_FALSE(engine->loadWavetable(0, "/etc/passwd"));
    EXPECT_TRUE(engine->wavetablePath[0][0].empty());

    const fs::path cartridge = container() / "escaped.syx";
    const uint8_t* dump = fm::defaultCartridgeDump();
    // The length is given explicitly because the dump is binary: a zero byte would otherwise end
    // the string early.
    writeText(cartridge, std::string(reinterpret_cast<const char*>(dump), fm::kDumpBytes));
    EXPECT_EQ(engine->loadDX7Cartridge("../escaped.syx"), 0);

    EXPECT_FALSE(engine->createFolder("../../evil", ""));
    EXPECT_FALSE(engine->createWavetableFolder("x", "../"));
    EXPECT_FALSE(fs::exists(home.folder("Zoma") / ".." / "evil"));
    EXPECT_TRUE(engine->loadInstruments("../").empty());
    EXPECT_TRUE(engine->loadWavetables("../..").empty());

    fs::create_directories(folder("instruments"));
    EXPECT_TRUE(engine->createFolder("Pads", ""));
    EXPECT_TRUE(engine->createFolder("Soft", "Pads/"));
    EXPECT_TRUE(fs::is_directory(folder("instruments") / "Pads" / "Soft"));
    // The parent "Missing" does not exist. createFolder() adds just one level, which is why "Pads"
    // had to be made before "Pads/Soft".
    EXPECT_FALSE(engine->createFolder("Deep", "Missing/")); // no intermediate folders
}

// ---------------------------------------------------------------- cartridges and programs

TEST_F(LibraryTest, TheDefaultCartridgeLoadsIntoEveryPartAndKeepsItsFileName) {
    engine->initAfterFirstStart();
    // Needs the cartridge file that initAfterFirstStart() wrote. The loop below then checks the
    // engine of each part, not just that of the edited one.
    engine->loadDX7();
    for (const CEngineDX7& dx7 : engine->m_ZOMA.dx7engine) {
        EXPECT_STREQ(dx7.cartridgeName, "ROM-1-A.syx");
        EXPECT_EQ(dx7.currentProgram, 0);
    }
    // The stored name reloads the cartridge.
    EXPECT_EQ(engine->loadDX7Cartridge(engine->getCartridgeName()), 1);

    const fs::path sub = folder("cartridges") / "Mine" / "Copy.syx";
    fs::create_directories(sub.parent_path());
    fs::copy_file(folder("cartridges") / "ROM-1-A.syx", sub);
    // The return values differ between the two loaders: here 0 stands for the copy that loaded,
    // while loadDX7Cartridge() above reports its load with 1. The stored name is the path below
    // "cartridges", not just the file name.
    EXPECT_EQ(engine->loadDX7FromURL(sub.string()), 0);
    EXPECT_STREQ(engine->getCartridgeName(), "Mine/Copy.syx");
    writeText(folder("cartridges") / "text.syx", "not a cartridge");
    EXPECT_NE(engine->loadDX7FromURL((folder("cartridges") / "text.syx").string()), 0);
    EXPECT_STREQ(engine->getCartridgeName(), "Mine/Copy.syx"); // a failed read changes nothing

    engine->loadAllCartridges();
    // The list goes by file name and does not open the files, so text.syx is in it although it
    // cannot load.
    EXPECT_EQ(engine->cartridgesContentAll,
              (std::vector<std::string>{"Mine/Copy.syx", "ROM-1-A.syx", "text.syx"}));
}

TEST_F(LibraryTest, ProgramSteppingWrapsAtBothEnds) {
    // A reference, so each check below reads the program number as the last call left it.
    CEngineDX7& dx7 = engine->m_ZOMA.dx7engine[engine->m_ZOMA.editedPart()];
    engine->loadDX7Voice(31);
    EXPECT_EQ(engine->loadNextDX7Slot(), 1);
    EXPECT_EQ(dx7.currentProgram, 0);
    EXPECT_EQ(engine->loadPrevDX7Slot(), 1);
    EXPECT_EQ(dx7.currentProgram, 31);
    // A cartridge has 32 programs, numbered 0 to 31, and a number outside wraps round: -1 gives 31
    // and 33 gives 1. In C++ -1 % 32 is -1, so a plain remainder would not be enough for the
    // negative case.
    engine->loadDX7Voice(-1);
    EXPECT_EQ(dx7.currentProgram, 31);
    engine->loadDX7Voice(33);
    EXPECT_EQ(dx7.currentProgram, 1);
    EXPECT_EQ(engine->loadDX7Voices().size(), 32u);
}

// ---------------------------------------------------------------- arpeggio objects

TEST_F(LibraryTest, ArpeggioObjectsWrapThroughTheEmbeddedOne) {
    // create_directories() returns false when the folder is already there, hence the second test;
    // either outcome is fine as long as the folder exists.
    ASSERT_TRUE(fs::create_directories(folder("arpeggios")) || fs::is_directory(folder("arpeggios")));
    engine->saveArpeggio("One");
    engine->saveArpeggio("Two");
    // Entry 0 is the arpeggio embedded in the preset, followed by the two saved files.
    ASSERT_EQ(engine->getObjectList()->size(), 3u);
    EXPECT_STREQ(engine->getObjectIDName(), "Arpeggios");

    engine->selectObject(2);
    EXPECT_EQ(engine->getObjectNo(), 2);
    const std::string last = engine->getObjectName();
    // From the last entry the step goes to the embedded one at 0, and back from 0 to the last; the
    // embedded entry is part of the circle.
    engine->nextObject();
    EXPECT_EQ(engine->getObjectNo(), 0);
    EXPECT_EQ(engine->m_sArpeggioName, "Arpeggio embedded in preset");
    engine->prevObject();
    EXPECT_EQ(engine->getObjectNo(), 2);
    EXPECT_EQ(engine->m_sArpeggioName, last);

    engine->m_PopupObjectID = 1; // another kind: the interface is off
    EXPECT_EQ(engine->getObjectList(), nullptr);
    EXPECT_EQ(engine->getObjectNo(), 0);
    EXPECT_EQ(engine->getObjectName(), "");
}

TEST_F(LibraryTest, RenamingAnArpeggioSavesBeforeItDeletes) {
    constexpr int kArpGate = 0x34000 + 4; // the edited part's arpeggiator, gate time
    fs::create_directories(folder("arpeggios"));
    engine->saveArpeggio("Old");
    const std::string before = readText(folder("arpeggios") / "Old.arp");
    ASSERT_FALSE(before.empty());
    // The changed gate time makes the bytes of "Other" differ from those of "Old". With equal
    // files an overwrite of one by the other would go unnoticed, which is why the difference is
    // asserted.
    engine->setValue(kArpGate, 0.9f);
    engine->saveArpeggio("Other");
    const std::string other = readText(folder("arpeggios") / "Other.arp");
    ASSERT_NE(other, before);
    // A folder stands where the new name "Blocked" would be written.
    fs::create_directories(folder("arpeggios") / "Blocked.arp");
    // The list is copied so that the search, its end and the index all refer to one container. The
    // position is looked up by name, so the test does not rely on where "Old" is sorted.
    const std::vector<std::string> list = *engine->getObjectList();
    const auto old = std::find(list.begin(), list.end(), "Old");
    ASSERT_NE(old, list.end());
    engine->selectObject(static_cast<unsigned>(old - list.begin()));

    // The new name cannot be written: the old file stays.
    engine->renameObject("Blocked");
    // Old.arp still has its first bytes after the write failed. If the old file were deleted
    // before the new one was written, the arpeggio would be lost here.
    EXPECT_EQ(readText(folder("arpeggios") / "Old.arp"), before);
    EXPECT_EQ(engine->m_sArpeggioName, "Old");
    engine->renameObject("Other"); // never over another arpeggio
    EXPECT_EQ(readText(folder("arpeggios") / "Other.arp"), other);
    EXPECT_EQ(readText(folder("arpeggios") / "Old.arp"), before);
    engine->renameObject("../Escaped");
    EXPECT_EQ(readText(folder("arpeggios") / "Old.arp"), before);
    EXPECT_FALSE(fs::exists(container() / "Escaped.arp"));

    // Only this rename has a free and plain name. The new file carries the bytes of "Old", not
    // those saved with the gate at 0.9, and the old file goes once it is written.
    engine->renameObject("New");
    EXPECT_FALSE(fs::exists(folder("arpeggios") / "Old.arp"));
    EXPECT_EQ(readText(folder("arpeggios") / "New.arp"), before);
    EXPECT_EQ(engine->m_sArpeggioName, "New");
    EXPECT_EQ(engine->getObjectName(), "New");
}

// ---------------------------------------------------------------- random wavetables

TEST_F(LibraryTest, RandomWavetablesAvoidAkwfNamesButTakeTheSixthDraw) {
    const fs::path root = folder("wavetables");
    EXPECT_FALSE(engine->setRandomWavetable(0)); // an empty library: nothing happens
    writeTable(root / "akwf_0001.wav");
    writeTable(root / "AKWF" / "x.wav");
    // Only "AKWF" names: still a table.
    EXPECT_TRUE(engine->setRandomWavetable(0));
    EXPECT_TRUE(lib::startsWithNoCase(engine->wavetablePath[0][0], "akwf"));

    writeTable(root / "Own.wav");
    int own = 0;
    constexpr int kTries = 200;
    // Own.wav is expected in about 91 % of the draws, some 182 of 200. The lower limit of 160 lies
    // more than five standard deviations below that, so chance hardly ever fails the test.
    for (int i = 0; i < kTries; ++i) {
        ASSERT_TRUE(engine->setRandomWavetable(1));
        if (engine->wavetablePath[1][0] == "Own.wav") ++own;
    }
    // Two thirds of the list is "AKWF": six draws miss "Own.wav" with (2/3)^6, about 9 %.
    EXPECT_GT(own, kTries * 80 / 100);
    // Some draws must still give an "AKWF" table, since the sixth is taken whatever it is. With a
    // miss rate of about 9 %, 200 hits in a row have a chance of roughly 1 in 100 million.
    EXPECT_LT(own, kTries);

    // The same seed makes the same choices.
    std::vector<std::string> first, second;
    for (auto* run : {&first, &second}) {
        // The seed is set again before each run, so both start from the same state and must give
        // the same ten paths.
        engine->libraryRandomSeed = 1234;
        for (int i = 0; i < 10; ++i) {
            engine->setRandomWavetable(0);
            run->push_back(engine->wavetablePath[0][0]);
        }
    }
    EXPECT_EQ(first, second);
    // Only slots 0 and 1 exist, so a request for slot 2 is refused.
    EXPECT_FALSE(engine->setRandomWavetable(2));
}

// ---------------------------------------------------------------- recorder commands

namespace {
// Stands in for the user interface: it counts the requests to name and save a recording and
// ignores the rest.
struct CountingController : EngineViewController {
    int saveRecords = 0;
    void updateView() override {}
    void newPresetView() override {}
    bool activeMPE() override { return false; }
    void saveRecord() override { ++saveRecords; }
};
} // namespace

TEST_F(LibraryTest, TheRecorderCommandsArmDisarmAndShowTheBarPosition) {
    CountingController controller;
    engine->viewController = &controller;
    EXPECT_FALSE(engine->inAutoRecord());
    engine->autoRecord(); // until stopped: runs at once
    EXPECT_TRUE(engine->inAutoRecord());
    engine->autoRecord(); // running with no length: stops and asks for a name
    EXPECT_FALSE(engine->inAutoRecord());
    EXPECT_EQ(controller.saveRecords, 1);
    EXPECT_EQ(engine->getRecordingStatusText(), "00:00");

    engine->m_RecordOptions = 2; // two bars from the first key
    engine->autoRecord();
    EXPECT_TRUE(engine->inAutoRecord());
    // An armed recorder that waits for its first key already counts as being in auto record,
    // though no audio is being taken yet.
    EXPECT_EQ(engine->getRecordingStatusText(), "wait4key");
    engine->autoRecord(); // still waiting: disarms
    EXPECT_FALSE(engine->inAutoRecord());
    // The count stays at 1: disarming before the first key leaves nothing to save, so no name is
    // asked for.
    EXPECT_EQ(controller.saveRecords, 1);

    // While a recording of bars runs, the clock position: 9.5 quarter notes is bar 2 (from 0),
    // beat 2, sixteenth 3.
    engine->m_AudioRecorder.m_bRecording = true;
    engine->m_Clock.m_MasterPPQ = 9.5;
    // With shuffle and key sync at zero, the displayed position depends on the master clock alone.
    engine->m_Clock.m_ShufflePPQ = 0.0;
    engine->m_Clock.m_KeySyncPPQ = 0.0;
    // 9.5 quarter notes are two bars of 4 and 1.5 over. One whole beat has passed, so beat 2 is
    // shown, and the half beat is two sixteenths, so the third is running. Bars count from 0,
    // beats and sixteenths from 1.
    EXPECT_EQ(engine->getRecordingStatusText(), "002:02:03");
    engine->m_AudioRecorder.m_bRecording = false;
    // The controller is a local of this test and is destroyed before the engine of the fixture, so
    // the pointer has to be cleared here.
    engine->viewController = nullptr;
}
