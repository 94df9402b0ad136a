#pragma once

// A process numeric locale whose decimal point is a comma, for the tests that show texts do not
// depend on the locale. While the object lives, LC_NUMERIC is either a locale the machine has
// installed with a decimal comma, or one compiled here (localedef) from a two-line source into a
// folder of this process that LOCPATH points to. The previous numeric locale comes back at the end.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace zomatest {

class CommaLocale {
public:
    CommaLocale() {
        previous_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
            if (use(name)) return;
        }
        dir_ = std::filesystem::temp_directory_path() / ("zoma-comma-locale-" + std::to_string(getpid()));
        std::error_code error;
        std::filesystem::create_directories(dir_, error);
        const std::filesystem::path source = dir_ / "comma.def";
        std::ofstream(source)
            << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n";
        // -c writes the locale although the other categories are left out.
        const std::string command = "localedef -c -f ANSI_X3.4-1968 -i '" + source.string() + "' '" +
                                    (dir_ / "xx_COMMA").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", dir_.c_str(), 1);
        if (!use("xx_COMMA")) unsetenv("LOCPATH");
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        if (!dir_.empty()) {
            unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Whether the process now formats 0.5 as "0,5".
    bool active() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

    static constexpr const char* kMissing =
        "no locale with a decimal comma can be made (localedef and the locales package are needed)";

private:
    bool use(const char* name) {
        if (std::setlocale(LC_NUMERIC, name) == nullptr) return false;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        if (std::string(text) != "0,5") {
            std::setlocale(LC_NUMERIC, previous_.c_str());
            return false;
        }
        name_ = name;
        return true;
    }

    std::string previous_;
    std::string name_;
    std::filesystem::path dir_;
};

} // namespace zomatest
