#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/JobTracker.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "engine/PrintQueue.h"
#include "engine/PrinterLock.h"
#include "net/ClientFilter.h"
#include "platform/PollSet.h"
#include "platform/Socket.h"
#include "platform/WakeFd.h"
#include "tessarin/RipHead.h"

// The door of the network print server: accepts connections on every listening socket at any time and reads
// their headers side by side on one thread, so a client that sends nothing (or a byte now and then) holds up
// nobody but itself. A connection whose header is complete and sound joins the line for the printer in the
// order it became ready; one whose header is not complete within the receive time-out is closed without
// touching the printer. Connections whose job is over come back here to have the rest of their stream read
// and dropped before they are closed, so a RIP that sent more than its job sees an orderly end, not a reset.
class CClientReception {
public:
    // A connection whose header is complete, with its place in line for the printer, its job (in the job
    // list, waiting, from that moment) and its row in the job history.
    struct Arrival {
        platform::Socket socket;
        RipHead head;
        PrinterLock::Place place;
        std::array<uint8_t, RipHead::kSize> bytes{};  // the header as it was received, for a kept copy
        std::shared_ptr<CPrintJob> job;
        std::unique_ptr<CJobTracker> tracker;
    };

    // `stopWake` becomes readable once the server stops; everything named must outlive the reception.
    CClientReception(std::vector<platform::Socket>& listeners, const platform::Socket& stopWake,
                     PrintHost& host, PrinterLock& printerLock, const std::atomic<int64_t>& receiveTimeoutMs,
                     CJobHistory* history = nullptr, CClientFilter filter = {});
    // The queue the network jobs are shown in, in their places among the engine's jobs (null: none).
    void SetQueue(CPrintQueue* queue) { m_queue = queue; }
    CClientReception(const CClientReception&) = delete;
    CClientReception& operator=(const CClientReception&) = delete;

    // The reception thread: serves the door until `stopWake` is readable, then closes what it holds.
    void Run();

    // The next arrival, in the order the headers completed; empty once the reception has stopped.
    std::optional<Arrival> NextArrival();
    // Takes back a connection whose job is over: its sending side is ended at once, what the client still
    // sends is dropped for at most the receive time-out, then it is closed.
    void Finish(platform::Socket socket);

    // Connections accepted and not yet done with: headers being read, and arrivals in line.
    size_t Held() const { return m_held.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Reading {
        platform::Socket socket;
        std::array<uint8_t, RipHead::kSize> bytes{};
        size_t got = 0;
        Clock::time_point deadline;
    };
    struct Draining {
        platform::Socket socket;
        uint64_t dropped = 0;
        Clock::time_point deadline;
    };

    std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(m_receiveTimeoutMs.load()); }
    std::chrono::milliseconds NextWait(Clock::time_point now) const;
    bool MayAccept(Clock::time_point now) const;
    void AcceptClients(platform::Socket& listener, Clock::time_point now);
    // False, and the connection closed, when its client is not one that may print.
    bool Admit(platform::Socket& client);
    // False once the connection is done with (handed on or closed).
    bool ReadHeader(Reading& reading);
    // A header in whole: in line for the printer when it is sound, else refused and recorded as failed.
    void HeaderComplete(Reading& reading);
    // What the job history and the log are told of a connection's job.
    static JobArrival ArrivalOf(const platform::Socket& socket, const RipHead& head);
    // Jobs left in line when the server stops: cut short before they began.
    void EndWaiting(std::deque<Arrival>& line);
    bool Drain(Draining& draining);
    void StartDraining(platform::Socket socket);
    void TakeFinished();
    void Expire(Clock::time_point now);
    void Shutdown();

    std::vector<platform::Socket>& m_listeners;
    const platform::Socket& m_stopWake;
    PrintHost& m_host;
    PrinterLock& m_printerLock;
    const std::atomic<int64_t>& m_receiveTimeoutMs;
    CJobHistory* const m_history;
    CPrintQueue* m_queue = nullptr;
    const CClientFilter m_filter;

    // The reception thread's own.
    std::vector<Reading> m_reading;
    std::vector<Draining> m_draining;
    Clock::time_point m_acceptResume{};
    platform::PollSet m_poll;

    // Shared with the printing thread.
    platform::WakeFd m_finishedWake;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Arrival> m_line;
    std::vector<platform::Socket> m_finished;
    bool m_stopped = false;
    std::atomic<size_t> m_held{0};
};
