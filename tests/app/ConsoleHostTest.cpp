/*
 * Tests CConsoleHost's bookkeeping and output. A fixture posts jobs through series of status
 * changes. Shared_ptr use counts show which jobs ForgetEndedJobs lets go, while JobCount and
 * UnfinishedCount go on counting them. A second test writes the same messages with and without
 * journal priorities and compares both streams character by character.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/ConsoleHost.h"

namespace {

// A host writing into a scratch stream; what it writes is not looked at here.
class ConsoleHostTest : public ::testing::Test {
protected:
    ~ConsoleHostTest() override { std::fclose(m_sink); }

    // Each pair sets the job's state and then posts it with a copy number. {JOB_OUTPUT_END, 1} on
    // a two-copy job ends only its first copy.
    std::shared_ptr<CPrintJob> Post(const std::string& name, int32_t copies,
                                    std::initializer_list<std::pair<int32_t, int32_t>> states) {
        auto job = std::make_shared<CPrintJob>(name, copies);
        m_host.AddPrintJob(job);
        for (auto [state, copy] : states) {
            job->SetStatus(state);
            m_host.PostStatusChanged(job, copy);
        }
        return job;
    }

    // Declared before m_host, so the stream already exists when the host's channels are built from
    // it.
    std::FILE* m_sink = std::tmpfile();
    CConsoleHost m_host{platform::OutputChannel::ForStream(m_sink),
                        platform::OutputChannel::ForStream(m_sink), false};
};

}  // namespace

TEST_F(ConsoleHostTest, EndedJobsAreLetGoAndStillCounted) {
    auto printed = Post("printed", 1, {{JOB_OUTPUT, 1}, {JOB_OUTPUT_END, 1}});
    auto failed = Post("failed", 1, {{JOB_OUTPUT, 1}, {JOB_OUTPUT_FAIL, 1}});
    auto cancelled = Post("cancelled", 2, {{JOB_OUTPUT, 1}, {JOB_OUTPUT_CANCEL, 1}});
    auto betweenCopies = Post("between copies", 2, {{JOB_OUTPUT, 1}, {JOB_OUTPUT_END, 1}});
    auto printing = Post("printing", 1, {{JOB_OUTPUT, 1}});
    // Three of the five count as unfinished here. After the two running jobs end, the count falls
    // to two: the failed and the cancelled.
    EXPECT_EQ(m_host.UnfinishedCount(), 3);

    m_host.ForgetEndedJobs();
    // A use count of 1 means only the test's own pointer is left, so the host has let the job go.
    EXPECT_EQ(printed.use_count(), 1) << "let go";
    EXPECT_EQ(failed.use_count(), 1);
    EXPECT_GT(betweenCopies.use_count(), 1) << "its second copy is still to come";
    EXPECT_GT(printing.use_count(), 1);
    // Letting jobs go does not lower JobCount.
    EXPECT_EQ(m_host.JobCount(), 5);
    EXPECT_EQ(m_host.UnfinishedCount(), 3)
        << "the failed and cancelled jobs still count against the exit status";

    // Ending the second copy makes this job forgettable on the next sweep.
    betweenCopies->SetStatus(JOB_OUTPUT_END);
    m_host.PostStatusChanged(betweenCopies, 2);
    printing->SetStatus(JOB_OUTPUT_END);
    m_host.PostStatusChanged(printing, 1);
    m_host.ForgetEndedJobs();
    EXPECT_EQ(betweenCopies.use_count(), 1);
    EXPECT_EQ(m_host.JobCount(), 5);
    EXPECT_EQ(m_host.UnfinishedCount(), 2);
}

// What the journal reads, the console's lines carry priorities: the start and the stop are notices, a job's
// progress debug, the operator's messages warnings. Elsewhere they are as they always were.
TEST(ConsoleHostJournalTest, LinesCarryPrioritiesOnlyWhereTheJournalReads) {
    const struct {
        bool journal;
        const char* out;
        const char* err;
    } cases[] = {
        {true, "<5>listening\n<7>received job.prn\n<5>stopping\n", "<4>Tessarin: no paper\n"},
        {false, "listening\nreceived job.prn\n\nstopping\n", "Tessarin: no paper\n"},
    };
    const auto read = [](std::FILE* file) {
        // The host's writes leave the position at the end, so the stream is rewound before
        // reading.
        std::rewind(file);
        std::string text;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journal);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        {
            CConsoleHost host(platform::OutputChannel::ForStream(out),
                              platform::OutputChannel::ForStream(err), false);
            host.SetJournal(c.journal, c.journal);
            host.Say("listening");
            // Adding a job writes its "received" line, at debug priority under the journal.
            host.AddPrintJob(std::make_shared<CPrintJob>("job.prn", 1));
            // Operator messages go to the error stream, prefixed with "Tessarin: ".
            host.ReportMessage("no paper");
            host.Say("");
            host.Say("stopping");
        }
        EXPECT_EQ(read(out), c.out);
        EXPECT_EQ(read(err), c.err);
        std::fclose(out);
        std::fclose(err);
    }
}
