/*
 * Tests how the data and settings locations follow from four environment variables, which relative
 * names may be joined to a base folder, and when making a folder counts as success. The location
 * test changes the environment of the whole process, so it runs in a fixture that saves the
 * variables before the test and restores them after it. The folder test works inside a temporary
 * folder that disappears with its contents.
 */
#include "platform/Paths.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace zoma {
namespace {

namespace fs = std::filesystem;

// Saves the variables the paths depend on and puts them back afterwards.
class PathsEnv : public ::testing::Test {
protected:
    static constexpr const char* kNames[] = {"ZOMA_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"};

    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            const char* value = std::getenv(kNames[i]);
            // Copied, because later setenv calls may invalidate the pointer from getenv. An unset
            // variable is kept apart from an empty one, so that TearDown unsets it instead of
            // leaving it as an empty string.
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i) set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // A null value removes the variable, which lets the case table express "unset" directly.
    static void set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    std::optional<std::string> saved_[4];
};

TEST_F(PathsEnv, RootsFollowZomaHomeThenXdgThenHome) {
    struct Case {
        const char* zomaHome;
        const char* dataHome;
        const char* configHome;
        const char* home;
        const char* container;
        const char* settings;
    };
    // Data and settings fall back separately: with only XDG_DATA_HOME and HOME set, data goes to
    // /d/Zoma while settings stay under /h/.config. ZOMA_HOME overrides both and puts settings in
    // a config folder of its own.
    const Case cases[] = {
        {"/z", "/d", "/c", "/h", "/z/Zoma", "/z/config/Zoma/settings.xml"},
        {"/z", nullptr, nullptr, nullptr, "/z/Zoma", "/z/config/Zoma/settings.xml"},
        {nullptr, "/d", "/c", "/h", "/d/Zoma", "/c/Zoma/settings.xml"},
        {"", "/d", "/c", "/h", "/d/Zoma", "/c/Zoma/settings.xml"}, // empty counts as unset
        {nullptr, nullptr, nullptr, "/h", "/h/.local/share/Zoma", "/h/.config/Zoma/settings.xml"},
        {nullptr, "", "", "/h", "/h/.local/share/Zoma", "/h/.config/Zoma/settings.xml"},
        // The XDG rules: relative values are invalid and ignored.
        {nullptr, "rel/d", "rel/c", "/h", "/h/.local/share/Zoma", "/h/.config/Zoma/settings.xml"},
        {nullptr, "/d", nullptr, "/h", "/d/Zoma", "/h/.config/Zoma/settings.xml"},
    };
    // Each row sets or unsets all four variables, so nothing carries over from the row before.
    for (const Case& c : cases) {
        set("ZOMA_HOME", c.zomaHome);
        set("XDG_DATA_HOME", c.dataHome);
        set("XDG_CONFIG_HOME", c.configHome);
        set("HOME", c.home);
        SCOPED_TRACE(std::string("ZOMA_HOME=") + (c.zomaHome ? c.zomaHome : "(unset)") +
                     " XDG_DATA_HOME=" + (c.dataHome ? c.dataHome : "(unset)") +
                     " XDG_CONFIG_HOME=" + (c.configHome ? c.configHome : "(unset)"));
        EXPECT_EQ(containerPath(), fs::path(c.container));
        EXPECT_EQ(documentsPath(), fs::path(c.container) / "Documents");
        EXPECT_EQ(settingsFilePath(), fs::path(c.settings));
    }
}

TEST(SafeJoin, AcceptsNamesInsideAndRefusesEscapes) {
    const fs::path base = "/data/Zoma/Documents";
    struct Case {
        // A std::string rather than a C string, so that the row with an embedded zero byte keeps
        // all three of its characters.
        std::string relative;
        const char* expected; // nullptr: refused
    };
    // Only a component that is exactly ".." is refused, so "..." and "..a" are ordinary names. It
    // is refused even where the result would stay inside: "a/b/../c" would end at a/c. Names that
    // leave nothing below the base, such as "." or "./", are refused as well.
    const Case cases[] = {
        {"a.zpre", "/data/Zoma/Documents/a.zpre"},
        {"sub/a.zpre", "/data/Zoma/Documents/sub/a.zpre"},
        {"./sub//a", "/data/Zoma/Documents/sub/a"},
        {"dir/", "/data/Zoma/Documents/dir"},
        {"...", "/data/Zoma/Documents/..."},
        {"..a/b..", "/data/Zoma/Documents/..a/b.."},
        {"a\\..\\b", "/data/Zoma/Documents/a\\..\\b"}, // one odd but harmless name here
        {"", nullptr},
        {"/etc/passwd", nullptr},
        {"//etc/passwd", nullptr},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/..", nullptr},
        {"a/b/../c", nullptr},
        {".", nullptr},
        {"./", nullptr},
        {"//", nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("relative=\"" + c.relative + "\"");
        const auto joined = safeJoin(base, c.relative);
        if (c.expected == nullptr) {
            // The message dereferences the result only when the expectation fails, which is when
            // it holds a path.
            EXPECT_FALSE(joined.has_value()) << *joined;
        } else {
            ASSERT_TRUE(joined.has_value());
            // Paths compare element by element, so doubled slashes do not matter here, but a
            // trailing slash would add an empty element: "dir/" has to come back as "dir".
            EXPECT_EQ(*joined, fs::path(c.expected));
        }
    }
}

TEST(EnsureDirectory, CreatesParentsAcceptsExistingAndFailsOnAFileInTheWay) {
    test::TempDir temp;
    const fs::path nested = temp.path() / "a" / "b" / "c";
    EXPECT_TRUE(ensureDirectory(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(ensureDirectory(nested)) << "an existing folder is success";

    const fs::path file = temp.path() / "file";
    // The stream is a temporary, so the file is written and closed before the next statement.
    std::ofstream(file) << "x";
    EXPECT_FALSE(ensureDirectory(file));
    EXPECT_FALSE(ensureDirectory(file / "below"));
    EXPECT_FALSE(ensureDirectory(fs::path()));
}

} // namespace
} // namespace zoma
