// The job history at shop scale: a history of N rows (default 1,000,000, a year of a busy shop) written out
// by `tessarind --history` in each form and by the web console's API, with the time and the peak memory of
// each. Goals: every form under 64 MiB at its peak; the API's first page under 100 ms.
//
//   bench_history_export [--rows N] [--keep]   (the history is made once in the build folder and kept)

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/JobHistory.h"
#include "engine/SqliteConnection.h"
#include "support/LoopbackClient.h"

namespace {

using namespace std::chrono_literals;

// Rows as a busy shop makes them: a few sources, mostly printed, names of some length, a day of arrivals
// spread over the year. Written straight into a history the ledger made, in one transaction.
void MakeHistory(const std::filesystem::path& file, int64_t rows) {
    // Removing the old file first makes the ledger lay down a fresh schema; otherwise the new rows
    // would be added to those of an earlier run.
    std::filesystem::remove(file);
    {
        // The ledger is opened only to create its tables, and the block closes it before a second
        // connection does the bulk insert into the same file.
        CJobHistory::Options options;
        options.historyDays = 0;
        CJobHistory ledger(
            file, [](const std::string&) {}, options);
        if (!ledger.Open()) throw std::runtime_error("the history cannot be made");
    }
    CSqliteConnection db;
    if (db.Open(file, CSqliteConnection::Mode::ReadWriteCreate, 5000ms) != SQLITE_OK)
        throw std::runtime_error("the history cannot be opened");
    // Turning off syncing speeds up the load. The row-count mark is written only after this
    // function returns, so a run that stops midway leaves no mark and the next run makes the
    // history again.
    db.Exec("PRAGMA synchronous=OFF");
    // All rows go into one transaction, and the single COMMIT at the end writes them at once.
    db.Exec("BEGIN");
    CSqliteConnection::Statement insert;
    db.Prepare(
        "INSERT INTO jobs (source, name, peer_address, peer_port, width, height, byteperline, planes, xdpi, "
        "ydpi,"
        " x_copies, x_spacing, y_copies, y_spacing, copies, arrived_at, first_line_at, ended_at, updated_at,"
        " copies_sent, line_sets_sent, bytes_sent, outcome, reason, media_width_mm, media_length_mm,"
        " media_area_m2, ink) VALUES (?1, ?2, ?3, ?4, 24000, 36000, 6000, 4, 720, 720, 1, 0, 1, 0, 1, ?5, "
        "?6, ?7,"
        " ?7, 1, 36000, 864000000, ?8, ?9, 846.667, 1270.0, 1.075267, '0.1200,0.0800,0.0500,0.2100')",
        insert);
    // The year up to now, so that the service's HistoryDays keeps every row.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const int64_t start = now - 365LL * 86'400'000;
    const char* sources[] = {"hot-folder", "network", "window", "web"};
    const char* outcomes[] = {"printed", "printed", "printed", "printed",
                              "printed", "printed", "failed",  "cancelled"};
    for (int64_t i = 0; i < rows; ++i) {
        // Arrivals are spread evenly over the year. With 1,000,000 rows the step is 31,536,000,000
        // / 1,000,000 = 31,536 ms, so the last row arrives about 31.5 s before now.
        const int64_t arrived = start + i * (365LL * 86'400'000 / rows);
        // The cycle of eight gives six printed rows, one failed and one cancelled. Only failed
        // rows get a reason; the others get an empty one.
        const char* outcome = outcomes[i % 8];
        insert.Bind(1, std::string_view(sources[i % 4]))
            .Bind(2, std::string_view("/srv/hot/customer-" + std::to_string(i % 997) + "/banner " +
                                      std::to_string(i) + " 1372x2540 glossy.prn"))
            .Bind(5, arrived)
            .Bind(6, arrived + 2000)
            .Bind(7, arrived + 600'000)
            .Bind(8, std::string_view(outcome))
            .Bind(9, std::string_view(outcome[0] == 'f' ? "the printer library failed in WriteRipData" : ""));
        // When i % 4 is 1 the source is "network", so only those rows carry a peer address and
        // port. The other rows bind NULL, so each parameter is set on every row.
        if (i % 4 == 1)
            insert.Bind(3, std::string_view("10.0.0.7")).Bind(4, int64_t{50000 + i % 1000});
        else
            insert.BindNull(3).BindNull(4);
        if (insert.Step() != SQLITE_DONE) throw std::runtime_error("a row cannot be written");
        // Reset lets the same prepared statement be stepped again with the next row's bindings.
        insert.Reset();
    }
    db.Exec("COMMIT");
}

// The result of one --history run: its wall time, the child's peak memory and the size of what it
// wrote.
struct Measure {
    double seconds = 0;
    double peakMiB = 0;
    uint64_t bytes = 0;
};

// Runs the command-line history export in one form, with its output sent to a file so that the
// size can be taken from the file.
Measure RunHistory(const std::filesystem::path& home, const std::vector<std::string>& form) {
    std::vector<std::string> args = {(std::filesystem::path(TESSARIN_BINARY_DIR) / "tessarind").string(),
                                     "--history", "--home", home.string()};
    args.insert(args.end(), form.begin(), form.end());
    bench::Process process;
    const auto out = home / "history.out";
    const auto begin = std::chrono::steady_clock::now();
    if (!process.Spawn(args, {.out = out})) throw std::runtime_error("tessarind cannot be started");
    const bench::Process::Usage usage = process.Wait();
    Measure m{bench::Seconds(std::chrono::steady_clock::now() - begin), usage.peakMiB,
              std::filesystem::file_size(out)};
    std::filesystem::remove(out);
    // The status is checked only after the output is removed, so a failed run also leaves no file
    // behind.
    if (usage.status != 0) throw std::runtime_error("tessarind --history failed");
    return m;
}

}  // namespace

int main(int argc, char** argv) try {
    int64_t rows = 1'000'000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        // If the value after --rows cannot be parsed, atoll gives 0.
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = std::atoll(argv[++i]);
        if (!std::strcmp(argv[i], "--keep")) keep = true;
    }
    const std::filesystem::path home = std::filesystem::path(TESSARIN_BINARY_DIR) / "bench-history-export";
    const std::filesystem::path file = home / CJobHistory::kFileName;
    // The mark's name carries the row count, so --keep reuses the history only if it was made with
    // the same --rows.
    const std::filesystem::path mark = home / ("rows-" + std::to_string(rows));
    std::filesystem::create_directories(home);
    // Without --keep the history is always made again.
    if (!keep || !std::filesystem::exists(mark)) {
        const auto begin = std::chrono::steady_clock::now();
        MakeHistory(file, rows);
        testsupport::WriteFile(mark, "");
        std::printf("history of %lld rows made in %.1f s (%.0f MiB)\n", static_cast<long long>(rows),
                    bench::Seconds(std::chrono::steady_clock::now() - begin),
                    static_cast<double>(std::filesystem::file_size(file)) / (1 << 20));
    }

    std::printf("%-36s %9s %10s %12s\n", "form", "seconds", "peak MiB", "output MiB");
    const auto show = [](const char* name, const Measure& m) {
        std::printf("%-36s %9.2f %10.1f %12.1f\n", name, m.seconds, m.peakMiB,
                    static_cast<double>(m.bytes) / (1 << 20));
    };
    // This holds the highest peak over the three command-line forms, and later the service's
    // export as well, for the 64 MiB goal.
    double worstPeak = 0;
    for (const auto& [name, form] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"--history", {}}, {"--history --csv", {"--csv"}}, {"--history --json", {"--json"}}}) {
        const Measure m = RunHistory(home, form);
        show(name, m);
        worstPeak = std::max(worstPeak, m.peakMiB);
    }

    // The service with its console, the same history: the first page and the whole CSV export.
    bench::MakeDiscardingPrinterHome(home, "HistoryDays=0\n");
    std::error_code ec;
    // An old link may be there from an earlier run; the error code absorbs the case where nothing
    // is there to remove.
    std::filesystem::remove(home / "web", ec);
    std::filesystem::create_directory_symlink(std::filesystem::path(TESSARIN_BINARY_DIR) / "web",
                                              home / "web");
    const uint16_t webPort = testsupport::FreePort();
    bench::Process service;
    if (!service.Spawn({(std::filesystem::path(TESSARIN_BINARY_DIR) / "tessarind").string(), "--home",
                        home.string(), "--port", "0", "--web-port", std::to_string(webPort)},
                       {.out = home / "service.log"}))
        throw std::runtime_error("tessarind cannot be started");
    httplib::Client client("127.0.0.1", webPort);
    // The whole CSV export of a large history can take a long time, so the read timeout is 600 s.
    client.set_read_timeout(600);
    // The console counts as up once /api/session gives any answer at all.
    if (!testsupport::WaitUntil([&] { return static_cast<bool>(client.Get("/api/session")); }, 20s))
        throw std::runtime_error("the console does not answer");
    std::vector<double> pages;
    // Nine timings are taken; after sorting, pages[4] is their median.
    for (int i = 0; i < 9; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        auto answer = client.Get("/api/history");
        pages.push_back(bench::Seconds(std::chrono::steady_clock::now() - begin) * 1000);
        // An answer with no "id" key has no rows, so it counts as a failure even when the status
        // is 200.
        if (!answer || answer->status != 200 || answer->body.find("\"id\": ") == std::string::npos)
            throw std::runtime_error("the first page failed");
    }
    std::sort(pages.begin(), pages.end());
    const double serviceBefore = bench::ResidentMiB("VmRSS:", service.Pid());
    // The peak is reset after the resident size is read, so servicePeak measures only the CSV
    // export.
    bench::ResetPeakResident(service.Pid());
    uint64_t csvBytes = 0;
    const auto begin = std::chrono::steady_clock::now();
    // The receiver only counts the bytes and keeps none of them, so the bench's own memory does
    // not grow with the export.
    auto answer = client.Get("/api/history?format=csv", [&](const char*, size_t length) {
        csvBytes += length;
        return true;
    });
    const double csvSeconds = bench::Seconds(std::chrono::steady_clock::now() - begin);
    const double servicePeak = bench::PeakResidentMiB(service.Pid());
    // The export must come to at least 100 bytes a row: 100,000,000 bytes for 1,000,000 rows.
    if (!answer || answer->status != 200 || csvBytes < static_cast<uint64_t>(rows) * 100)
        throw std::runtime_error("the CSV export failed");
    std::printf("%-36s %9.3f %10s %12s   (median of 9; fastest %.1f ms, slowest %.1f ms)\n",
                "API first page (100 rows), ms", pages[4], "", "", pages.front(), pages.back());
    std::printf("%-36s %9.2f %10.1f %12.1f   (service resident before: %.1f MiB)\n", "API full CSV export",
                csvSeconds, servicePeak, static_cast<double>(csvBytes) / (1 << 20), serviceBefore);
    // The service is stopped before the verdict, and its peak during the export counts toward the
    // same 64 MiB goal.
    service.Signal(SIGTERM);
    service.Wait();
    worstPeak = std::max(worstPeak, servicePeak);
    std::printf("goals: peak under 64 MiB: %s; first page under 100 ms: %s\n",
                worstPeak < 64 ? "met" : "NOT met", pages[4] < 100 ? "met" : "NOT met");
    return 0;
} catch (const std::exception& e) {
    // Every failure above throws, so each one ends the run here with exit status 1.
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
}
