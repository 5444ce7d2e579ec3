// Two services on one hot folder (two printers sharing the work of one RIP): every file is printed whole
// exactly once, by one of them, also when one is killed while it holds files it has claimed.

#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::ServiceProcess;

namespace {

constexpr int kFiles = 100;

std::string JobOf(uint32_t signature) {
    return testsupport::JobBytes(testsupport::TestHead(64, 40, 256, signature), 1);
}

class SharedHotFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // b's hot folder is a's, as a folder shared over the network is one folder to both.
        fs::remove(m_b.Hot());
        fs::create_directory_symlink(m_a.Hot(), m_b.Hot());
        for (ServiceProcess* s : {&m_a, &m_b})
            s->SetPrinterIni("[VirtualPrinter]\nKeepSessions=0\nLinesPerSecond=4000\n");
    }

    // Each job as a RIP delivers it: written beside the folder, then renamed into it whole.
    void DropJobs() {
        for (int i = 0; i < kFiles; ++i) {
            const fs::path staged = m_a / ("staged-" + std::to_string(i));
            testsupport::WriteFile(staged, JobOf(static_cast<uint32_t>(1000 + i)));
            fs::rename(staged, m_a.Hot() / ("job-" + std::to_string(i) + ".prn"));
        }
    }
    int Finished() const {
        std::error_code error;
        int count = 0;
        for (const auto& entry : fs::directory_iterator(m_a.Hot() / "Finished", error))
            count += entry.is_regular_file();
        return count;
    }
    // How often each job was printed whole, by its header, over both services' sessions.
    std::map<std::string, int> WholePrints() const {
        std::map<std::string, int> prints;
        for (const ServiceProcess* s : {&m_a, &m_b})
            for (int n = 1; n <= s->SessionCount(); ++n)
                if (s->SessionEnd(n) == "EndRipData")
                    ++prints[testsupport::ReadFile(s->Session(n) / "header.bin")];
        return prints;
    }
    void ExpectEachPrintedOnce(const char* when) {
        const std::map<std::string, int> prints = WholePrints();
        int once = 0, twice = 0;
        for (const auto& [head, count] : prints) (count == 1 ? once : twice) += 1;
        const int never = kFiles - static_cast<int>(prints.size());
        std::cout << "[ figures  ] " << when << ": " << once << " printed once, " << twice
                  << " more than once, " << never << " not at all; a printed " << m_a.SessionCount()
                  << " sessions, b " << m_b.SessionCount() << "\n";
        EXPECT_EQ(once, kFiles);
        EXPECT_EQ(twice, 0);
        EXPECT_EQ(never, 0);
    }

    ServiceProcess m_a;
    ServiceProcess m_b;
};

}  // namespace

TEST_F(SharedHotFolderTest, EveryFileIsPrintedOnceByOneOfTwoServices) {
    ASSERT_TRUE(m_a.Start()) << m_a.Stderr();
    ASSERT_TRUE(m_b.Start()) << m_b.Stderr();
    DropJobs();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Finished() == kFiles; }, 120s)) << Finished();
    ExpectEachPrintedOnce("two services");
    EXPECT_GT(m_a.SessionCount(), 0) << "both printers share the work";
    EXPECT_GT(m_b.SessionCount(), 0) << "both printers share the work";
    m_a.Signal(SIGTERM);
    m_b.Signal(SIGTERM);
    EXPECT_EQ(m_a.WaitExit(), 0);
    EXPECT_EQ(m_b.WaitExit(), 0);
}

// A service killed while it holds claimed files: the other prints on, and the files the killed one held
// go back into the hot folder at its next start and are printed, each once.
TEST_F(SharedHotFolderTest, FilesClaimedByAKilledServiceArePrintedOnceAfterItsRestart) {
    ASSERT_TRUE(m_a.Start()) << m_a.Stderr();
    ASSERT_TRUE(m_b.Start()) << m_b.Stderr();
    DropJobs();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Finished() >= kFiles / 4; }, 60s));
    m_a.Signal(SIGKILL);
    m_a.WaitExit();
    int held = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_a.Hot() / "Claimed", error))
        held += entry.is_regular_file();
    std::cout << "[ figures  ] files claimed when the kill came: " << held << "\n";
    EXPECT_GT(held, 0) << "the kill is to come while the service holds claimed files";
    ASSERT_TRUE(m_a.Start()) << m_a.Stderr();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Finished() == kFiles; }, 120s)) << Finished();
    ExpectEachPrintedOnce("two services, one killed and restarted");
    m_a.Signal(SIGTERM);
    m_b.Signal(SIGTERM);
    EXPECT_EQ(m_a.WaitExit(), 0);
    EXPECT_EQ(m_b.WaitExit(), 0);
}
