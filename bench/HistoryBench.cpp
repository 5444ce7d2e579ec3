// What the job history costs the print paths:
//   - the ink sampler, per line set fed, against the print engine's own time per line of the same job
//     (the engine benchmark's 64,000-byte lines into the virtual printer); goal: below 1 %;
//   - the ledger's calls of one job (arrival, first line, ten checkpoints, end), median and 99th
//     percentile, on the disk of the build folder.
//
//   bench_history [--size-gib N] [--jobs N] [--keep]   (default a 0.5 GiB job and 500 ledger jobs)

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/BrevantaPrinter.h"
#include "engine/CheckpointSchedule.h"
#include "engine/InkSampler.h"
#include "engine/JobHistory.h"
#include "platform/DebugOutput.h"
#include "support/QuietHost.h"

namespace {

constexpr uint64_t kRowBytes = 16000;
constexpr uint64_t kPlanes = 4;
constexpr uint64_t kLineBytes = kRowBytes * kPlanes;

double EngineSecondsPerLine(const std::filesystem::path& home, const std::filesystem::path& job,
                            uint64_t height) {
    testsupport::QuietHost host(stderr);
    CBrevantaPrinter engine(home / "VirtualPrinter.so", host, {});
    auto printJob = std::make_shared<CPrintJob>(job.string(), 1);
    const auto start = std::chrono::steady_clock::now();
    // X spacing 8: the lines go out as they were read, the engine's fastest path, so the share is the
    // largest.
    if (engine.ProcessJob(printJob, 1, 8, 1, 0) != CBrevantaPrinter::RESULT_PRINTED) {
        std::fprintf(stderr, "bench: the job did not print\n");
        std::exit(1);
    }
    return bench::Seconds(std::chrono::steady_clock::now() - start) / static_cast<double>(height);
}

// Lines fed in turn as the engine sends them: from a 4 MiB buffer that a read has just filled (the
// engine's read chunk), so a sampled line comes from where the engine's own line would.
double SamplerSecondsPerLine(uint64_t lines, std::vector<double>& shares) {
    constexpr uint64_t kDistinct = (4u << 20) / kLineBytes;
    std::vector<uint8_t> buffer(kDistinct * kLineBytes);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 % 251 < 128 ? 0 : i);
    CInkSampler sampler(static_cast<uint32_t>(kRowBytes * 4), static_cast<uint32_t>(kRowBytes),
                        static_cast<uint32_t>(kPlanes), 2);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t n = 0; n < lines; ++n) sampler.Feed(n, buffer.data() + (n % kDistinct) * kLineBytes);
    const double seconds = bench::Seconds(std::chrono::steady_clock::now() - start);
    shares = sampler.Shares();
    return seconds / static_cast<double>(lines);
}

struct LedgerTimes {
    double medianMs, p99Ms, maxMs;
};

LedgerTimes LedgerPerJob(const std::filesystem::path& dir, int jobs) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    CJobHistory history(dir / CJobHistory::kFileName,
                        [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
    if (!history.Open()) std::exit(1);
    JobArrival job;
    job.source = JobSource::HotFolder;
    job.name = (dir / "hot" / "job.prn").string();
    job.file = platform::FileIdentity::Regular(1, 2, 3, 4);
    job.raster = {64000, 10000, kRowBytes, kPlanes, 720, 720};
    std::vector<double> ms;
    for (int j = 0; j < jobs; ++j) {
        const auto start = std::chrono::steady_clock::now();
        const int64_t id = history.Arrive(job);
        history.FirstLine(id);
        CCheckpointSchedule schedule(job.raster.height);
        for (uint64_t line = 1; line <= job.raster.height; ++line)
            if (schedule.Due(line)) history.Checkpoint(id, {0, line, line * kLineBytes});
        history.End(id, JobOutcome::Printed, "", {1, job.raster.height, job.raster.height * kLineBytes},
                    {0.5, 0.5, 0.5, 0.5});
        ms.push_back(bench::Seconds(std::chrono::steady_clock::now() - start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    double sizeGiB = 0.5;
    int jobs = 500;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size-gib") && i + 1 < argc)
            sizeGiB = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
    }
    platform::SetDebugSink([](std::string_view) {});  // the trace is not what is measured

    const std::filesystem::path dir = std::filesystem::path(TESSARIN_BINARY_DIR) / "bench-history";
    bench::MakeDiscardingPrinterHome(dir / "home");
    const uint64_t height = static_cast<uint64_t>(sizeGiB * (1ull << 30)) / kLineBytes + 1;
    const std::filesystem::path job = dir / "job.prn";
    std::error_code ec;
    if (std::filesystem::file_size(job, ec) != 48 + kLineBytes * height) {
        std::printf("making a %.2f GiB job...\n", static_cast<double>(kLineBytes * height) / (1ull << 30));
        bench::TimeCommand(std::string(TESSARIN_BINARY_DIR) +
                           "/tools/tessarin-makejob --pattern ramp --width " + std::to_string(kRowBytes) +
                           " --height " + std::to_string(height) + " --planes 4 " + job.string());
    }
    bench::TimeCommand("cat " + job.string() + " > /dev/null");  // warm the page cache

    const double engine = EngineSecondsPerLine(dir / "home", job, height);
    std::vector<double> shares;
    const double sampler = SamplerSecondsPerLine(std::max<uint64_t>(height, 1'000'000), shares);
    const double share = sampler / engine;
    std::printf(
        "ink sampler: %.1f ns a line set (one in %llu sampled), engine: %.2f us a line; share %.3f %%"
        "   (goal < 1 %%)\n",
        sampler * 1e9, static_cast<unsigned long long>(CInkSampler::kStride), engine * 1e6, share * 100);
    std::printf("  (estimate %.3f %.3f %.3f %.3f)\n", shares.size() > 0 ? shares[0] : 0,
                shares.size() > 1 ? shares[1] : 0, shares.size() > 2 ? shares[2] : 0,
                shares.size() > 3 ? shares[3] : 0);

    const LedgerTimes ledger = LedgerPerJob(dir / "ledger", jobs);
    std::printf(
        "ledger, one job's calls (arrive, first line, 10 checkpoints, end), %d jobs: median %.3f ms, "
        "99th percentile %.3f ms, most %.3f ms\n",
        jobs, ledger.medianMs, ledger.p99Ms, ledger.maxMs);
    if (!keep) std::filesystem::remove(job);
    std::printf("%s\n", share < 0.01 ? "goals met" : "goals NOT met");
    return 0;
}
