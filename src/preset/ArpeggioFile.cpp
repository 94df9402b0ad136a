#include "preset/ArpeggioFile.h"

#include <string>

#include <cstring>
#include <vector>

#include "core/CUFile.h"
#include "engine/CEngine.h"
#include "engine/CEngineZOMA.h"
#include "platform/Paths.h"
#include "preset/InstrumentRecord.h"

// ---------------------------------------------------------------- the file body

namespace {
// Whether the bytes after "ARP " hold a whole "ARPG" chunk (its name no longer than a stream
// string).
bool arpeggioChunkIsWhole(const std::vector<uint8_t>& body) {
    // "ARPG", the name's length and bytes, 8 floats, the length word and five rows of 32 words.
    constexpr std::size_t kAfterName = 8 * 4 + 2 + 5 * 32 * 2;
    if (body.size() < 8 || std::memcmp(body.data(), "ARPG", 4) != 0) return false;
    int32_t n = 0;
    std::memcpy(&n, body.data() + 4, sizeof n); // little-endian, as the stream stores it
    if (n < 0 || n > CUFile::kMaxStringLength) return false;
    return body.size() >= 8 + static_cast<std::size_t>(n) + kAfterName;
}
} // namespace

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
    // The chunk is checked whole before the pattern changes: a file cut short is refused, not
    // read as an empty pattern.
    std::vector<uint8_t> body;
    constexpr std::size_t kLongestBody = 4096;
    if (!zoma::preset::readRest(*stream, body, kLongestBody) || !arpeggioChunkIsWhole(body)) return false;
    CUFile checked;
    checked.setMemory(body.data(), static_cast<unsigned>(body.size()));
    // Loading an arpeggio neither switches the arpeggiator on or off nor changes its trigger.
    return arp.loadKeepingRunParameters(&checked);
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

// ---------------------------------------------------------------- the engine's arpeggio operations

namespace {
constexpr const char* kEmbeddedArpeggio = "Arpeggio embedded in preset";
}

void CEngine::loadArpeggio(int index, const std::string& name) {
    if (index == 0)
        m_ZOMA.loadArpeggio(nullptr, 0);
    else
        zoma::loadArpeggioFile(m_ZOMA, name);
}

void CEngine::saveArpeggio(const std::string& name) {
    zoma::saveArpeggioFile(m_ZOMA, name);
    (m_ZOMA.currentTimbre == 1 ? m_sArpeggioNameB : m_sArpeggioName) = name;
    updateView();
}

void CEngine::removeArpeggio(const std::string& name) {
    if (const auto path = zoma::arpeggioFilePath(name)) {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
    }
    (m_ZOMA.currentTimbre == 1 ? m_sArpeggioNameB : m_sArpeggioName).clear();
}

void CEngine::duplicateArpeggio(const std::string& name) {
    if (name.empty()) return;
    loadArpeggio(1, name);
    saveArpeggio(name + " copy");
}

const std::vector<std::string>& CEngine::getArpList() {
    m_ArpList.assign(1, kEmbeddedArpeggio);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(zoma::arpeggiosFolder(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path& file = it->path();
        if (file.extension() == ".arp") m_ArpList.push_back(file.stem().string());
    }
    return m_ArpList;
}
