/*
 * Tests IsTerminal on three kinds of stream: /dev/null and both ends of a pipe are not terminals,
 * while the far side of a pseudo-terminal is one. The master is granted and unlocked before the
 * name from ptsname is opened, and without pseudo-terminals the test is skipped.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/IsTerminal.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

TEST(IsTerminalTest, OnlyATerminalIsOne) {
    FilePtr null(std::fopen("/dev/null", "w"));
    ASSERT_TRUE(null);
    EXPECT_FALSE(platform::IsTerminal(null.get()));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FilePtr reading(::fdopen(fds[0], "r"));
    FilePtr writing(::fdopen(fds[1], "w"));
    EXPECT_FALSE(platform::IsTerminal(writing.get()));
    EXPECT_FALSE(platform::IsTerminal(reading.get()));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    FilePtr masterFile(::fdopen(master, "r+"));
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    FilePtr terminal(std::fopen(::ptsname(master), "w"));
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(platform::IsTerminal(terminal.get()));
}
