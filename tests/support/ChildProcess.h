#pragma once

// Another program run by a test or a benchmark: the real Tessarin, Korinstal, a reference receiver.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace testsupport {

// Where a child's output goes and what it starts with.
struct SpawnOptions {
    std::filesystem::path out{};  // standard output into this file (empty: this process's)
    std::filesystem::path err{};  // standard error into this file (empty: with standard output)
    std::optional<std::vector<std::string>> environment{};  // in place of this process's
    std::filesystem::path folder{};                         // the working folder (empty: this process's)
};

// A child process, killed and reaped if it still runs when this goes.
class ChildProcess {
public:
    // What the kernel accounted for the child once it was waited for.
    struct Usage {
        int status = -1;  // exit status, or 128 + signal
        double cpu = 0;   // user + system seconds
        double peakMiB = 0;
    };

    ChildProcess() = default;
    ~ChildProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs the program args[0], looked up in PATH when it names no folder.
    bool Spawn(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!options.out.empty())
            posix_spawn_file_actions_addopen(&actions, 1, options.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        if (!options.err.empty())
            posix_spawn_file_actions_addopen(&actions, 2, options.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        else if (!options.out.empty())
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
        // Standard input, output and error only. What the test runner leaves open (ctest's log on 3) would
        // reach the child, and programs that give 3 and 4 a meaning, as CUPS backends do for their back and
        // side channels, would read the runner's file as their own.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::vector<char*> argv = Pointers(args);
        std::vector<char*> envp = options.environment ? Pointers(*options.environment) : std::vector<char*>{};
        const int rc = ::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(),
                                      options.environment ? envp.data() : environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) m_pid = -1;
        m_status.reset();
        return rc == 0;
    }
    // Runs `body` in a copy of this process (which must have no other threads); its result is the exit
    // status.
    bool Fork(const std::function<int()>& body) {
        m_pid = ::fork();
        if (m_pid == 0) ::_exit(body());
        m_status.reset();
        return m_pid > 0;
    }

    pid_t Pid() const { return m_pid; }
    void Signal(int sig) const {
        if (m_pid > 0) ::kill(m_pid, sig);
    }
    // True once the child has ended (it is reaped then); never waits.
    bool Exited() {
        if (m_status) return true;
        if (m_pid <= 0) return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        Ended(status);
        return true;
    }
    bool Alive() { return m_pid > 0 && !Exited(); }
    // The exit status (128 + signal for a signal), or nothing when the child did not end within the
    // time-out.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        if (!WaitUntil([this] { return Exited(); }, timeout)) return std::nullopt;
        return m_status;
    }
    // Waits for the end, however long it takes, with the child's CPU time and peak memory.
    Usage Wait() {
        Usage usage;
        int status = 0;
        rusage ru{};
        if (m_pid <= 0 || ::wait4(m_pid, &status, 0, &ru) != m_pid) return usage;
        Ended(status);
        usage.status = *m_status;
        usage.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        usage.peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
        return usage;
    }

private:
    static std::vector<char*> Pointers(const std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (const auto& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }
    void Ended(int status) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Open descriptors and threads of a running process, from /proc.
struct ProcessHandles {
    size_t fds = 0;
    size_t threads = 0;
    bool operator==(const ProcessHandles&) const = default;
    // A leak is growth. The baseline may have caught a descriptor of the moment (a connection still
    // closing, a job file still open), so fewer than then is as good as the same.
    bool NoMoreThan(const ProcessHandles& baseline) const {
        return fds <= baseline.fds && threads <= baseline.threads;
    }
};

inline ProcessHandles HandlesOf(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    return {CountEntries(proc / "fd"), CountEntries(proc / "task")};
}

// The handles once they have held still for a while: a service's threads and watches come up in their
// own time after its first jobs, and a baseline taken before them would call them a leak.
inline ProcessHandles SettledHandlesOf(pid_t pid) {
    int unchanged = 0;
    ProcessHandles last = HandlesOf(pid);
    WaitUntil([&] {
        const ProcessHandles now = HandlesOf(pid);
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
        return unchanged >= 30;
    });
    return last;
}

inline std::ostream& operator<<(std::ostream& out, const ProcessHandles& h) {
    return out << h.fds << " descriptors, " << h.threads << " threads";
}

// Waits until the process holds no more descriptors and threads than at `baseline`: empty then, else what it
// holds now, its open descriptors named, for the failure message. Connections and files being closed are
// given their time.
inline std::string LeakedSince(pid_t pid, const ProcessHandles& baseline,
                               std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    ProcessHandles now;
    if (WaitUntil([&] { return (now = HandlesOf(pid)).NoMoreThan(baseline); }, timeout)) return {};
    std::ostringstream text;
    text << "now " << now << ", at the start " << baseline << "; open now:";
    std::error_code ec;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec))
        text << " " << it->path().filename().string() << "="
             << std::filesystem::read_symlink(it->path(), ec).string();
    return text.str();
}

}  // namespace testsupport
