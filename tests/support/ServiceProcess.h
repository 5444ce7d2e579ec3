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
#include "support/PrinterHome.h"
#include "support/TestSupport.h"

namespace e2e {

using namespace std::chrono_literals;

// One Tessarin --headless process. Its libraries are links: one process loads them from one directory.
class ServiceProcess : public testsupport::PrinterHome {
public:
    ServiceProcess()
        : PrinterHome(testsupport::Install::Link,
                      "PrinterDll=VirtualPrinter\nPrinterSettingDll=VirtualPrinterSetting\nHotFolder=hot\n"
                      "HotFolderSettleMs=200\nHotFolderWaitMs=1000\n") {}

    pid_t Pid() const { return m_process.Pid(); }
    uint16_t Port() const { return m_port; }

    // Starts the service; with a port, waits until it accepts connections.
    bool Start(std::vector<std::string> extraArgs = {}, bool withServer = true) {
        WriteIni();
        m_port = withServer ? testsupport::FreePort() : 0;
        std::vector<std::string> args = {testsupport::kTessarinProgram.string(), "--headless", "--home",
                                         Path().string(), "--port", std::to_string(m_port)};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        if (!Spawn(args)) return false;
        if (!withServer) return true;
        // An empty connection is no job.
        return testsupport::WaitUntil([this] { return Exited() || testsupport::LoopbackClient(m_port).Connected(); },
                                      10s, 20ms) &&
               !Exited();
    }
    // Runs the program with standard output and error into stdout.txt and stderr.txt of the directory.
    bool Spawn(const std::vector<std::string>& args) {
        std::vector<std::string> command = m_launcher;
        command.insert(command.end(), args.begin(), args.end());
        return m_process.Spawn(command, {.out = *this / "stdout.txt", .err = *this / "stderr.txt", .environment = m_environment});
    }
    // Runs it with this process's environment and the variable `entry` ("NAME=value") as well.
    void AddEnvironment(std::string entry) {
        if (!m_environment) {
            m_environment.emplace();
            for (char** e = environ; *e; ++e) m_environment->emplace_back(*e);
        }
        m_environment->push_back(std::move(entry));
    }
    // A program that runs the service's command line for it (setpriv, to run it as another user).
    void SetLauncher(std::vector<std::string> launcher) { m_launcher = std::move(launcher); }
    bool Exited() { return m_process.Exited(); }
    // The exit status, or nothing when the process did not end within the time-out.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = 20s) { return m_process.WaitExit(timeout); }
    void Signal(int sig) { m_process.Signal(sig); }
    bool Alive() { return m_process.Alive(); }

    std::string Stdout() const { return testsupport::ReadFile(*this / "stdout.txt"); }
    std::string Stderr() const { return testsupport::ReadFile(*this / "stderr.txt"); }

private:
    uint16_t m_port = 0;
    testsupport::ChildProcess m_process;
    std::vector<std::string> m_launcher;
    std::optional<std::vector<std::string>> m_environment;
};

}  // namespace e2e
