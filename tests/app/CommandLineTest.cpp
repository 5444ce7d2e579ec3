/*
 * Tests CommandLine::Parse with tables of argument lists. The tables cover what the window and the
 * service programs accept, the error text for what they refuse, and where values land. They also
 * cover short options and "--", and the rules of the history options. Usage and Version are
 * checked for each program as well.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "tessarin/Version.h"

using namespace std::chrono;

namespace {

using Program = CommandLine::Program;

// One row of the first table: a label for SCOPED_TRACE, the program parsing, its arguments and the
// expected error text.
struct Case {
    const char* what;
    Program program;
    std::vector<std::string> args;
    std::string error;  // empty: the command line is accepted
};

// Passes the row's program. Some later tests call Parse without one and so rely on its default.
std::optional<CommandLine> Parse(const Case& c, std::string& error) {
    return CommandLine::Parse(c.args, error, c.program);
}

}  // namespace

TEST(CommandLineTest, AcceptsWhatEachProgramTakesAndSaysWhatIsWrong) {
    // The window opens at most one job file and refuses --exit-when-idle without --headless, while
    // the service takes both. A lone "-" is a file. A value may be the next argument or follow
    // "=", and an empty one after "=" counts as missing.
    const Case cases[] = {
        {"nothing", Program::Window, {}, ""},
        {"one job file", Program::Window, {"a.prn"}, ""},
        {"two job files need --headless",
         Program::Window,
         {"a.prn", "b.prn"},
         "the window opens one job file"},
        {"--exit-when-idle alone",
         Program::Window,
         {"--exit-when-idle"},
         "--exit-when-idle goes with --headless"},
        {"the service takes both", Program::Service, {"--exit-when-idle", "a.prn", "b.prn"}, ""},
        {"unknown long", Program::Service, {"--colour"}, "unknown option --colour"},
        {"unknown short", Program::Window, {"-x"}, "unknown option -x"},
        {"a lone dash is a file", Program::Window, {"-"}, ""},
        {"number out of range",
         Program::Service,
         {"--port", "65536"},
         "--port needs a whole number from 0 to 65535"},
        {"number missing", Program::Service, {"--y-copies"}, "--y-copies needs a whole number"},
        {"not a number", Program::Service, {"--x-copies", "2x"}, "--x-copies needs a whole number"},
        {"value after =", Program::Service, {"--port=0"}, ""},
        {"empty value after =", Program::Service, {"--port="}, "--port needs a whole number"},
        {"a flag takes no value",
         Program::Service,
         {"--exit-when-idle=yes"},
         "--exit-when-idle takes no value"},
        {"--home without a folder", Program::Service, {"--home"}, "--home needs a folder"},
        {"--home with an empty folder", Program::Service, {"--home="}, "--home needs a folder"},
        {"a log level", Program::Service, {"--log-level", "warning"}, ""},
        {"a log level after =", Program::Window, {"--log-level=DEBUG"}, ""},
        {"no such log level",
         Program::Service,
         {"--log-level", "verbose"},
         "--log-level needs one of error, warning, notice, info or debug"},
        {"log level missing", Program::Window, {"--log-level"}, "--log-level needs one of"},
        {"empty log level", Program::Service, {"--log-level="}, "--log-level needs one of"},
    };
    // Errors are matched by substring, so a row may give only the start of the message, as the
    // missing log level rows do.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::optional<CommandLine> cl = Parse(c, error);
        // A result and an error exclude each other: a row with an empty error must parse, and any
        // other must fail.
        EXPECT_EQ(cl.has_value(), c.error.empty()) << error;
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(CommandLineTest, ValuesLandInTheirFields) {
    std::string error;
    // Spacing may be negative, as -4 shows, and the job files keep the order they were given in.
    auto cl = CommandLine::Parse({"--home", "/srv/t", "--port=9200", "--x-copies", "3", "--x-spacing", "-4",
                                  "--y-copies", "2", "--y-spacing=5", "a.prn", "b.prn"},
                                 error, Program::Service);
    ASSERT_TRUE(cl) << error;
    EXPECT_TRUE(cl->bHeadless) << "the service is always headless";
    EXPECT_EQ(cl->home, "/srv/t");
    EXPECT_EQ(cl->nPort, 9200);
    EXPECT_EQ(cl->nXCopies, 3);
    EXPECT_EQ(cl->nXSpacing, -4);
    EXPECT_EQ(cl->nYCopies, 2);
    EXPECT_EQ(cl->nYSpacing, 5);
    EXPECT_EQ(cl->jobFiles, (std::vector<std::filesystem::path>{"a.prn", "b.prn"}));
    EXPECT_FALSE(cl->logLevel) << "not given: Tessarin.ini or the program's default decides";
    // Each pair is an argument list and the level it should give. When the level appears twice,
    // the later one, debug, wins.
    for (const auto& [args, level] :
         {std::pair{std::vector<std::string>{"--log-level", "notice"}, LogLevel::Notice},
          std::pair{std::vector<std::string>{"--log-level=error"}, LogLevel::Error},
          std::pair{std::vector<std::string>{"--log-level=info", "--log-level", "debug"}, LogLevel::Debug}}) {
        cl = CommandLine::Parse(args, error, Program::Service);
        ASSERT_TRUE(cl) << error;
        EXPECT_EQ(cl->logLevel, level) << args.back();
    }
}

// Short and long forms set the same flags. After "--" every argument, "--" included, is a job
// file, so {"-v", "--", "--help", "--"} gives version and the files "--help" and "--".
TEST(CommandLineTest, ShortOptionsAreOptionsAndADoubleDashEndsThem) {
    struct Flags {
        std::vector<std::string> args;
        bool help, version;
        std::vector<std::filesystem::path> files;
    } cases[] = {
        {{"-h"}, true, false, {}},
        {{"--help"}, true, false, {}},
        {{"-v"}, false, true, {}},
        {{"--version"}, false, true, {}},
        {{"--", "-v"}, false, false, {"-v"}},
        {{"-v", "--", "--help", "--"}, false, true, {"--help", "--"}},
    };
    for (const Flags& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::string error;
        auto cl = CommandLine::Parse(c.args, error, Program::Service);
        ASSERT_TRUE(cl) << error;
        EXPECT_EQ(cl->bHelp, c.help);
        EXPECT_EQ(cl->bVersion, c.version);
        EXPECT_EQ(cl->jobFiles, c.files);
    }
}

// Usage and Version name each program's own binary, Tessarin for the window and tessarind for the
// service. The service's usage mentions neither the window nor --headless.
TEST(CommandLineTest, EachProgramHasItsOwnUsageAndVersion) {
    EXPECT_TRUE(CommandLine::Usage(Program::Window).starts_with("usage: Tessarin "));
    EXPECT_TRUE(CommandLine::Usage(Program::Service).starts_with("usage: tessarind "));
    EXPECT_EQ(CommandLine::Usage(Program::Service).find("window"), std::string::npos);
    EXPECT_EQ(CommandLine::Usage(Program::Service).find("--headless"), std::string::npos);
    EXPECT_EQ(CommandLine::Version(Program::Service), "tessarind " TESSARIN_VERSION);
    EXPECT_EQ(CommandLine::Version(Program::Window), "Tessarin " TESSARIN_VERSION);
}

// Parsed without a program argument. 2024-02-29 is accepted as a leap day.
TEST(CommandLineTest, HistoryOptions) {
    std::string error;
    auto cl = CommandLine::Parse(
        {"--history", "--home", "/srv/t", "--since", "2024-02-29", "--until", "2024-03-01", "--json"}, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_TRUE(cl->bHistory);
    EXPECT_EQ(cl->home, "/srv/t");
    EXPECT_EQ(cl->historySince, year_month_day(2024y, February, 29d));
    EXPECT_EQ(cl->historyUntil, year_month_day(2024y, March, 1d));
    EXPECT_EQ(cl->historyFormat, CommandLine::HistoryFormat::Json);

    // Repeating the same format is accepted. The dates stay empty when not given.
    cl = CommandLine::Parse({"--history", "--csv", "--csv"}, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->historyFormat, CommandLine::HistoryFormat::Csv);
    EXPECT_FALSE(cl->historySince);
    // The empty argument list is dereferenced at once, so it must parse, and it leaves history
    // off.
    EXPECT_FALSE(CommandLine::Parse({}, error)->bHistory);

    // The server package has no window program: the service reads the history too, and is not made
    // headless for it.
    cl = CommandLine::Parse({"--history", "--since=2024-05-01"}, error, Program::Service);
    ASSERT_TRUE(cl) << error;
    EXPECT_TRUE(cl->bHistory);
    EXPECT_FALSE(cl->bHeadless);
}

// 2023-02-29 is refused because 2023 has no leap day. 2024-1-05 is refused because its month lacks
// two digits. A --since later than --until is refused too.
TEST(CommandLineTest, HistoryMistakesAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--history", "--since", "2023-02-29"}, "--since needs a date written YYYY-MM-DD"},
        {{"--history", "--until", "2024-1-05"}, "--until needs a date"},
        {{"--history", "--since"}, "--since needs a date"},
        {{"--history", "--csv", "--json"}, "cannot be used together"},
        {{"--history", "--since", "2024-05-02", "--until", "2024-05-01"}, "--since is after --until"},
        {{"--csv"}, "go with --history"},
        {{"--since", "2024-05-01", "--headless"}, "go with --history"},
        {{"--history", "--headless"}, "takes no job files and no --headless"},
        {{"--history", "job.prn"}, "takes no job files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string error;
        // Each refusal must leave an error that contains the row's words.
        EXPECT_FALSE(CommandLine::Parse(c.args, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}
