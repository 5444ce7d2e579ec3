#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/Log.h"
#include "engine/PrintHost.h"
#include "platform/OutputChannel.h"

// The PrintHost of the headless service: progress and messages on the console, layout values from the
// command line. On a terminal the job being printed shows as a bar; otherwise a line per state change.
//
// The console never holds up a printing thread: a line the stream cannot take at once (a pipe nobody
// reads, a paused terminal, a closed output) is dropped and counted, and the count is told once the stream
// takes lines again.
//
// A stream the journal reads gets each line with its priority: the operator's messages on standard error
// are warnings; on standard output the service's start and stop are notices and the progress of each job is
// debug, since the job's two lines of the log tell the same at info. `journalctl -p info` then shows the
// jobs and the problems, not every state change. Elsewhere the lines are as they always were.
//
// Every line is one line: the control characters of what it carries (a file name with a line break, a
// path, a message naming either) are written as \xNN, so nothing from outside can forge a line of its own.
class CConsoleHost : public PrintHost {
public:
    CConsoleHost(platform::OutputChannel out, platform::OutputChannel err, bool bInteractive);

    void SetJournal(bool bOutIsJournal, bool bErrIsJournal);

    void SetLayout(int32_t xCopies, int32_t xSpacing, int32_t yCopies, int32_t ySpacing);

    void PostStatusChanged(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) override;
    void AddPrintJob(const std::shared_ptr<CPrintJob>& job) override;
    int32_t GetXCopies() override { return m_xCopies; }
    int32_t GetXSpacing() override { return m_xSpacing; }
    int32_t GetYCopies() override { return m_yCopies; }
    int32_t GetYSpacing() override { return m_ySpacing; }
    void BeginAdjustment() override {}
    void EndAdjustment(bool) override {}
    void ShowHead(const RipHead& head, const std::string& client) override;
    void BrowseToFolder(const std::filesystem::path&) override {}
    void ReportMessage(const std::string& message) override;

    // A line of progress on standard output, from outside the engine (start-up, shutting down); an empty
    // one sets what follows apart.
    void Say(const std::string& line);

    // Jobs seen so far, and how many of them did not end with their output finished.
    int JobCount() const;
    int UnfinishedCount() const;
    // Lets go of the jobs whose printing is over (the last copy finished, or the job failed or was
    // cancelled), keeping them in both counts; a long-running service calls it so that what it remembers
    // does not grow with every job.
    void ForgetEndedJobs();

private:
    struct Seen {
        int32_t state = JOB_WAIT;
        int32_t progress = -1;
        int32_t copy = 0;
    };
    // One stream and the lines it could not take since it last could.
    struct Stream {
        platform::OutputChannel channel;
        int lost = 0;
        bool journal = false;
    };
    void WriteLine(const std::string& line, LogLevel level = LogLevel::Debug);
    // Writes the text if the stream takes it whole, after the count of the lines lost before it; in the
    // journal each line with the priority of `level`.
    static void Put(Stream& stream, const std::string& text, bool bCounted = true,
                    LogLevel level = LogLevel::Debug);
    void EndBar();

    Stream m_out;
    Stream m_err;
    const bool m_bInteractive;
    std::atomic<int32_t> m_xCopies{1}, m_xSpacing{0}, m_yCopies{1}, m_ySpacing{0};

    mutable std::mutex m_mutex;
    std::map<std::shared_ptr<CPrintJob>, Seen> m_jobs;
    int m_forgotten = 0;
    int m_forgottenUnfinished = 0;
    bool m_barShown = false;
};
