// The job history as the headless service keeps it: a row for every job of the command line, the hot
// folder and the network, with what it printed (media, ink); rows a kill left open become interrupted at
// the next start, and a hot file is printed again only when its row does not say it printed whole; a
// history that cannot be written never stops a job.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <regex>
#include <thread>

#include "engine/JobHistory.h"
#include "engine/PrintJob.h"
#include "engine/SqliteConnection.h"
#include "support/JobFiles.h"
#include "support/ScratchMount.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
using Client = testsupport::LoopbackClient;
using e2e::ServiceProcess;
using testsupport::WaitUntil;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBytePerLine = 16;  // 64 pixels of 2 bits a plane row (StreamHead)
constexpr uint32_t kHeight = 400;      // four sampled lines, one in a hundred

double Mm(double pixels, double dpi) {
    return pixels / dpi * 25.4;
}

std::vector<JobRecord> Rows(const ServiceProcess& s) {
    std::string error;
    auto rows = CJobHistory::Read(s / CJobHistory::kFileName, {}, error);
    return rows ? *rows : std::vector<JobRecord>{};
}

const JobRecord* RowNamed(const std::vector<JobRecord>& rows, const std::string& name) {
    for (const JobRecord& row : rows)
        if (row.job.name == name) return &row;
    return nullptr;
}

bool AllEnded(const std::vector<JobRecord>& rows, size_t count) {
    return rows.size() == count && std::all_of(rows.begin(), rows.end(), [](const JobRecord& r) {
               return r.outcome != JobOutcome::Printing;
           });
}

// Messages to the operator (not trace lines) that name `what`, however often each names it.
std::vector<std::string> MessagesNamingAll(const std::string& text, const std::string& what) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        if (line.starts_with("Tessarin: ") && line.find(what) != std::string::npos)
            lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

size_t MessagesNaming(const std::string& text, const std::string& what) {
    return MessagesNamingAll(text, what).size();
}

std::string Job(uint32_t planes, const testsupport::Ink& ink, uint32_t height = kHeight,
                uint32_t signature = 7) {
    return testsupport::JobBytes(testsupport::StreamHead(kBytePerLine, height, planes, signature), planes,
                                 ink);
}

uint8_t AllInk(uint32_t, uint32_t, uint32_t) {
    return 0xFF;
}
uint8_t NoInk(uint32_t, uint32_t, uint32_t) {
    return 0;
}

void SendWhole(uint16_t port, const std::string& job, uint16_t* localPort = nullptr) {
    Client c(port);
    ASSERT_TRUE(c.Send(job));
    if (localPort) *localPort = c.LocalPort();
    c.ShutdownWrite();
    EXPECT_TRUE(c.WaitClosedByServer());
}

// Drops a job into the hot folder whole, as a RIP that renames its finished file does.
fs::path DropHot(const ServiceProcess& s, const std::string& name, const std::string& job) {
    const fs::path staged = s / ("staged-" + name);
    testsupport::WriteFile(staged, job);
    fs::rename(staged, s.Hot() / name);
    return s.Hot() / name;
}

// Where a hot file lies while its job waits or prints: claimed into the service's own folder inside the hot
// folder (a second service on the same folder cannot take it then).
fs::path ClaimedOrInPlace(const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(file.parent_path() / "Claimed", error))
        if (entry.path().filename() == file.filename()) return entry.path();
    return file;
}

void ExpectIdentityOf(const JobRecord& row, const fs::path& file) {
    const auto now = platform::FileIdentity::OfEntry(ClaimedOrInPlace(file));
    ASSERT_TRUE(now) << file;
    ASSERT_TRUE(row.job.file) << row.job.name;
    EXPECT_EQ(row.job.file->device, now->device);
    EXPECT_EQ(row.job.file->inode, now->inode);
    EXPECT_EQ(row.job.file->size, now->size);
    EXPECT_EQ(row.job.file->modifiedNs, now->modifiedNs);
}

}  // namespace

// Four jobs whose media and ink are known, one from each source the service has, laid out by the command
// line (two X copies 8 bytes apart, two Y copies 10 line sets apart; a hot file takes only the Y copies).
TEST(HistoryServiceTest, EverySourceGetsItsRowWithMediaAndInk) {
    ServiceProcess s;
    const fs::path commandFile = s / "all ink.prn";
    testsupport::WriteFile(commandFile, Job(4, AllInk));
    ASSERT_TRUE(s.Start({"--x-copies", "2", "--x-spacing", "8", "--y-copies", "2", "--y-spacing", "10",
                         commandFile.string()}))
        << s.Stderr();
    DropHot(s, "no ink.prn", Job(4, NoInk));
    DropHot(s, "half the lines.prn",
            Job(2, [](uint32_t n, uint32_t, uint32_t) -> uint8_t { return n < kHeight / 2 ? 0xFF : 0; }));
    uint16_t clientPort = 0;
    SendWhole(s.Port(), Job(4, [](uint32_t, uint32_t p, uint32_t) -> uint8_t { return p == 1 ? 0xFF : 0; }),
              &clientPort);
    std::vector<JobRecord> rows;
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(rows = Rows(s), 4); }, 20s)) << rows.size() << s.Stderr();

    struct Case {
        std::string name;
        JobSource source;
        fs::path fileNow;  // where the job file is once printed (empty: no file)
        uint32_t planes;
        JobLayout layout;
        int32_t copies;
        uint64_t bytesPerLineSet;  // what went to the library for each line set
        double widthMm, lengthMm;
        std::vector<double> ink;
    } cases[] = {
        {commandFile.string(),
         JobSource::CommandLine,
         commandFile,
         4,
         {2, 8, 2, 10},
         2,
         4 * 2 * 16,
         Mm(2 * 64, 720),
         Mm(2 * kHeight + 2 * 10, 1440),
         {1, 1, 1, 1}},
        {(s.Hot() / "no ink.prn").string(),
         JobSource::HotFolder,
         s.Hot() / "Finished" / "no ink.prn",
         4,
         {1, 0, 2, 0},
         2,
         4 * 8,
         Mm(64, 720),
         Mm(2 * kHeight, 1440),
         {0, 0, 0, 0}},
        {(s.Hot() / "half the lines.prn").string(),
         JobSource::HotFolder,
         s.Hot() / "Finished" / "half the lines.prn",
         2,
         {1, 0, 2, 0},
         2,
         2 * 8,
         Mm(64, 720),
         Mm(2 * kHeight, 1440),
         {0.5, 0.5}},
        {kNetworkJobName,
         JobSource::Network,
         {},
         4,
         {1, 0, 1, 0},
         1,
         4 * 16,
         Mm(64, 720),
         Mm(kHeight, 1440),
         {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JobRecord* row = RowNamed(rows, c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->job.source, c.source);
        EXPECT_EQ(row->outcome, JobOutcome::Printed) << row->reason;
        EXPECT_EQ(row->reason, "");
        EXPECT_EQ(row->job.raster, (JobRaster{64, kHeight, kBytePerLine, c.planes, 720, 1440}));
        EXPECT_EQ(row->job.layout, c.layout);
        EXPECT_EQ(row->job.copies, c.copies);
        EXPECT_EQ(row->progress, (JobProgress{c.copies, uint64_t{kHeight} * c.copies,
                                              uint64_t{kHeight} * c.copies * c.bytesPerLineSet}));
        EXPECT_GE(row->firstLineMs, row->arrivedMs);
        EXPECT_GE(row->endedMs, row->firstLineMs);
        EXPECT_NEAR(row->media.widthMm, c.widthMm, 1e-6);
        EXPECT_NEAR(row->media.lengthMm, c.lengthMm, 1e-6);
        EXPECT_NEAR(row->media.areaM2, c.widthMm * c.lengthMm / 1e6, 1e-9);
        ASSERT_EQ(row->ink.size(), c.ink.size());
        for (size_t p = 0; p < c.ink.size(); ++p) EXPECT_NEAR(row->ink[p], c.ink[p], 1e-9) << "plane " << p;
        if (c.fileNow.empty()) {
            EXPECT_FALSE(row->job.file);
            EXPECT_EQ(row->job.peerAddress, "127.0.0.1");
            EXPECT_EQ(row->job.peerPort, clientPort);
        } else {
            ExpectIdentityOf(*row, c.fileNow);
            EXPECT_EQ(row->job.peerAddress, "");
        }
    }
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 0);
}

// kill -9 in the middle of a network job, then of a hot-folder job: each row says how far it got and is
// interrupted at the next start, with the report that fits; the hot file prints again, once, the network
// job does not (its client is gone).
TEST(HistoryServiceTest, AKillLeavesInterruptedRowsAndOnlyTheHotFileIsPrintedAgain) {
    ServiceProcess s;
    s.SetPrinterIni("[VirtualPrinter]\nKeepSessions=0\nLinesPerSecond=200\n");
    const auto killWhenHalfway = [&](const std::string& name) {
        // A checkpoint at each tenth: the row tells the lines sent before the kill.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto rows = Rows(s);
                const JobRecord* row = RowNamed(rows, name);
                return row && row->progress.lineSetsSent >= kHeight * 3 / 10;
            },
            20s))
            << s.Stderr();
        s.Signal(SIGKILL);
        ASSERT_TRUE(s.WaitExit().has_value());
    };

    ASSERT_TRUE(s.Start()) << s.Stderr();
    Client network(s.Port());
    ASSERT_TRUE(network.Send(Job(2, AllInk, kHeight, 0xA1)));
    killWhenHalfway(kNetworkJobName);
    network.Close();

    ASSERT_TRUE(s.Start()) << s.Stderr();
    EXPECT_TRUE(WaitUntil([&] {
        return s.Stderr().find("the client must send it again") != std::string::npos;
    })) << s.Stderr();
    const fs::path hot = DropHot(s, "cut short.prn", Job(2, AllInk, kHeight, 0xB2));
    killWhenHalfway(hot.string());

    s.SetPrinterIni("[VirtualPrinter]\nKeepSessions=0\n");
    ASSERT_TRUE(s.Start()) << s.Stderr();
    std::vector<JobRecord> rows;
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(rows = Rows(s), 3); }, 20s)) << rows.size() << s.Stderr();
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(s.Hot() / "Finished" / "cut short.prn"); })) << s.Stderr();
    EXPECT_EQ(MessagesNaming(s.Stderr(), hot.string() + " was cut short at line"), 1u) << s.Stderr();
    EXPECT_NE(s.Stderr().find("by the service ending; it is printed again."), std::string::npos)
        << s.Stderr();

    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].job.source, JobSource::Network);
    EXPECT_EQ(rows[1].job.name, hot.string());
    EXPECT_EQ(rows[2].job.name, hot.string());
    for (const JobRecord* cut : {&rows[0], &rows[1]}) {
        EXPECT_EQ(cut->outcome, JobOutcome::Interrupted);
        EXPECT_GE(cut->progress.lineSetsSent, kHeight * 3 / 10);
        EXPECT_LT(cut->progress.lineSetsSent, kHeight);
        EXPECT_NE(cut->reason.find("cut short at line " + std::to_string(cut->progress.lineSetsSent) +
                                   " of " + std::to_string(kHeight)),
                  std::string::npos)
            << cut->reason;
    }
    EXPECT_EQ(rows[2].outcome, JobOutcome::Printed);

    // Sessions: the network job's, the hot file's cut short, the hot file's whole; nothing more comes.
    EXPECT_TRUE(s.WaitSessionEnded(3)) << s.Stderr();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(s.SessionCount(), 3);
    EXPECT_EQ(testsupport::HeadFromBytes(testsupport::ReadFile(s.Session(3) / "header.bin")).signature,
              0xB2u);
    EXPECT_EQ(s.SessionEnd(3), "EndRipData");
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 0);
}

// A hot-folder job has its row from the moment it is found, while another job prints: killed as it waits,
// its row is interrupted at the next start (no line sent), and it is printed then, once.
TEST(HistoryServiceTest, AHotFileKilledWhileItWaitsIsInterruptedAndPrintedOnceAtTheNextStart) {
    ServiceProcess s;
    s.SetPrinterIni("[VirtualPrinter]\nKeepSessions=0\nLinesPerSecond=200\n");
    ASSERT_TRUE(s.Start()) << s.Stderr();
    // Long enough at 200 lines a second to be printing still when the kill comes.
    const fs::path first = DropHot(s, "first.prn", Job(1, AllInk, 4 * kHeight, 0xA5));
    ASSERT_TRUE(WaitUntil([&] {
        const auto rows = Rows(s);
        const JobRecord* row = RowNamed(rows, first.string());
        return row && row->firstLineMs > 0;
    })) << s.Stderr();
    const fs::path waiting = DropHot(s, "waiting.prn", Job(1, NoInk, 20, 0xA6));
    std::vector<JobRecord> rows;
    ASSERT_TRUE(WaitUntil([&] { return RowNamed(rows = Rows(s), waiting.string()) != nullptr; }))
        << s.Stderr();
    {
        const JobRecord& row = *RowNamed(rows, waiting.string());
        EXPECT_EQ(row.outcome, JobOutcome::Printing);
        EXPECT_GT(row.arrivedMs, 0);
        EXPECT_EQ(row.firstLineMs, 0) << "it waits";
        EXPECT_EQ(row.job.raster, (JobRaster{64, 20, kBytePerLine, 1, 720, 1440}))
            << "its header read as it came";
        ExpectIdentityOf(row, waiting);
    }
    EXPECT_EQ(s.SessionCount(), 1);
    s.Signal(SIGKILL);
    ASSERT_TRUE(s.WaitExit().has_value());

    s.SetPrinterIni("[VirtualPrinter]\nKeepSessions=0\n");
    ASSERT_TRUE(s.Start()) << s.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(rows = Rows(s), 4); }, 20s)) << rows.size() << s.Stderr();
    EXPECT_TRUE(WaitUntil([&] { return testsupport::CountEntries(s.Hot() / "Finished") == 2; }))
        << s.Stderr();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].job.name, waiting.string());
    EXPECT_EQ(rows[1].outcome, JobOutcome::Interrupted);
    EXPECT_EQ(rows[1].progress, JobProgress{});
    EXPECT_EQ(rows[1].firstLineMs, 0);
    EXPECT_EQ(
        MessagesNaming(s.Stderr(), waiting.string() + " was cut short at line 0 of 20 by the service ending; "
                                                      "it is printed again."),
        1u)
        << s.Stderr();
    for (const JobRecord* again : {&rows[2], &rows[3]})
        EXPECT_EQ(again->outcome, JobOutcome::Printed) << again->job.name;
    EXPECT_EQ(rows[3].job.name, waiting.string());

    // Sessions: the first job's cut short, then both whole; nothing more comes.
    EXPECT_TRUE(s.WaitSessionEnded(3)) << s.Stderr();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(s.SessionCount(), 3);
    EXPECT_EQ(testsupport::HeadFromBytes(testsupport::ReadFile(s.Session(3) / "header.bin")).signature,
              0xA6u);
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 0);
}

// Finished/ is a file, so the printed file stays in the hot folder. Restarted, the service finds its
// printed row and does not print it again; once Finished/ can be made, the file goes there.
TEST(HistoryServiceTest, APrintedHotFileWhoseMoveFailedIsNotPrintedAgain) {
    ServiceProcess s;
    testsupport::WriteFile(s.Hot() / "Finished", "in the way");
    ASSERT_TRUE(s.Start()) << s.Stderr();
    const fs::path hot = DropHot(s, "once.prn", Job(1, AllInk, 20, 0xC3));
    ASSERT_TRUE(s.WaitSessionEnded(1)) << s.Stderr();
    EXPECT_TRUE(WaitUntil([&] {
        return s.Stderr().find("could not be moved to Finished") != std::string::npos;
    })) << s.Stderr();
    s.Signal(SIGTERM);
    ASSERT_EQ(s.WaitExit(), 0);

    for (bool finishedMayBeMade : {false, true}) {
        SCOPED_TRACE(finishedMayBeMade ? "Finished can be made" : "Finished is still a file");
        if (finishedMayBeMade) fs::remove(s.Hot() / "Finished");
        ASSERT_TRUE(s.Start()) << s.Stderr();
        EXPECT_TRUE(WaitUntil([&] {
            return s.Stderr().find("was printed whole already") != std::string::npos;
        })) << s.Stderr();
        if (finishedMayBeMade) {
            EXPECT_TRUE(WaitUntil([&] { return fs::exists(s.Hot() / "Finished" / "once.prn"); }));
        }
        std::this_thread::sleep_for(500ms);  // a few hot-folder cycles
        EXPECT_EQ(s.SessionCount(), 1);
        EXPECT_EQ(Rows(s).size(), 1u);
        EXPECT_EQ(fs::exists(hot), !finishedMayBeMade);
        s.Signal(SIGTERM);
        ASSERT_EQ(s.WaitExit(), 0);
    }
}

// A known run read back by `Tessarin --history --csv`, whole; only the times, the file's identity and the
// client's port cannot be known beforehand and are put in from what the run made.
TEST(HistoryServiceTest, CsvOfAKnownRunComparedWhole) {
    ServiceProcess s;
    const fs::path commandFile = s / "no ink.prn";
    testsupport::WriteFile(commandFile, Job(2, NoInk, 100));
    ASSERT_TRUE(s.Start({"--y-copies", "2", commandFile.string()})) << s.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(Rows(s), 1); })) << s.Stderr();
    std::string halfJob = Job(4, AllInk, 100);
    halfJob.resize(48 + 50 * 4 * kBytePerLine);
    uint16_t clientPort = 0;
    SendWhole(s.Port(), halfJob, &clientPort);
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(Rows(s), 2); })) << s.Stderr();
    s.Signal(SIGTERM);
    ASSERT_EQ(s.WaitExit(), 0);

    testsupport::ChildProcess history;
    ASSERT_TRUE(history.Spawn(
        {testsupport::kTessarinProgram.string(), "--history", "--csv", "--home", s.Path().string()},
        {.out = s / "history.csv", .err = s / "history.err"}));
    ASSERT_EQ(history.WaitExit(), 0) << testsupport::ReadFile(s / "history.err");
    const std::string csv =
        std::regex_replace(testsupport::ReadFile(s / "history.csv"),
                           std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"), "TIME");
    const auto file = platform::FileIdentity::OfEntry(commandFile);
    ASSERT_TRUE(file);
    const std::string identity = std::to_string(file->device) + "," + std::to_string(file->inode) + "," +
                                 std::to_string(file->size) + "," + std::to_string(file->modifiedNs);
    const std::string expected =
        "id,arrived,source,name,peer_address,peer_port,file_device,file_inode,file_size,file_mtime_ns,width,"
        "height,"
        "byteperline,planes,xdpi,ydpi,x_copies,x_spacing,y_copies,y_spacing,copies,first_line,ended,copies_"
        "sent,"
        "line_sets_sent,bytes_sent,outcome,reason,media_width_mm,media_length_mm,media_area_m2,ink,kept_"
        "path\r\n"
        "1,TIME,command-line," +
        commandFile.string() + ",,," + identity +
        ",64,100,16,2,720,1440,1,0,2,0,2,TIME,TIME,"
        "2,200,3200,printed,,2.258,3.528,0.000008,0.0000 0.0000,\r\n"
        "2,TIME,network," +
        std::string(kNetworkJobName) + ",127.0.0.1," + std::to_string(clientPort) +
        ",,,,,64,100,16,4,720,1440,1,0,1,0,1,TIME,TIME,0,50,3200,failed,"
        "the RIP closed the connection after 50 of 100 raster lines,2.258,0.882,0.000002,1.0000 1.0000 "
        "1.0000 1.0000,"
        "\r\n";
    EXPECT_EQ(csv, expected);
}

// A history that cannot be written (a directory in its place, on a read-only or a full file system, another
// program holding its lock) or is not a database at all: every job prints, and the operator hears of the
// history once. The file systems are small ones of the test's own, the history linked into them.
TEST(HistoryServiceTest, ABrokenHistoryNeverStopsPrinting) {
    using Mount = std::unique_ptr<testsupport::ScratchMount>;
    // Breaks the history before the service starts; why the machine cannot, where it cannot.
    using Breaker = std::function<std::string(const ServiceProcess&, Mount&)>;
    const auto onScratch = [](const ServiceProcess& s, Mount& m) -> std::string {
        m = std::make_unique<testsupport::ScratchMount>("512k");
        if (!m->Mounted()) return m->Why();
        fs::create_symlink(*m / CJobHistory::kFileName, s / CJobHistory::kFileName);
        return {};
    };
    struct Case {
        const char* name;
        Breaker breakIt;
        bool rowsWritten;
    } cases[] = {
        {"a directory",
         [](const ServiceProcess& s, Mount&) {
             fs::create_directories(s / CJobHistory::kFileName / "x");
             return std::string();
         },
         false},
        {"not a database",
         [](const ServiceProcess& s, Mount&) {
             testsupport::WriteFile(s / CJobHistory::kFileName, std::string(8192, 'x'));
             return std::string();
         },
         true},
        {"a read-only file system",
         [&](const ServiceProcess& s, Mount& m) {
             std::string why = onScratch(s, m);
             if (!why.empty()) return why;
             {
                 // The history of an earlier run, as it was left when the file system turned read-only.
                 CJobHistory earlier(*m / CJobHistory::kFileName, nullptr);
                 if (!earlier.Open())
                     return std::string("no history could be made on the scratch file system");
             }
             return m->MakeReadOnly() ? std::string()
                                      : std::string("the scratch file system cannot be made read-only");
         },
         false},
        {"a full file system",
         [&](const ServiceProcess& s, Mount& m) {
             std::string why = onScratch(s, m);
             if (!why.empty()) return why;
             return m->Fill() ? std::string() : std::string("the scratch file system did not fill up");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess s;
        Mount mount;
        if (const std::string why = c.breakIt(s, mount); !why.empty()) {
            std::printf("[ skipped case ] %s: %s\n", c.name, why.c_str());
            continue;
        }
        ASSERT_TRUE(s.Start()) << s.Stderr();
        for (int i = 0; i < 2; ++i) {
            SendWhole(s.Port(), Job(1, AllInk, 20, 0xD0 + static_cast<uint32_t>(i)));
            DropHot(s, "job " + std::to_string(i) + ".prn",
                    Job(1, AllInk, 20, 0xE0 + static_cast<uint32_t>(i)));
        }
        EXPECT_TRUE(WaitUntil([&] { return s.SessionCount() == 4 && s.SessionEnded(4); }, 20s)) << s.Stderr();
        EXPECT_TRUE(WaitUntil([&] { return testsupport::CountEntries(s.Hot() / "Finished") == 2; }))
            << s.Stderr();
        EXPECT_EQ(MessagesNaming(s.Stderr(), "jobs.sqlite"), 1u) << s.Stderr();
        for (const std::string& told : MessagesNamingAll(s.Stderr(), "jobs.sqlite"))
            std::printf("[ told     ] %s\n", told.c_str());
        if (c.rowsWritten) {
            EXPECT_TRUE(WaitUntil([&] { return AllEnded(Rows(s), 4); })) << s.Stderr();
        }
        s.Signal(SIGTERM);
        EXPECT_EQ(s.WaitExit(), 0);
    }

    // Another program holds the write lock all the while: the jobs wait no longer than the busy time-out.
    ServiceProcess s;
    ASSERT_TRUE(s.Start()) << s.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(s / CJobHistory::kFileName); }));
    CSqliteConnection other;
    ASSERT_EQ(other.Open(s / CJobHistory::kFileName, CSqliteConnection::Mode::ReadWriteCreate, 0ms), 0);
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), 0) << other.ErrorText();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) SendWhole(s.Port(), Job(1, AllInk, 20, 0xF0 + static_cast<uint32_t>(i)));
    EXPECT_TRUE(WaitUntil([&] { return s.SessionCount() == 3 && s.SessionEnded(3); }, 20s)) << s.Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(WaitUntil([&] { return s.Stderr().find("jobs.sqlite") != std::string::npos; })) << s.Stderr();
    EXPECT_EQ(MessagesNaming(s.Stderr(), "jobs.sqlite"), 1u) << s.Stderr();
    other.Exec("ROLLBACK");
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 0);
}

// KeepNetworkJobs=1: a network job that arrived whole is kept byte for byte in Received/ and its row names
// the file; one cut short by its client is not kept.
TEST(HistoryServiceTest, AKeptNetworkJobIsNamedInItsRow) {
    ServiceProcess s;
    s.AddIni("KeepNetworkJobs=1\n");
    ASSERT_TRUE(s.Start()) << s.Stderr();
    const std::string whole =
        Job(4, [](uint32_t n, uint32_t p, uint32_t x) -> uint8_t { return testsupport::RowByte(n, p, x); });
    SendWhole(s.Port(), whole);
    std::string cut = Job(4, AllInk, kHeight, 0x99);
    cut.resize(cut.size() / 2);
    SendWhole(s.Port(), cut);

    std::vector<JobRecord> rows;
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(rows = Rows(s), 2) && !rows[0].keptPath.empty(); }, 20s))
        << rows.size() << s.Stderr();
    EXPECT_EQ(rows[0].outcome, JobOutcome::Printed);
    EXPECT_EQ(fs::path(rows[0].keptPath).parent_path(), s / "Received");
    EXPECT_EQ(fs::path(rows[0].keptPath).filename().string().substr(15), "-000001.prn");
    EXPECT_EQ(testsupport::ReadFile(rows[0].keptPath), whole);
    EXPECT_EQ(rows[1].outcome, JobOutcome::Failed);
    EXPECT_EQ(rows[1].keptPath, "");
    EXPECT_EQ(testsupport::CountEntries(s / "Received"), 1u);
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 0);
}

// KeepNetworkJobs=1 and a kill while a network job arrives: the unfinished copy (NAME.prn.part) is removed
// at the next start, with a notice, and the job's row is interrupted; nothing of it stays in Received/.
TEST(HistoryServiceTest, AnUnfinishedCopyAKillLeftIsRemovedAtTheNextStart) {
    ServiceProcess s;
    s.AddIni("KeepNetworkJobs=1\n");
    ASSERT_TRUE(s.Start()) << s.Stderr();
    const std::string job = Job(4, AllInk);
    Client client(s.Port());
    ASSERT_TRUE(client.Send(job.substr(0, job.size() / 2)));
    fs::path part;
    ASSERT_TRUE(WaitUntil([&] {
        const auto names = testsupport::EntryNames(s / "Received");
        if (names.size() == 1 && names[0].ends_with(".prn.part")) part = s / "Received" / names[0];
        return !part.empty();
    })) << s.Stderr();
    s.Signal(SIGKILL);
    ASSERT_TRUE(s.WaitExit().has_value());
    client.Close();
    ASSERT_TRUE(fs::exists(part));

    ASSERT_TRUE(s.Start()) << s.Stderr();
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(part); })) << "still there after the start";
    EXPECT_TRUE(testsupport::EntryNames(s / "Received").empty());
    EXPECT_NE(s.Stderr().find(" notice: Removed " + part.string() + ": "), std::string::npos) << s.Stderr();
    const auto rows = Rows(s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, JobOutcome::Interrupted);
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 0);
}
