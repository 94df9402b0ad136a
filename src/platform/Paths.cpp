#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zoma {
namespace fs = std::filesystem;

namespace {

const char* nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// The XDG rules say a relative value is invalid and must be ignored.
std::optional<fs::path> xdgDir(const char* name) {
    const char* value = nonEmptyEnv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// $HOME, else the password database; empty when neither knows.
fs::path homeDir() {
    if (const char* home = nonEmptyEnv("HOME")) return fs::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] != '\0')
        return fs::path(result->pw_dir);
    return {};
}

} // namespace

fs::path containerPath() {
    if (const char* zomaHome = nonEmptyEnv("ZOMA_HOME")) return fs::path(zomaHome) / "Zoma";
    if (auto data = xdgDir("XDG_DATA_HOME")) return *data / "Zoma";
    const fs::path home = homeDir();
    // Without any home, an empty result makes callers fail instead of writing under the cwd.
    if (home.empty()) return {};
    return home / ".local" / "share" / "Zoma";
}

fs::path documentsPath() {
    const fs::path container = containerPath();
    if (container.empty()) return {};
    return container / "Documents";
}

fs::path settingsFilePath() {
    if (const char* zomaHome = nonEmptyEnv("ZOMA_HOME"))
        return fs::path(zomaHome) / "config" / "Zoma" / "settings.xml";
    if (auto config = xdgDir("XDG_CONFIG_HOME")) return *config / "Zoma" / "settings.xml";
    const fs::path home = homeDir();
    if (home.empty()) return {};
    return home / ".config" / "Zoma" / "settings.xml";
}

std::optional<fs::path> safeJoin(const fs::path& base, std::string_view relative) {
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;

    fs::path joined = base;
    bool any = false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // Refused even where it would stay inside ("a/../b"): if "a" is a link, the system resolves
        // ".." from the link's target, not from base.
        if (part == "..") return std::nullopt;
        joined /= fs::path(std::string(part));
        any = true;
    }
    if (!any) return std::nullopt; // only slashes and dots: no name at all
    return joined;
}

bool ensureDirectory(const fs::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories reports "nothing created" for a folder that exists; what counts is the end state.
    return fs::is_directory(path, ec);
}

} // namespace zoma
