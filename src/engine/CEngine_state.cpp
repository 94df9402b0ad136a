// The state file "last.state": the outer headers and the names of both layers.
//
// Stand-in: the engine's file operations replace this with the full state file, which also
// carries the instrument record and runs the first-start content set-up; until then the sound at
// start-up is the default patch.

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/CEngine.h"
#include "engine/MIDILearn.h"
#include "core/CUFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace {

constexpr int kStateVersion = 308;
constexpr int kNameBytes = 128;
constexpr int kFolderBytes = 256;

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

} // namespace

std::string CEngine::stateFilePath() {
    return (zoma::documentsPath() / "last.state").string();
}

bool CEngine::saveState() {
    bool written = false;
    const std::string path = stateFilePath();
    if (zoma::ensureDirectory(zoma::documentsPath())) {
        CUFile stream;
        if (stream.open4write(path.c_str())) {
            stream.writeItem("STAT");
            stream.writeInt(kStateVersion);
            for (int i = 0; i < 8; ++i) stream.writeFloat(0.0f);
            stream.writeItem("PRES");
            stream.writeInt(kStateVersion);
            writeTextField(stream, presetName, kNameBytes);
            writeTextField(stream, presetFolder, kFolderBytes);
            writeTextField(stream, presetNameB, kNameBytes);
            writeTextField(stream, presetFolderB, kFolderBytes);
            written = stream.close();
        }
    }
    if (!written) zoma::zlog("cannot write the state file %s", path.c_str());
    // MIDI learn keeps its own file whether or not the state file could be written.
    if (midiLearn) midiLearn->saveState();
    return written;
}

void CEngine::loadState() {
    // Both timbres hold a playable sound before audio starts. The state file's instrument record
    // and the library's first instrument will supply it once instruments are saved and loaded;
    // until then the default patch stands wherever either would.
    m_ZOMA.newInstrument();

    const std::string path = stateFilePath();
    CUFile stream;
    if (!stream.open4read(path.c_str())) return;

    stream.readItem();
    if (!stream.isItem("STAT")) return;
    stream.takeItem();
    if (stream.readInt() < 1 || stream.hasError()) return;
    for (int i = 0; i < 8; ++i) stream.readFloat();
    stream.readItem();
    if (!stream.isItem("PRES")) return;
    stream.takeItem();
    stream.readInt(); // record version: selects the instrument record's reader

    std::string name, folder, nameB, folderB;
    if (!readTextField(stream, name, kNameBytes) || !readTextField(stream, folder, kFolderBytes) ||
        !readTextField(stream, nameB, kNameBytes) || !readTextField(stream, folderB, kFolderBytes)) {
        zoma::zlog("the state file %s is cut short; names not restored", path.c_str());
        return;
    }
    presetName = presetPrintName = name;
    presetFolder = folder;
    presetNameB = presetPrintNameB = nameB;
    presetFolderB = folderB;
}
