#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/JobRecord.h"
#include "platform/Event.h"
#include "tessarin/RipHead.h"

// Job states; the values are shown to and stored by other programs, so they never change.
enum JobState : int32_t {
    JOB_HOLD = 0,
    JOB_WAIT = 1,
    JOB_OUTPUT = 2,
    JOB_PAUSE = 3,
    JOB_OUTPUT_END = 6,
    JOB_OUTPUT_CANCEL = 7,
    JOB_OUTPUT_FAIL = 8,
    JOB_PREPROCESS = 9,
};

// A state in which no more printing happens to the job (unless another copy of it starts).
constexpr bool IsJobOver(int32_t state) {
    return state == JOB_OUTPUT_END || state == JOB_OUTPUT_CANCEL || state == JOB_OUTPUT_FAIL;
}

// What the operator last asked of the job, as PollControl reports it.
enum ControlRequest : int32_t {
    CONTROL_NONE = 0,
    CONTROL_PAUSE = 1,
    CONTROL_RESUME = 2,
    CONTROL_CANCEL = 3,
};

// The fixed name of a job received over TCP.
inline constexpr const char* kNetworkJobName = "网络接口打印任务";

// One print job. The GUI thread asks for pause, resume and cancel through three manual-reset events;
// the thread printing the job polls them between raster lines and changes the state itself.
// State and progress are atomics; the state text is rebuilt under a lock, so any thread may ask for it.
class CPrintJob {
public:
    // `source` is where the job came from, for its row in the job history.
    CPrintJob(std::string strName, int32_t nCopies, JobSource source = JobSource::Window);
    CPrintJob(const CPrintJob&) = delete;
    CPrintJob& operator=(const CPrintJob&) = delete;

    int32_t GetStatus() const { return m_nStatus.load(); }
    void SetStatus(int32_t nStatus);
    // The printing thread's claim of a waiting job: moves 1 → 2 unless a cancel put it on hold first.
    bool Take();

    void UpdateStatusString();
    // Rebuilt first, so the text follows a change of interface language.
    std::string GetStatusString();

    int32_t GetProgress() const { return m_nProgress.load(); }
    // False, and nothing changes, when the value is the current one: callers post only on true.
    bool SetProgress(int32_t nProgress);

    int32_t GetCopies() const { return m_nCopies; }
    const std::string& GetName() const { return m_strName; }
    JobSource Source() const { return m_source; }
    // Where a network job came from ("address:port"); set once, before the job is handed to anybody.
    void SetClient(std::string client) { m_client = std::move(client); }
    const std::string& Client() const { return m_client; }

    // The job's id for the queue and its fronts (its history row, or a number of this run); set once, when
    // it joins the queue.
    int64_t Id() const { return m_id.load(); }
    void SetId(int64_t id) { m_id.store(id); }
    std::chrono::system_clock::time_point Arrival() const { return m_arrival; }
    // When its first copy got the printer; none while it has not.
    std::optional<std::chrono::system_clock::time_point> Started() const;
    // The copy printing (or last printed), from 1; 0 before the first.
    int32_t CurrentCopy() const { return m_nCopy.load(); }
    // The printing thread holds the printer for copy nCopy: the job is printing from now (state 2), with
    // its progress back at 0. False, and nothing changes, when a cancel put the job on hold first.
    bool BeginCopy(int32_t nCopy);
    // What is left of the job at the pace it has printed its current copy so far (time paused not counted);
    // none unless it is printing and has made progress.
    std::optional<std::chrono::seconds> TimeLeft() const;

    // Held by the operator: it keeps its place in the queue and is passed over until released. The queue
    // changes it under its own lock, which the taking of a job also holds.
    bool IsHeld() const { return m_held.load(); }
    void SetHeld(bool held) { m_held.store(held); }
    // The service, not the operator, ended the job (it stopped under it); with the reason, when given.
    void MarkInterrupted() { m_interrupted.store(true); }
    bool IsInterrupted() const { return m_interrupted.load(); }
    void SetFailure(std::string reason);
    std::string Failure() const;
    // The raster its header announces, once read (at the arrival, or by the first copy).
    void SetRaster(const JobRaster& raster);
    JobRaster Raster() const;

    // The start of a job that arrives as a stream (a network job): its header and its first raster bytes as
    // received, up to kFirstLinesBytes, for a picture of it while it is whole nowhere. The receiving thread
    // adds to them; any thread may take a copy.
    static constexpr size_t kFirstLinesBytes = 4u << 20;
    struct FirstLines {
        RipHead head;
        std::vector<uint8_t> lines;
    };
    void KeepFirstLines(const RipHead& head, const uint8_t* data, size_t count);
    FirstLines GetFirstLines() const;
    // How many bytes of first lines it holds: whether a picture made of them is still the latest.
    size_t FirstLinesSize() const { return m_firstLinesSize.load(); }

    bool Pause();
    bool Resume();
    bool Cancel();
    bool IsCancelRequested() const { return m_cancelEvent.IsSet(); }

    // One non-blocking look at the events in the order pause, resume, cancel.
    int32_t PollControl() const;
    // While paused: waits until resume or cancel is asked for (or the time-out passes), then polls.
    int32_t WaitWhilePaused(std::chrono::milliseconds timeout) const;

private:
    void CountActiveTime(int32_t from, int32_t to);

    std::atomic<int32_t> m_nStatus{JOB_WAIT};
    const int32_t m_nCopies;
    std::atomic<int32_t> m_nProgress{0};
    const std::string m_strName;
    const JobSource m_source;
    std::string m_client;
    std::atomic<int64_t> m_id{0};
    const std::chrono::system_clock::time_point m_arrival = std::chrono::system_clock::now();
    std::atomic<int64_t> m_startedMs{0};  // since the epoch; 0: not yet
    std::atomic<int32_t> m_nCopy{0};
    // The current copy's time in the printing state: what went before the last entry into it, and when
    // that was (steady clock, 0 while not printing).
    std::atomic<int64_t> m_activeNs{0};
    std::atomic<int64_t> m_activeSinceNs{0};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_interrupted{false};
    mutable std::mutex m_detailMutex;
    std::string m_failure;
    JobRaster m_raster;
    FirstLines m_firstLines;
    std::atomic<size_t> m_firstLinesSize{0};

    std::mutex m_statusMutex;
    std::string m_strStatus;

    // A request sets its event and resets the other two as one step, so a poll never sees a half-made
    // change (a cancel of a paused job must not read as a pause, nor as no request at all).
    mutable std::mutex m_controlMutex;
    platform::Event m_cancelEvent;
    platform::Event m_pauseEvent;
    platform::Event m_resumeEvent;
};
