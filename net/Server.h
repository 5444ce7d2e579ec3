#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/JobHistory.h"
#include "engine/JobTracker.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "engine/PrintQueue.h"
#include "engine/PrinterLock.h"
#include "net/ClientFilter.h"
#include "net/ClientReception.h"
#include "net/ListenAddresses.h"
#include "net/ReceivedJobStore.h"
#include "platform/Socket.h"
#include "tessarin/RipHead.h"

class CDriverStream;
class CPrinterLibrary;

// The network print server: a RIP connects to the TCP port and sends one raster job (the 48-byte header,
// then `height` lines of byteperline × planes bytes), which goes straight into the printer library line
// by line as it arrives. Connections are taken in and their headers read side by side by the reception
// (CClientReception); the jobs whose headers are complete print one after the other on the server's
// printing thread, in the order they became ready. A network job never enters the engine's queue, it is
// only shown through the host and obeys pause, resume and cancel.
class CServer {
public:
    static constexpr uint16_t kDefaultPort = 9100;
    static constexpr std::chrono::milliseconds kDefaultReceiveTimeout{60'000};
    // Shorter waits fail even a fast client on this machine.
    static constexpr std::chrono::milliseconds kLeastReceiveTimeout{100};

    CServer(uint16_t nListenPort, std::filesystem::path DllPath, PrintHost& host,
            std::shared_ptr<PrinterLock> lock = std::make_shared<PrinterLock>());
    ~CServer();
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // The job history every job gets its row in, and where jobs are kept whole (null: none). Set before
    // StartServer; both must outlive the server.
    void SetHistory(CJobHistory* history) { m_history = history; }
    void SetReceivedJobStore(CReceivedJobStore* store) { m_store = store; }
    // The queue its jobs are shown in, in their places among the engine's (null: none); before StartServer.
    void SetQueue(CPrintQueue* queue) { m_queue = queue; }
    // The clients that may print (AllowFrom); set before StartServer.
    void SetClientFilter(CClientFilter filter) { m_clientFilter = std::move(filter); }

    // Where to listen (ListenAddress); every address unless set. Takes effect at the next OpenServer.
    void SetListenAddresses(CListenAddresses addresses) { m_listenAddresses = std::move(addresses); }
    // Accept connections from this machine only, over 127.0.0.1; takes effect at the next OpenServer.
    void SetLoopbackOnly(bool loopbackOnly) {
        m_listenAddresses =
            loopbackOnly ? CListenAddresses::Only(platform::IpAddress::Loopback(false)) : CListenAddresses();
    }
    // How long a connection may take for its header, and a job for each of its raster lines, before it is
    // given up. A time-out below kLeastReceiveTimeout is refused with a message to the operator and the
    // default kept; false then.
    bool SetReceiveTimeout(std::chrono::milliseconds timeout);

    // Listens on the port (0: one the system picks, see Port) of every address asked for: by default one
    // socket for IPv6 and IPv4 clients alike, or IPv4 only on a machine without IPv6. False with `error` set
    // when it cannot listen on one of them (nothing is listened on then).
    bool OpenServer(std::string& error);
    // Opens the port if needed, loads the printer library and starts serving. False with `error` set when
    // the port or the library is unusable; the program then runs on without network printing.
    bool StartServer(std::string& error);
    // Ends the server thread promptly; a job being received is aborted in the printer library.
    void Stop();

    // True while a connection is being received, waits in line or prints.
    bool IsBusy() const;
    uint16_t Port() const { return m_nBoundPort; }

private:
    enum class Received { All, Closed, TimedOut, Failed, Cancelled };
    struct ReceiveResult {
        Received status;
        platform::SystemError error;  // why a receive failed
        size_t count = 0;             // bytes received before the status arose
    };
    enum class JobEnd { Printed, Cancelled, Failed };
    struct Outcome {
        JobEnd end;
        std::string cause;
    };

    struct ListenFailure {
        const char* call = "";
        platform::SystemError error;
    };
    // A listening socket on the address; `dualStack`: an IPv6 one that takes IPv4 clients too.
    static platform::Socket OpenListener(const platform::IpAddress& address, uint16_t port, bool dualStack,
                                         ListenFailure& failure);
    bool OpenEverywhere(std::vector<platform::Socket>& listeners, std::string& error);
    bool OpenListed(std::vector<platform::Socket>& listeners, std::string& error);
    void ServerThread();
    // The copy of the job being kept in the received-job store.
    struct Keeping {
        CReceivedJobStore* store = nullptr;
        uint64_t copy = 0;
        uint64_t bytes = 0;  // received so far, header included
        uint64_t total = 0;
    };

    void HandleTcpClient(CClientReception::Arrival& arrival);
    Keeping BeginKeeping(const CClientReception::Arrival& arrival, int64_t id);
    void EndRow(CJobTracker& tracker, JobEnd end, const std::string& cause);
    Outcome PrintLines(platform::Socket& client, const RipHead& head, CPrintJob& job, CDriverStream& stream,
                       CJobTracker& tracker, Keeping& keeping);
    void FinishJob(CDriverStream& stream, const std::shared_ptr<CPrintJob>& job, Outcome outcome,
                   CJobTracker& tracker);
    ReceiveResult ReceiveAtLeast(platform::Socket& client, uint8_t* data, size_t least, size_t most,
                                 const CPrintJob& job);
    std::string ReceiveFailureCause(const ReceiveResult& result, uint64_t line, uint64_t height) const;
    void Post(const std::shared_ptr<CPrintJob>& job);

    const uint16_t m_nListenPort;
    const std::filesystem::path m_printerDll;
    PrintHost& m_host;
    const std::shared_ptr<PrinterLock> m_printerLock;
    CJobHistory* m_history = nullptr;
    CClientFilter m_clientFilter;
    CReceivedJobStore* m_store = nullptr;
    CPrintQueue* m_queue = nullptr;

    CListenAddresses m_listenAddresses;
    std::atomic<int64_t> m_receiveTimeoutMs{kDefaultReceiveTimeout.count()};
    uint16_t m_nBoundPort = 0;

    std::vector<platform::Socket> m_listeners;
    // Stop writes to one end; every wait of the server thread also polls the other, which then stays
    // readable, so no wait outlives a stop.
    platform::Socket m_wakeRead;
    platform::Socket m_wakeWrite;
    std::unique_ptr<CPrinterLibrary> m_library;
    std::unique_ptr<CClientReception> m_reception;

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bBusy{false};
    std::thread m_receptionThread;
    std::thread m_thread;
};
