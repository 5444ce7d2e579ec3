#include <gtest/gtest.h>

#include "app/CommandLine.h"

using namespace std::chrono;

TEST(CommandLineTest, HistoryOptions) {
    std::string error;
    auto cl = CommandLine::Parse({"--history", "--home", "/srv/t", "--since", "2024-02-29", "--until", "2024-03-01",
                                  "--json"},
                                 error);
    ASSERT_TRUE(cl) << error;
    EXPECT_TRUE(cl->bHistory);
    EXPECT_EQ(cl->home, "/srv/t");
    EXPECT_EQ(cl->historySince, year_month_day(2024y, February, 29d));
    EXPECT_EQ(cl->historyUntil, year_month_day(2024y, March, 1d));
    EXPECT_EQ(cl->historyFormat, CommandLine::HistoryFormat::Json);

    cl = CommandLine::Parse({"--history", "--csv", "--csv"}, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->historyFormat, CommandLine::HistoryFormat::Csv);
    EXPECT_FALSE(cl->historySince);
    EXPECT_FALSE(CommandLine::Parse({}, error)->bHistory);
}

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
        EXPECT_FALSE(CommandLine::Parse(c.args, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}
