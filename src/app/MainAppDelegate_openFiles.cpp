// Files that other applications hand over: instruments and desktop presets load at once, legacy
// banks become instrument files, zip archives unpack into the library, DX7 cartridges are copied
// into "cartridges/User" and loaded.
//
// Every file is outside data. It is opened only when it is a regular file (a FIFO or a device at
// the path is refused without blocking), which stands in for the sandbox access and the
// coordinated read of other platforms; the readers check the rest. An import that fails says so
// in its alert and leaves the user's files as they were.

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "app/AudioEngine.h"
#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "app/OpenedAddress.h"
#include "app/ZipImport.h"
#include "engine/CEngine.h"
#include "models/fm/Cartridge.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
using zoma::app::endsWith;

namespace {

// A cartridge file is 4104 bytes; files of many sysex messages are larger, but nothing that is a
// cartridge comes near this.
constexpr std::size_t kMaxSysexFileBytes = 1u << 20;
// "name.syx", then "name (2).syx" up to this number when other cartridges have taken the name.
constexpr int kMaxCopyNumber = 100;

// Whether `path` is a regular file that opens for reading.
bool isReadableRegularFile(const fs::path& path) {
    return !path.empty() && zoma::openRegularFile(path).get() >= 0;
}

// A name from outside that may become a file name in one folder: no path, nothing hidden in it.
bool plainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '/' || c == '\\';
    });
}

// "name.syx" for n = 1, else "name (n).syx".
std::string numberedName(const std::string& name, int n) {
    if (n == 1) return name;
    const fs::path p(name);
    return p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string();
}

bool resolvesInside(const fs::path& dir, const fs::path& base) {
    std::error_code ec;
    const fs::path d = fs::canonical(dir, ec);
    if (ec) return false;
    const fs::path b = fs::canonical(base, ec);
    if (ec) return false;
    const fs::path rel = d.lexically_relative(b);
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace

bool MainAppDelegate::application(const std::string& argument) {
    if (!viewController || !audioEngine) return true;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    const zoma::app::OpenedAddress address = zoma::app::parseOpenedAddress(argument, cwd);
    CEngine& engine = *viewController->getEngine();

    if (endsWith(address.scheme, ".audiobus")) audioEngine->setLaunchedFromAudiobus();

    const std::string& r = address.resource;
    const std::string file = address.path.string();
    if (endsWith(r, ".fxp") || endsWith(r, ".zoma")) {
        if (isReadableRegularFile(address.path)) {
            zoma::zlog("preset file for fxp import downloaded: %s", file.c_str());
            engine.loadInstrumentFromURL(file, true);
        } else {
            zoma::zlog("cannot open %s: not a readable file", argument.c_str());
        }
    } else if (endsWith(r, ".lgb")) {
        if (isReadableRegularFile(address.path)) {
            zoma::zlog("legacy Zoma bank for import downloaded: %s", file.c_str());
            engine.importLegacyBank(file);
            engine.loadAllPresets(); // the lists show the bank's new instruments
        } else {
            zoma::zlog("cannot open %s: not a readable file", argument.c_str());
        }
    } else if (endsWith(r, ".zip") || endsWith(r, ".zomazip")) {
        importInstrumentZIPFromURL(address.path);
    } else if (endsWith(r, ".syx") || endsWith(r, ".SYX")) {
        importDX7SysexFromURL(address.path);
    }
    return true;
}

bool MainAppDelegate::importInstrumentZIPFromURL(const fs::path& path) {
    if (!viewController) return false;
    const fs::path container = zoma::containerPath();
    const std::string name = path.filename().string();
    // Sound-library archives hold the library's own folders; plain archives hold instruments.
    const bool library = endsWith(name, ".zoma.zip") || endsWith(name, ".zomazip");
    zoma::app::ZipImportResult result;
    if (container.empty()) {
        result.error = zoma::app::ZipImportError::kWriteFailed;
    } else {
        result = zoma::app::unpackZipArchive(path, library ? container : container / "instruments");
    }

    std::string message = kAlertSuccess;
    if (result.ok()) {
        zoma::zlog("unpacked %zu files of %s", result.filesWritten, path.c_str());
        CEngine& engine = *viewController->getEngine();
        engine.loadAllPresets();
        engine.loadAllWavetables();
        engine.loadAllCartridges();
    } else {
        const char* why = zoma::app::describe(result.error);
        zoma::zlog("cannot import %s: %s%s%s", path.c_str(), why, result.entry.empty() ? "" : ": ",
                   result.entry.c_str());
        message = std::string("Failed: ") + why + ". Nothing was changed.";
    }
    viewController->presentAlert(kZipAlertTitle, message, kAlertAction);
    return result.ok();
}

bool MainAppDelegate::importDX7SysexFromURL(const fs::path& path) {
    if (!viewController) return false;
    CEngine& engine = *viewController->getEngine();
    const auto finish = [&](bool ok, const std::string& failure) {
        viewController->presentAlert(kSysexAlertTitle, ok ? std::string(kAlertSuccess) : "Failed: " + failure,
                                     kAlertAction);
        viewController->updateCurrentView();
        return ok;
    };

    std::vector<uint8_t> bytes;
    if (!zoma::readFile(path, bytes, kMaxSysexFileBytes)) {
        zoma::zlog("cannot read the cartridge %s", path.c_str());
        return finish(false, "the file could not be read.");
    }
    const std::string name = path.filename().string();
    const fs::path cartridges = CEngine::libraryFolder("cartridges");
    const fs::path user = cartridges / "User";
    if (!plainFileName(name) || cartridges.empty() || !zoma::ensureDirectory(user) ||
        !resolvesInside(user, cartridges)) {
        zoma::zlog("cannot copy the cartridge %s into %s", path.c_str(), user.c_str());
        return finish(false, "the cartridge could not be copied into cartridges/User.");
    }

    // The user's own cartridge of that name is never replaced: the same bytes are the same
    // cartridge; different ones are kept beside it under the next free numbered name.
    fs::path target;
    bool created = false;
    for (int n = 1; n <= kMaxCopyNumber && target.empty(); ++n) {
        const fs::path candidate = user / numberedName(name, n);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(candidate, ec);
        if (!fs::exists(st)) {
            if (!zoma::writeFileAtomically(candidate, bytes.data(), bytes.size())) {
                zoma::zlog("cannot write %s", candidate.c_str());
                return finish(false, "the cartridge could not be copied into cartridges/User.");
            }
            target = candidate;
            created = true;
        } else if (std::vector<uint8_t> existing; fs::is_regular_file(st) &&
                                                  zoma::readFile(candidate, existing, kMaxSysexFileBytes) &&
                                                  existing == bytes) {
            target = candidate;
        } else if (n == 1) {
            zoma::zlog("%s exists and differs; the old file stays", candidate.c_str());
        }
    }
    if (target.empty()) return finish(false, "the cartridge could not be copied into cartridges/User.");

    if (engine.loadDX7FromURL(target.string()) == fm::Cartridge::kNotADump) {
        zoma::zlog("%s is not a DX7 cartridge", path.c_str());
        std::error_code ec;
        if (created) fs::remove(target, ec); // nothing of a failed import is left behind
        return finish(false, "the file is not a DX7 cartridge.");
    }
    zoma::zlog("cartridge %s imported as %s", path.c_str(), target.c_str());
    engine.loadAllCartridges();
    return finish(true, {});
}
