#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/JobRecord.h"
#include "engine/SqliteConnection.h"
#include "platform/FileIdentity.h"

// The job history: one row per job in the SQLite database jobs.sqlite of the program directory, made when
// the job arrives and closed when it ends, shared by the window program and the headless service (one
// writer per program directory; readers such as `Tessarin --history` may look at any time, it is in WAL
// mode).
//
// Durability: the connection runs at synchronous=NORMAL, and the arrival and the end of a job are
// committed at synchronous=FULL, so End returns only once the row and every write before it are on disk.
// Checkpoints of progress are NORMAL commits: a crash of the program keeps them (they are in the WAL the
// system holds), a power loss may take the last few back, and the row then says the job got less far.
//
// The history never stops or delays printing. A database that cannot be written (locked by another
// program, read-only, on a full disk, failing) turns the history off, with one message to the operator;
// it is tried again, at a job's arrival, once the retry time has passed, and endings that could not be
// written meanwhile are written then. A database that is not one (corrupt) is set aside at the start and
// a new one begun; one of a newer schema than this program knows is left as it is and not written. Every
// call waits at most the busy time-out for another program's lock, and a progress checkpoint never waits
// for another printing thread's call: it is skipped, and the next one carries its progress.
class CJobHistory {
public:
    static constexpr const char* kFileName = "jobs.sqlite";
    static constexpr int kSchemaVersion = 2;

    using Reporter = std::function<void(const std::string&)>;

    struct Options {
        int32_t historyDays = 400;  // rows of jobs that arrived longer ago are removed; 0 keeps every row
        std::chrono::milliseconds busyTimeout{100};
        std::chrono::milliseconds retryAfter{30'000};
        std::function<int64_t()> nowMs;  // milliseconds since the epoch; empty: the system clock
    };

    // The database file (normally the program directory's jobs.sqlite); messages for the operator go to
    // `report`, from whichever thread makes the call that has something to say.
    CJobHistory(std::filesystem::path file, Reporter report, Options options);
    CJobHistory(std::filesystem::path file, Reporter report)
        : CJobHistory(std::move(file), std::move(report), {}) {}
    ~CJobHistory();
    CJobHistory(const CJobHistory&) = delete;
    CJobHistory& operator=(const CJobHistory&) = delete;

    // Opens the database, making it when missing and upgrading an older schema in place; closes the rows
    // the last run left open as interrupted (each reported) and removes rows past HistoryDays. True when
    // the history is being written.
    bool Open();
    bool IsWriting() const;
    // The rows Open found left open and closed as interrupted, as they were then.
    std::vector<JobRecord> InterruptedAtStart() const;

    // The row of a job whose header has been read; its id, or 0 when the history is off (the later calls
    // with id 0 do nothing).
    int64_t Arrive(const JobArrival& job);
    // What the job turned out to be when it was read for printing, where the arrival could not tell (its
    // header unreadable then) or it changed since (the file, the layout values).
    void Describe(int64_t id, const JobArrival& job);
    // The first raster line went to the printer library.
    void FirstLine(int64_t id);
    // How far the job got; CCheckpointSchedule says when to call it.
    void Checkpoint(int64_t id, const JobProgress& progress);
    // Closes the row; true when it is on disk. `ink` is the estimate of CInkSampler (may be empty).
    bool End(int64_t id, JobOutcome outcome, const std::string& reason, const JobProgress& progress,
             const std::vector<double>& ink = {});
    // A copy of the job was kept at the path (a network job's copy in Received/).
    void KeptCopy(int64_t id, const std::filesystem::path& path);

    // The last row that printed the file of this identity whole; nothing when there is none or the history
    // is off.
    std::optional<JobRecord> FindPrinted(const platform::FileIdentity& file);

    // The rows of jobs that arrived in [sinceMs, untilMs), oldest first, read from a database without
    // changing it; nothing with `error` set when there is no database there or it cannot be read.
    struct Query {
        int64_t sinceMs = INT64_MIN;
        int64_t untilMs = INT64_MAX;
        std::optional<JobSource> source;    // only the rows of this source
        std::optional<JobOutcome> outcome;  // only the rows of this outcome
        int64_t id = 0;                     // only this row; 0: every row
        int64_t limit = -1;                 // at most this many rows; -1: all
        int64_t offset = 0;                 // after skipping this many
        bool newestFirst = false;
    };
    static std::optional<std::vector<JobRecord>> Read(const std::filesystem::path& file, const Query& query,
                                                      std::string& error);
    // The same rows handed to `each` one at a time as they are read, so that the memory does not grow with
    // the history; `each` returns false to stop. False with `error` set as Read.
    static bool ReadEach(const std::filesystem::path& file, const Query& query,
                         const std::function<bool(const JobRecord&)>& each, std::string& error);

    // "cut short at line 4 of 10 ..." reports of the rows closed as interrupted at a start.
    static std::string InterruptedReport(const JobRecord& row, bool fileStillThere);

private:
    enum class Fault { None, CannotOpen, Locked, ReadOnly, Full, Damaged, Newer, Failed };
    struct Ending {
        JobOutcome outcome;
        std::string reason;
        JobProgress progress;
        std::vector<double> ink;
        int64_t endedMs;
    };
    struct Statements;
    class Call;

    int64_t Now() const;
    // Under m_mutex; messages for the operator are queued and told once the mutex is released, so the
    // reporter may do what it likes.
    bool Connect();
    int OpenDatabase(int64_t& version, std::string& detail);
    bool SetAside(const std::string& why);
    int Migrate(int64_t version);
    int CloseOpenRows();
    int PruneRows(int64_t now, int* removed = nullptr);
    int PrepareStatements();
    bool Writable();
    int RunDurably(CSqliteConnection::Statement& statement);
    int WriteEnding(int64_t id, const Ending& ending);
    bool WriteUnwrittenEndings();
    void Succeeded();
    void Wrote();
    void Failed(Fault fault, const std::string& detail);
    void Failed(int rc);
    static Fault FaultOf(int rc);
    std::string Describe(Fault fault, const std::string& detail) const;

    const std::filesystem::path m_file;
    const Reporter m_report;
    const Options m_options;

    mutable std::mutex m_mutex;
    CSqliteConnection m_db;
    std::unique_ptr<Statements> m_statements;
    bool m_opened = false;     // Open has been called
    bool m_recovered = false;  // the rows of the last run have been closed
    Fault m_fault = Fault::CannotOpen;
    int64_t m_retryAtMs = 0;
    int64_t m_lastPruneMs = 0;
    bool m_told = false;                        // the operator knows the history is off
    bool m_setAside = false;                    // a damaged file was set aside in this run
    std::map<int64_t, JobArrival> m_rowsOfRun;  // rows of this run not yet closed on disk, for their media
    std::set<int64_t> m_openRows;               // rows of this run not yet ended
    std::map<int64_t, Ending> m_unwritten;      // endings that failed, written when the history is back
    std::vector<JobRecord> m_interrupted;
    std::vector<std::string> m_toTell;
};
