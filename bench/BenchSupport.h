#pragma once

// Shared pieces of the benchmarks: timing a reference command, CPU time and peak memory (of this or a child
// process), a program directory with the virtual printer discarding its data. Child processes, files and
// hosts come from the tests' support.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/DirectoryWatch.h"
#include "support/ChildProcess.h"
#include "support/ProgramFiles.h"

namespace bench {

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Wall-clock seconds of a shell command (its output discarded).
inline double TimeCommand(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "bench: '%s' failed\n", command.c_str());
        std::exit(1);
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Current and peak resident memory of a process (0: this one), in MiB (from /proc: the peak can be reset).
inline std::filesystem::path ProcFile(pid_t pid, const char* name) {
    return std::filesystem::path("/proc") / (pid ? std::to_string(pid) : std::string("self")) / name;
}
inline double ResidentMiB(const char* field = "VmRSS:", pid_t pid = 0) {
    std::ifstream status(ProcFile(pid, "status"));
    std::string key;
    long kib = 0;
    while (status >> key) {
        if (key == field) {
            status >> kib;
            break;
        }
        std::getline(status, key);
    }
    return static_cast<double>(kib) / 1024.0;
}
inline double PeakResidentMiB(pid_t pid = 0) {
    return ResidentMiB("VmHWM:", pid);
}
inline void ResetPeakResident(pid_t pid = 0) {
    std::ofstream(ProcFile(pid, "clear_refs")) << "5";
}

// User plus system CPU seconds of another process so far, every thread included.
inline double CpuSecondsOf(pid_t pid) {
    std::ifstream stat(ProcFile(pid, "stat"));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    for (size_t at = close + 2; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    if (fields.size() < 13) return 0;
    return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits, on the folder's change notifications, until `done` holds; false when it still does not after the
// time-out. The watch is opened before the first look, so no change between look and wait is missed.
inline bool WaitInFolder(const std::filesystem::path& folder, const std::function<bool()>& done,
                         std::chrono::milliseconds timeout) {
    platform::DirectoryWatch watch;
    if (!watch.Open(folder)) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (watch.Wait(left) == platform::DirectoryWatch::WaitResult::Failed) return false;
    }
    return true;
}

// A program directory whose virtual printer counts the data and keeps none of it, holding copies of the
// libraries as an installed one does. `settings`: further lines of Tessarin.ini's [setting] section.
inline void MakeDiscardingPrinterHome(const std::filesystem::path& home, const std::string& settings = {}) {
    testsupport::InstallVirtualPrinter(home, testsupport::Install::Copy);
    testsupport::WriteFile(home / "VirtualPrinter.ini", "[VirtualPrinter]\nKeepData=0\nKeepSessions=0\n");
    testsupport::WriteFile(home / "Tessarin.ini", "[setting]\nPrinterDll=VirtualPrinter\n" + settings);
}

// Other programs: the service, a reference receiver, a copy of this process.
using Process = testsupport::ChildProcess;

}  // namespace bench
