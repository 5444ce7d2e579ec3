#include "app/HeadlessRunner.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include "app/ConsoleHost.h"
#include "app/PrintServices.h"
#include "app/ServiceStartLine.h"
#include "app/TessarinConfig.h"
#include "base/Trace.h"
#include "base/Utf8.h"
#include "platform/DebugOutput.h"
#include "platform/EnvironmentVariable.h"
#include "platform/IsTerminal.h"
#include "platform/JournalStream.h"
#include "platform/OutputChannel.h"
#include "platform/PathText.h"
#include "platform/ProgramDirectory.h"
#include "platform/ServiceNotify.h"
#include "platform/SignalSet.h"

namespace {

// The service did not start and nothing waits on it: a little patience with a slow reader costs nothing.
constexpr std::chrono::seconds kLastWordPatience{1};

int Fail(const std::string& message) {
    std::string text = "Tessarin: " + EscapeControlCharacters(message) + "\n";
    if (platform::IsJournalStream(stderr)) text = JournalLines(LogLevel::Error, text);
    platform::OutputChannel::ForStream(stderr).Write(text, kLastWordPatience);
    return 2;
}

}  // namespace

int CHeadlessRunner::Run() {
    // A reader of standard output that went away must not end the service, before it has started (the start
    // line is its first write) or in the middle of a job.
    platform::SignalSet::IgnoreBrokenPipe();
    const CommandLine& cl = m_commandLine;
    // A service logs its jobs and its problems, not the trace of every operation, unless told to; set before
    // anything reads the configuration, whose reading is traced too.
    SetLogThreshold(cl.logLevel.value_or(LogLevel::Info));
    PrintServiceStartLine(cl);
    if (!cl.home.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(cl.home, ec))
            return Fail("the program directory " + platform::PathText(cl.home) + " does not exist");
        platform::SetProgramDirectory(cl.home);
    }
    std::string error;
    const platform::DirectoryLock directoryLock =
        CPrintServices::LockProgramDirectory(platform::ProgramDirectory(), "a headless service", error);
    if (!error.empty()) return Fail(error);
    const CTessarinConfig config = CTessarinConfig::Load(platform::ProgramDirectory());
    if (!cl.logLevel && config.logLevel) SetLogThreshold(*config.logLevel);
    // The printer library, loaded below, keeps a threshold of its own; no thread runs yet.
    platform::SetEnvironment(kLogLevelVariable, std::string(LogLevelName(LogThreshold())));

    // Without a printer library nothing can print: say so at once rather than fail every job.
    CConsoleHost host(platform::OutputChannel::ForStream(stdout), platform::OutputChannel::ForStream(stderr),
                      platform::IsTerminal(stdout));
    host.SetJournal(platform::IsJournalStream(stdout), platform::IsJournalStream(stderr));
    host.SetLayout(cl.nXCopies, cl.nXSpacing, cl.nYCopies, cl.nYSpacing);
    CPrintServices services(config, host);
    if (!services.CheckPrinterLibrary(error)) return Fail(error);
    for (const std::string& problem : config.problems) host.ReportMessage(problem);

    // SIGINT and SIGTERM arrive as readable data instead of interrupting some thread, and are looked at in
    // the main loop; made before the services start their threads, which inherit the blocked signals.
    // SIGHUP, sent by log rotation, opens the trace file again and the service goes on.
    platform::SignalSet termination = platform::SignalSet::Termination();
    platform::SignalSet hangup = platform::SignalSet::Hangup();
    if (!services.StartServer(cl.nPort, error)) return Fail(error);
    if (cl.nPort != 0) host.Say("listening for jobs on TCP port " + std::to_string(cl.nPort));
    const int32_t webPort = cl.nWebPort >= 0 ? cl.nWebPort : config.nWebPort;
    // Printing goes on without the console: it is a view, not the service.
    if (!services.StartWebConsole(webPort, CPrintServices::PageFolder(platform::ProgramDirectory()), error))
        host.ReportMessage("the web console is off: " + error);
    else if (webPort != 0)
        host.Say("web console at " + CPrintServices::ConsoleAddress(config, webPort));
    // A missing hot folder is told by the engine, which watches for it to appear.
    std::error_code ec;
    if (!config.hotFolder.empty() && std::filesystem::is_directory(config.hotFolder, ec))
        host.Say("watching the hot folder " + platform::PathText(config.hotFolder));
    for (const auto& file : cl.jobFiles) {
        auto job = std::make_shared<CPrintJob>(platform::PathText(std::filesystem::absolute(file)),
                                               cl.nYCopies, JobSource::CommandLine);
        host.AddPrintJob(job);
        services.Engine().AddPrintJob(job);
    }
    services.StartEngine();
    platform::ServiceNotify::Ready(cl.nPort != 0 ? "listening on TCP port " + std::to_string(cl.nPort)
                                                 : "running");

    // Idle twice in a row, a moment apart, so a job between two hands is not missed.
    int idleChecks = 0;
    int stopSignal = 0;
    while (stopSignal == 0) {
        if (termination.Wait(std::chrono::milliseconds(100))) stopSignal = termination.Take();
        if (hangup.Take() != 0) {
            TraceLine("SIGHUP: 重新打开跟踪文件");
            platform::ReopenDebugOutput();
        }
        // Nobody clears a job list here: ended jobs are let go, or a service running for months keeps
        // every job it ever printed.
        host.ForgetEndedJobs();
        services.Engine().RemoveEndedJobs();
        if (!cl.bExitWhenIdle) continue;
        const bool idle = services.IsIdle();
        idleChecks = idle ? idleChecks + 1 : 0;
        if (idleChecks >= 3) break;
    }
    if (stopSignal != 0) {
        host.Say("");  // after the ^C the terminal echoed
        host.Say("stopping; a job being printed is cancelled");
    }
    platform::ServiceNotify::Stopping();
    services.Stop();
    // SIGTERM is how a service manager stops the service: a stop asked for, not a failure.
    if (stopSignal == SIGTERM) return 0;
    if (stopSignal != 0) return 1;
    return host.UnfinishedCount() == 0 ? 0 : 1;
}
