#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/JobRecord.h"

class CPrintJob;

// The web console's event stream: what happened to the jobs and the queue, kept for a while so that a
// client that reconnects with the id of the last event it saw gets what it missed. The printing threads
// post here: a post takes a short lock and never waits for a reader, and a job's progress is passed on at
// most a few times a second.
class CWebEvents {
public:
    static constexpr size_t kKept = 1024;
    static constexpr std::chrono::milliseconds kProgressEvery{250};

    struct Event {
        uint64_t id = 0;
        std::string type;  // arrived, state, progress, ended, message, queue
        std::string data;  // JSON
    };
    struct Batch {
        std::vector<Event> events;
        // Events after the one asked for are no longer kept: the client should read the queue afresh.
        bool missed = false;
        bool stopped = false;
    };

    // --- from the printing threads and the fronts ---
    void JobChanged(const std::shared_ptr<CPrintJob>& job, int32_t copy);
    void JobArrived(const JobArrival& arrival, int64_t id);
    void Message(const std::string& text);
    void QueueChanged();

    // --- for the listeners ---
    uint64_t LastId() const;
    // The events after `after`, waiting up to `timeout` for one when there is none yet.
    Batch WaitAfter(uint64_t after, std::chrono::milliseconds timeout);
    // Wakes every listener for good.
    void Stop();

private:
    struct Seen {
        int32_t state = -1;
        int32_t copy = -1;
        std::chrono::steady_clock::time_point lastProgress;
    };
    void PostLocked(std::string type, std::string data);

    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Event> m_events;
    uint64_t m_lastId = 0;
    std::map<const CPrintJob*, Seen> m_seen;
    bool m_stopped = false;
};
