#include "net/ClientReception.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/Log.h"
#include "base/Trace.h"
#include "platform/PeerAddress.h"
#include "platform/SystemError.h"

using namespace std::chrono_literals;

namespace {

// Connections whose headers are read or that wait in line at the same time. Beyond this the listener is
// left alone and newcomers wait in the kernel's backlog: a crowd costs descriptors, never threads, and
// never all of the process's descriptors.
constexpr size_t kMostHeld = 256;
// Finished connections whose rest is being dropped; one more is closed at once.
constexpr size_t kMostDraining = 64;
// How soon a failed accept is tried again: long enough that a lasting failure (no descriptors left) does
// not spin, short enough that the next client hardly notices.
constexpr auto kAcceptRetryPause = 100ms;
// What one connection's rest is read in, and how much of it one turn takes before the others get theirs.
constexpr size_t kDrainBufferBytes = 64 << 10;
constexpr uint64_t kDrainTurnBytes = 1 << 20;

}  // namespace

CClientReception::CClientReception(std::vector<platform::Socket>& listeners, const platform::Socket& stopWake,
                                   PrintHost& host, PrinterLock& printerLock,
                                   const std::atomic<int64_t>& receiveTimeoutMs, CJobHistory* history,
                                   CClientFilter filter)
    : m_listeners(listeners),
      m_stopWake(stopWake),
      m_host(host),
      m_printerLock(printerLock),
      m_receiveTimeoutMs(receiveTimeoutMs),
      m_history(history),
      m_filter(std::move(filter)) {}

void CClientReception::Run() {
    TraceLine("Wait for a client to connect");
    for (;;) {
        const Clock::time_point now = Clock::now();
        m_poll.Clear();
        m_poll.Add(m_stopWake);
        m_poll.Add(m_finishedWake);
        const bool accepting = MayAccept(now);
        const size_t listenersFrom = m_poll.Size();
        if (accepting)
            for (const platform::Socket& listener : m_listeners) m_poll.Add(listener);
        const size_t readingFrom = m_poll.Size();
        for (const Reading& r : m_reading) m_poll.Add(r.socket);
        const size_t drainingFrom = m_poll.Size();
        for (const Draining& d : m_draining) m_poll.Add(d.socket);

        const platform::PollSet::Result result = m_poll.Wait(NextWait(now));
        if (result == platform::PollSet::Result::Failed) {
            TraceLine("poll() failed: %s", platform::SystemError::Last().Text().c_str());
            m_stopWake.WaitReadable(kAcceptRetryPause);
            continue;
        }
        if (m_poll.Readable(0)) break;
        // Marked by their index, handled, then swept: handling one never moves another. The draining ones
        // first, since a refused header joins them.
        std::vector<bool> drainingDone(m_draining.size());
        for (size_t i = 0; i < drainingDone.size(); ++i)
            if (m_poll.Readable(drainingFrom + i)) drainingDone[i] = !Drain(m_draining[i]);
        size_t swept = 0;
        std::erase_if(m_draining, [&](const Draining&) { return drainingDone[swept++]; });
        std::vector<bool> readingDone(m_reading.size());
        for (size_t i = 0; i < readingDone.size(); ++i)
            if (m_poll.Readable(readingFrom + i)) readingDone[i] = !ReadHeader(m_reading[i]);
        swept = 0;
        std::erase_if(m_reading, [&](const Reading&) { return readingDone[swept++]; });

        if (m_poll.Readable(1)) TakeFinished();
        if (accepting)
            for (size_t i = 0; i < m_listeners.size(); ++i)
                if (m_poll.Readable(listenersFrom + i)) AcceptClients(m_listeners[i], Clock::now());
        Expire(Clock::now());
    }
    Shutdown();
}

std::chrono::milliseconds CClientReception::NextWait(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    for (const Reading& r : m_reading) consider(r.deadline);
    for (const Draining& d : m_draining) consider(d.deadline);
    if (m_acceptResume > now) consider(m_acceptResume);
    if (!next) return -1ms;
    return std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(*next - now));
}

bool CClientReception::MayAccept(Clock::time_point now) const {
    return now >= m_acceptResume && m_held.load() < kMostHeld;
}

void CClientReception::AcceptClients(platform::Socket& listener, Clock::time_point now) {
    while (m_held.load() < kMostHeld) {
        platform::Socket client = listener.Accept();
        if (!client) {
            // The client gave up between the poll and the accept, or every waiting one is taken.
            const platform::SystemError failure = platform::SystemError::Last();
            if (failure.Is(platform::SystemError::Kind::WouldBlock) ||
                failure.Is(platform::SystemError::Kind::ConnectionAborted))
                return;
            TraceLine("accept() failed: %s", failure.Text().c_str());
            m_acceptResume = now + kAcceptRetryPause;
            return;
        }
        if (!Admit(client)) continue;
        TraceLine("Connect to  a client");
        ++m_held;
        m_reading.push_back({std::move(client), {}, 0, now + Timeout()});
    }
}

bool CClientReception::Admit(platform::Socket& client) {
    if (m_filter.AllowsEveryone()) return true;
    const auto peer = platform::PeerAddress::Of(client);
    if (peer && m_filter.Allows(peer->address)) return true;
    // Not an operator's matter (anyone may knock), but the log says who it was at its default level too.
    LogLine(LogLevel::Notice, "Refused a connection from %s: not in AllowFrom",
            peer ? peer->address.c_str() : "an unknown address");
    client.Close();
    return false;
}

bool CClientReception::ReadHeader(Reading& reading) {
    const ptrdiff_t n =
        reading.socket.Receive(reading.bytes.data() + reading.got, reading.bytes.size() - reading.got);
    if (n > 0) {
        reading.got += static_cast<size_t>(n);
        if (reading.got < reading.bytes.size()) return true;
        HeaderComplete(reading);
        return false;
    }
    const platform::SystemError failure = platform::SystemError::Last();
    if (n < 0 && failure.Is(platform::SystemError::Kind::WouldBlock)) return true;
    if (n == 0) {
        TraceLine("recv() failed, connection closed prematurely");
    } else {
        TraceLine("recv() failed: %s", failure.Text().c_str());
    }
    --m_held;
    reading.socket.Close();
    return false;
}

void CClientReception::HeaderComplete(Reading& reading) {
    RipHead head = RipHead::FromBytes(reading.bytes);
    const HeadError error = head.DeriveForStream();
    TraceLine(
        "signature = %d, head.fpaperwidth = %d, bit = %d, byteperline = %d\n"
        "color = %d, height = %d, width = %d, xdpi = %d, ydpi = %d",
        static_cast<int>(head.signature), static_cast<int>(head.fpaperwidth), static_cast<int>(head.bit),
        static_cast<int>(head.byteperline), static_cast<int>(head.color), static_cast<int>(head.height),
        static_cast<int>(head.width), static_cast<int>(head.xdpi), static_cast<int>(head.ydpi));
    JobArrival arrived = ArrivalOf(reading.socket, head);
    if (error != HeadError::None) {
        // Refused as a job file with such a header is, before the printer library hears of it, and kept in
        // the history as a failed job: a RIP that sends a broken job learns of it, and so does the operator.
        const std::string why(HeadErrorText(error));
        TraceLine("Header refused: %s", why.c_str());
        CJobTracker(m_history, arrived).End(JobOutcome::Failed, why);
        m_host.ReportMessage("A network job was refused: " + why + ".");
        --m_held;
        StartDraining(std::move(reading.socket));
        return;
    }
    // In line for the printer from now on, with its rows in the job list and the job history, whatever
    // prints meanwhile: the operator sees it wait, and a job cut short while it waits is known.
    Arrival arrival{
        std::move(reading.socket), head, m_printerLock.TakePlace(), reading.bytes, nullptr, nullptr};
    arrival.job = std::make_shared<CPrintJob>(kNetworkJobName, 1, JobSource::Network);
    if (!arrived.peerAddress.empty())
        arrival.job->SetClient(platform::PeerAddress{arrived.peerAddress, arrived.peerPort}.Text());
    arrival.tracker = std::make_unique<CJobTracker>(m_history, arrived);
    arrival.job->SetRaster(arrived.raster);
    if (m_queue) m_queue->AddNetworkJob(arrival.job, arrival.place, arrival.tracker->Id());
    m_host.AddPrintJob(arrival.job);
    m_host.JobArrived(arrived, arrival.tracker->Id());
    {
        std::lock_guard lock(m_mutex);
        m_line.push_back(std::move(arrival));
    }
    m_arrived.notify_one();
}

JobArrival CClientReception::ArrivalOf(const platform::Socket& socket, const RipHead& head) {
    JobArrival arrived;
    arrived.source = JobSource::Network;
    arrived.name = kNetworkJobName;
    arrived.raster = JobRaster::Of(head);
    if (const auto peer = platform::PeerAddress::Of(socket)) {
        arrived.peerAddress = peer->address;
        arrived.peerPort = peer->port;
    }
    return arrived;
}

void CClientReception::EndWaiting(std::deque<Arrival>& line) {
    for (Arrival& arrival : line) {
        arrival.tracker->End(JobOutcome::Interrupted, "the service stopped");
        arrival.job->MarkInterrupted();
        arrival.job->SetStatus(JOB_OUTPUT_CANCEL);
        m_host.PostStatusChanged(arrival.job, 1);
    }
}

bool CClientReception::Drain(Draining& draining) {
    std::array<uint8_t, kDrainBufferBytes> sink;
    for (uint64_t turn = 0; turn < kDrainTurnBytes;) {
        const ptrdiff_t n = draining.socket.Receive(sink.data(), sink.size());
        if (n > 0) {
            draining.dropped += static_cast<uint64_t>(n);
            turn += static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && platform::SystemError::Last().Is(platform::SystemError::Kind::WouldBlock)) return true;
        // The client's end, or a failure: nothing more is coming either way.
        if (draining.dropped > 0)
            LogLine(LogLevel::Notice, "Dropped %llu bytes received after the end of the job",
                    static_cast<unsigned long long>(draining.dropped));
        draining.socket.Close();
        return false;
    }
    return true;
}

void CClientReception::StartDraining(platform::Socket socket) {
    // The client learns at once that nothing more is taken; a RIP that waits for the end closes its side.
    socket.ShutdownWrite();
    if (m_draining.size() >= kMostDraining) {
        socket.Close();
        return;
    }
    m_draining.push_back({std::move(socket), 0, Clock::now() + Timeout()});
}

void CClientReception::TakeFinished() {
    m_finishedWake.Clear();
    std::vector<platform::Socket> finished;
    {
        std::lock_guard lock(m_mutex);
        finished.swap(m_finished);
    }
    for (platform::Socket& socket : finished) StartDraining(std::move(socket));
}

void CClientReception::Expire(Clock::time_point now) {
    std::erase_if(m_reading, [&](Reading& r) {
        if (r.deadline > now) return false;
        // A connection that never became a job is closed without the operator; the log says so at its default
        // level, as it does of a drop after a job.
        LogLine(LogLevel::Notice, "recv() timed out before the header was complete (%zu of %zu bytes)", r.got,
                r.bytes.size());
        --m_held;
        r.socket.Close();
        return true;
    });
    std::erase_if(m_draining, [&](Draining& d) {
        if (d.deadline > now) return false;
        LogLine(LogLevel::Notice,
                "Dropped %llu bytes received after the end of the job; the client did not end its stream",
                static_cast<unsigned long long>(d.dropped));
        d.socket.Close();
        return true;
    });
}

void CClientReception::Shutdown() {
    m_held -= m_reading.size();
    m_reading.clear();
    m_draining.clear();
    std::deque<Arrival> line;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        line.swap(m_line);
        m_finished.clear();
    }
    m_held -= line.size();
    m_arrived.notify_all();
    EndWaiting(line);
}

std::optional<CClientReception::Arrival> CClientReception::NextArrival() {
    std::unique_lock lock(m_mutex);
    m_arrived.wait(lock, [&] { return m_stopped || !m_line.empty(); });
    if (m_stopped) return std::nullopt;
    Arrival arrival = std::move(m_line.front());
    m_line.pop_front();
    return arrival;
}

void CClientReception::Finish(platform::Socket socket) {
    // Counted off before the client can see the end, so a client that sees it also sees the server idle.
    --m_held;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;  // closed on the way out
        m_finished.push_back(std::move(socket));
    }
    m_finishedWake.Signal();
}
