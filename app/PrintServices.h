#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ObservedHost.h"
#include "app/TessarinConfig.h"
#include "engine/BrevantaPrinter.h"
#include "engine/JobHistory.h"
#include "engine/PrintHost.h"
#include "engine/PrinterLock.h"
#include "net/ReceivedJobStore.h"
#include "net/Server.h"
#include "net/WebConsole.h"
#include "net/WebEvents.h"
#include "net/WebMetrics.h"
#include "platform/DirectoryLock.h"

// The two long-lived services of Tessarin, put together the same way for the window and for the headless
// service: the print engine with its hot-folder watch and the TCP print server, sharing one printer lock.
// Both report to the host given; the host must outlive this object. Every job of either gets its row in the
// one job history of the run (jobs.sqlite of the program directory), opened here before anything prints.
class CPrintServices {
public:
    CPrintServices(const CTessarinConfig& config, PrintHost& host);

    // One service per program directory, or every hot file prints twice. Taken before anything prints;
    // `role` names this process to one that is refused later. An empty lock and `error` saying who holds
    // it when another process has it; a directory that cannot be locked at all (no lock file can be made)
    // is no reason not to print, and is only traced.
    static platform::DirectoryLock LockProgramDirectory(const std::filesystem::path& directory,
                                                        const std::string& role, std::string& error);
    ~CPrintServices();
    CPrintServices(const CPrintServices&) = delete;
    CPrintServices& operator=(const CPrintServices&) = delete;

    // Whether the printer driver library loads and has every entry; false with `error` saying why.
    bool CheckPrinterLibrary(std::string& error) const;
    // Listens on the TCP port (0: no server) and starts serving; false with `error` when it cannot.
    bool StartServer(int32_t nPort, std::string& error);
    void StartEngine();
    // Serves the web console on the port (0: none) at the addresses of the configuration; false with
    // `error` when it cannot. `pageFolder` holds the page (resources/web as installed).
    bool StartWebConsole(int32_t nPort, const std::filesystem::path& pageFolder, std::string& error);
    // Where the console's page is: <program directory>/web, else where the packages install it.
    static std::filesystem::path PageFolder(const std::filesystem::path& programDirectory);
    // "http://127.0.0.1:9180/": where an operator opens the console.
    static std::string ConsoleAddress(const CTessarinConfig& config, int32_t nPort);
    // Ends the server, then the engine: the job being printed is cancelled and both threads have ended when
    // this returns. Safe to call more than once.
    void Stop();

    CBrevantaPrinter& Engine() { return *m_engine; }
    CServer* Server() { return m_server.get(); }
    CJobHistory& History() { return *m_history; }
    // No job waits or prints in the engine and no network job is being received.
    bool IsIdle() const;

private:
    std::shared_ptr<CPrintJob> PrintFromWeb(const std::filesystem::path& file, int32_t copies);

    const CTessarinConfig m_config;
    // What the web console shows is seen here first; the printing threads report to m_host through it.
    CWebEvents m_events;
    CWebMetrics m_metrics;
    CObservedHost m_observed;
    PrintHost& m_host;
    std::shared_ptr<PrinterLock> m_printerLock;
    // Before the store and the services that write to them, so that both outlive every job.
    std::unique_ptr<CJobHistory> m_history;
    std::unique_ptr<CReceivedJobStore> m_received;  // KeepNetworkJobs
    std::unique_ptr<CServer> m_server;
    std::unique_ptr<CBrevantaPrinter> m_engine;
    std::unique_ptr<CWebConsole> m_console;
};
