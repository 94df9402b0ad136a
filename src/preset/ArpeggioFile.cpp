#include "preset/ArpeggioFile.h"

#include <string>

#include "engine/CEngineZOMA.h"
#include "core/CUFile.h"
#include "platform/Paths.h"

// ---------------------------------------------------------------- the file body

bool CEngineZOMA::loadArpeggio(CUFile* stream, int) {
    CIPolyArpeggiator& arp = m_Arpeggiator[editedPart()];
    // Without a stream: the arpeggio that came with the instrument.
    CUFile image;
    if (stream == nullptr) {
        image.setMemory(arp.m_PresetArp, sizeof arp.m_PresetArp);
        stream = &image;
    }
    stream->readItem();
    if (!stream->isItem("ARP ")) return false;
    stream->takeItem();
    // Loading an arpeggio neither switches the arpeggiator on or off nor changes its trigger.
    return arp.loadKeepingRunParameters(stream);
}

int CEngineZOMA::saveArpeggio(CUFile* stream) {
    if (stream == nullptr) return 0;
    stream->writeItem("ARP ");
    m_Arpeggiator[editedPart()].save(0, stream);
    return 1;
}

// ---------------------------------------------------------------- files

namespace zoma {

std::filesystem::path arpeggiosFolder() {
    return containerPath() / "arpeggios";
}

std::optional<std::filesystem::path> arpeggioFilePath(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string file(name);
    file += ".arp";
    return arpeggiosFolder() / file;
}

bool saveArpeggioFile(CEngineZOMA& engine, std::string_view name) {
    const std::optional<std::filesystem::path> path = arpeggioFilePath(name);
    if (!path || !ensureDirectory(path->parent_path())) return false;
    CUFile file;
    if (!file.open4write(path->c_str())) return false;
    engine.saveArpeggio(&file);
    return file.close();
}

bool loadArpeggioFile(CEngineZOMA& engine, std::string_view name) {
    const std::optional<std::filesystem::path> path = arpeggioFilePath(name);
    if (!path) return false;
    CUFile file;
    if (!file.open4read(path->c_str())) return false;
    const bool ok = engine.loadArpeggio(&file, 0);
    file.close();
    return ok;
}

} // namespace zoma
