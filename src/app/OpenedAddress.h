#pragma once

// The address of a file that another application hands over. On Linux that is a command-line
// argument of ZomaPro ("open with" in desktop environments starts `ZomaPro file...`): a plain path,
// or an address with a scheme, of which "file://" ones name local files (percent-decoded).
//
// Threads: any (pure text work).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zoma::app {

struct OpenedAddress {
    std::string scheme;         // "file" for a plain path
    std::string resource;       // everything after "scheme:"; a plain path as it was given
    std::filesystem::path path; // the local file, absolute; empty when the address names none
};

// Plain paths are taken relative to `cwd`. A "file" address with a host other than "localhost",
// a bad escape or an escaped NUL names no local file (empty path).
OpenedAddress parseOpenedAddress(std::string_view argument, const std::filesystem::path& cwd);

// Whether `text` ends with `ending`, letter case included.
bool endsWith(std::string_view text, std::string_view ending);

} // namespace zoma::app
