// The content library: the container's folders and the factory content in them, the lists of
// instruments, wavetables, cartridges, FM programs, recordings and arpeggio objects that the
// browsers and menus show, stepping through them, wavetable and cartridge loads, and random
// wavetables. Main thread only; the files themselves are read by their own readers.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "engine/CEngine.h"
#include "engine/EngineViewController.h"
#include "engine/library/FactoryInstruments.h"
#include "engine/library/FactoryWavetables.h"
#include "engine/library/LibraryFiles.h"
#include "models/fm/Cartridge.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
using namespace zoma::library;

namespace {

constexpr const char* kEmbeddedArpeggio = "Arpeggio embedded in preset";
constexpr const char* kArpeggioObjects = "Arpeggios";
constexpr int kProgramsPerCartridge = 32;
constexpr const char* kFactoryFolder = "Factory";

std::vector<std::string> pathsOf(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) out.push_back(e.path.string());
    return out;
}

// The folder `folder` (given by the interface, relative) below root; root itself for "".
std::optional<fs::path> subFolder(const fs::path& root, const std::string& folder) {
    if (root.empty()) return std::nullopt;
    if (folder.empty() || folder == "/") return root;
    return zoma::safeJoin(root, folder);
}

// The path of a file as the library stores it: below root when it lies there, else the
// components after the first component named like root's folder, else the bare file name.
std::string storedName(const fs::path& root, const fs::path& file, const char* folder) {
    if (auto rel = relativeBelow(root, file)) return *rel;
    if (auto rel = afterComponent(file, folder)) return *rel;
    return file.filename().string();
}

// The next index after (before) `from` in a list of n, wrapping.
std::size_t stepIndex(std::size_t from, int direction, std::size_t n) {
    return direction > 0 ? (from + 1) % n : (from + n - 1) % n;
}

// Tries the entries of `list` from the one after (before) `key`, wrapping, until `load` takes
// one; an unknown key starts at the first entry. Each entry is tried once, so a list of files
// that do not load ends the search instead of spinning.
template <typename Load>
bool stepThrough(const std::vector<std::string>& list, const std::string& key, int direction, Load&& load) {
    const std::size_t n = list.size();
    if (n == 0) return false;
    const auto found = std::find(list.begin(), list.end(), key);
    std::size_t index = 0, tries = n;
    if (found != list.end()) {
        index = stepIndex(static_cast<std::size_t>(found - list.begin()), direction, n);
        tries = n - 1; // the current entry is not loaded again
    }
    for (std::size_t t = 0; t < tries; ++t, index = stepIndex(index, direction, n))
        if (load(list[index])) return true;
    return false;
}

// The default cartridge into the library, from the FM engine's own bytes.
bool installDefaultCartridge(const fs::path& cartridges) {
    return writeIfMissing(cartridges / fm::kDefaultCartridgeName, fm::defaultCartridgeDump(),
                          static_cast<std::size_t>(fm::kDumpBytes));
}

} // namespace

// ---------------------------------------------------------------- folders and factory content

fs::path CEngine::libraryFolder(const char* name) {
    const fs::path container = zoma::containerPath();
    // Without a container, an empty path makes every caller fail instead of using the cwd.
    if (container.empty()) return {};
    return container / name;
}

fs::path CEngine::defaultFactoryContentFolder() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path content = program.parent_path() / "resources" / "content";
    return fs::is_directory(content, ec) ? content : fs::path();
}

void CEngine::initAfterFirstStart() {
    const fs::path container = zoma::containerPath();
    if (container.empty() || !zoma::ensureDirectory(container)) {
        zoma::zlog("no container folder; the library is not set up");
        return;
    }
    // The first start is told by the folder, not by the instrument list: the list is empty at
    // every start until it is built, which made every start look like the first.
    std::error_code ec;
    m_bFirstStart = !fs::exists(container / kInstruments, ec);
    for (const char* folder : {kInstruments, kArpeggios, kWavetables, kCartridges, kTemplates, kRecordings})
        fs::create_directory(container / folder, ec);
    copyFactoryContent();
}

void CEngine::copyFactoryContent() {
    const fs::path container = zoma::containerPath();
    if (container.empty()) return;
    std::error_code ec;
    for (const char* folder : {kInstruments, kArpeggios, kCartridges, kTemplates}) {
        fs::create_directory(container / folder, ec);
        if (!factoryContentFolder.empty())
            copyDirectoryRecursive(factoryContentFolder / folder, container / folder);
    }
    installDefaultCartridge(container / kCartridges);
    // Generated, not copied; done now rather than later, so the first lists already hold them.
    fs::create_directory(container / kWavetables, ec);
    writeFactoryWavetables(container / kWavetables);
    // The factory instruments after the wavetables that some of them name.
    writeFactoryInstruments(container / kInstruments / kFactoryInstrumentFolder);
    fs::create_directory(container / kRecordings, ec);

    loadAllPresets();
    if (m_bFirstStart && !presetsContentAll.empty()) {
        presetName = presetsContentAll.front();
        _loadInstrument(presetName);
    }
}

bool CEngine::createFolder(const std::string& name, const std::string& parent) {
    const auto path = zoma::safeJoin(libraryFolder(kInstruments), parent + name);
    std::error_code ec;
    return path && fs::create_directory(*path, ec);
}

bool CEngine::createWavetableFolder(const std::string& name, const std::string& parent) {
    const auto path = zoma::safeJoin(libraryFolder(kWavetables), parent + name);
    std::error_code ec;
    return path && fs::create_directory(*path, ec);
}

bool CEngine::createCartridgeFolder(const std::string& name, const std::string& parent) {
    const auto path = zoma::safeJoin(libraryFolder(kCartridges), parent + name);
    std::error_code ec;
    return path && fs::create_directory(*path, ec);
}

void CEngine::newInstrument(const std::string& name, const std::string& folder) {
    if (!folder.empty()) presetFolder = presetFolderB = folder;
    presetName = presetPrintName = presetNameB = presetPrintNameB = name;
    m_ZOMA.newInstrument();
    updateView();
}

// ---------------------------------------------------------------- instrument lists

void CEngine::loadAllPresets() {
    presetsContentAll.clear();
    presetsAllURLs.clear();
    presetsFolderURLs.clear();
    presetsFactoryURLs.clear();
    const fs::path root = libraryFolder(kInstruments);
    if (!root.empty()) {
        _loadAllPresets(root, 0);
        _loadFolderPresets(root / kFactoryFolder);
    }
    _loadFactoryPresets();
    std::sort(presetsContentAll.begin(), presetsContentAll.end(),
              [](const std::string& a, const std::string& b) { return caseInsensitiveLess(a, b); });
    // A MIDI program change loads what the list names; until the owner installs its own loader
    // (a test may watch the choice instead), it loads the whole instrument.
    if (!loadMIDIProgramInstrument)
        loadMIDIProgramInstrument = [this](const std::string& url) { loadInstrumentFromURL(url, false); };
}

void CEngine::_loadAllPresets(const fs::path& folder, int depth) {
    const fs::path root = libraryFolder(kInstruments);
    // Names are relative to "instruments" itself, so that _loadInstrument finds them again.
    const std::string prefix =
        folder == root ? std::string() : relativeBelow(root, folder).value_or("") + "/";
    if (prefix == "/") return; // not below "instruments"
    for (const std::string& rel : scanFiles(folder, kMaxScanDepth - std::max(depth, 0))) {
        presetsAllURLs.push_back((folder / rel).string());
        presetsContentAll.push_back(fs::path(prefix + rel).replace_extension().string());
    }
}

void CEngine::_loadFolderPresets(const fs::path& folder) {
    for (const Entry& e : listFolder(folder))
        if (!e.folder) presetsFolderURLs.push_back(e.path.string());
}

void CEngine::_loadFactoryPresets() {
    const fs::path root = libraryFolder(kInstruments);
    if (root.empty()) return;
    for (const Entry& e : listFolder(root / kFactoryFolder))
        if (!e.folder) presetsFactoryURLs.push_back(e.path.string());
}

const std::vector<std::string>& CEngine::loadInstruments(const std::string& folder) {
    instrumentsList.clear();
    if (const auto dir = subFolder(libraryFolder(kInstruments), folder))
        instrumentsList = pathsOf(listFolder(*dir));
    return instrumentsList;
}

bool CEngine::loadNextInstrument() {
    loadAllPresets();
    const std::string key =
        m_ZOMA.currentTimbre == 1 ? presetFolderB + presetNameB : presetFolder + presetName;
    return stepThrough(presetsContentAll, key, 1,
                       [this](const std::string& name) { return _loadInstrument(name); });
}

bool CEngine::loadPrevInstrument() {
    loadAllPresets();
    const std::string key =
        m_ZOMA.currentTimbre == 1 ? presetFolderB + presetNameB : presetFolder + presetName;
    return stepThrough(presetsContentAll, key, -1,
                       [this](const std::string& name) { return _loadInstrument(name); });
}

// ---------------------------------------------------------------- wavetables

void CEngine::loadAllWavetables() {
    wavetablesContentAll.clear();
    const fs::path root = libraryFolder(kWavetables);
    if (!root.empty()) wavetablesContentAll = scanFiles(root);
    std::sort(wavetablesContentAll.begin(), wavetablesContentAll.end(),
              [](const std::string& a, const std::string& b) { return caseInsensitiveLess(a, b); });
}

const std::vector<std::string>& CEngine::loadWavetables(const std::string& folder) {
    wavetablesList.clear();
    if (const auto dir = subFolder(libraryFolder(kWavetables), folder))
        wavetablesList = pathsOf(listFolder(*dir));
    return wavetablesList;
}

bool CEngine::loadWavetable(unsigned short slot, const std::string& path) {
    // The name may come from an instrument file: it stays below "wavetables".
    const auto file = zoma::safeJoin(libraryFolder(kWavetables), path);
    if (!file || libraryFolder(kWavetables).empty()) {
        zoma::zlog("wavetable: the name %s leads out of the wavetables folder", path.c_str());
        return false;
    }
    return loadWavetableFromURL(slot, file->string());
}

bool CEngine::loadWavetableFromURL(unsigned short slot, const std::string& url) {
    if (slot > 1) return false;
    const fs::path file(url);
    const std::string stored = storedName(libraryFolder(kWavetables), file, kWavetables);
    // The cycle size is read from the part of the path the library owns, so that a folder above
    // the container that happens to be called "table512" does not change every table.
    const bool inside = relativeBelow(libraryFolder(kWavetables), file).has_value();
    const unsigned size = CWavetable::cycleSizeFromPath(inside ? fs::path(stored) : file);

    // Only a regular file is read, and opening never waits: a FIFO named here would otherwise
    // hold the main thread for ever inside the audio file reader.
    const int fd = openRegularFile(file);
    if (fd < 0) {
        zoma::zlog("wavetable: %s is not a readable file", url.c_str());
        return false;
    }
    // The reader opens the descriptor's own file, so what was checked is what is read.
    const std::string readPath = ::access("/proc/self/fd", X_OK) == 0 ? descriptorPath(fd) : url;
    CWavetable& table = m_ZOMA.wavetable[slot * 4 + m_ZOMA.editedPart()];
    const bool loaded = table.load(readPath.c_str(), size);
    ::close(fd);
    if (!loaded) {
        zoma::zlog("wavetable: %s did not load; the previous table stays", url.c_str());
        return false;
    }
    // The path names what plays, so it changes only with the table.
    wavetablePath[slot][m_ZOMA.currentTimbre == 1 ? 1 : 0] = stored;
    updateView();
    return true;
}

bool CEngine::loadNextWavetable(unsigned short slot) {
    if (slot > 1) return false;
    loadAllWavetables();
    const std::string key = wavetablePath[slot][m_ZOMA.currentTimbre == 1 ? 1 : 0];
    return stepThrough(wavetablesContentAll, key, 1,
                       [this, slot](const std::string& path) { return loadWavetable(slot, path); });
}

bool CEngine::loadPrevWavetable(unsigned short slot) {
    if (slot > 1) return false;
    loadAllWavetables();
    const std::string key = wavetablePath[slot][m_ZOMA.currentTimbre == 1 ? 1 : 0];
    return stepThrough(wavetablesContentAll, key, -1,
                       [this, slot](const std::string& path) { return loadWavetable(slot, path); });
}

// ---------------------------------------------------------------- FM cartridges and programs

void CEngine::loadAllCartridges() {
    cartridgesContentAll.clear();
    const fs::path root = libraryFolder(kCartridges);
    if (!root.empty()) cartridgesContentAll = scanFiles(root);
    std::sort(cartridgesContentAll.begin(), cartridgesContentAll.end(),
              [](const std::string& a, const std::string& b) { return caseInsensitiveLess(a, b); });
}

const std::vector<std::string>& CEngine::loadDX7Cartridges(const std::string& folder) {
    cartridgesList.clear();
    if (const auto dir = subFolder(libraryFolder(kCartridges), folder))
        cartridgesList = pathsOf(listFolder(*dir));
    return cartridgesList;
}

void CEngine::loadDX7() {
    const fs::path root = libraryFolder(kCartridges);
    if (root.empty()) return;
    std::vector<uint8_t> bytes;
    if (!readRegularFilePrefix(root / fm::kDefaultCartridgeName, fm::kMaxFile, bytes)) return;
    for (CEngineDX7& dx7 : m_ZOMA.dx7engine) {
        // Stored with its extension, so that a reload by this name finds the file.
        if (dx7.readCartridge(bytes.data(), bytes.size(), fm::kDefaultCartridgeName) !=
            fm::Cartridge::kNotADump)
            dx7.setCurrentProgram(0);
    }
    updateView();
}

int CEngine::loadDX7Cartridge(const char* name) {
    if (name == nullptr) return 0;
    const auto file = zoma::safeJoin(libraryFolder(kCartridges), name);
    std::vector<uint8_t> bytes;
    if (!file || libraryFolder(kCartridges).empty() || !readRegularFilePrefix(*file, fm::kMaxFile, bytes))
        return 0;
    CEngineDX7& dx7 = m_ZOMA.dx7engine[m_ZOMA.editedPart()];
    // The name stays what it was: this reads programs, it does not change the cartridge shown.
    const std::string keep = dx7.cartridgeName;
    return dx7.readCartridge(bytes.data(), bytes.size(), keep.c_str()) != fm::Cartridge::kNotADump ? 1 : 0;
}

int CEngine::loadDX7FromURL(const std::string& url) {
    std::vector<uint8_t> bytes;
    if (!readRegularFilePrefix(url, fm::kMaxFile, bytes)) return 0;
    zoma::zlog("load cartridge %s", url.c_str());
    std::string name = storedName(libraryFolder(kCartridges), fs::path(url), kCartridges);
    if (!CEngineDX7::isSafeCartridgeName(name.c_str())) name = fs::path(url).filename().string();
    CEngineDX7& dx7 = m_ZOMA.dx7engine[m_ZOMA.editedPart()];
    const int result = dx7.readCartridge(bytes.data(), bytes.size(), name.c_str());
    if (result != fm::Cartridge::kValid) return result;
    dx7.setCurrentProgram(0);
    updateView();
    return 0;
}

void CEngine::loadDX7Voice(int n) {
    const int program = ((n % kProgramsPerCartridge) + kProgramsPerCartridge) % kProgramsPerCartridge;
    m_ZOMA.dx7engine[m_ZOMA.editedPart()].setCurrentProgram(program);
}

int CEngine::loadNextDX7Slot() {
    CEngineDX7& dx7 = m_ZOMA.dx7engine[m_ZOMA.editedPart()];
    dx7.setCurrentProgram((dx7.currentProgram + 1) % kProgramsPerCartridge);
    return 1;
}

int CEngine::loadPrevDX7Slot() {
    CEngineDX7& dx7 = m_ZOMA.dx7engine[m_ZOMA.editedPart()];
    dx7.setCurrentProgram((dx7.currentProgram + kProgramsPerCartridge - 1) % kProgramsPerCartridge);
    return 1;
}

const std::vector<std::string>& CEngine::loadDX7Voices() {
    CEngineDX7& dx7 = m_ZOMA.dx7engine[m_ZOMA.editedPart()];
    voicesList.clear();
    for (int n = 0; n < kProgramsPerCartridge; ++n) {
        const char* name = dx7.getProgramName(n);
        voicesList.emplace_back(name != nullptr ? name : "");
    }
    return voicesList;
}

const char* CEngine::getCartridgeName() {
    return m_ZOMA.dx7engine[m_ZOMA.editedPart()].cartridgeName;
}

// ---------------------------------------------------------------- recordings

void CEngine::loadRecordings() {
    recordingsContent.clear();
    const fs::path root = libraryFolder(kRecordings);
    if (root.empty()) return;
    for (const Entry& e : listFolder(root)) {
        const std::string ext = e.path.extension().string();
        if (!e.folder && ext.size() == 4 && startsWithNoCase(ext, ".wav"))
            recordingsContent.push_back(e.path.stem().string());
    }
    std::sort(recordingsContent.begin(), recordingsContent.end(),
              [](const std::string& a, const std::string& b) { return caseInsensitiveLess(a, b); });
}

std::vector<std::string>& CEngine::getRecordingList() {
    loadRecordings();
    return recordingsContent;
}

bool CEngine::recordingExists(const std::string& name) {
    return m_AudioRecorder.recordingExists(name);
}

void CEngine::removeRecording(const std::string& name) {
    // Only a plain name: "../x" must not delete a file outside "recordings".
    if (!CIWaveRecorder::isValidName(name)) return;
    std::error_code ec;
    fs::remove(CIWaveRecorder::recordingPath(name), ec);
}

void CEngine::saveRecord(const std::string& name) {
    recordFileName = name;
    m_AudioRecorder.autoRename(name);
}

// ---------------------------------------------------------------- recorder commands

void CEngine::autoRecord() {
    CIWaveRecorder& recorder = m_AudioRecorder;
    if (!recorder.m_bRecording) {
        for (CIPolyArpeggiator& arp : m_ZOMA.m_Arpeggiator) arp.resetClock();
        if (recorder.m_bActive)
            recorder.stop(); // armed and still waiting: disarm
        else
            recorder.autoRecord(std::string(), m_RecordOptions == 0 ? -1 : static_cast<int>(m_RecordOptions));
        return;
    }
    // A recording of a set length ends by itself.
    if (m_RecordOptions == 0) recordStop();
}

bool CEngine::inAutoRecord() {
    return m_AudioRecorder.m_bActive;
}

void CEngine::recordStop() {
    if (!m_AudioRecorder.m_bRecording) return;
    m_AudioRecorder.stop();
    allNotesOff(-1);
    m_ZOMA.panic();
    m_bMIDINoteReceived = true;
    // The recorder has closed its file, so the interface may ask for the name at once.
    if (viewController != nullptr) viewController->saveRecord();
}

std::string CEngine::getRecordingStatusText() {
    if (m_RecordOptions == 0) return m_AudioRecorder.getTimeText();
    if (!m_AudioRecorder.m_bRecording) return "wait4key";
    const double position = std::max(0.0, m_Clock.getPPQPos());
    const int bar = static_cast<int>(position / 4.0);
    const double inBar = position - 4.0 * bar;
    const int beat = static_cast<int>(inBar) + 1;
    const int sixteenth = static_cast<int>(4.0 * (inBar - static_cast<int>(inBar))) + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%03d:%02d:%02d", bar, beat, sixteenth);
    return text;
}

// ---------------------------------------------------------------- arpeggio objects

const std::vector<std::string>* CEngine::getObjectList() {
    if (m_PopupObjectID != 0) return nullptr;
    return &getArpList();
}

const char* CEngine::getObjectIDName() {
    return m_PopupObjectID == 0 ? kArpeggioObjects : nullptr;
}

void CEngine::selectObject(unsigned int n) {
    if (m_PopupObjectID != 0) return;
    const std::vector<std::string>& list = getArpList();
    std::string& layerName = m_ZOMA.currentTimbre == 1 ? m_sArpeggioNameB : m_sArpeggioName;
    if (n == 0) {
        loadArpeggio(0, std::string());
        layerName = kEmbeddedArpeggio;
    } else if (n < list.size()) {
        const std::string name = list[n];
        layerName = name;
        loadArpeggio(static_cast<int>(n), name);
    }
    m_iArpeggioNo = static_cast<int32_t>(n);
}

void CEngine::nextObject() {
    if (m_PopupObjectID != 0) return;
    const std::size_t size = getArpList().size();
    if (size == 0) return;
    m_iArpeggioNo = static_cast<int32_t>((static_cast<std::size_t>(std::max(m_iArpeggioNo, 0)) + 1) % size);
    selectObject(static_cast<unsigned>(m_iArpeggioNo));
}

void CEngine::prevObject() {
    if (m_PopupObjectID != 0) return;
    const int32_t size = static_cast<int32_t>(getArpList().size());
    if (size == 0) return;
    m_iArpeggioNo = (m_iArpeggioNo > 0 && m_iArpeggioNo <= size ? m_iArpeggioNo : size) - 1;
    selectObject(static_cast<unsigned>(m_iArpeggioNo));
}

void CEngine::saveObject(unsigned int n) {
    if (m_PopupObjectID != 0) return;
    const std::vector<std::string>& list = getArpList();
    if (n > 0 && n < list.size()) saveArpeggio(list[n]);
}

void CEngine::renameObject(const std::string& name) {
    if (m_PopupObjectID != 0 || m_iArpeggioNo <= 0) return;
    const std::vector<std::string>& list = getArpList();
    if (static_cast<std::size_t>(m_iArpeggioNo) >= list.size()) return;
    const std::string old = list[static_cast<std::size_t>(m_iArpeggioNo)];
    if (name == old) return;
    const auto target = zoma::safeJoin(libraryFolder(kArpeggios), name + ".arp");
    if (!target || name.find('/') != std::string::npos) {
        zoma::zlog("the arpeggio name %s is not a plain file name", name.c_str());
        return;
    }
    std::error_code ec;
    // Never over another arpeggio: the rename would destroy it.
    if (fs::exists(fs::symlink_status(*target, ec))) {
        zoma::zlog("an arpeggio named %s exists; nothing renamed", name.c_str());
        return;
    }
    loadArpeggio(m_iArpeggioNo, old);
    // Saved under the new name first: the old file goes only once the new one is on disk, so a
    // failed save loses nothing.
    saveArpeggio(name);
    if (!fs::is_regular_file(*target, ec)) {
        zoma::zlog("the arpeggio %s could not be saved as %s; nothing renamed", old.c_str(), name.c_str());
        (m_ZOMA.currentTimbre == 1 ? m_sArpeggioNameB : m_sArpeggioName) = old;
        return;
    }
    removeArpeggio(old);
    (m_ZOMA.currentTimbre == 1 ? m_sArpeggioNameB : m_sArpeggioName) = name;
    const std::vector<std::string>& now = getArpList();
    const auto found = std::find(now.begin(), now.end(), name);
    if (found != now.end()) m_iArpeggioNo = static_cast<int32_t>(found - now.begin());
}

void CEngine::copyObject(unsigned int n) {
    if (m_PopupObjectID == 0) m_PopupObjectSource = n;
}

// The object browser calls these for its paste, clear and new commands and then reads the
// selection again; arpeggio objects have nothing to do for them.
void CEngine::pasteObject(unsigned int) {}
void CEngine::clearObject(unsigned int) {}
void CEngine::newArpeggio() {}

int CEngine::getObjectNo() {
    return m_PopupObjectID == 0 ? m_iArpeggioNo : 0;
}

std::string CEngine::getObjectName() {
    if (m_PopupObjectID != 0 || m_iArpeggioNo < 0 ||
        static_cast<std::size_t>(m_iArpeggioNo) >= m_ArpList.size())
        return {};
    return m_ArpList[static_cast<std::size_t>(m_iArpeggioNo)];
}

// ---------------------------------------------------------------- random wavetables

uint32_t CEngine::libraryRandom() {
    // SplitMix64: one multiply-xorshift step per number, any seed works.
    uint64_t z = (libraryRandomSeed += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

bool CEngine::setRandomWavetable(int slot) {
    if (slot < 0 || slot > 1) return false;
    loadAllWavetables();
    if (wavetablesContentAll.empty()) return false;
    // Up to six draws avoid the tables named "AKWF..." (single-cycle collections that make dull
    // tables); the sixth draw is taken whatever its name.
    constexpr int kDraws = 6;
    std::string pick;
    for (int draw = 0; draw < kDraws; ++draw) {
        pick = wavetablesContentAll[libraryRandom() % wavetablesContentAll.size()];
        if (!startsWithNoCase(pick, "AKWF")) break;
    }
    const bool loaded = loadWavetable(static_cast<unsigned short>(slot), pick);
    updateView();
    return loaded;
}
