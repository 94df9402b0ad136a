// Files that other applications hand over (command-line arguments of ZomaPro): instruments and
// desktop presets load as imports, legacy banks become instrument files, zip archives unpack into
// the library, DX7 cartridges are copied into "cartridges/User" and loaded. Hostile archives and
// files change nothing and say so.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/AudioEngine.h"
#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "app/OpenedAddress.h"
#include "app/Settings.h"
#include "app/ZipImport.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngine.h"
#include "models/fm/Cartridge.h"

using zoma::test::FakeAudioDevice;
using zoma::test::ScopedHome;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct Alert {
    std::string title, message, action;
    // Lets a test compare the whole list of alerts at once, which also checks that no extra alert
    // appeared.
    bool operator==(const Alert&) const = default;
};

void writeBytes(const fs::path& path, const Bytes& bytes) {
    // Tests also rely on this to create the "in" folder before they place pipes in it.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// A missing file reads as empty, so comparing contents also checks that the file exists.
Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Every file below `root` with its bytes, and every folder, except below `skip`.
std::map<fs::path, Bytes> snapshot(const fs::path& root, const fs::path& skip) {
    // The map sorts by path, so two snapshots compare equal whatever order the file system lists
    // entries in.
    std::map<fs::path, Bytes> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            // Keeps the iterator from descending; the skipped folder itself is left out as well.
            it.disable_recursion_pending();
            continue;
        }
        // Tested first because the checks for files and folders follow links. The entry records
        // that a link is there, not where it leads.
        if (it->is_symlink())
            tree[it->path()] = text("link");
        else if (it->is_regular_file())
            tree[it->path()] = readBytes(it->path());
        else if (it->is_directory())
            tree[it->path()] = text("folder");
    }
    return tree;
}

// ---- zip archives, made with minizip's writer

struct ZipEntry {
    std::string name;
    Bytes data;
    // `kLiar` is deflated data with a false size, `kStoredClaim` is uncompressed data with a false
    // size, and `kBadCrc` has a true size with a wrong checksum. A folder differs from a file only
    // by the slash that ends its name.
    enum Kind { kFile, kFolder, kSymlink, kLiar, kStoredClaim, kBadCrc } kind = kFile;
    uint64_t claimedSize = 0; // kLiar and kStoredClaim: the size the directory states
};

// Raw deflate data of `data` (no zlib header), as zip entries hold it.
Bytes deflateRaw(const Bytes& data) {
    z_stream z{};
    // Negative window bits make zlib leave out its header and trailer.
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // With room for the worst case, a single `deflate` call with `Z_FINISH` is enough to reach the
    // end of the stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The bound is usually larger than the result, so the unused tail is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    fs::create_directories(path.parent_path());
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    // A failed assertion leaves only this function; the calling test carries on and is marked as
    // failed.
    ASSERT_NE(zf, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        // Taken over the unpacked data, as the format requires. Only the raw branches pass it on;
        // elsewhere minizip computes its own.
        const uLong crc = crc32(0, e.data.data(), static_cast<uInt>(e.data.size()));
        if (e.kind == ZipEntry::kSymlink) {
            // Made by a Unix tool, with the link's mode in the upper half of the attributes.
            info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
            // The entry's data is the link's target, stored uncompressed. The 3 in the upper byte
            // of "version made by" stands for Unix, which tells a reader to take the attributes as
            // a Unix mode.
            ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                              0, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                              (3 << 8) | 20, 0, 0),
                      ZIP_OK);
            zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
            zipCloseFileInZip(zf);
        } else if (e.kind == ZipEntry::kLiar || e.kind == ZipEntry::kStoredClaim) {
            const bool stored = e.kind == ZipEntry::kStoredClaim;
            const Bytes raw = stored ? e.data : deflateRaw(e.data);
            // The 1 near the end selects raw mode: minizip writes the bytes untouched and takes
            // size and checksum from the closing call, which is what allows a false size.
            ASSERT_EQ(zipOpenNewFileInZip2_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                              stored ? 0 : Z_DEFLATED, Z_BEST_COMPRESSION, 1, 0),
                      ZIP_OK);
            zipWriteInFileInZip(zf, raw.data(), static_cast<unsigned>(raw.size()));
            zipCloseFileInZipRaw64(zf, e.claimedSize, crc);
        } else if (e.kind == ZipEntry::kBadCrc) {
            ASSERT_EQ(zipOpenNewFileInZip2_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                              0, 1, 0),
                      ZIP_OK);
            zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
            // XOR with a nonzero constant always changes the checksum, so it can't match by
            // chance.
            zipCloseFileInZipRaw64(zf, e.data.size(), crc ^ 0x5a5a5a5au);
        } else {
            ASSERT_EQ(zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                            Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                      ZIP_OK);
            if (!e.data.empty()) zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
            zipCloseFileInZip(zf);
        }
    }
    // Closing writes the central directory; without it the archive can't be read.
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// ---- the other kinds of files, laid out here

// A DX7 cartridge whose first voice carries `voiceName` (10 characters at the packed name).
Bytes cartridge(const std::string& voiceName) {
    uint8_t voices[fm::kVoiceBytes] = {};
    // Copies at most ten characters so that a long name can't run into the next voice; a shorter
    // one keeps zeros behind it.
    std::memcpy(voices + 118, voiceName.data(), std::min<std::size_t>(voiceName.size(), 10));
    Bytes dump(fm::kDumpBytes);
    fm::makeDump(voices, dump.data());
    return dump;
}

// A legacy bank: the 32-byte name, 992 bytes that are passed over, then 6528-byte program records
// that begin with their 32-byte names.
Bytes legacyBank(const std::string& name, const std::vector<std::string>& programs) {
    // The header is 1024 bytes in all. Names are copied without a length check, so they must fit
    // in 32 bytes; the zero fill ends shorter ones.
    Bytes file(32 + 992, 0);
    std::copy(name.begin(), name.end(), file.begin());
    for (const std::string& program : programs) {
        Bytes record(6528, 0);
        std::copy(program.begin(), program.end(), record.begin());
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

// A desktop plug-in preset around a legacy program record: "CcnK", a single program ("FxCk"),
// version 30 at byte 60, the record at 64; its filter cutoff entry (parameter 0 of the block) set.
Bytes desktopPreset(float cutoff) {
    Bytes file(64 + 6528, 0);
    std::memcpy(file.data(), "CcnK", 4);
    std::memcpy(file.data() + 8, "FxCk", 4);
    file[60] = 30;
    std::memcpy(file.data() + 64, "Desk", 4);
    // The record starts at 64 with its 32-byte name; four-byte floats follow, indexed by
    // parameter. The value uses the legacy scale: 96 is expected to load as 0.75, a ratio of 128.
    std::memcpy(file.data() + 64 + 32 + 4 * zoma::params::kFilter1Cutoff, &cutoff, 4);
    return file;
}

// ---- the application

struct App {
    // Members are destroyed in reverse order, so the home outlives everything made in it, and
    // settings, device and host outlive the application built on them.
    ScopedHome home;
    std::unique_ptr<Settings> settings = std::make_unique<Settings>();
    FakeAudioDevice device;
    zoma::NoInterAppHost interApp;
    std::unique_ptr<MainAppDelegate> app;
    std::vector<Alert> alerts;
    int redraws = 0;

    void start(zoma::AudiobusSession* audiobus = nullptr) {
        MainAppDelegate::Options options;
        // With window, MIDI and Link off, the tests drive the application only through direct
        // calls.
        options.createWindow = false;
        options.startMidi = false;
        options.enableLink = false;
        // Static, so that it outlives each application started with it.
        static zoma::NoAudiobusSession none;
        app = std::make_unique<MainAppDelegate>(device, *settings, options, interApp,
                                                audiobus != nullptr ? *audiobus : none);
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        // Collects alerts in `alerts` instead of showing them, so tests can compare the exact
        // texts.
        app->viewControllerRef().alertPresenter = [this](const std::string& t, const std::string& m,
                                                         const std::string& a) {
            alerts.push_back({t, m, a});
        };
    }
    CEngine& engine() { return *app->viewControllerRef().getEngine(); }
    fs::path container() const { return home.path() / "Zoma"; }
    fs::path in() const { return home.path() / "in"; } // where other applications keep their files
    // Leaves out the "in" folder, so a test may write its input files before or after the
    // snapshot.
    std::map<fs::path, Bytes> files() const { return snapshot(home.path(), in()); }

    // An instrument file with the given filter cutoff, saved by an engine of its own.
    Bytes instrument(float cutoff) {
        // A separate engine keeps the application's own sound untouched while the file is made.
        auto other = std::make_unique<CEngine>();
        other->m_ZOMA.setValue(zoma::params::kFilter1Cutoff, cutoff);
        EXPECT_TRUE(other->saveInstrument("made/", "Source", false));
        const fs::path file = container() / "instruments/made/Source.zoma";
        Bytes bytes = readBytes(file);
        // The file was saved inside the application's library, so its folder is removed again.
        // Otherwise it would turn up in snapshots and preset lists.
        fs::remove_all(file.parent_path());
        return bytes;
    }
    // Looks in the list as it stands, without refreshing it, so the import itself must have
    // updated it. Names are relative to "instruments" and have no ending.
    bool listed(const std::string& name) {
        const auto& all = engine().presetsContentAll;
        return std::find(all.begin(), all.end(), name) != all.end();
    }
};

Alert zipFailure(const std::string& why) {
    return {MainAppDelegate::kZipAlertTitle, "Failed: " + why + ". Nothing was changed.", "OK"};
}
const Alert kZipSuccess{"Import Presets/Folder", "Successful", "OK"};
const Alert kSysexSuccess{"Import DX7 Sysex", "Successful", "OK"};

} // namespace

// ---------------------------------------------------------------- addresses

TEST(OpenedAddress, ArgumentsBecomeSchemeResourceAndLocalPath) {
    struct Case {
        const char* argument;
        const char* scheme;
        const char* resource;
        const char* path; // "" when the address names no local file
    };
    // The resource keeps its text as given; only the path is decoded and loses query and fragment.
    // A relative name is joined to the working folder, even with a colon in it. Another host, an
    // encoded zero byte or a bad or cut-off escape leaves the path empty.
    const Case cases[] = {
        {"/music/Pad.zoma", "file", "/music/Pad.zoma", "/music/Pad.zoma"},
        {"in/Pad.zoma", "file", "in/Pad.zoma", "/work/dir/in/Pad.zoma"},
        {"a:b.zoma", "file", "a:b.zoma", "/work/dir/a:b.zoma"},
        {"file:///music/My%20Pad.zoma", "file", "///music/My%20Pad.zoma", "/music/My Pad.zoma"},
        {"file://localhost/music/x.syx", "file", "//localhost/music/x.syx", "/music/x.syx"},
        {"file:/music/x.syx", "file", "/music/x.syx", "/music/x.syx"},
        {"file:///music/b.zoma?x=1#top", "file", "///music/b.zoma?x=1#top", "/music/b.zoma"},
        {"file://elsewhere/music/x.syx", "file", "//elsewhere/music/x.syx", ""},
        {"file:///music/%00.zoma", "file", "///music/%00.zoma", ""},
        {"file:///music/%zz.zoma", "file", "///music/%zz.zoma", ""},
        {"file:///music/end%2", "file", "///music/end%2", ""},
        {"zomapro.audiobus://launch", "zomapro.audiobus", "//launch", ""},
        {"https://example.invalid/a.zip", "https", "//example.invalid/a.zip", ""},
    };
    for (const Case& c : cases) {
        const auto a = zoma::app::parseOpenedAddress(c.argument, "/work/dir");
        EXPECT_EQ(a.scheme, c.scheme) << c.argument;
        EXPECT_EQ(a.resource, c.resource) << c.argument;
        EXPECT_EQ(a.path, fs::path(c.path)) << c.argument;
    }
}

TEST(ZipImport, EntryNamesThatLeadOutsideAreRefused) {
    // Only a component that is exactly ".." is refused, so "...zoma" passes, while "./" fails
    // because nothing remains of it. The name with a zero byte is built with its length, since a
    // plain literal would end at the zero.
    const std::pair<std::string, const char*> cases[] = {
        {"Pads/Air.zoma", "Pads/Air.zoma"},
        {"./Pads//Air.zoma", "Pads/Air.zoma"},
        {"Pads/", "Pads"},
        {"...zoma", "...zoma"},
        {"", nullptr},
        {"/etc/passwd", nullptr},
        {"../evil", nullptr},
        {"Pads/../../evil", nullptr},
        {"..", nullptr},
        {"..\\evil", nullptr},
        {"a\\b", nullptr},
        {std::string("a\0b", 3), nullptr},
        {"line\nbreak", nullptr},
        {"./", nullptr},
        {std::string(256, 'x'), nullptr},
    };
    for (const auto& [name, expected] : cases) {
        const auto got = zoma::app::safeEntryName(name);
        if (expected == nullptr)
            EXPECT_FALSE(got.has_value()) << name;
        else
            EXPECT_EQ(got.value_or("<refused>"), expected) << name;
    }
}

// ---------------------------------------------------------------- what each ending does

TEST(OpenFiles, EachEndingDoesWhatItsKindAsks) {
    // `kZipInstruments` unpacks below "instruments", `kZipRoot` into the container itself.
    enum Effect { kInstrument, kDesktop, kBank, kZipInstruments, kZipRoot, kCartridge, kNothing };
    struct Case {
        const char* name;
        Effect effect;
        bool asFileAddress = false;
    };
    // Endings are matched by case, with .syx and .SYX both accepted but .Syx not. "Pack.zoma.zip"
    // must go to the container although its last ending is plain .zip.
    const Case cases[] = {
        {"Warm Pad.zoma", kInstrument}, {"Warm Pad.zoma", kInstrument, true},
        {"Desk.fxp", kDesktop},         {"Desk.FXP", kNothing},
        {"Warm Pad.ZOMA", kNothing},    {"Test Bank.lgb", kBank},
        {"Pack.zip", kZipInstruments},  {"Pack.zomazip", kZipRoot},
        {"Pack.zoma.zip", kZipRoot},    {"Pack.ZIP", kNothing},
        {"Cart.syx", kCartridge},       {"Cart.SYX", kCartridge},
        {"Cart.Syx", kNothing},         {"notes.txt", kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.asFileAddress ? " (file address)" : ""));
        App a;
        a.start();
        // Made before the snapshot below, because `instrument` writes into the library for a
        // moment.
        const Bytes zipped = a.instrument(0.5f);
        const fs::path file = a.in() / c.name;
        // `extension` returns just the last part, so "Pack.zoma.zip" counts as .zip here and is
        // told apart by its expected effect.
        const std::string ending = fs::path(c.name).extension().string();
        const bool zip = ending == ".zip" || ending == ".zomazip" || ending == ".ZIP";
        if (ending == ".zoma" || ending == ".ZOMA") {
            writeBytes(file, a.instrument(0.25f));
        } else if (ending == ".fxp" || ending == ".FXP") {
            writeBytes(file, desktopPreset(96.0f));
        } else if (ending == ".lgb") {
            writeBytes(file, legacyBank("Test Bank", {"Bass One", "new program", "Lead"}));
        } else if (zip) {
            // An archive for the container has to name the "instruments" folder itself; the other
            // kind starts inside it. Both should leave Zipped/One.zoma in the same place.
            const std::string prefix = c.effect == kZipRoot ? "instruments/" : "";
            writeZip(file, {{prefix + "Zipped/", {}, ZipEntry::kFolder},
                            {prefix + "Zipped/One.zoma", zipped},
                            {"cartridges-note.txt", text("hello")}});
        } else if (ending == ".syx" || ending == ".SYX" || ending == ".Syx") {
            writeBytes(file, cartridge("ZOMATEST01"));
        } else {
            writeBytes(file, text("plain text"));
        }
        // 0.9 differs from the 0.25, 0.5 and 0.75 that the files carry, so any load changes the
        // cutoff and an ignored file leaves it.
        a.engine().m_ZOMA.setValue(zoma::params::kFilter1Cutoff, 0.9f);
        const std::string before = a.engine().presetPrintName;
        const auto filesBefore = a.files();

        std::string argument = file.string();
        if (c.asFileAddress) {
            argument = "file://" + file.string();
            // Replaces only the first space, so the one in the file name must be the only space in
            // the whole path.
            const std::size_t space = argument.find(' ');
            argument.replace(space, 1, "%20");
        }
        // The result is true even for files that are ignored, so it doesn't tell whether anything
        // was loaded.
        EXPECT_TRUE(a.app->application(argument));

        const float cutoff = a.engine().m_ZOMA.getValue(zoma::params::kFilter1Cutoff);
        const fs::path instruments = a.container() / "instruments";
        switch (c.effect) {
        case kInstrument:
            // The file was saved as "Source", so the name shown comes from the opened file's name.
            EXPECT_EQ(a.engine().presetPrintName, "Imported: Warm Pad");
            EXPECT_FLOAT_EQ(cutoff, 0.25f);
            EXPECT_TRUE(a.alerts.empty());
            break;
        case kDesktop:
            EXPECT_EQ(a.engine().presetPrintName, "Imported: Desk");
            // The preset holds 96, and 96 / 128 = 0.75.
            EXPECT_FLOAT_EQ(cutoff, 0.75f);
            break;
        case kBank:
            EXPECT_TRUE(fs::is_regular_file(instruments / "Legacy Banks/Test Bank/001 Bass One.zoma"));
            // The record called "new program" counts as unused: it gets no file and no number, so
            // Lead, third in the bank, becomes 002.
            EXPECT_TRUE(fs::is_regular_file(instruments / "Legacy Banks/Test Bank/002 Lead.zoma"));
            EXPECT_TRUE(a.listed("Legacy Banks/Test Bank/002 Lead"));
            break;
        case kZipInstruments:
        case kZipRoot:
            EXPECT_EQ(readBytes(instruments / "Zipped/One.zoma"), zipped);
            // Files that aren't instruments are unpacked too, and where this one lands shows which
            // base folder was used.
            EXPECT_EQ(readBytes((c.effect == kZipRoot ? a.container() : instruments) / "cartridges-note.txt"),
                      text("hello"));
            EXPECT_TRUE(a.listed("Zipped/One"));
            EXPECT_EQ(a.alerts, std::vector<Alert>{kZipSuccess});
            break;
        case kCartridge: {
            const fs::path copy = a.container() / "cartridges/User" / c.name;
            EXPECT_EQ(readBytes(copy), cartridge("ZOMATEST01"));
            EXPECT_EQ(a.engine().loadDX7Voices().front(), "ZOMATEST01");
            EXPECT_EQ(a.alerts, std::vector<Alert>{kSysexSuccess});
            const auto& all = a.engine().cartridgesContentAll;
            // Unlike presets, cartridges are listed with their ending.
            EXPECT_NE(std::find(all.begin(), all.end(), std::string("User/") + c.name), all.end());
            break;
        }
        case kNothing:
            EXPECT_EQ(a.engine().presetPrintName, before);
            EXPECT_FLOAT_EQ(cutoff, 0.9f);
            EXPECT_EQ(a.files(), filesBefore);
            EXPECT_TRUE(a.alerts.empty());
            break;
        }
    }
}

TEST(OpenFiles, AnInstrumentLoadsWholeWhileLayerBIsEdited) {
    App a;
    a.start();
    writeBytes(a.in() / "Warm Pad.zoma", a.instrument(0.25f));
    // 1 selects layer B as the one being edited.
    a.engine().m_ZOMA.currentTimbre = 1;
    a.app->application((a.in() / "Warm Pad.zoma").string());
    // A layer-B load would have given layer B the file's name; an import names the instrument.
    EXPECT_EQ(a.engine().presetPrintName, "Imported: Warm Pad");
    EXPECT_NE(a.engine().presetPrintNameB, "Warm Pad");
}

TEST(OpenFiles, AnInstrumentThatDoesNotReadLeavesTheSoundAsItWas) {
    App a;
    a.start();
    a.engine().m_ZOMA.setValue(zoma::params::kFilter1Cutoff, 0.4f);
    const std::string before = a.engine().presetPrintName;
    // Begins like an instrument but can't be read as one, so the loader has to refuse it without
    // having changed the sound.
    writeBytes(a.in() / "Broken.zoma", text("mZOM but not really an instrument"));
    // Opening a pipe that has no writer normally blocks, so a loader that didn't check the file
    // type would hang here.
    ASSERT_EQ(::mkfifo((a.in() / "Pipe.zoma").c_str(), 0600), 0);
    fs::create_directories(a.in() / "Folder.zoma");
    for (const char* name : {"Broken.zoma", "Pipe.zoma", "Folder.zoma", "Missing.zoma"}) {
        EXPECT_TRUE(a.app->application((a.in() / name).string())) << name;
        EXPECT_EQ(a.engine().presetPrintName, before) << name;
        EXPECT_FLOAT_EQ(a.engine().m_ZOMA.getValue(zoma::params::kFilter1Cutoff), 0.4f) << name;
    }
}

// ---------------------------------------------------------------- hostile archives

TEST(OpenFiles, HostileArchivesWriteNothingAndSayTheyFailed) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        const char* why;
    };
    // 4 MiB of zeros pack into a tiny fraction of that, which is what makes the entry a bomb.
    const Bytes zeros(4u << 20, 0);
    // A harmless entry comes first in each archive, so an importer that wrote files as it went
    // would leave a trace before reaching the bad one. In the last case that entry would even
    // replace the user's Keep.zoma.
    const std::vector<Case> cases = {
        {"parent folder",
         {{"New.zoma", text("new")}, {"../evil", text("x")}},
         "the archive holds a name that leads outside the library, a link or a special file"},
        {"deep parent",
         {{"New.zoma", text("new")}, {"Pads/../../../evil", text("x")}},
         "the archive holds a name that leads outside the library, a link or a special file"},
        {"absolute",
         {{"New.zoma", text("new")}, {"/tmp/zoma-evil", text("x")}},
         "the archive holds a name that leads outside the library, a link or a special file"},
        {"backslash",
         {{"New.zoma", text("new")}, {"..\\evil", text("x")}},
         "the archive holds a name that leads outside the library, a link or a special file"},
        {"symlink",
         {{"New.zoma", text("new")}, {"Keep.zoma", text("/etc/passwd"), ZipEntry::kSymlink}},
         "the archive holds a name that leads outside the library, a link or a special file"},
        {"declared too large",
         {{"New.zoma", text("new")}, {"Big.zoma", text("tiny"), ZipEntry::kStoredClaim, 100u << 20}},
         "the archive is too large to unpack"},
        // minizip stops at the stated size; the checksum of the whole data then fails.
        {"bomb under a small claim",
         {{"New.zoma", text("new")}, {"Keep.zoma", zeros, ZipEntry::kLiar, 16}},
         "it is not a zip archive, or the archive is damaged"},
        {"bad checksum",
         {{"New.zoma", text("new")}, {"Keep.zoma", text("changed"), ZipEntry::kBadCrc}},
         "it is not a zip archive, or the archive is damaged"},
        {"file over a folder",
         {{"Keep.zoma", text("new")}, {"Pads", text("x")}},
         "the files could not be written into the library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App a;
        a.start();
        const fs::path instruments = a.container() / "instruments";
        writeBytes(instruments / "Keep.zoma", text("the user's own"));
        // The subfolder keeps "Pads" from being empty, so a file of that name can't simply take
        // its place.
        fs::create_directories(instruments / "Pads/Soft");
        const auto before = a.files();
        writeZip(a.in() / "Pack.zip", c.entries);

        a.app->application((a.in() / "Pack.zip").string());
        EXPECT_EQ(a.files(), before);
        EXPECT_EQ(readBytes(instruments / "Keep.zoma"), text("the user's own"));
        // From "instruments", "../evil" would land here. The deeper name would land in the home
        // folder, which the snapshot covers.
        EXPECT_FALSE(fs::exists(a.container() / "evil"));
        // Lies outside the home folder, so the snapshot can't see it.
        EXPECT_FALSE(fs::exists("/tmp/zoma-evil"));
        EXPECT_EQ(a.alerts, std::vector<Alert>{zipFailure(c.why)});
    }
}

TEST(OpenFiles, DamagedOrMissingArchivesSayTheyFailed) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* why;
    };
    App a;
    a.start();
    writeZip(a.in() / "good.zip", {{"A.zoma", text("aaaa")}, {"B.zoma", text("bbbb")}});
    Bytes cut = readBytes(a.in() / "good.zip");
    // The closing record of an archive without a comment is 22 bytes, so cutting 30 also takes the
    // last 8 bytes of the directory.
    cut.resize(cut.size() - 30); // the end of the central directory is gone
    const Case cases[] = {
        {"Noise.zip", text("this is not an archive at all"),
         "it is not a zip archive, or the archive is damaged"},
        {"Empty.zip", {}, "it is not a zip archive, or the archive is damaged"},
        {"Cut.zip", cut, "it is not a zip archive, or the archive is damaged"},
    };
    for (const Case& c : cases) {
        writeBytes(a.in() / c.name, c.bytes);
        const auto before = a.files();
        // One application serves every case, so alerts from the case before must go first.
        a.alerts.clear();
        a.app->application((a.in() / c.name).string());
        EXPECT_EQ(a.files(), before) << c.name;
        EXPECT_EQ(a.alerts, std::vector<Alert>{zipFailure(c.why)}) << c.name;
    }
    // Not there, or not a regular file: nothing is read, and the alert says so.
    ASSERT_EQ(::mkfifo((a.in() / "Pipe.zip").c_str(), 0600), 0);
    for (const char* name : {"Missing.zip", "Pipe.zip"}) {
        a.alerts.clear();
        a.app->application((a.in() / name).string());
        EXPECT_EQ(a.alerts, std::vector<Alert>{zipFailure("the file could not be read")}) << name;
    }
}

TEST(OpenFiles, AnArchiveReplacesTheFilesItHoldsAndKeepsTheOthers) {
    App a;
    a.start();
    const fs::path instruments = a.container() / "instruments";
    // Air.zoma is in both library and archive, Other.zoma only in the library and New.zoma only in
    // the archive, which covers replacing, keeping and adding.
    writeBytes(instruments / "Pads/Air.zoma", text("old air"));
    writeBytes(instruments / "Pads/Other.zoma", text("other"));
    writeZip(a.in() / "Pads.zip", {{"Pads/Air.zoma", text("new air")}, {"Pads/New.zoma", text("new")}});
    a.app->application((a.in() / "Pads.zip").string());
    EXPECT_EQ(readBytes(instruments / "Pads/Air.zoma"), text("new air"));
    EXPECT_EQ(readBytes(instruments / "Pads/New.zoma"), text("new"));
    EXPECT_EQ(readBytes(instruments / "Pads/Other.zoma"), text("other"));
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(instruments / "Pads"), fs::directory_iterator()), 3);
    EXPECT_EQ(a.alerts, std::vector<Alert>{kZipSuccess});
}

TEST(OpenFiles, ALinkInTheLibraryIsNotFollowedOutOfIt) {
    App a;
    a.start();
    const fs::path outside = a.home.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(a.container() / "instruments");
    // The entry name itself is harmless and passes the name check. Only the writing step can see
    // that a folder on the way is a link, hence the alert about writing and not about names.
    fs::create_directory_symlink(outside, a.container() / "instruments/Linked");
    writeZip(a.in() / "Pack.zip", {{"Linked/Escapee.zoma", text("x")}});
    a.app->application((a.in() / "Pack.zip").string());
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(a.alerts, std::vector<Alert>{zipFailure("the files could not be written into the library")});
}

TEST(ZipImport, LimitsOnEntriesAndUnpackedBytesHold) {
    ScopedHome home;
    const fs::path archive = home.path() / "in/Pack.zip";
    // The sizes add up to 600 + 600 + 10 = 1210 bytes.
    writeZip(archive, {{"A", Bytes(600, 'a')}, {"B", Bytes(600, 'b')}, {"C", Bytes(10, 'c')}});
    struct Case {
        zoma::app::ZipLimits limits;
        zoma::app::ZipImportError error;
    };
    // Limits are inclusive: a total of 1210 passes and 1209 fails, and 599 is one byte short for A
    // and B. Fields not named keep their defaults. A name over its limit counts as unsafe, not as
    // too large.
    const Case cases[] = {
        {{}, zoma::app::ZipImportError::kNone},
        {{.maxEntries = 2}, zoma::app::ZipImportError::kTooLarge},
        {{.maxEntryBytes = 599}, zoma::app::ZipImportError::kTooLarge},
        {{.maxTotalBytes = 1209}, zoma::app::ZipImportError::kTooLarge},
        {{.maxTotalBytes = 1210}, zoma::app::ZipImportError::kNone},
        {{.maxNameBytes = 0}, zoma::app::ZipImportError::kUnsafeEntry},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case unpacks into its own folder, so files from a case that succeeds can't hide a
        // failure. The increment makes the number in the messages one higher than the case's
        // index.
        const fs::path out = home.path() / ("out" + std::to_string(n++));
        const auto result = zoma::app::unpackZipArchive(archive, out, c.limits);
        EXPECT_EQ(result.error, c.error) << n;
        // A failure must report no files, even where the first entries were within the limits.
        EXPECT_EQ(result.filesWritten, c.error == zoma::app::ZipImportError::kNone ? 3u : 0u) << n;
        if (!result.ok()) {
            // The target folder may have been created before the failure, but nothing may be left
            // in it.
            EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << n;
        }
    }
}

// ---------------------------------------------------------------- DX7 cartridges

TEST(OpenFiles, ACartridgeOfATakenNameIsKeptBesideTheUsersOwn) {
    App a;
    a.start();
    const fs::path user = a.container() / "cartridges/User";
    writeBytes(user / "Cart.syx", cartridge("OLDVOICE01"));
    // With both the plain name and "(2)" taken, the import has to go on to the first free number,
    // 3.
    writeBytes(user / "Cart (2).syx", cartridge("OLDVOICE02"));
    writeBytes(a.in() / "Cart.syx", cartridge("NEWVOICE01"));

    a.app->application((a.in() / "Cart.syx").string());
    EXPECT_EQ(readBytes(user / "Cart.syx"), cartridge("OLDVOICE01"));
    EXPECT_EQ(readBytes(user / "Cart (2).syx"), cartridge("OLDVOICE02"));
    EXPECT_EQ(readBytes(user / "Cart (3).syx"), cartridge("NEWVOICE01"));
    EXPECT_EQ(a.engine().loadDX7Voices().front(), "NEWVOICE01");
    EXPECT_EQ(a.alerts, std::vector<Alert>{kSysexSuccess});

    // Opened again: the same bytes are the same cartridge, loaded from where it already is.
    a.engine().loadDX7FromURL((user / "Cart.syx").string());
    a.app->application((a.in() / "Cart.syx").string());
    EXPECT_FALSE(fs::exists(user / "Cart (4).syx"));
    EXPECT_EQ(a.engine().loadDX7Voices().front(), "NEWVOICE01");
}

TEST(OpenFiles, AFileThatIsNotACartridgeLeavesNothingBehind) {
    App a;
    a.start();
    const fs::path user = a.container() / "cartridges/User";
    // Remembers the first voice from before, since a refused file must leave the loaded cartridge
    // in place.
    const std::string voice = a.engine().loadDX7Voices().front();
    writeBytes(a.in() / "Text.syx", text("not a system exclusive dump"));
    ASSERT_EQ(::mkfifo((a.in() / "Pipe.syx").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"Text.syx", "Failed: the file is not a DX7 cartridge."},
        {"Pipe.syx", "Failed: the file could not be read."},
        {"Missing.syx", "Failed: the file could not be read."},
    };
    for (const Case& c : cases) {
        a.alerts.clear();
        a.app->application((a.in() / c.name).string());
        EXPECT_FALSE(fs::exists(user / c.name)) << c.name;
        EXPECT_EQ(a.engine().loadDX7Voices().front(), voice) << c.name;
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(a.alerts, (std::vector<Alert>{{"Import DX7 Sysex", c.message, "OK"}})) << c.name;
    }
}

// ---------------------------------------------------------------- Audiobus launch

TEST(OpenFiles, AnAudiobusLaunchMutesUnlessAudiobusIsConnected) {
    // Reports a connection and an unmuted sender, the opposite case to the default session that
    // `start` uses.
    struct ConnectedAudiobus final : zoma::AudiobusSession {
        bool isConnected() const override { return true; }
        bool senderMuted() const override { return false; }
    };
    {
        App a;
        a.start();
        EXPECT_TRUE(a.app->application("zomapro.audiobus://launch"));
        EXPECT_TRUE(a.app->refAudioEngine().launchedFromAudiobus());
        EXPECT_TRUE(a.app->refAudioEngine().muted());
        EXPECT_TRUE(a.alerts.empty());
    }
    {
        // Declared before the application so that it outlives it.
        ConnectedAudiobus connected;
        App a;
        a.start(&connected);
        a.app->application("zomapro.audiobus://launch");
        EXPECT_TRUE(a.app->refAudioEngine().launchedFromAudiobus());
        EXPECT_FALSE(a.app->refAudioEngine().muted());
    }
    // Other schemes are no Audiobus launch.
    App a;
    a.start();
    // Here "audiobus" is in the address but not in the scheme, so a search through the whole text
    // would wrongly match.
    a.app->application("zomapro://launch.audiobus");
    EXPECT_FALSE(a.app->refAudioEngine().launchedFromAudiobus());
    EXPECT_FALSE(a.app->refAudioEngine().muted());
}
