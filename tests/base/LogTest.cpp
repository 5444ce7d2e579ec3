/*
 * Tests the leveled log: level words and their syslog priorities, FormatLogLine with and without
 * the journal, escaping, the cut of long lines, and the threshold gating both leveled lines and
 * the trace. TraceCapture collects what is written, and LogThresholdScope sets the global
 * threshold for one case. The death tests check that an error exit is written even at the Error
 * threshold. The last test resets log_detail::g_threshold to -1 so that LogThreshold reads the
 * environment variable again, and it restores the threshold it found.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "base/Log.h"
#include "base/Trace.h"
#include "support/TestSupport.h"

using namespace std::chrono;

// Outside the anonymous namespace, whose name the trace would show.
constexpr int kTraceLine = __LINE__ + 2;
// kTraceLine counts two lines down from its own line to the TraceLine call, so these lines must
// stay together for TracePrefix to match.
static void TraceSomething() {
    TraceLine("found\nVendorID = 0x%x", 0x1234);
}

namespace {

// "LogTest.cpp[  15]<TraceSomething>: ", as the trace has always begun its lines.
std::string TracePrefix() {
    char prefix[64];
    // %4d pads the line number to four columns; for example, 42 shows as "[  42]".
    std::snprintf(prefix, sizeof prefix, "LogTest.cpp[%4d]<TraceSomething>: ", kTraceLine);
    return prefix;
}

}  // namespace

TEST(LogTest, LevelsAreTheSyslogPrioritiesAndTheirWords) {
    // The rows without a level are words that must not parse: an abbreviation, an empty word,
    // extra letters and a bare number. Case does not matter.
    const struct {
        const char* word;
        std::optional<LogLevel> level;
        int priority;
    } cases[] = {
        {"error", LogLevel::Error, 3},   {"warning", LogLevel::Warning, 4},
        {"notice", LogLevel::Notice, 5}, {"info", LogLevel::Info, 6},
        {"debug", LogLevel::Debug, 7},   {"DEBUG", LogLevel::Debug, 7},
        {"Info", LogLevel::Info, 6},     {"warn", std::nullopt, 0},
        {"", std::nullopt, 0},           {"infos", std::nullopt, 0},
        {"6", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(LogLevelFromName(c.word), c.level);
        if (!c.level) continue;
        // Each level's enum value is its syslog priority itself, for example Info is 6.
        EXPECT_EQ(static_cast<int>(*c.level), c.priority);
        // The word that LogLevelName gives must parse back to the same level.
        EXPECT_EQ(LogLevelFromName(LogLevelName(*c.level)), c.level) << "the word reads back";
    }
}

TEST(LogTest, ALineBeginsWithItsPriorityInTheJournalAndWithTheTimeElsewhere) {
    // A fixed instant whose 45 ms is known, so ".045" can be checked in any time zone; the rest of
    // the stamp depends on the local zone.
    const system_clock::time_point when = system_clock::time_point(seconds(1'797'000'000) + milliseconds(45));
    // In the journal a line is the priority in angle brackets followed by the message, with no
    // time.
    EXPECT_EQ(FormatLogLine(LogLevel::Info, true, when, "job 3 arrived"), "<6>job 3 arrived\n");
    EXPECT_EQ(FormatLogLine(LogLevel::Warning, true, when, "job 3 ended"), "<4>job 3 ended\n");

    const std::string line = FormatLogLine(LogLevel::Warning, false, when, "job 3 ended: failed");
    static const std::regex form(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.045[+-]\d{4} warning: job 3 ended: failed\n)");
    EXPECT_TRUE(std::regex_match(line, form)) << line;
    // The local time of that instant, as the C library gives it.
    const std::time_t t = system_clock::to_time_t(when);
    std::tm tm{};
    // The regex would accept any offset; comparing with localtime_r also checks that the local
    // zone and its offset are used.
    localtime_r(&t, &tm);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S.045%z", &tm);
    EXPECT_TRUE(line.starts_with(expected)) << line << " vs " << expected;
}

TEST(LogTest, ControlCharactersCannotForgeALine) {
    // The newline and the tab become \xNN, so "<3>" cannot begin a line of its own at priority 3.
    EXPECT_EQ(FormatLogLine(LogLevel::Info, true, {}, "file hot/a\n<3>b\t.prn"),
              "<6>file hot/a\\x0a<3>b\\x09.prn\n");
    EXPECT_EQ(FormatLogLine(LogLevel::Info, true, {},
                            "打印 a\xc2\x9b"
                            "2J\x7f"),
              "<6>打印 a\\xc2\\x9b2J\\x7f\n")
        << "DEL and the C1 controls as well, the Chinese as it is";
    // 5000 bytes come out as 4096, with the newline kept as the last byte.
    const std::string longMessage(5000, 'x');
    const std::string cut = FormatLogLine(LogLevel::Info, true, {}, longMessage);
    EXPECT_EQ(cut.size(), 4096u);
    EXPECT_EQ(cut.back(), '\n') << "a cut line still ends";
}

TEST(LogTest, TheThresholdGatesLinesAndTheTrace) {
    const struct {
        LogLevel threshold;
        bool trace, info, warning;
    } cases[] = {
        {LogLevel::Debug, true, true, true},
        {LogLevel::Info, false, true, true},
        {LogLevel::Notice, false, false, true},
        {LogLevel::Error, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(LogLevelName(c.threshold));
        // Each case gets its own threshold and capture, both undone at the end of the iteration.
        testsupport::LogThresholdScope threshold(c.threshold);
        testsupport::TraceCapture capture;
        TraceSomething();
        // A plain Trace is gated like TraceLine: it is written only at the Debug threshold.
        Trace("raw %d\n", 1);
        EXPECT_EQ(capture.Contains("VendorID"), c.trace);
        EXPECT_EQ(capture.Contains("raw 1"), c.trace);
        // Cleared so that the piece count below counts only the two LogLine calls.
        capture.Clear();
        LogLine(LogLevel::Info, "job %d arrived", 7);
        LogLine(LogLevel::Warning, "job %d ended", 7);
        EXPECT_EQ(capture.Contains(" info: job 7 arrived\n"), c.info) << capture.Text();
        EXPECT_EQ(capture.Contains(" warning: job 7 ended\n"), c.warning) << capture.Text();
        // A leveled line is one piece, so no other thread's piece can come inside it.
        EXPECT_EQ(capture.Pieces().size(), size_t{c.info} + size_t{c.warning});
    }
}

TEST(LogTest, InTheJournalTraceLinesAreDebugAndLeveledLinesTheirOwn) {
    // A capture in journal form: each line of a multi-line trace gets <7>, and only the first line
    // carries the prefix.
    testsupport::TraceCapture capture(true);
    TraceSomething();
    LogLine(LogLevel::Info, "job %d arrived", 7);
    LogLine(LogLevel::Error, "no printer");
    EXPECT_EQ(capture.Text(),
              "<7>" + TracePrefix() + "found\n<7>VendorID = 0x1234\n<6>job 7 arrived\n<3>no printer\n");
}

TEST(LogTest, TraceLinesOutsideTheJournalAreAsTheyWere) {
    testsupport::TraceCapture capture;
    TraceSomething();
    EXPECT_EQ(capture.Text(), TracePrefix() + "found\nVendorID = 0x1234\n");
}

TEST(LogTest, JournalLinesMarkEachLineAndDropEmptyOnes) {
    // Empty lines are dropped, a last line without a newline gains one, and an empty text gives
    // nothing.
    EXPECT_EQ(JournalLines(LogLevel::Notice, "\nstopping; a job is cancelled\n"),
              "<5>stopping; a job is cancelled\n");
    EXPECT_EQ(JournalLines(LogLevel::Warning, "Tessarin: one\ntwo"), "<4>Tessarin: one\n<4>two\n");
    EXPECT_EQ(JournalLines(LogLevel::Debug, ""), "");
}

TEST(LogDeathTest, AnErrorExitIsWrittenAtEveryLevelAndAsAnErrorInTheJournal) {
    // At the Error threshold the exit is still written: an empty line, the prefix with ERROR_EXIT,
    // the message, then a blank line, with status 1.
    EXPECT_EXIT(
        {
            SetLogThreshold(LogLevel::Error);
            TraceErrorExit("listen() failed");
        },
        ::testing::ExitedWithCode(1), "\nLogTest.cpp\\[ *[0-9]+\\]<.*>: ERROR_EXIT\nlisten\\(\\) failed\n\n");
    // With the sink set to journal form, each line of the exit message is marked <3> and no empty
    // lines are written.
    EXPECT_EXIT(
        {
            SetLogThreshold(LogLevel::Error);
            platform::SetDebugSink(
                [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stderr); }, true);
            TraceErrorExit("listen() failed\nbye");
        },
        ::testing::ExitedWithCode(1),
        "<3>LogTest.cpp\\[ *[0-9]+\\]<.*>: ERROR_EXIT\n<3>listen\\(\\) failed\n<3>bye\n");
}

// A printer library holds a copy of the threshold of its own: it starts from the level the program hands on.
TEST(LogTest, TheFirstThresholdComesFromTheVariable) {
    // The threshold is global, so it is saved here and restored after the loop.
    const LogLevel before = LogThreshold();
    // An unknown word such as "loud" and an unset variable both give Debug.
    const struct {
        const char* value;  // nullptr: unset
        LogLevel level;
    } cases[] = {{"warning", LogLevel::Warning},
                 {"INFO", LogLevel::Info},
                 {"loud", LogLevel::Debug},
                 {nullptr, LogLevel::Debug}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            ::setenv(kLogLevelVariable, c.value, 1);
        else
            ::unsetenv(kLogLevelVariable);
        // The test relies on -1 meaning the threshold has not been read yet, so the next
        // LogThreshold call reads the variable again.
        log_detail::g_threshold = -1;
        EXPECT_EQ(LogThreshold(), c.level);
        // Levels compare in enum order: with "warning" (4), Info (6) is above the threshold and
        // disabled.
        EXPECT_EQ(LogEnabled(LogLevel::Info), c.level >= LogLevel::Info);
    }
    ::unsetenv(kLogLevelVariable);
    SetLogThreshold(before);
}
