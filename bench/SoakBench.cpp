// Soak run: one headless service takes N network jobs and N hot-folder files, sent at the same time; each
// must be printed exactly once (one virtual printer session per job, told apart by the header's signature),
// and the service's resident memory, descriptors and threads are sampled from start to end. The job history
// must then hold one printed row per job: N from the network and N from the hot folder.
// Usage: bench_soak [--jobs N]   (default 1000 of each kind)

#include <atomic>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>

#include "BenchSupport.h"
#include "engine/JobHistory.h"
#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Sample {
    double seconds = 0;
    long rssKiB = 0;
    size_t fds = 0;
    size_t threads = 0;
    int sessions = 0;
};

Sample Take(pid_t pid, std::chrono::steady_clock::time_point start, int sessions) {
    const testsupport::ProcessHandles handles = testsupport::HandlesOf(pid);
    return {bench::Seconds(std::chrono::steady_clock::now() - start),
            std::lround(bench::ResidentMiB("VmRSS:", pid) * 1024), handles.fds, handles.threads, sessions};
}

std::string Job(uint32_t signature) {
    return testsupport::StreamJob(64, 8, 2, signature);
}

uint32_t SignatureOf(const fs::path& session) {
    return testsupport::HeadFromBytes(testsupport::ReadFile(session / "header.bin")).signature;
}

}  // namespace

int main(int argc, char** argv) {
    int jobs = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--jobs") jobs = std::atoi(argv[i + 1]);
    constexpr uint32_t kNetworkBase = 1'000'000, kHotBase = 2'000'000;

    e2e::ServiceProcess s;
    s.AddIni("DeleteListSource=1\n");
    // Every session stays: the count of session folders is the count of jobs printed.
    s.SetPrinterIni("[VirtualPrinter]\nKeepSessions=0\n");
    if (!s.Start()) {
        std::cerr << "the service did not start: " << s.Stderr() << "\n";
        return 1;
    }
    const pid_t pid = s.Pid();
    const auto start = std::chrono::steady_clock::now();
    std::vector<Sample> samples{Take(pid, start, 0)};
    std::atomic<bool> done{false};
    std::mutex samplesMutex;
    std::thread sampler([&] {
        while (!done) {
            std::this_thread::sleep_for(250ms);
            std::lock_guard lock(samplesMutex);
            samples.push_back(Take(pid, start, s.SessionCount()));
        }
    });

    // Network jobs one connection after the other, while the hot-folder files arrive in batches.
    int refused = 0;
    std::thread network([&] {
        for (int i = 0; i < jobs; ++i) {
            testsupport::LoopbackClient c(s.Port());
            if (!c.Send(Job(kNetworkBase + static_cast<uint32_t>(i)))) ++refused;
            c.ShutdownWrite();
            if (!c.WaitClosedByServer(60s)) ++refused;
        }
    });
    const fs::path staging = s.Path() / "staging";
    fs::create_directories(staging);
    for (int i = 0; i < jobs; ++i)
        testsupport::WriteFile(staging / ("soak " + std::to_string(100000 + i) + ".prn"),
                               Job(kHotBase + static_cast<uint32_t>(i)));
    for (int i = 0; i < jobs; ++i) {
        const std::string name = "soak " + std::to_string(100000 + i) + ".prn";
        fs::rename(staging / name, s.Hot() / name);
        if (i % 50 == 49) std::this_thread::sleep_for(100ms);
    }
    network.join();
    const bool drained = testsupport::WaitUntil(
        [&] {
            return testsupport::CountEntries(s.Hot()) == 0 && s.SessionCount() >= 2 * jobs &&
                   s.SessionEnded(2 * jobs);
        },
        300s, 100ms);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(1s);  // let the service settle before the last sample
    done = true;
    sampler.join();
    samples.push_back(Take(pid, start, s.SessionCount()));

    // Exactly once: every signature in one session that ended with EndRipData, and no other session.
    std::map<uint32_t, int> printed;
    int notEnded = 0;
    const int sessions = s.SessionCount();
    for (int n = 1; n <= sessions; ++n) {
        ++printed[SignatureOf(s.Session(n))];
        if (s.SessionEnd(n) != "EndRipData") ++notEnded;
    }
    int missing = 0, twice = 0;
    for (int i = 0; i < jobs; ++i) {
        for (uint32_t base : {kNetworkBase, kHotBase}) {
            const auto found = printed.find(base + static_cast<uint32_t>(i));
            const int count = found == printed.end() ? 0 : found->second;
            missing += count == 0;
            twice += count > 1;
        }
    }
    const int stray = sessions - 2 * jobs;

    std::string historyError;
    const auto rows = CJobHistory::Read(s / CJobHistory::kFileName, {}, historyError);
    std::map<JobSource, int> printedRows;
    int otherRows = 0;
    for (const JobRecord& row : rows ? *rows : std::vector<JobRecord>{}) {
        if (row.outcome == JobOutcome::Printed)
            ++printedRows[row.job.source];
        else
            ++otherRows;
    }
    const size_t rowCount =
        rows ? rows->size() : 0;  // the start-up probe connects and sends nothing: no session

    const Sample& first = samples.front();
    const Sample& last = samples.back();
    long peakRss = 0;
    size_t peakFds = 0, peakThreads = 0;
    for (const Sample& x : samples) {
        peakRss = std::max(peakRss, x.rssKiB);
        peakFds = std::max(peakFds, x.fds);
        peakThreads = std::max(peakThreads, x.threads);
    }
    std::printf("soak: %d network jobs + %d hot-folder files in %.1f s (%.1f jobs/s)%s\n", jobs, jobs,
                elapsed, 2.0 * jobs / elapsed, drained ? "" : "  [NOT DRAINED]");
    std::printf(
        "sessions %d, missing %d, printed twice %d, not ended by EndRipData %d, stray %d, client errors %d\n",
        sessions, missing, twice, notEnded, stray, refused);
    std::printf("history rows %zu: printed %d network, %d hot-folder; not printed %d%s\n", rowCount,
                printedRows[JobSource::Network], printedRows[JobSource::HotFolder], otherRows,
                rows ? "" : ("  [" + historyError + "]").c_str());
    std::printf("VmRSS KiB: start %ld, peak %ld, end %ld (end/start %.2f)\n", first.rssKiB, peakRss,
                last.rssKiB,
                static_cast<double>(last.rssKiB) / static_cast<double>(std::max(first.rssKiB, 1L)));
    std::printf("descriptors: start %zu, peak %zu, end %zu; threads: start %zu, peak %zu, end %zu\n",
                first.fds, peakFds, last.fds, first.threads, peakThreads, last.threads);
    std::printf("samples (s, VmRSS KiB, fds, threads, sessions):\n");
    const size_t stride = std::max<size_t>(1, samples.size() / 12);
    for (size_t i = 0; i < samples.size(); i += stride)
        std::printf("  %6.1f %8ld %4zu %3zu %5d\n", samples[i].seconds, samples[i].rssKiB, samples[i].fds,
                    samples[i].threads, samples[i].sessions);
    std::printf("  %6.1f %8ld %4zu %3zu %5d\n", last.seconds, last.rssKiB, last.fds, last.threads,
                last.sessions);
    const bool rowsOk = rowCount == static_cast<size_t>(2 * jobs) &&
                        printedRows[JobSource::Network] == jobs && printedRows[JobSource::HotFolder] == jobs;
    const bool ok = drained && rowsOk && missing == 0 && twice == 0 && notEnded == 0 && stray == 0 &&
                    refused == 0 && last.fds == first.fds && last.threads == first.threads;
    std::printf("%s\n", ok ? "soak: every job printed exactly once, nothing leaked" : "soak: FAILED");
    return ok ? 0 : 1;
}
