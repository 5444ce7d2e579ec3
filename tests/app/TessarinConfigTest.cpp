#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "app/TessarinConfig.h"

TEST(TessarinConfigTest, HistoryAndKeptJobValues) {
    testsupport::TempDir home;
    CTessarinConfig defaults = CTessarinConfig::Load(home.Path());
    EXPECT_EQ(defaults.historyPath, home / "jobs.sqlite");
    EXPECT_EQ(defaults.nHistoryDays, 400);
    EXPECT_FALSE(defaults.bKeepNetworkJobs);
    EXPECT_EQ(defaults.receivedFolder, home / "Received");
    EXPECT_EQ(defaults.nKeepNetworkJobsMiB, 10240u);

    testsupport::WriteFile(home / "Tessarin.ini",
                           "[setting]\nHistoryDays=30\nKeepNetworkJobs=1\nKeepNetworkJobsMiB=512\n");
    CTessarinConfig set = CTessarinConfig::Load(home.Path());
    EXPECT_EQ(set.nHistoryDays, 30);
    EXPECT_TRUE(set.bKeepNetworkJobs);
    EXPECT_EQ(set.nKeepNetworkJobsMiB, 512u);

    testsupport::WriteFile(home / "Tessarin.ini", "[setting]\nHistoryDays=-5\nKeepNetworkJobsMiB=-1\n");
    CTessarinConfig negative = CTessarinConfig::Load(home.Path());
    EXPECT_EQ(negative.nHistoryDays, 0) << "below 0 keeps every row";
    EXPECT_EQ(negative.nKeepNetworkJobsMiB, 0u) << "nothing kept";
}
