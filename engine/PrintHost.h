#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/JobRecord.h"
#include "engine/PrintJob.h"
#include "tessarin/RipHead.h"

// Where a message for the operator comes from, for the window's message log. Unnamed: the caller did not
// say; the window then tells it from the message.
enum class ReportSource : int32_t { Unnamed = 0, Printer = 1, HotFolder = 2, Network = 3, Window = 4 };

// What the printing threads (engine worker, TCP server) need from the program around them: the GUI, the
// headless runner, or a test's recorder. Every call comes from a printing thread; an implementation posts
// to its own thread and never makes the caller wait for it, so a shut-down waiting for a printing thread
// can never deadlock.
class PrintHost {
public:
    virtual ~PrintHost() = default;

    // A job's state or progress changed (the status message); nCopy counts from 1.
    virtual void PostStatusChanged(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) = 0;
    // A job the operator should see: a hot-folder or network job (the GUI adds its own jobs itself).
    virtual void AddPrintJob(const std::shared_ptr<CPrintJob>& job) = 0;

    // A job's row was made in the job history as it arrived (its header read): a job from the hot folder,
    // the network (with the client's address), the command line or the window. `historyId` is 0 when the
    // history is off. Nothing by default.
    virtual void JobArrived(const JobArrival& job, int64_t historyId) {
        (void)job;
        (void)historyId;
    }

    // The queue changed through one of its operations, asked by any front: a job held, released, moved,
    // cancelled or removed. A front that shows the queue takes a new snapshot. Nothing by default.
    virtual void QueueChanged() {}

    // Layout values of the job property pane, read at the moment of use.
    virtual int32_t GetXCopies() = 0;
    virtual int32_t GetXSpacing() = 0;
    virtual int32_t GetYCopies() = 0;
    virtual int32_t GetYSpacing() = 0;

    // Media-feed and bidirectional corrections around every copy.
    virtual void BeginAdjustment() = 0;
    virtual void EndAdjustment(bool bSave) = 0;

    // A received header, for the job property pane; `client` is where it came from ("address:port"), or
    // empty when that is not known.
    virtual void ShowHead(const RipHead& head, const std::string& client) = 0;
    // The folder the hot-folder monitor works in, for the folder and file panes.
    virtual void BrowseToFolder(const std::filesystem::path& folder) = 0;
    // Something the operator must know: a failed job and why, a library that cannot be loaded.
    virtual void ReportMessage(const std::string& message) = 0;
    // The same, naming where it comes from; a host that shows the source overrides this one.
    virtual void ReportMessageFrom(ReportSource source, const std::string& message) {
        (void)source;
        ReportMessage(message);
    }
};
