/*
 * Checks the bytes zlog puts on stderr by pointing the process's stderr descriptor at a file,
 * logging, then reading that file back. Each call must give exactly one newline-terminated line,
 * whatever newlines or length its text has.
 */
#include "platform/Log.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace zoma {
namespace {

// Sends stderr to a file for the lifetime of the object and gives back what was written.
class CaptureStderr {
public:
    explicit CaptureStderr(const std::filesystem::path& file) : file_(file) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Keeps a duplicate of the real stderr, the only way back once descriptor 2 is redirected.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CaptureStderr() { restore(); }
    std::string take() {
        restore();
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void restore() {
        // Runs from both take() and the destructor; -1 marks the work as done, so the saved
        // descriptor is closed once.
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

TEST(Zlog, WritesOneLinePerCall) {
    test::TempDir temp;
    CaptureStderr capture(temp.path() / "err");
    zlog("loaded %d presets from %s", 12, "Factory");
    zlog("already ends in a newline\n");
    zlog("two\nlines");
    const std::string text = capture.take();
    EXPECT_EQ(text, "loaded 12 presets from Factory\n"
                    "already ends in a newline\n"
                    "two lines\n");
}

TEST(Zlog, LongTextIsCutAndStillEndsTheLine) {
    test::TempDir temp;
    CaptureStderr capture(temp.path() / "err");
    const std::string longText(5000, 'x');
    zlog("%s", longText.c_str());
    zlog("next");
    const std::string text = capture.take();
    const std::size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // The 5000 characters must shrink to a line under 1024 that ends in three dots, with the
    // newline kept so "next" starts its own line.
    EXPECT_LT(firstEnd, 1024u);
    EXPECT_EQ(text.substr(firstEnd - 3, 3), "...");
    EXPECT_EQ(text.substr(firstEnd + 1), "next\n");
}

} // namespace
} // namespace zoma
