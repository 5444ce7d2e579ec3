/*
 * Checks CTessarinConfig::Load on a temporary home folder: the defaults when there is no
 * Tessarin.ini, values from its [setting] section, negative numbers clamped to 0, the LogLevel
 * word with the problem reported for an unknown one, and long settings read without the
 * 254-character cut.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/TessarinConfig.h"
#include "support/TestSupport.h"

TEST(TessarinConfigTest, HistoryAndKeptJobValues) {
    testsupport::TempDir home;
    // With no ini file, the history database and the received folder sit directly in the home
    // folder.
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

    // Both numbers are clamped to 0 rather than refused, and neither produces a problem to check.
    testsupport::WriteFile(home / "Tessarin.ini", "[setting]\nHistoryDays=-5\nKeepNetworkJobsMiB=-1\n");
    CTessarinConfig negative = CTessarinConfig::Load(home.Path());
    EXPECT_EQ(negative.nHistoryDays, 0) << "below 0 keeps every row";
    EXPECT_EQ(negative.nKeepNetworkJobsMiB, 0u) << "nothing kept";
}

TEST(TessarinConfigTest, LogLevelIsAWordOrAProblemAndNoLevel) {
    // Level words match in any case, an empty value gives no level and no problem, and only an
    // unknown word is reported, naming it along with the five accepted words.
    const struct {
        const char* ini;
        std::optional<LogLevel> level;
        bool problem;
    } cases[] = {
        {"", std::nullopt, false},
        {"[setting]\nLogLevel=warning\n", LogLevel::Warning, false},
        {"[setting]\nLogLevel=Debug\n", LogLevel::Debug, false},
        {"[setting]\nLogLevel=\n", std::nullopt, false},
        {"[setting]\nLogLevel=loud\n", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        testsupport::TempDir home;
        testsupport::WriteFile(home / "Tessarin.ini", c.ini);
        const CTessarinConfig config = CTessarinConfig::Load(home.Path());
        EXPECT_EQ(config.logLevel, c.level);
        const bool told =
            std::any_of(config.problems.begin(), config.problems.end(), [](const std::string& p) {
                return p.find("LogLevel \"loud\"") != std::string::npos &&
                       p.find("error, warning, notice, info or debug") != std::string::npos;
            });
        EXPECT_EQ(told, c.problem);
    }
}

// A long setting is taken whole: cut at 254 characters, "126.0.0.0/16" would be "126.0.0.0/1" and let
// 127.0.0.1 in, "127.0.0.12" would be another address, and a long path another folder.
TEST(TessarinConfigTest, LongSettingsAreReadWhole) {
    // Builds a string of exactly 255 characters that ends in last, so a 254-character cut drops
    // only last's final character.
    const auto padded = [](const std::string& first, const std::string& last) {
        return first + std::string(254 - first.size() - (last.size() - 1), ' ') + last;
    };
    const std::string allow = padded("192.0.2.7,", "126.0.0.0/16");
    ASSERT_EQ(allow.substr(0, 254).substr(allow.rfind(' ') + 1), "126.0.0.0/1");
    const std::string listen = padded("127.0.0.13,", "127.0.0.12");
    // 300 repeated characters push the hot folder and the PrinterDll name well past 254.
    const std::string hot = "/srv/" + std::string(300, 'h') + "/hot";
    testsupport::TempDir home;
    testsupport::WriteFile(home / "Tessarin.ini", "[setting]\nAllowFrom=" + allow +
                                                      "\nListenAddress=" + listen + "\nHotFolder=" + hot +
                                                      "\nPrinterDll=" + std::string(300, 'p') + "\n");
    const CTessarinConfig config = CTessarinConfig::Load(home.Path());
    EXPECT_TRUE(config.problems.empty()) << config.problems.front();
    EXPECT_FALSE(config.clientFilter.Allows("127.0.0.1"));
    EXPECT_TRUE(config.clientFilter.Allows("126.0.3.4"));
    EXPECT_TRUE(config.clientFilter.Allows("192.0.2.7"));
    ASSERT_EQ(config.listenAddresses.Addresses().size(), 2u);
    // The second address is checked whole, since a cut would leave 127.0.0.1.
    EXPECT_EQ(config.listenAddresses.Addresses()[1].Text(), "127.0.0.12");
    EXPECT_EQ(config.hotFolder, hot);
    EXPECT_EQ(config.printerDllName, std::string(300, 'p'));
}
