// The state file "last.state": the outer headers, the names and folders of both layers, and the
// whole instrument, so the sound of the last session comes back at start; and the start-up
// restore around it.

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CUFile.h"
#include "engine/CEngine.h"
#include "engine/MIDILearn.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace {

constexpr int kStateVersion = 308;
constexpr int kNameBytes = 128;
constexpr int kFolderBytes = 256;
constexpr int kReservedFloats = 8;

// The UTF-8 bytes of text cut to n bytes without splitting a character, zero-padded to n.
void writeTextField(CUFile& stream, const std::string& text, int n) {
    std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(n));
    // Back off continuation bytes (10xxxxxx) so that the cut falls between characters.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::string field(static_cast<std::size_t>(n), '\0');
    std::memcpy(field.data(), text.data(), length);
    stream.writeFixedString(field.data(), n);
}

bool readTextField(CUFile& stream, std::string& out, int n) {
    std::string buffer(static_cast<std::size_t>(n) + 1, '\0');
    if (!stream.readFixedString(buffer.data(), n)) return false;
    out.assign(buffer.c_str()); // up to the first zero, at most n bytes
    return true;
}

// A name or folder from the state file is used as a path later: one that would leave
// "instruments" is dropped.
bool plainName(const std::string& name) {
    if (name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\') return false;
    return true;
}
std::string plainFolder(const std::string& folder) {
    if (folder.empty()) return {};
    for (unsigned char c : folder)
        if (c < 0x20 || c == '\\') return {};
    if (!zoma::safeJoin(CEngine::instrumentsFolder(), folder)) return {};
    return folder.back() == '/' ? folder : folder + "/";
}

} // namespace

std::string CEngine::stateFilePath() {
    return (zoma::documentsPath() / "last.state").string();
}

int CEngine::save(CUFile* stream) {
    if (stream == nullptr) return 0;
    stream->writeItem("STAT");
    stream->writeInt(kStateVersion);
    for (int i = 0; i < kReservedFloats; ++i) stream->writeFloat(0.0f);
    stream->writeItem("PRES");
    stream->writeInt(kStateVersion);
    writeTextField(*stream, presetName, kNameBytes);
    writeTextField(*stream, presetFolder, kFolderBytes);
    writeTextField(*stream, presetNameB, kNameBytes);
    writeTextField(*stream, presetFolderB, kFolderBytes);
    m_ZOMA.save(stream);
    // A file stream is committed here, in one rename.
    return stream->close() ? 1 : 0;
}

int CEngine::load(CUFile* stream) {
    if (stream == nullptr) return 0;
    stream->readItem();
    if (!stream->isItem("STAT")) return 0;
    stream->takeItem();
    if (stream->readInt() < 1 || stream->hasError()) return 1;
    for (int i = 0; i < kReservedFloats; ++i) stream->readFloat();
    stream->readItem();
    if (!stream->isItem("PRES")) return 1;
    stream->takeItem();
    const int version = stream->readInt();

    std::string name, folder, nameB, folderB;
    if (!readTextField(*stream, name, kNameBytes) || !readTextField(*stream, folder, kFolderBytes) ||
        !readTextField(*stream, nameB, kNameBytes) || !readTextField(*stream, folderB, kFolderBytes)) {
        zoma::zlog("the state file is cut short; nothing restored");
        return 0;
    }
    // Names and sound change together, and only when the whole record read.
    if (!m_ZOMA.load(stream, version)) {
        zoma::zlog("the state file's instrument is damaged; nothing restored");
        return 0;
    }
    presetName = presetPrintName = plainName(name) ? name : std::string();
    presetFolder = plainFolder(folder);
    presetNameB = presetPrintNameB = plainName(nameB) ? nameB : std::string();
    presetFolderB = plainFolder(folderB);
    m_sArpeggioName = m_sArpeggioNameB = "Arpeggio embedded in preset";
    return 1;
}

bool CEngine::saveState() {
    bool written = false;
    const std::string path = stateFilePath();
    if (zoma::ensureDirectory(zoma::documentsPath())) {
        CUFile stream;
        if (stream.open4write(path.c_str())) written = save(&stream) != 0;
    }
    if (!written) zoma::zlog("cannot write the state file %s", path.c_str());
    // MIDI learn keeps its own file whether or not the state file could be written.
    if (midiLearn) midiLearn->saveState();
    return written;
}

void CEngine::loadState() {
    // Both timbres hold a playable sound before audio starts: the default patch, replaced by the
    // library's first instrument at the first start and by the state file's instrument when that
    // reads cleanly.
    m_ZOMA.newInstrument();
    initAfterFirstStart(); // folders, factory content, the instrument lists
    loadDX7();

    const std::string path = stateFilePath();
    CUFile stream;
    if (stream.open4read(path.c_str())) {
        if (load(&stream) == 0) zoma::zlog("the state file %s was not restored", path.c_str());
        stream.close();
    } else if (!m_bFirstStart && !presetsContentAll.empty()) {
        // No state yet: the library's first instrument (the first start has loaded it already).
        presetName = presetsContentAll.front();
        _loadInstrument(presetName);
    }
    loadRecordings();
}
