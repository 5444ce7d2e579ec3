/*
 * Builds and owns the printing side of the program: the job history, the printing engine, and,
 * each started only on request, the network server with its received-job store and the web
 * console. The host given to the constructor is wrapped in an observing host, so the engine, the
 * server and the history all report through it and the console sees their events. StartServer and
 * StartWebConsole each do nothing for port 0, and a part that fails to start is dropped. Stop
 * halts the console, then the engine, then the server, and the destructor calls it.
 */
#include "app/PrintServices.h"

#include <algorithm>
#include <ctime>

#include "app/HistoryCommand.h"
#include "app/HistoryReport.h"
#include "base/Trace.h"
#include "engine/PrinterLibrary.h"
#include "net/JsonObject.h"
#include "platform/CalendarTime.h"
#include "platform/PathText.h"
#include "tessarin/Version.h"

#ifndef TESSARIN_PAGE_DIR
#error "the build names where the web console's page is installed (TESSARIN_PAGE_DIR)"
#endif

// m_host is bound to the observing wrapper, so every component made below reports through it
// rather than through the caller's host directly.
CPrintServices::CPrintServices(const CTessarinConfig& config, PrintHost& host)
    : m_config(config),
      m_metrics(config.historyPath, TESSARIN_VERSION),
      m_observed(host, m_events, m_metrics),
      m_host(m_observed),
      m_printerLock(std::make_shared<PrinterLock>()) {
    CJobHistory::Options options;
    options.historyDays = m_config.nHistoryDays;
    // The rows the last run left open are told as they are closed; a history that cannot be written is
    // told once and printing goes on without it.
    m_history = std::make_unique<CJobHistory>(
        m_config.historyPath, [this](const std::string& message) { m_host.ReportMessage(message); }, options);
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

// error is written only in the Held case. An unavailable lock is only traced, leaves error
// untouched and is returned like the others.
platform::DirectoryLock CPrintServices::LockProgramDirectory(const std::filesystem::path& directory,
                                                             const std::string& role, std::string& error) {
    platform::DirectoryLock lock = platform::DirectoryLock::Take(directory, role);
    switch (lock.Result()) {
        case platform::DirectoryLock::Outcome::Taken:
            break;
        case platform::DirectoryLock::Outcome::Held:
            error = "the program directory " + platform::PathText(directory) + " is in use by " +
                    lock.Detail() + "; only one Tessarin may serve a program directory";
            break;
        case platform::DirectoryLock::Outcome::Unavailable:
            TraceLine("program directory not locked: %s", lock.Detail().c_str());
            break;
    }
    return lock;
}

bool CPrintServices::CheckPrinterLibrary(std::string& error) const {
    // A library error already recorded while the configuration was read is reported as it stands,
    // with no attempt to bind.
    if (!m_config.printerDllError.empty()) {
        error = m_config.printerDllError;
        return false;
    }
    if (CPrinterLibrary::BindPrinterLibrary(m_config.printerDllPath, error)) return true;
    error += " (PrinterDll in " + platform::PathText(m_config.configPath) + ")";
    return false;
}

bool CPrintServices::StartServer(int32_t nPort, std::string& error) {
    // Port 0 means no network server, and that counts as success.
    if (nPort == 0) return true;
    // Made here, not with the services: its thread must be born with the signals the caller has blocked
    // by now, or a stop signal could land on it and end the program.
    if (m_config.bKeepNetworkJobs && !m_received) {
        // The store is made only once, even when StartServer is called again, and MiB << 20 turns
        // the limit into bytes: 64 becomes 67108864.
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
    // Dropping a server that failed to start leaves Stop and IsIdle with no server to deal with;
    // the received-job store is kept.
    m_server.reset();
    return false;
}

void CPrintServices::StartEngine() {
    TraceLine("启动打印引擎");
    m_engine->Start();
}

void CPrintServices::Stop() {
    // A console held up by clients that never finish a request is let go with their threads, which still
    // refer to it: kept, not destroyed, until the program ends.
    if (m_console && !m_console->Stop()) (void)m_console.release();
    // The engine first: a network job the server aborts frees the printer, and a queued job must not take
    // it then and print on until the engine hears of the stop.
    m_engine->Stop();
    if (m_server) m_server->Stop();
}

bool CPrintServices::IsIdle() const {
    // With no server, only the engine decides whether the services are idle.
    return m_engine->IsIdle() && !(m_server && m_server->IsBusy());
}

std::filesystem::path CPrintServices::PageFolder(const std::filesystem::path& programDirectory) {
    std::error_code ec;
    // A page beside the program directory wins over the installed one; an error while checking
    // counts as no page there and falls back to the installed folder.
    if (std::filesystem::is_regular_file(programDirectory / "web" / "index.html", ec))
        return programDirectory / "web";
    return TESSARIN_PAGE_DIR;
}

std::shared_ptr<CPrintJob> CPrintServices::PrintFromWeb(const std::filesystem::path& file, int32_t copies) {
    // The web job is shown to the host first, then queued on the engine, and only then is the
    // console told that the queue changed.
    auto job = std::make_shared<CPrintJob>(platform::PathText(file), copies, JobSource::Web);
    m_host.AddPrintJob(job);
    m_engine->AddPrintJob(job);
    m_events.QueueChanged();
    return job;
}

bool CPrintServices::StartWebConsole(int32_t nPort, const std::filesystem::path& pageFolder,
                                     std::string& error) {
    // Port 0 means no web console, and that counts as success.
    if (nPort == 0) return true;
    CWebConsole::Settings settings;
    settings.port = static_cast<uint16_t>(nPort);
    settings.addresses = m_config.webListenAddresses;
    settings.clientFilter = m_config.clientFilter;
    settings.pageFolder = pageFolder;
    settings.uploadFolder = m_config.programDirectory / "Uploaded";
    settings.passwordFile = m_config.programDirectory / CWebPassword::kFileName;
    settings.https = m_config.bWebHttps;
    // Named in Tessarin.ini, or the pair made at the first start that needs one.
    settings.certificate = m_config.webCertificate.empty() ? m_config.programDirectory / "web-console.crt"
                                                           : m_config.webCertificate;
    settings.key = m_config.webKey.empty() ? m_config.programDirectory / "web-console.key" : m_config.webKey;
    // The upload limit is given in MiB and turned into bytes the same way as the received-job
    // limit.
    settings.uploadLimitBytes = m_config.nWebUploadLimitMiB << 20;
    CWebConsole::Services services;
    services.queue = &m_engine->Queue();
    services.print = [this](const std::filesystem::path& file, int32_t copies) {
        return PrintFromWeb(file, copies);
    };
    services.historyFile = m_config.historyPath;
    services.history = [file = m_config.historyPath](const HistoryRequest& request,
                                                     const std::function<bool(std::string_view)>& out,
                                                     std::string& error) {
        CJobHistory::Query query;
        // Both bounds are local days. The until day is inclusive, so the query's bound is the
        // start of the day after it: until day D reads up to the start of day D+1.
        if (request.since) query.sinceMs = CHistoryCommand::LocalDayStartMs(*request.since);
        if (request.until)
            query.untilMs = CHistoryCommand::LocalDayStartMs(std::chrono::sys_days(*request.until) +
                                                             std::chrono::days(1));
        query.source = request.source;
        query.outcome = request.outcome;
        query.limit = request.limit;
        query.offset = request.offset;
        query.newestFirst = request.newestFirst;
        // Once the sink refuses a piece, open stays false, every later row is refused so ReadEach
        // stops, and nothing more is sent.
        bool open = true;
        return CHistoryReport::Write(
            request.format == HistoryRequest::Format::Csv ? CHistoryReport::Format::Csv
                                                          : CHistoryReport::Format::Json,
            [&](const std::function<bool(const JobRecord&)>& each) {
                return CJobHistory::ReadEach(
                    file, query, [&](const JobRecord& row) { return open && each(row); }, error);
            },
            [&](std::string_view piece) { open = open && out(piece); });
    };
    // Sums the rows since the start of today in local time. A history that cannot be read gives
    // the JSON value null instead of zero totals, and the figures are rounded to fewer decimals
    // than in the full report.
    services.todayTotals = [file = m_config.historyPath] {
        const std::time_t now = std::time(nullptr);
        const std::tm local = platform::LocalCalendar(now);
        CJobHistory::Query query;
        query.sinceMs =
            CHistoryCommand::LocalDayStartMs({std::chrono::year(local.tm_year + 1900),
                                              std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                              std::chrono::day(static_cast<unsigned>(local.tm_mday))});
        CHistoryReport::Totals totals;
        std::string error;
        if (!CJobHistory::ReadEach(
                file, query,
                [&](const JobRecord& row) {
                    totals.Add(row);
                    return true;
                },
                error))
            return std::string("null");
        return CJsonObject()
            .Number("jobs", totals.jobs)
            .Number("printed", totals.printed)
            .Number("failed", totals.failed)
            .Number("cancelled", totals.cancelled)
            .Number("interrupted", totals.interrupted)
            .Number("printing", totals.printing)
            .Real("media_m2", totals.mediaM2, 3)
            .Real("printing_hours", totals.printingHours, 2)
            .End();
    };
    services.printerLibrary = m_config.printerDllName;
    services.version = TESSARIN_VERSION;
    m_console = std::make_unique<CWebConsole>(std::move(settings), std::move(services), m_events, m_metrics);
    if (m_console->Start(error)) return true;
    // A console that fails to start is dropped, so Stop finds none to stop.
    m_console.reset();
    return false;
}

std::string CPrintServices::ConsoleAddress(const CTessarinConfig& config, int32_t nPort) {
    // The shown address is the first listen address, or the loopback address when none is
    // configured.
    const platform::IpAddress address = config.webListenAddresses.empty()
                                            ? platform::IpAddress::Loopback(false)
                                            : config.webListenAddresses.front();
    // The scheme is https when HTTPS is configured or when any listen address is not a loopback
    // address.
    const bool secure =
        config.bWebHttps ||
        std::any_of(config.webListenAddresses.begin(), config.webListenAddresses.end(),
                    [](const platform::IpAddress& a) { return !CWebAuth::IsLoopback(a.Text()); });
    // An IPv6 address is put in brackets so the port that follows cannot be read as part of it.
    const std::string host = address.v6 ? "[" + address.Text() + "]" : address.Text();
    return (secure ? "https://" : "http://") + host + ":" + std::to_string(nPort) + "/";
}
