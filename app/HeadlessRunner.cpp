#include "app/HeadlessRunner.h"

#include <cstdio>
#include <memory>

#include "platform/IsTerminal.h"
#include "platform/ProgramDirectory.h"
#include "platform/SignalSet.h"
#include "app/ConsoleHost.h"
#include "app/PrintServices.h"
#include "app/TessarinConfig.h"
#include "base/Trace.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "Tessarin: %s\n", message.c_str());
    return 2;
}

}  // namespace

int CHeadlessRunner::Run() {
    const CommandLine& cl = m_commandLine;
    if (!cl.home.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(cl.home, ec)) return Fail("the program directory " + cl.home.string() + " does not exist");
        platform::SetProgramDirectory(cl.home);
    }
    const CTessarinConfig config = CTessarinConfig::Load(platform::ProgramDirectory());

    // Without a printer library nothing can print: say so at once rather than fail every job.
    CConsoleHost host(stdout, stderr, platform::IsTerminal(stdout));
    host.SetLayout(cl.nXCopies, cl.nXSpacing, cl.nYCopies, cl.nYSpacing);
    CPrintServices services(config, host);
    std::string error;
    if (!services.CheckPrinterLibrary(error)) return Fail(error);

    // SIGINT and SIGTERM arrive as readable data instead of interrupting some thread, and are looked at in
    // the main loop; made before the services start their threads, which inherit the blocked signals.
    platform::SignalSet termination = platform::SignalSet::Termination();
    if (!services.StartServer(cl.nPort, error)) return Fail(error);
    if (cl.nPort != 0) std::printf("listening for jobs on TCP port %d\n", cl.nPort);
    if (!config.hotFolder.empty()) std::printf("watching the hot folder %s\n", config.hotFolder.c_str());
    std::fflush(stdout);
    for (const auto& file : cl.jobFiles) {
        auto job = std::make_shared<CPrintJob>(std::filesystem::absolute(file).string(), cl.nYCopies);
        host.AddPrintJob(job);
        services.Engine().AddPrintJob(job);
    }
    services.StartEngine();

    // Idle twice in a row, a moment apart, so a job between two hands is not missed.
    int idleChecks = 0;
    bool interrupted = false;
    while (!interrupted) {
        interrupted = termination.Wait(std::chrono::milliseconds(100));
        // Nobody clears a job list here: ended jobs are let go, or a service running for months keeps
        // every job it ever printed.
        host.ForgetEndedJobs();
        services.Engine().RemoveEndedJobs();
        if (!cl.bExitWhenIdle) continue;
        const bool idle = services.IsIdle();
        idleChecks = idle ? idleChecks + 1 : 0;
        if (idleChecks >= 3) break;
    }
    if (interrupted) std::printf("\nstopping; a job being printed is cancelled\n");
    services.Stop();
    std::fflush(stdout);
    if (interrupted) return 1;
    return host.UnfinishedCount() == 0 ? 0 : 1;
}
