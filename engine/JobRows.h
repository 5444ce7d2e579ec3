// The job history rows of the engine's jobs, from their arrival to their end.
#pragma once

// The job history rows of the engine's jobs: each made as its job joins the queue (so its arrival is when it
// came, however long it then waits), kept while the job waits, handed to the worker that prints it, and
// closed, durably, before the job's end is told to anyone. Without a history it does nothing.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/JobHistory.h"
#include "engine/JobLayout.h"
#include "engine/JobRecord.h"
#include "engine/JobTracker.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"

class CJobRows {
public:
    explicit CJobRows(PrintHost& host) : m_host(host) {}
    CJobRows(const CJobRows&) = delete;
    CJobRows& operator=(const CJobRows&) = delete;

    // The history every job gets its row in (null: none); it must outlive the rows.
    void SetHistory(CJobHistory* history) { m_history = history; }
    CJobHistory* History() const { return m_history; }

    // What is known of a job as it joins the queue: the file as opened then (none when it could not be) and
    // its header, when that can be read.
    static JobArrival ArrivalOf(const CPrintJob& job, const platform::File& file, const JobLayout& layout);
    // A new row (null without a history); the host is told of the arrival.
    std::unique_ptr<CJobTracker> Make(const JobArrival& arrival);
    // Keeps the row of a job that waits in the queue; returns its id (0 without a row).
    int64_t Keep(const CPrintJob* job, std::unique_ptr<CJobTracker> row);
    // Closes the row of a job that leaves the queue without printing.
    void EndWaiting(const CPrintJob* job, JobOutcome outcome, const std::string& reason);
    // The service (or the window) stops with jobs still in line: their rows say so now.
    void EndAllWaiting();

    // --- the worker's, for the job whose copies it prints ---

    // The job's kept row becomes the one its copies feed.
    void BeginPrinting(const CPrintJob* job);
    // The row the copies feed, as a copy read the job: made now only when the job came without one.
    CJobTracker* Track(const CPrintJob& job, const std::optional<platform::FileIdentity>& file,
                       const JobRaster& raster, const JobLayout& layout);
    // Closes the printing job's row: printed, failed with the reason, cut short by the service stopping, or
    // cancelled. `file` is the file it was taken as, for a row made only now.
    void EndPrinting(const CPrintJob& job, JobOutcome outcome, const std::string& reason,
                     const std::optional<platform::FileIdentity>& file);

private:
    std::unique_ptr<CJobTracker> Take(const CPrintJob* job);

    PrintHost& m_host;
    CJobHistory* m_history = nullptr;
    std::mutex m_mutex;
    std::map<const CPrintJob*, std::unique_ptr<CJobTracker>> m_waiting;  // m_mutex
    std::unique_ptr<CJobTracker> m_printing;                             // the worker's only
};
