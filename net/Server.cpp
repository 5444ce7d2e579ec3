#include "net/Server.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "base/Trace.h"
#include "engine/DriverStream.h"
#include "engine/PrinterLibrary.h"

using namespace std::chrono_literals;

namespace {

// Room for a burst of RIPs while the reception is busy; it takes connections in as fast as they come.
constexpr int kBacklog = 64;
// Large enough for a RIP on a fast link to keep sending while the printer library takes a line; the
// kernel caps it at its own maximum.
constexpr int kReceiveBufferBytes = 4 << 20;
// How often the operator's requests are looked at while the thread waits for something else.
constexpr auto kControlPollInterval = 100ms;
// Lines are received in runs of about this size and handed to the library from where they landed: one
// receive per line costs a system call per 64 KB and leaves the socket's buffer half used.
constexpr size_t kReceiveChunkBytes = 1 << 20;

bool Refuse(std::string& error, std::string text) {
    TraceLine("%s", text.c_str());
    error = std::move(text);
    return false;
}

std::string SocketFailure(const char* call, uint16_t port, const platform::SystemError& error) {
    return "the network print server cannot listen on port " + std::to_string(port) + ": " + call +
           " failed: " + error.Text();
}

}  // namespace

CServer::CServer(uint16_t nListenPort, std::filesystem::path DllPath, PrintHost& host,
                 std::shared_ptr<PrinterLock> lock)
    : m_nListenPort(nListenPort),
      m_printerDll(std::move(DllPath)),
      m_host(host),
      m_printerLock(lock ? std::move(lock) : std::make_shared<PrinterLock>()) {}

CServer::~CServer() {
    Stop();
}

bool CServer::OpenServer(std::string& error) {
    TraceLine("Open the server socket on port %u", static_cast<unsigned>(m_nListenPort));
    if (m_thread.joinable()) return Refuse(error, "the network print server is already running");
    std::vector<platform::Socket> listeners;
    if (!(m_listenAddresses.Everywhere() ? OpenEverywhere(listeners, error) : OpenListed(listeners, error)))
        return false;
    m_nBoundPort = listeners.front().LocalPort();
    m_listeners = std::move(listeners);
    return true;
}

bool CServer::OpenEverywhere(std::vector<platform::Socket>& listeners, std::string& error) {
    ListenFailure failure;
    platform::Socket listener = OpenListener(platform::IpAddress::Any(true), m_nListenPort, true, failure);
    if (!listener && platform::Socket::NoIpv6(failure.error)) {
        TraceLine("No IPv6 on this machine (%s failed: %s): listening for IPv4 clients only", failure.call,
                  failure.error.Text().c_str());
        listener = OpenListener(platform::IpAddress::Any(false), m_nListenPort, false, failure);
    }
    if (!listener) return Refuse(error, SocketFailure(failure.call, m_nListenPort, failure.error));
    listeners.push_back(std::move(listener));
    return true;
}

bool CServer::OpenListed(std::vector<platform::Socket>& listeners, std::string& error) {
    if (m_listenAddresses.Addresses().empty())
        return Refuse(
            error, "the network print server listens nowhere: ListenAddress names no address to listen on");
    uint16_t port = m_nListenPort;
    for (const platform::IpAddress& address : m_listenAddresses.Addresses()) {
        ListenFailure failure;
        platform::Socket listener = OpenListener(address, port, false, failure);
        if (!listener) {
            const std::string why = failure.error.Is(platform::SystemError::Kind::AddressNotAvailable)
                                        ? "the address is not one of this machine's"
                                        : failure.error.Text();
            return Refuse(error, "the network print server cannot listen on " + address.Text() + " port " +
                                     std::to_string(port) + ": " + failure.call + " failed: " + why);
        }
        // A port the system picked for the first address is the port of every other one.
        port = listener.LocalPort();
        listeners.push_back(std::move(listener));
    }
    return true;
}

platform::Socket CServer::OpenListener(const platform::IpAddress& address, uint16_t port, bool dualStack,
                                       ListenFailure& failure) {
    const auto fail = [&failure](const char* call) {
        failure = {call, platform::SystemError::Last()};
        return platform::Socket();
    };
    platform::Socket listener = platform::Socket::Tcp(true, address.v6);
    if (!listener) return fail("socket()");
    // A restarted program must get its port back while connections of the last run linger in TIME_WAIT.
    if (!listener.SetReuseAddress()) return fail("setsockopt(SO_REUSEADDR)");
    // Set either way rather than left to the system's default: a named IPv6 address must not take IPv4
    // clients as well, and "0.0.0.0, ::" must be two listeners, not a port in use.
    if (address.v6 && !listener.SetV6Only(!dualStack)) return fail("setsockopt(IPV6_V6ONLY)");
    // Set before listen so that every accepted connection inherits it and its window scale is agreed on
    // in the handshake. Only a hint: the job is received without it.
    if (!listener.SetReceiveBufferSize(kReceiveBufferBytes))
        TraceLine("setsockopt(SO_RCVBUF) failed: %s", platform::SystemError::Last().Text().c_str());
    if (!listener.Bind(address, port)) return fail("bind()");
    if (!listener.Listen(kBacklog)) return fail("listen()");
    TraceLine("Listening on %s port %u", address.Text().c_str(), static_cast<unsigned>(listener.LocalPort()));
    return listener;
}

bool CServer::SetReceiveTimeout(std::chrono::milliseconds timeout) {
    if (timeout < kLeastReceiveTimeout) {
        const std::string text = "The receive time-out of " + std::to_string(timeout.count()) +
                                 " ms (ReceiveTimeoutMs) is below " +
                                 std::to_string(kLeastReceiveTimeout.count()) +
                                 " ms and is not used; the network print server waits " +
                                 std::to_string(kDefaultReceiveTimeout.count()) + " ms.";
        TraceLine("%s", text.c_str());
        m_host.ReportMessage(text);
        m_receiveTimeoutMs = kDefaultReceiveTimeout.count();
        return false;
    }
    m_receiveTimeoutMs = timeout.count();
    return true;
}

bool CServer::IsBusy() const {
    return m_bBusy.load() || (m_reception && m_reception->Held() > 0);
}

bool CServer::StartServer(std::string& error) {
    TraceLine("Start the network print server");
    if (m_thread.joinable()) return Refuse(error, "the network print server is already running");
    if (m_listeners.empty() && !OpenServer(error)) return false;
    std::unique_ptr<CPrinterLibrary> library = CPrinterLibrary::LoadDll(m_printerDll, error);
    if (!library || !platform::Socket::Pair(m_wakeRead, m_wakeWrite)) {
        if (library) error = "the network print server cannot start: " + platform::SystemError::Last().Text();
        TraceLine("%s", error.c_str());
        // Nobody would accept: a RIP is better refused at once than left hanging in the backlog.
        m_listeners.clear();
        return false;
    }
    m_library = std::move(library);
    m_bStop = false;
    m_reception = std::make_unique<CClientReception>(m_listeners, m_wakeRead, m_host, *m_printerLock,
                                                     m_receiveTimeoutMs, m_history, m_clientFilter);
    m_reception->SetQueue(m_queue);
    m_receptionThread = std::thread([this] { m_reception->Run(); });
    m_thread = std::thread([this] { ServerThread(); });
    return true;
}

void CServer::Stop() {
    TraceLine("Stop the network print server");
    m_bStop = true;
    if (m_wakeWrite) {
        const uint8_t byte = 1;
        // A full wake-up socket already wakes every wait, so a failed send changes nothing.
        m_wakeWrite.SendAll(&byte, 1);
    }
    // The reception first: once it has stopped, the printing thread is not given another job.
    if (m_receptionThread.joinable()) m_receptionThread.join();
    if (m_thread.joinable()) m_thread.join();
    m_reception.reset();
    m_listeners.clear();
    m_wakeRead.Close();
    m_wakeWrite.Close();
    m_library.reset();
}

void CServer::ServerThread() {
    TraceLine("Start server thread");
    while (std::optional<CClientReception::Arrival> arrival = m_reception->NextArrival()) {
        m_bBusy = true;
        try {
            HandleTcpClient(*arrival);
        } catch (const std::exception& e) {
            // One connection must never take the program down with it.
            TraceLine("Serving a client failed: %s", e.what());
        }
        // Cleared before the connection is handed back, so a client that sees the end also sees the
        // server idle.
        m_bBusy = false;
        m_reception->Finish(std::move(arrival->socket));
    }
}

void CServer::HandleTcpClient(CClientReception::Arrival& arrival) {
    const RipHead& head = arrival.head;
    const std::shared_ptr<CPrintJob>& job = arrival.job;
    CJobTracker& tracker = *arrival.tracker;
    PrinterLockHolder printer;
    // A cancel while it waits (the job on hold) gives its place up, as a stop does.
    const auto abandon = [this, &job] { return m_bStop.load() || job->GetStatus() == JOB_HOLD; };
    if (!printer.Acquire(*m_printerLock, arrival.place, abandon) || !job->BeginCopy(1)) {
        TraceLine("Stopped or cancelled while waiting for the printer");
        EndRow(tracker, JobEnd::Cancelled, {});
        if (m_bStop) job->MarkInterrupted();
        job->SetStatus(JOB_OUTPUT_CANCEL);
        Post(job);
        return;
    }
    CDriverStream stream(*m_library, m_host, job, 1, CDriverStream::kNetworkJob,
                         [this] { return m_bStop.load(); });
    if (!stream.Start(head)) {
        EndRow(tracker, JobEnd::Failed, "the printer did not start it");
        job->SetFailure("the printer did not start it");
        job->SetStatus(JOB_OUTPUT_FAIL);
        Post(job);
        m_host.ReportMessage("A network job was not printed: the printer did not start it.");
        return;
    }

    Post(job);
    stream.BeginAdjustment();
    m_host.ShowHead(head, job->Client());
    Keeping keeping = BeginKeeping(arrival, tracker.Id());
    Outcome outcome = PrintLines(arrival.socket, head, *job, stream, tracker, keeping);
    if (keeping.store) keeping.store->Finish(keeping.copy, keeping.bytes == keeping.total);
    FinishJob(stream, job, std::move(outcome), tracker);
}

// The store copies what it is given and writes on its own thread, so keeping a job never slows it; the row
// learns where the copy is once it is whole on disk.
CServer::Keeping CServer::BeginKeeping(const CClientReception::Arrival& arrival, int64_t id) {
    if (!m_store) return {};
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    Keeping keeping;
    keeping.store = m_store;
    keeping.bytes = arrival.bytes.size();
    keeping.total = keeping.bytes + arrival.head.height * arrival.head.LineBytes();
    CJobHistory* history = m_history;
    keeping.copy = m_store->Begin(CReceivedJobStore::FileName(nowMs, id), arrival.bytes, keeping.total,
                                  [history, id](const std::filesystem::path& kept) {
                                      if (history && !kept.empty()) history->KeptCopy(id, kept);
                                  });
    return keeping;
}

// A stop of the server cuts the job short (interrupted); a cancel is the operator's.
void CServer::EndRow(CJobTracker& tracker, JobEnd end, const std::string& cause) {
    switch (end) {
        case JobEnd::Printed:
            tracker.End(JobOutcome::Printed, {});
            return;
        case JobEnd::Cancelled:
            if (m_bStop)
                tracker.End(JobOutcome::Interrupted, "the service stopped");
            else
                tracker.End(JobOutcome::Cancelled, {});
            return;
        case JobEnd::Failed:
            tracker.End(JobOutcome::Failed, cause);
            return;
    }
}

CServer::Outcome CServer::PrintLines(platform::Socket& client, const RipHead& head, CPrintJob& job,
                                     CDriverStream& stream, CJobTracker& tracker, Keeping& keeping) {
    TraceLine("Start to print");
    if (head.height == 0) return {JobEnd::Printed, {}};
    const size_t lineBytes = static_cast<size_t>(head.LineBytes());
    const uint64_t linesPerChunk = std::clamp<uint64_t>(kReceiveChunkBytes / lineBytes, 1, head.height);
    const size_t chunkBytes = static_cast<size_t>(linesPerChunk) * lineBytes;
    std::unique_ptr<uint8_t[]> chunk;
    try {
        // Never read before it is filled from the socket, so it is not cleared first.
        chunk = std::make_unique_for_overwrite<uint8_t[]>(chunkBytes);
    } catch (const std::bad_alloc&) {
        return {JobEnd::Failed, "there is not enough memory for one raster line"};
    }
    // Bytes [start, filled) of the chunk are received and not yet printed; never more than the job holds,
    // so nothing after its last line is taken from the connection.
    size_t start = 0;
    size_t filled = 0;
    for (uint64_t i = 0; i < head.height; ++i) {
        if (!stream.BetweenLines()) return {JobEnd::Cancelled, {}};
        if (filled - start < lineBytes) {
            std::memmove(chunk.get(), chunk.get() + start, filled - start);
            filled -= start;
            start = 0;
            const size_t most = static_cast<size_t>(
                std::min<uint64_t>(chunkBytes, (head.height - i) * static_cast<uint64_t>(lineBytes)));
            const ReceiveResult received =
                ReceiveAtLeast(client, chunk.get() + filled, lineBytes - filled, most - filled, stream.Job());
            if (received.status == Received::Cancelled) return {JobEnd::Cancelled, {}};
            if (received.status != Received::All)
                return {JobEnd::Failed, ReceiveFailureCause(received, i, head.height)};
            if (keeping.store) keeping.store->Append(keeping.copy, chunk.get() + filled, received.count);
            // The window pictures the job from its first lines.
            if (job.FirstLinesSize() < CPrintJob::kFirstLinesBytes)
                job.KeepFirstLines(head, chunk.get() + filled, received.count);
            keeping.bytes += received.count;
            filled += received.count;
        }
        // 0 is the library's word for a print failure, as much as a negative result.
        if (auto written = stream.Write(chunk.get() + start, static_cast<int32_t>(lineBytes), i, head.height);
            !written) {
            TraceLine("WriteRipData() failed");
            return {JobEnd::Failed, written.Reason()};
        }
        tracker.LineSent(i, chunk.get() + start, lineBytes);
        start += lineBytes;
    }
    return {JobEnd::Printed, {}};
}

// The row is closed before the job's end is told, so whoever sees the end finds the row ended.
void CServer::FinishJob(CDriverStream& stream, const std::shared_ptr<CPrintJob>& job, Outcome outcome,
                        CJobTracker& tracker) {
    TraceLine("打印善后处理");
    if (outcome.end == JobEnd::Printed) {
        if (auto ended = stream.End(); ended) {
            tracker.CopyEnded();
            EndRow(tracker, JobEnd::Printed, {});
            job->SetStatus(JOB_OUTPUT_END);
            Post(job);
            stream.EndAdjustment(true);
            return;
        } else {
            outcome = {JobEnd::Failed, ended.Reason()};
        }
    }
    EndRow(tracker, outcome.end, outcome.cause);
    if (outcome.end == JobEnd::Cancelled) {
        // The stream aborted the session and told the adjustment pane when it honoured the cancel.
        if (m_bStop) job->MarkInterrupted();
        if (job->GetStatus() != JOB_OUTPUT_CANCEL) {
            stream.EndAdjustment(false);
            stream.Abort();
            job->SetStatus(JOB_OUTPUT_CANCEL);
        }
        Post(job);
        return;
    }
    // Whatever failed, the session InitPrinter opened is closed without printing what is left of it.
    stream.Abort();
    job->SetFailure(outcome.cause);
    job->SetStatus(JOB_OUTPUT_FAIL);
    Post(job);
    stream.EndAdjustment(true);
    TraceLine("打印失败: %s", outcome.cause.c_str());
    m_host.ReportMessage("Printing " + job->GetName() + " failed: " + outcome.cause + ".");
}

// Receives at least `least` and at most `most` bytes: whatever has arrived, once the least is there. The
// least must arrive within the receive time-out, however it is spread: a client that sends a byte now and
// then does not keep the printer for ever.
CServer::ReceiveResult CServer::ReceiveAtLeast(platform::Socket& client, uint8_t* data, size_t least,
                                               size_t most, const CPrintJob& job) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds{m_receiveTimeoutMs.load()};
    size_t got = 0;
    while (got < least) {
        if (m_bStop || job.IsCancelRequested()) return {Received::Cancelled, {}, got};
        const ptrdiff_t n = client.Receive(data + got, most - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return {Received::Closed, {}, got};
        const platform::SystemError failure = platform::SystemError::Last();
        if (!failure.Is(platform::SystemError::Kind::WouldBlock)) return {Received::Failed, failure, got};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return {Received::TimedOut, {}, got};
        // A cancel has no descriptor to wait on, so the wait is cut into slices to look at it.
        switch (client.WaitReadable(std::min<std::chrono::milliseconds>(left, kControlPollInterval),
                                    &m_wakeRead)) {
            case platform::Socket::Readiness::Woken:
                return {Received::Cancelled, {}, got};
            case platform::Socket::Readiness::Failed:
                return {Received::Failed, platform::SystemError::Last(), got};
            default:
                break;
        }
    }
    return {Received::All, {}, got};
}

std::string CServer::ReceiveFailureCause(const ReceiveResult& result, uint64_t line, uint64_t height) const {
    switch (result.status) {
        case Received::Closed:
            TraceLine("recv() failed, connection closed prematurely");
            return "the RIP closed the connection after " + std::to_string(line) + " of " +
                   std::to_string(height) + " raster lines";
        case Received::TimedOut:
            TraceLine("recv() timed out");
            return "the RIP did not complete raster line " + std::to_string(line + 1) + " of " +
                   std::to_string(height) + " within " + std::to_string(m_receiveTimeoutMs.load()) + " ms";
        default:
            TraceLine("recv() failed: %s", result.error.Text().c_str());
            return "receiving from the RIP failed: " + result.error.Text();
    }
}

void CServer::Post(const std::shared_ptr<CPrintJob>& job) {
    TraceLine("Post 消息WM_STATUS_CHANGED");
    m_host.PostStatusChanged(job, 1);
}
