#pragma once

// Where Zoma keeps its files. The roots follow the XDG base directories; ZOMA_HOME, when set,
// replaces all of them so that tests and portable setups never touch the real home folder.
// Every call reads the environment again, so a change takes effect at once.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zoma {

// Any thread (not the render thread). $ZOMA_HOME/Zoma, else $XDG_DATA_HOME/Zoma,
// else ~/.local/share/Zoma.
std::filesystem::path containerPath();

// Any thread (not the render thread). <container>/Documents.
std::filesystem::path documentsPath();

// Any thread (not the render thread). $ZOMA_HOME/config/Zoma/settings.xml, else
// $XDG_CONFIG_HOME/Zoma/settings.xml, else ~/.config/Zoma/settings.xml.
std::filesystem::path settingsFilePath();

// Any thread. Puts a relative name taken from outside data (a file, an archive entry) under base.
// Refuses empty names, absolute names, names with a ".." component and names with a NUL byte.
// "." and repeated slashes are dropped. The check is on the text only: it does not follow links
// that already exist under base.
std::optional<std::filesystem::path> safeJoin(const std::filesystem::path& base, std::string_view relative);

// Any thread (not the render thread). Creates the folder and its parents as needed. True when the
// folder exists afterwards; never throws.
bool ensureDirectory(const std::filesystem::path& path);

} // namespace zoma
