#pragma once

// Arpeggio files: the tag "ARP " followed by the arpeggiator's "ARPG" chunk (398 bytes), one file
// per arpeggio in the container's "arpeggios" folder, named after the arpeggio with the extension
// "arp". The body is written and read by CEngineZOMA::saveArpeggio and loadArpeggio on the edited
// part; these helpers choose the file.

#include <filesystem>
#include <optional>
#include <string_view>

class CEngineZOMA;

namespace zoma {

// Any thread (not the render thread). The container's "arpeggios" folder.
std::filesystem::path arpeggiosFolder();

// Any thread (not the render thread). The file of the named arpeggio; nothing for a name that is
// not a plain file name there (empty, holding "/" or a NUL byte, "." or ".."), so that no name
// reaches outside the folder.
std::optional<std::filesystem::path> arpeggioFilePath(std::string_view name);

// Main thread. Writes the edited part's arpeggio as the named file; the file is replaced in one
// rename, so a failed save leaves an older file as it was. False for a bad name or when the file
// could not be written.
bool saveArpeggioFile(CEngineZOMA& engine, std::string_view name);

// Main thread. Reads the named file into the edited part's arpeggiator (its "Arp" and "Arp Trigger"
// stay). False for a bad name, a file that does not open and a file that is not an arpeggio (then
// nothing changes).
bool loadArpeggioFile(CEngineZOMA& engine, std::string_view name);

} // namespace zoma
