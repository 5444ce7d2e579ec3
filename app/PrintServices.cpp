#include "app/PrintServices.h"

#include "base/Trace.h"
#include "engine/PrinterLibrary.h"

CPrintServices::CPrintServices(const CTessarinConfig& config, PrintHost& host)
    : m_config(config), m_host(host), m_printerLock(std::make_shared<PrinterLock>()) {
    CJobHistory::Options options;
    options.historyDays = m_config.nHistoryDays;
    // The rows the last run left open are told as they are closed; a history that cannot be written is
    // told once and printing goes on without it.
    m_history = std::make_unique<CJobHistory>(
        m_config.historyPath, [&host](const std::string& message) { host.ReportMessage(message); }, options);
    // The engine first: hot files a killed run had claimed are back in the hot folder when the history tells
    // of the rows that run left open.
    m_engine = std::make_unique<CBrevantaPrinter>(m_config.printerDllPath, m_host, m_config.hotFolder,
                                                  m_printerLock);
    m_history->Open();
    // Whether or not jobs are kept now: a copy the last run left unfinished would otherwise stay for ever.
    CReceivedJobStore::RemoveUnfinished(m_config.receivedFolder);
    m_engine->SetPrinterSettingDll(m_config.printerSettingPath);
    m_engine->SetHistory(m_history.get());
    m_engine->SetHotFolderTimes(std::chrono::milliseconds(m_config.nHotFolderSettleMs),
                                std::chrono::milliseconds(m_config.nHotFolderWaitMs));
}

CPrintServices::~CPrintServices() {
    Stop();
}

platform::DirectoryLock CPrintServices::LockProgramDirectory(const std::filesystem::path& directory,
                                                             const std::string& role, std::string& error) {
    platform::DirectoryLock lock = platform::DirectoryLock::Take(directory, role);
    switch (lock.Result()) {
        case platform::DirectoryLock::Outcome::Taken:
            break;
        case platform::DirectoryLock::Outcome::Held:
            error = "the program directory " + directory.string() + " is in use by " + lock.Detail() +
                    "; only one Tessarin may serve a program directory";
            break;
        case platform::DirectoryLock::Outcome::Unavailable:
            TraceLine("program directory not locked: %s", lock.Detail().c_str());
            break;
    }
    return lock;
}

bool CPrintServices::CheckPrinterLibrary(std::string& error) const {
    if (!m_config.printerDllError.empty()) {
        error = m_config.printerDllError;
        return false;
    }
    if (CPrinterLibrary::BindPrinterLibrary(m_config.printerDllPath, error)) return true;
    error += " (PrinterDll in " + m_config.configPath.string() + ")";
    return false;
}

bool CPrintServices::StartServer(int32_t nPort, std::string& error) {
    if (nPort == 0) return true;
    // Made here, not with the services: its thread must be born with the signals the caller has blocked
    // by now, or a stop signal could land on it and end the program.
    if (m_config.bKeepNetworkJobs && !m_received) {
        m_received = std::make_unique<CReceivedJobStore>(
            m_config.receivedFolder, m_config.nKeepNetworkJobsMiB << 20,
            [this](const std::string& message) { m_host.ReportMessageFrom(ReportSource::Network, message); });
    }
    m_server = std::make_unique<CServer>(static_cast<uint16_t>(nPort), m_config.printerDllPath, m_host,
                                         m_printerLock);
    m_server->SetReceiveTimeout(std::chrono::milliseconds(m_config.nReceiveTimeoutMs));
    m_server->SetClientFilter(m_config.clientFilter);
    m_server->SetListenAddresses(m_config.listenAddresses);
    m_server->SetHistory(m_history.get());
    m_server->SetReceivedJobStore(m_received.get());
    m_server->SetQueue(&m_engine->Queue());
    if (m_server->StartServer(error)) return true;
    m_server.reset();
    return false;
}

void CPrintServices::StartEngine() {
    TraceLine("启动打印引擎");
    m_engine->Start();
}

void CPrintServices::Stop() {
    if (m_server) m_server->Stop();
    m_engine->Stop();
}

bool CPrintServices::IsIdle() const {
    return m_engine->IsIdle() && !(m_server && m_server->IsBusy());
}
