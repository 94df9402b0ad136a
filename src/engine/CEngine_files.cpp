// The engine's file operations on instruments: instrument files in the library, one-layer loads,
// save, move, copy and paste of a layer, the preset blob that hosts store, and the legacy bank
// import. Every file is read whole and checked before anything changes; every file is written to a
// temporary file and renamed (CUFile), so a failed save never destroys the old file.

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/CUFile.h"
#include "engine/CEngine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace {

constexpr int kFileVersion = 308;
constexpr std::size_t kMaxInstrumentFile = 8u << 20;
constexpr const char* kEmbeddedArpeggio = "Arpeggio embedded in preset";
constexpr const char* kExtension = ".zoma";
constexpr std::size_t kBlobBlock = sizeof(CEngine::byteData);

// A file name or folder given by the interface or read from a file: nothing that leads out of
// "instruments".
bool plainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\') return false;
    return true;
}
bool plainFolder(const std::string& folder) {
    if (folder.empty()) return true;
    for (unsigned char c : folder)
        if (c < 0x20 || c == '\\') return false;
    return zoma::safeJoin(CEngine::instrumentsFolder(), folder).has_value();
}
std::string withSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The folder text of a file below "instruments": the components between the nearest
// "instruments" and the file, each followed by "/".
std::string folderOf(const std::filesystem::path& file) {
    std::vector<std::string> parts;
    for (std::filesystem::path dir = file.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path()) {
        const std::string component = dir.filename().string();
        if (component == "instruments") {
            std::string folder;
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) folder += *it + "/";
            return folder;
        }
        parts.push_back(component);
    }
    return {};
}

// A file read whole into memory, and a stream over it.
struct FileImage {
    std::vector<uint8_t> bytes;
    CUFile stream;
    bool open(const std::string& path) {
        if (!zoma::readFile(path, bytes, kMaxInstrumentFile)) return false;
        stream.setMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
        return true;
    }
    // "mZOM" and the version behind it; false for another tag.
    bool header(int& version) {
        stream.readItem();
        if (!stream.isItem("mZOM")) return false;
        stream.takeItem();
        version = stream.readInt();
        return !stream.hasError();
    }
};

bool startsWith(const std::vector<uint8_t>& bytes, const char* tag) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

} // namespace

std::filesystem::path CEngine::instrumentsFolder() {
    return zoma::containerPath() / "instruments";
}

bool CEngine::loadInstrumentFromURL(const std::string& path, bool imported) {
    CEngineZOMA& z = m_ZOMA;
    if (z.currentTimbre == 1 && !imported) return loadInstrumentFromURL4TimbreB(path);

    const int bank = z.rrprog;
    const bool autoStart = z.checkForAutoStartInstrument();
    z.setVoiceDecay(bank, autoStart ? 0.99999f : 1.0f);
    // The sounding notes ring out on the old bank while the new instrument loads.
    allRRNotesOff(bank);

    FileImage file;
    bool loaded = false;
    int version = 0;
    if (!file.open(path)) {
        zoma::zlog("cannot open the instrument %s", path.c_str());
    } else if (startsWith(file.bytes, "CcnK")) {
        zoma::zlog(">>>>>> load original desktop ZOMA preset: %s <<<<<<<<", path.c_str());
        loaded = importDesktopPreset(file.bytes);
        if (loaded) z.CheckModules();
    } else if (isSiblingPreset(file.bytes)) {
        loaded = importSiblingPreset(file.bytes);
    } else if (!file.header(version)) {
        zoma::zlog("not an instrument file: %s", path.c_str());
    } else {
        loaded = z.load(&file.stream, version);
        if (!loaded) zoma::zlog("the instrument %s is damaged; the sound stays", path.c_str());
    }
    if (!loaded) {
        z.setVoiceDecay(bank, 1.0f);
        return false;
    }

    const std::filesystem::path file_path(path);
    const std::string name = file_path.stem().string();
    presetName = name;
    if (imported) {
        presetPrintName = "Imported: " + name;
    } else {
        presetPrintName = name;
        presetFolder = presetFolderB = folderOf(file_path);
    }
    m_sArpeggioName = m_sArpeggioNameB = kEmbeddedArpeggio;
    newPresetView();
    updateView();
    if (z.checkForAutoStartInstrument()) {
        noteOn(0, 60, 127);
        noteOff(0, 60, 127);
    }
    z.setVoiceDecay(bank, 1.0f);
    return true;
}

bool CEngine::_loadInstrument(const std::string& name) {
    if (!plainFolder(name)) return false;
    const std::filesystem::path base = instrumentsFolder() / name;
    if (loadInstrumentFromURL(base.string() + kExtension, false)) return true;
    return loadInstrumentFromURL(base.string() + ".fxp", false);
}

bool CEngine::loadInstrument(const std::string& name) {
    return _loadInstrument(name);
}

namespace {
bool loadOneLayer(CEngine& e, const std::string& path, bool layerB) {
    FileImage file;
    if (!file.open(path)) return false;
    zoma::zlog(layerB ? "loadInstrumentFromURL4TimbreB:%s" : "loadInstrumentFromURL4TimbreA:%s",
               path.c_str());
    int version = 0;
    bool loaded = false;
    if (file.header(version))
        loaded = layerB ? e.m_ZOMA.loadTimbreB(&file.stream, version)
                        : e.m_ZOMA.loadTimbreA(&file.stream, version);
    // The layer keeps its names when nothing was loaded into it.
    if (loaded) {
        const std::string name = std::filesystem::path(path).stem().string();
        (layerB ? e.presetNameB : e.presetName) = name;
        (layerB ? e.presetPrintNameB : e.presetPrintName) = name;
        (layerB ? e.m_sArpeggioNameB : e.m_sArpeggioName) = kEmbeddedArpeggio;
    } else {
        zoma::zlog("no layer loaded from %s", path.c_str());
    }
    e.newPresetView();
    e.updateView();
    return true;
}
} // namespace

bool CEngine::loadInstrumentFromURL4TimbreA(const std::string& path) {
    return loadOneLayer(*this, path, false);
}

bool CEngine::loadInstrumentFromURL4TimbreB(const std::string& path) {
    return loadOneLayer(*this, path, true);
}

bool CEngine::saveInstrument(const std::string& name, bool flag) {
    return saveInstrument(presetFolder, name, flag);
}

bool CEngine::saveInstrument(const std::string& folder, const std::string& name, bool) {
    if (!plainName(name) || !plainFolder(folder)) {
        zoma::zlog("not saved: the name or folder leads out of the instruments folder");
        return false;
    }
    const std::string dirText = withSlash(folder);
    const std::filesystem::path dir = instrumentsFolder() / dirText;
    if (!zoma::ensureDirectory(dir)) return false;
    const std::filesystem::path path = dir / (name + kExtension);
    CUFile stream;
    if (!stream.open4write(path.c_str())) return false;
    stream.writeItem("mZOM");
    stream.writeInt(kFileVersion);
    m_ZOMA.save(&stream);
    if (!stream.close()) return false;
    presetName = presetPrintName = name;
    presetFolder = dirText;
    return true;
}

bool CEngine::moveInstrument(const std::string& folder, const std::string& name, bool flag) {
    if (!plainName(name) || !plainFolder(folder)) return false;
    const std::string dirText = withSlash(folder);
    const std::filesystem::path target = instrumentsFolder() / dirText / (name + kExtension);
    std::error_code ec;
    // Never over another instrument.
    if (std::filesystem::exists(target, ec) || ec) return false;
    const std::string oldFolder = presetFolder, oldName = presetName;
    // Saved first: when that fails, the old file is still there.
    if (!saveInstrument(dirText, name, flag)) return false;
    if ((oldFolder == dirText || oldName == name) && plainName(oldName) && plainFolder(oldFolder)) {
        const std::filesystem::path old = instrumentsFolder() / withSlash(oldFolder) / (oldName + kExtension);
        if (old != target) std::filesystem::remove(old, ec);
    }
    return true;
}

bool CEngine::removeFileFromURL(const std::string& path) {
    std::error_code ec;
    return std::filesystem::remove(path, ec);
}

std::string CEngine::copyLayer() {
    copyInstrumentString =
        (instrumentsFolder() / (withSlash(presetFolder) + presetName + kExtension)).string();
    copyLayerID = m_ZOMA.currentTimbre;
    return copyInstrumentString;
}

bool CEngine::pasteLayer() {
    FileImage file;
    if (!file.open(copyInstrumentString)) return false;
    zoma::zlog("pasteLayer:%d from path %s", copyLayerID, copyInstrumentString.c_str());
    int version = 0;
    if (!file.header(version)) return false;
    const bool pasted = m_ZOMA.pasteLayer(copyLayerID, &file.stream, version) == 1;
    if (pasted) updateView();
    return pasted;
}

std::vector<uint8_t> CEngine::savePresetToNSData() {
    // Written into twice the block: a record that does not fit shows in its length (a single write
    // is far smaller than the block), instead of losing writes in the middle.
    std::vector<uint8_t> scratch(2 * kBlobBlock);
    CUFile stream;
    stream.setMemory(scratch.data(), static_cast<unsigned>(scratch.size()));
    stream.writeInt(kFileVersion);
    m_ZOMA.save(&stream);
    const std::size_t length = stream.getPosition();
    if (length > kBlobBlock) {
        zoma::zlog("the instrument (%zu bytes) does not fit the preset blob", length);
        return {};
    }
    std::memcpy(byteData, scratch.data(), length);
    updateView();
    return std::vector<uint8_t>(byteData, byteData + length);
}

bool CEngine::loadPresetFromNSData(const std::vector<uint8_t>& blob, const std::string& name) {
    if (blob.empty()) return false;
    CUFile stream;
    stream.setMemory(const_cast<uint8_t*>(blob.data()), static_cast<unsigned>(blob.size()));
    const int version = stream.readInt();
    if (stream.hasError() || !m_ZOMA.load(&stream, version)) return false;
    m_sArpeggioName = kEmbeddedArpeggio;
    presetName = presetPrintName = name;
    updateView();
    if (m_ZOMA.checkForAutoStartInstrument()) {
        noteOn(0, 60, 127);
        noteOff(0, 60, 127);
    }
    return true;
}

namespace {
constexpr int kLegacyNameBytes = 32;
constexpr int kLegacyHeaderRest = 992;
constexpr int kLegacyPrograms = 128;
constexpr const char* kLegacyBanks = "Legacy Banks/";

// One legacy program record into the edited part; false when the bank ends inside it.
bool loadLegacyProgram(CEngine& e, CUFile& stream, int n) {
    return e.importLegacyProgram(stream, n);
}

// `dir` is `base` or below it once links are followed: a link placed in the way leads nowhere else.
bool resolvesInside(const std::filesystem::path& dir, const std::filesystem::path& base) {
    std::error_code ec;
    const std::filesystem::path d = std::filesystem::canonical(dir, ec);
    if (ec) return false;
    const std::filesystem::path b = std::filesystem::canonical(base, ec);
    if (ec) return false;
    const std::filesystem::path rel = d.lexically_relative(b);
    return !rel.empty() && *rel.begin() != "..";
}
} // namespace

int CEngine::importLegacyBank(const std::string& path) {
    FileImage file;
    if (!file.open(path)) return 1;
    zoma::zlog("import legacy bank %s", std::filesystem::path(path).filename().c_str());
    char bankName[kLegacyNameBytes + 1] = {};
    file.stream.readFixedString(bankName, kLegacyNameBytes);
    std::vector<uint8_t> skip(kLegacyHeaderRest);
    file.stream.readStream(skip.data(), kLegacyHeaderRest);
    // Names from the file become one folder and file names each, never a path.
    const std::string folder = kLegacyBanks + legacyFileName(bankName, kLegacyNameBytes, "Imported") + "/";
    const std::filesystem::path dir = instrumentsFolder() / folder;
    // Checked before anything is made, and again once it is.
    std::filesystem::path existing = dir;
    std::error_code ec;
    if (zoma::ensureDirectory(instrumentsFolder()))
        while (!std::filesystem::exists(existing, ec) && existing.has_relative_path())
            existing = existing.parent_path();
    if (!resolvesInside(existing, instrumentsFolder()) || !zoma::ensureDirectory(dir) ||
        !resolvesInside(dir, instrumentsFolder())) {
        zoma::zlog("the legacy bank's folder %s is not inside the instruments", folder.c_str());
        return 1;
    }
    int program = 1;
    for (int k = 0; k < kLegacyPrograms; ++k) {
        // A bank cut short ends here: no instruments of zeros from its missing records.
        if (!loadLegacyProgram(*this, file.stream, program)) break;
        m_ZOMA.initState(-1);
        if (std::strcmp(m_ZOMA.m_Name, "new program") == 0) continue;
        char number[16];
        std::snprintf(number, sizeof number, "%03d", program);
        const std::string programName = legacyFileName(m_ZOMA.m_Name, kLegacyNameBytes, "program");
        presetFolder = folder;
        if (saveInstrument(std::string(number) + " " + programName, false)) ++program;
    }
    return 1;
}
