/*
 * Tests OutputChannel and TraceStream against a pipe of one page and against files in a temporary
 * folder. OutputChannel drops a piece instead of blocking when the pipe is full, and IsAt tells
 * whether its open file is still the one at a path. TraceStream writes lines through a channel,
 * keeping a LineState so that a full output loses whole lines, counts them, and reports the count
 * once writing works again; Reopen follows a file after rotation.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/OutputChannel.h"
#include "platform/TraceStream.h"
#include "support/TestSupport.h"

using platform::OutputChannel;
using platform::TraceStream;
using namespace std::chrono_literals;

namespace {

// A pipe of one page that the test reads only when it chooses to.
class SmallPipe {
public:
    // Shrinks the pipe buffer to 4096 bytes so the tests below fill it with a few kilobytes.
    SmallPipe() {
        EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0);
        ::fcntl(m_fds[1], F_SETPIPE_SZ, 4096);
    }
    ~SmallPipe() {
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    int Reader() const { return m_fds[0]; }
    int Writer() const { return m_fds[1]; }
    // Sets the end to -1 so the destructor does not close it a second time.
    void CloseReader() {
        ::close(m_fds[0]);
        m_fds[0] = -1;
    }
    // Reads whatever the pipe holds without waiting: with the reader non-blocking, read fails once
    // the pipe is empty, which ends the loop, and the old flags are then put back.
    std::string Drain() const {
        const int flags = ::fcntl(m_fds[0], F_GETFL);
        ::fcntl(m_fds[0], F_SETFL, flags | O_NONBLOCK);
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_fds[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<size_t>(n));
        ::fcntl(m_fds[0], F_SETFL, flags);
        return all;
    }

private:
    int m_fds[2] = {-1, -1};
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One trace line as TraceLine writes it: prefix, message, line end.
void WriteLine(TraceStream& stream, int n, TraceStream::LineState& line) {
    stream.Write("Worker.cpp[  42]<CWorker::Run>: ", line);
    stream.Write("job " + std::to_string(n) + " " + std::string(100, 'x'), line);
    stream.Write("\n", line);
}

}  // namespace

TEST(OutputChannelTest, AFullPipeDropsThePieceAtOnceAndLeavesTheSharedDescriptorBlocking) {
    SmallPipe pipe;
    OutputChannel channel = OutputChannel::ForDescriptor(pipe.Writer());
    ASSERT_TRUE(channel);
    const auto start = std::chrono::steady_clock::now();
    int written = 0;
    while (channel.Write(std::string(512, 'a'))) ++written;
    EXPECT_EQ(written, 8);  // one page, and then no wait
    EXPECT_FALSE(channel.Write("b", 50ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(::fcntl(pipe.Writer(), F_GETFL) & O_NONBLOCK, 0)
        << "the shell's description must stay as it was";
    // Room again: the next piece goes through whole.
    EXPECT_EQ(pipe.Drain().size(), 4096u);
    EXPECT_TRUE(channel.Write("c\n"));
    EXPECT_EQ(pipe.Drain(), "c\n");
}

TEST(OutputChannelTest, APipeWithoutReaderFailsTheWrite) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    SmallPipe pipe;
    OutputChannel channel = OutputChannel::ForDescriptor(pipe.Writer());
    pipe.CloseReader();
    EXPECT_FALSE(channel.Write("nobody listens\n"));
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(OutputChannelTest, IsAtTellsARenamedFileFromTheOneAtItsName) {
    testsupport::TempDir dir;
    const auto file = dir / "trace.log";
    OutputChannel channel = OutputChannel::AppendTo(file);
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel.IsAt(file));
    // After the rename the channel's file is under the new name, and nothing is left at the old
    // one.
    std::filesystem::rename(file, dir / "trace.log.1");
    EXPECT_FALSE(channel.IsAt(file));
    EXPECT_TRUE(channel.IsAt(dir / "trace.log.1"));
}

// A reader that stops: lines are dropped whole, the writer never waits long, and once the reader drains
// the pipe the count of lost lines comes first, as a trace line, followed by the next line whole.
TEST(TraceStreamTest, AFullStreamLosesWholeLinesAndTellsHowManyOnceItCanWrite) {
    SmallPipe pipe;
    TraceStream stream(OutputChannel::ForDescriptor(pipe.Writer()), {});
    TraceStream::LineState line = TraceStream::LineState::Start;
    constexpr int kLines = 500;
    const auto start = std::chrono::steady_clock::now();
    // Each line is about 140 bytes, so the page holds only about 29 of the 500 while nobody reads.
    for (int n = 0; n < kLines; ++n) WriteLine(stream, n, line);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    const std::vector<std::string> first = Lines(pipe.Drain());
    ASSERT_GT(first.size(), 0u);
    ASSERT_GT(stream.LostLines(), 0u);
    // Each line either reached the pipe whole or was counted lost, so the two add up to 500.
    EXPECT_EQ(first.size() + stream.LostLines(), static_cast<size_t>(kLines));

    WriteLine(stream, kLines, line);
    const std::vector<std::string> after = Lines(pipe.Drain());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        after[0],
        std::regex(
            R"(TraceStream\.cpp\[ *\d+\]<TraceStream::Write>: (\d+) trace lines lost: the output was full)")))
        << after[0];
    // The reported count is exactly what was not read: 500 minus the lines drained above.
    EXPECT_NE(after[0].find(" " + std::to_string(kLines - first.size()) + " trace lines lost"),
              std::string::npos)
        << after[0];
    EXPECT_EQ(stream.LostLines(), 0u);

    const std::regex whole(R"(Worker\.cpp\[  42\]<CWorker::Run>: job (\d+) x{100})");
    std::vector<std::string> all = first;
    all.push_back(after[1]);
    // Every line that got through matches the full pattern, so a full pipe never cut a line short.
    for (const std::string& text : all) EXPECT_TRUE(std::regex_match(text, whole)) << text;
    EXPECT_NE(after[1].find("<CWorker::Run>: job " + std::to_string(kLines) + " "), std::string::npos)
        << after[1];
}

TEST(TraceStreamTest, FollowsTheFileAtItsNameAfterRotation) {
    testsupport::TempDir dir;
    const auto file = dir / "trace.log";
    TraceStream stream(file);
    TraceStream::LineState line = TraceStream::LineState::Start;
    WriteLine(stream, 1, line);
    std::filesystem::rename(file, dir / "trace.log.1");
    stream.Reopen();
    WriteLine(stream, 2, line);
    EXPECT_NE(testsupport::ReadFile(dir / "trace.log.1").find("job 1 "), std::string::npos);
    const std::string now = testsupport::ReadFile(file);
    EXPECT_NE(now.find("job 2 "), std::string::npos);
    EXPECT_EQ(now.find("job 1 "), std::string::npos);
}
