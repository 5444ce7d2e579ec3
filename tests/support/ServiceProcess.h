#pragma once

// Runs the real Tessarin executable headless against a program directory of its own, with the virtual
// printer, for end-to-end tests over real sockets and folders.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackClient.h"
#include "support/ProgramFiles.h"
#include "support/TestSupport.h"

namespace e2e {

using namespace std::chrono_literals;

// One Tessarin --headless process.
class ServiceProcess {
public:
    ServiceProcess() {
        testsupport::InstallVirtualPrinter(m_dir.Path(), testsupport::Install::Link);
        std::filesystem::create_directories(m_dir / "hot");
        m_ini = "[setting]\nPrinterDll=VirtualPrinter\nPrinterSettingDll=VirtualPrinterSetting\nHotFolder=hot\n"
                "HotFolderSettleMs=200\nHotFolderWaitMs=1000\n";
    }

    const std::filesystem::path& Dir() const { return m_dir.Path(); }
    pid_t Pid() const { return m_process.Pid(); }
    std::filesystem::path Hot() const { return m_dir / "hot"; }
    std::filesystem::path Output() const { return m_dir / "VirtualPrinterOutput"; }
    uint16_t Port() const { return m_port; }
    void AddIni(const std::string& lines) { m_ini += lines; }
    void SetPrinterIni(const std::string& text) { testsupport::WriteFile(m_dir / "VirtualPrinter.ini", text); }

    // Starts the service; with a port, waits until it accepts connections.
    bool Start(std::vector<std::string> extraArgs = {}, bool withServer = true) {
        testsupport::WriteFile(m_dir / "Tessarin.ini", m_ini);
        m_port = withServer ? testsupport::FreePort() : 0;
        std::vector<std::string> args = {testsupport::kTessarinProgram.string(), "--headless", "--home",
                                         m_dir.Path().string(), "--port", std::to_string(m_port)};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        if (!Spawn(args)) return false;
        if (!withServer) return true;
        // An empty connection is no job.
        return testsupport::WaitUntil([this] { return Exited() || testsupport::LoopbackClient(m_port).Connected(); }) &&
               !Exited();
    }
    // Runs the program with standard output and error into stdout.txt and stderr.txt of the directory.
    bool Spawn(const std::vector<std::string>& args) {
        return m_process.Spawn(args, {.out = m_dir / "stdout.txt", .err = m_dir / "stderr.txt"});
    }
    bool Exited() { return m_process.Exited(); }
    // The exit status, or nothing when the process did not end within the time-out.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = 20s) { return m_process.WaitExit(timeout); }
    void Signal(int sig) { m_process.Signal(sig); }
    bool Alive() { return m_process.Alive(); }

    std::string Stdout() const { return testsupport::ReadFile(m_dir / "stdout.txt"); }
    std::string Stderr() const { return testsupport::ReadFile(m_dir / "stderr.txt"); }

    // Virtual printer sessions.
    std::filesystem::path Session(int n) const { return testsupport::SessionFolder(Output(), n); }
    int SessionCount() const { return testsupport::SessionCount(Output()); }
    // True once the session wrote its summary (it ended with EndRipData or AbortPrint).
    bool SessionEnded(int n) const { return std::filesystem::exists(Session(n) / "summary.ini"); }
    std::string SessionEnd(int n) const { return testsupport::SessionSummary(Session(n), "End"); }
    bool WaitSessionEnded(int n, std::chrono::milliseconds timeout = 10s) const {
        return testsupport::WaitUntil([&] { return SessionEnded(n); }, timeout);
    }

private:
    testsupport::TempDir m_dir;
    std::string m_ini;
    uint16_t m_port = 0;
    testsupport::ChildProcess m_process;
};

}  // namespace e2e
