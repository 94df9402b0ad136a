/*
 * Drives writeFileAtomically and readFile on real files, each test in its own temporary folder,
 * and judges writes by what stays on disk: the target's bytes, its mode and leftover entries.
 * Failures are provoked through the operating system, for instance with a folder as the target, a
 * file-size limit or a read-only folder. The attempts that change process-wide state run in a
 * forked child, whose exit status carries the result back. Reads are checked for their size limit,
 * for leaving the output alone on failure and for not hanging on a FIFO.
 */
#include "platform/Files.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zoma {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened also gives an empty string, so the tests compare against known
// non-empty text and use file_size for the empty case.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeString(const fs::path& path, const std::string& text) {
    return writeFileAtomically(path, text.data(), text.size());
}

// Names in the folder other than the expected ones: leftover temporary files.
std::vector<std::string> strayEntries(const fs::path& dir, const std::vector<std::string>& expected) {
    // Looks at direct children only; the iterator skips "." and ".." and does not descend into
    // subfolders.
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
    }
    return stray;
}

// Runs `body` in a child process (so that dropped privileges or resource limits stay there) and
// returns what it returned.
bool inChild(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    // _exit ends the child here without running the parent's exit handlers or flushing its copied
    // stdio buffers, and keeps it from continuing with the remaining tests. True becomes status 0.
    if (pid == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "fork/wait failed";
    if (!WIFEXITED(status)) ADD_FAILURE() << "child did not exit normally";
    // The exit status means something only after a normal exit, so a child killed by a signal
    // counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WriteFileAtomically, CreatesAndReplacesWithoutLeavingTemporaries) {
    test::TempDir temp;
    const fs::path target = temp.path() / "song.zpre";
    ASSERT_TRUE(writeString(target, "first"));
    EXPECT_EQ(contents(target), "first");
    ASSERT_TRUE(writeString(target, "second, longer"));
    EXPECT_EQ(contents(target), "second, longer");
    ASSERT_TRUE(writeFileAtomically(target, nullptr, 0)) << "an empty file is a valid result";
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(strayEntries(temp.path(), {"song.zpre"}).empty());
}

TEST(WriteFileAtomically, KeepsThePermissionsOfTheFileItReplaces) {
    test::TempDir temp;
    const fs::path target = temp.path() / "private.xml";
    ASSERT_TRUE(writeString(target, "old"));
    ::chmod(target.c_str(), 0600);
    // Replacing through a new file would give it a fresh mode, so the 0600 set above has to be
    // carried over.
    ASSERT_TRUE(writeString(target, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask strips the file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomically, FailuresLeaveTheOldStateUntouched) {
    test::TempDir temp;
    const fs::path dirTarget = temp.path() / "folder";
    fs::create_directory(dirTarget);
    fs::path kept = dirTarget / "inside";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(kept) << "keep";
    const fs::path plainFile = temp.path() / "plain";
    std::ofstream(plainFile) << "plain";

    EXPECT_FALSE(writeString(dirTarget, "data")) << "target is a folder";
    EXPECT_TRUE(fs::is_directory(dirTarget));
    EXPECT_EQ(contents(kept), "keep");
    EXPECT_FALSE(writeString(temp.path() / "missing" / "f", "data")) << "folder does not exist";
    EXPECT_FALSE(writeString(plainFile / "f", "data")) << "parent is a file";
    EXPECT_EQ(contents(plainFile), "plain");
    // Null is refused because of the size 4; with size 0 it is accepted and makes an empty file.
    EXPECT_FALSE(writeFileAtomically(temp.path() / "null", nullptr, 4)) << "no data for a non-zero size";
    EXPECT_FALSE(fs::exists(temp.path() / "null"));
    EXPECT_TRUE(strayEntries(temp.path(), {"folder", "plain"}).empty());
}

TEST(WriteFileAtomically, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
    test::TempDir temp;
    const fs::path target = temp.path() / "bank.zbnk";
    ASSERT_TRUE(writeString(target, "the old bank"));

    // A file-size limit makes write() itself fail half way through.
    const bool written = inChild([&] {
        // By default SIGXFSZ kills the process; once ignored, the write past the limit returns an
        // error that the function can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Lowering the soft limit needs no privilege. The 64 KiB text passes 4096 bytes, so the
        // write starts and then fails with part of the data out.
        limit.rlim_cur = 4096;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return true; // reported as a test failure below
        const std::string big(64 * 1024, 'x');
        return writeString(target, big);
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(contents(target), "the old bank");
    EXPECT_TRUE(strayEntries(temp.path(), {"bank.zbnk"}).empty());
}

TEST(WriteFileAtomically, UnwritableFolderKeepsTheOldFile) {
    test::TempDir temp;
    const fs::path folder = temp.path() / "locked";
    fs::create_directory(folder);
    const fs::path target = folder / "settings.xml";
    // The file has to exist before the folder loses its write permission, since 0555 forbids
    // creating, renaming or removing entries in it.
    ASSERT_TRUE(writeString(target, "<old/>"));
    ::chmod(folder.c_str(), 0555);
    ::chmod(temp.path().c_str(), 0755); // others must reach the folder after dropping privileges

    // Root ignores folder permissions, so the attempt runs as an unprivileged user when needed.
    const bool written = inChild([&] {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            // The group goes first: after setuid gives up root, the process may no longer change
            // its group.
            if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                return true; // reported as a test failure below
        }
        return writeString(target, "<new/>");
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(contents(target), "<old/>");
    // Mode 0555 still allows listing, so the locked folder can be searched for leftovers.
    EXPECT_TRUE(strayEntries(folder, {"settings.xml"}).empty());
}

TEST(ReadFile, ReadsWithinTheLimitAndRefusesTheRest) {
    test::TempDir temp;
    const fs::path file = temp.path() / "ten";
    std::ofstream(file) << "0123456789";

    // The old element shows that a successful read replaces the vector's content instead of
    // appending to it.
    std::vector<std::uint8_t> out = {42};
    ASSERT_TRUE(readFile(file, out, 10)) << "exactly at the limit";
    EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");

    const std::vector<std::uint8_t> before = out;
    EXPECT_FALSE(readFile(file, out, 9)) << "one byte over the limit";
    EXPECT_FALSE(readFile(temp.path() / "missing", out, 100));
    // The limit is generous so that the refusal comes from the path being a folder, not from its
    // size.
    EXPECT_FALSE(readFile(temp.path(), out, 1 << 20)) << "a folder";
    EXPECT_EQ(out, before) << "a failed read leaves the output alone";

    const fs::path empty = temp.path() / "empty";
    std::ofstream(empty).close();
    // Zero bytes fit a limit of 0, and the ten bytes from the earlier read must be gone.
    ASSERT_TRUE(readFile(empty, out, 0));
    EXPECT_TRUE(out.empty());

    // This is the largest size_t; computing limit + 1 in readFile would wrap to 0 and refuse the
    // file.
    ASSERT_TRUE(readFile(file, out, static_cast<std::size_t>(-1))) << "no practical limit";
    EXPECT_EQ(out.size(), 10u);
}

TEST(ReadFile, RefusesAFifoWithoutBlocking) {
    test::TempDir temp;
    const fs::path fifo = temp.path() / "pipe";
    // A plain blocking open for reading waits until a writer appears, and none does here, so a
    // regression shows up as a hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(readFile(fifo, out, 1024));
}

} // namespace
} // namespace zoma
