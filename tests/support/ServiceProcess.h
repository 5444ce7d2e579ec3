#pragma once

// Runs the real Tessarin executable headless against a program directory of its own, with the virtual
// printer, for end-to-end tests over real sockets and folders.

#include <unistd.h>

#include <algorithm>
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

    // Where Start looks for the service to accept connections: 127.0.0.1 unless set.
    void SetProbeAddress(const platform::IpAddress& address) { m_probe = address; }
    // Starts the service; with a port, waits until it accepts connections.
    bool Start(std::vector<std::string> extraArgs = {}, bool withServer = true) {
        WriteIni();
        m_port = withServer ? testsupport::FreePort() : 0;
        std::vector<std::string> args = {testsupport::kTessarinProgram.string(),
                                         "--headless",
                                         "--home",
                                         Path().string(),
                                         "--port",
                                         std::to_string(m_port)};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        if (!Spawn(args)) return false;
        if (!withServer) return true;
        // An empty connection is no job.
        return testsupport::WaitUntil(
                   [this] { return Exited() || testsupport::LoopbackClient(m_port, m_probe).Connected(); },
                   10s, 20ms) &&
               !Exited();
    }
    // Runs the program with standard output and error into stdout.txt and stderr.txt of the directory.
    bool Spawn(std::vector<std::string> args) {
        // No web console unless the test asks for one: services of tests running side by side must not
        // contend for its default port.
        if (!args.empty() && std::find(args.begin(), args.end(), "--web-port") == args.end() &&
            std::find(args.begin(), args.end(), "--history") == args.end())
            args.insert(std::find(args.begin() + 1, args.end(), "--"), {"--web-port", "0"});
        std::vector<std::string> command = m_launcher;
        command.insert(command.end(), args.begin(), args.end());
        return m_process.Spawn(
            command,
            {.out = *this / "stdout.txt", .err = *this / "stderr.txt", .environment = m_environment});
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
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = 20s) {
        return m_process.WaitExit(timeout);
    }
    void Signal(int sig) { m_process.Signal(sig); }
    bool Alive() { return m_process.Alive(); }

    std::string Stdout() const { return testsupport::ReadFile(*this / "stdout.txt"); }
    std::string Stderr() const { return testsupport::ReadFile(*this / "stderr.txt"); }

private:
    uint16_t m_port = 0;
    platform::IpAddress m_probe = platform::IpAddress::Loopback(false);
    testsupport::ChildProcess m_process;
    std::vector<std::string> m_launcher;
    std::optional<std::vector<std::string>> m_environment;
};

// Makes the service run as nobody, owner of its program directory except `foreign`, which stays root's and
// only readable for it (a test may take even that away). For the cases root cannot make: a file or folder
// the service may not read or write. False where that cannot be: not root, or the program in a folder
// nobody cannot reach (a clone in a private temporary folder).
inline bool RunAsAnotherUserThan(ServiceProcess& s, const std::filesystem::path& foreign) {
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (::geteuid() != 0) return false;
    testsupport::ChildProcess probe;
    std::vector<std::string> version = asNobody;
    version.insert(version.end(), {testsupport::kTessarinProgram.string(), "--version"});
    if (!probe.Spawn(version, {.out = s.Path() / "probe.txt"}) || probe.WaitExit() != 0) return false;
    // The printer libraries as files of the program directory: links into a build folder nobody may
    // enter would not load.
    testsupport::InstallVirtualPrinter(s.Path(), testsupport::Install::Copy);
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(s.Path(), ec), end; !ec && it != end;
         it.increment(ec))
        if (::lchown(it->path().c_str(), 65534, 65534) != 0) return false;
    if (::chown(s.Path().c_str(), 65534, 65534) != 0 || ::chown(foreign.c_str(), 0, 0) != 0) return false;
    std::filesystem::permissions(foreign, std::filesystem::perms(0755));
    s.SetLauncher(asNobody);
    return true;
}

}  // namespace e2e
