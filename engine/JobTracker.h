#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/CheckpointSchedule.h"
#include "engine/InkSampler.h"
#include "engine/JobHistory.h"
#include "engine/JobRecord.h"

// One job's row in the job history: made at the job's arrival by whichever thread queues it, then kept up
// by the thread that prints the job: it counts what is sent, checkpoints at each tenth of a copy and at each
// copy's end, estimates the ink from the line sets it sees, and closes the row. Without a history (null) it
// only counts and samples.
//
// The calls on the line path cost a few comparisons a line set; the ledger is written ten times a copy.
// A tracker that goes without End leaves its row open, to be closed as interrupted at the next start.
//
// It writes the job's two lines of the log at the info level: one at the arrival (the id, the source, the
// file or the client, the header) and one at the end (the outcome, what was sent, how long it took, the
// media); a job that failed or was interrupted ends with a warning. Without a history the id is a number
// counted from the start of the process ("run-3"), so that the two lines still pair.
class CJobTracker {
public:
    CJobTracker(CJobHistory* history, const JobArrival& job);
    CJobTracker(const CJobTracker&) = delete;
    CJobTracker& operator=(const CJobTracker&) = delete;

    // The row's id in the history; 0 when there is none.
    int64_t Id() const { return m_id; }
    const JobProgress& Progress() const { return m_progress; }
    const JobArrival& Job() const { return m_job; }

    // What the printing thread found when it read the job for its first copy, where that differs from what
    // was known at the arrival (the header could not be read then, the file or the layout changed meanwhile):
    // the row and the estimates follow what is printed. Before the first line only.
    void Describe(const JobArrival& job);

    // Raster line `line` of the current copy (from 0) was handed to the printer library: `lineSet` is the
    // line as the job holds it (all its plane rows, before any widening for X copies), `bytesSent` what
    // went to the library for it.
    void LineSent(uint64_t line, const uint8_t* lineSet, uint64_t bytesSent) {
        if (m_progress.lineSetsSent == 0) [[unlikely]]
            FirstLine();
        m_sampler.Feed(line, lineSet);
        ++m_progress.lineSetsSent;
        m_progress.bytesSent += bytesSent;
        if (m_schedule.Due(line + 1)) [[unlikely]]
            Checkpoint();
    }
    // The current copy's last line and its Y spacing have gone out.
    void CopyEnded();
    // Closes the row with the ink estimate; true when it is on disk (false also without a history).
    bool End(JobOutcome outcome, const std::string& reason);

    std::vector<double> Ink() const { return m_sampler.Shares(); }

    // The log's lines of a job, as they are written (without the time or priority).
    static std::string ArrivalLine(const std::string& id, const JobArrival& job);
    static std::string EndLine(const std::string& id, JobOutcome outcome, const std::string& reason,
                               const JobRecord& record, std::chrono::milliseconds duration);

private:
    void FirstLine();
    void Checkpoint();
    void LogEnd(JobOutcome outcome, const std::string& reason) const;

    CJobHistory* m_history;
    JobArrival m_job;  // as printed: for the row's description and the media at the end
    int64_t m_id = 0;
    JobProgress m_progress;
    CCheckpointSchedule m_schedule;
    CInkSampler m_sampler;
    bool m_ended = false;
    std::string m_logId;  // the row id, or "run-N" without a history
    std::chrono::steady_clock::time_point m_arrived;
};
