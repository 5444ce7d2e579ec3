/*
 * Keeps a SQLite record of each print job, from its arrival through its description, first line,
 * progress checkpoints and ending, and reads such records back from any history file. The writing
 * calls take the mutex through a Call, which queues operator messages in m_toTell and hands them
 * to the trace and the reporter after unlocking. Open must come first: it sets m_opened and runs
 * Connect, which opens the file, sets aside a damaged one, migrates the schema, prepares
 * statements, marks rows left open by an earlier run as interrupted, prunes old rows and writes
 * any queued endings. When a write fails, Failed records a fault and tells the operator once;
 * later calls skip their writes until Writable retries after retryAfter, and endings that could
 * not be written wait in m_unwritten. Read and ReadEach open a file read-only on a connection of
 * their own and do not touch the history's state.
 */
#include "engine/JobHistory.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <ctime>

#include "base/TimeText.h"
#include "base/Trace.h"
#include "platform/PeerAddress.h"

namespace {

// Why there is no database to read at `file`: nothing there, or what stands in its place (a folder, a link
// to nowhere), so that the reader is not told "does not exist" of a file he can see.
std::string NoDatabaseAt(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    // symlink_status does not follow a link, so a link whose target is gone is still seen as a
    // link below rather than as a missing file.
    std::error_code ec;
    fs::file_status status = fs::symlink_status(file, ec);
    // A missing path reports not_found, which is tested before ec (which may also be set for it)
    // so that it gets the plain message.
    if (status.type() == fs::file_type::not_found)
        return "there is no job history (" + file.string() + " does not exist)";
    const std::string unreadable = "the job history " + file.string() + " cannot be read: ";
    // Any other failure to look at the path is given in the system's words.
    if (ec) return unreadable + ec.message();
    std::string what = "it";
    if (fs::is_symlink(status)) {
        // Example: a link to a deleted file gives "… cannot be read: it is a symbolic link to
        // <target>, which does not exist"; fs::status then follows the link to find the type of
        // its target.
        what = "it is a symbolic link to " + fs::read_symlink(file, ec).string() + ", which";
        status = fs::status(file, ec);
        if (status.type() == fs::file_type::not_found) return unreadable + what + " does not exist";
        if (ec) return unreadable + what + " cannot be looked at: " + ec.message();
    }
    // Anything else that exists, such as a socket or a device, ends as "not a regular file".
    return unreadable + what + (fs::is_directory(status) ? " is a directory" : " is not a regular file");
}

// Milliseconds in a day, 24 × 60 × 60 × 1000: the unit of the history's age in PruneRows and of
// the pruning interval in Arrive.
constexpr int64_t kDayMs = 86'400'000;
// Endings kept in memory while the history cannot be written: beyond this the oldest are let go (their rows
// then read as interrupted at the next start), so a history off for months cannot grow the program.
constexpr size_t kMaxUnwritten = 10'000;

// The schema, one step a version. Version 2 added the ink estimate, the kept copy of a network job and the
// index by which the hot folder looks printed files up.
constexpr const char* kSchemaSteps[] = {
    // 1
    "CREATE TABLE jobs ("
    " id INTEGER PRIMARY KEY,"
    " source TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " peer_address TEXT,"
    " peer_port INTEGER,"
    " file_device INTEGER, file_inode INTEGER, file_size INTEGER, file_mtime_ns INTEGER,"
    " width INTEGER NOT NULL, height INTEGER NOT NULL, byteperline INTEGER NOT NULL, planes INTEGER NOT NULL,"
    " xdpi INTEGER NOT NULL, ydpi INTEGER NOT NULL,"
    " x_copies INTEGER NOT NULL, x_spacing INTEGER NOT NULL, y_copies INTEGER NOT NULL, y_spacing INTEGER "
    "NOT NULL,"
    " copies INTEGER NOT NULL,"
    " arrived_at INTEGER NOT NULL, first_line_at INTEGER, ended_at INTEGER, updated_at INTEGER NOT NULL,"
    " copies_sent INTEGER NOT NULL DEFAULT 0, line_sets_sent INTEGER NOT NULL DEFAULT 0,"
    " bytes_sent INTEGER NOT NULL DEFAULT 0,"
    " outcome TEXT NOT NULL DEFAULT 'printing', reason TEXT NOT NULL DEFAULT '',"
    " media_width_mm REAL NOT NULL DEFAULT 0, media_length_mm REAL NOT NULL DEFAULT 0,"
    " media_area_m2 REAL NOT NULL DEFAULT 0);"
    "CREATE INDEX jobs_arrived ON jobs(arrived_at);"
    "CREATE INDEX jobs_open ON jobs(outcome) WHERE outcome = 'printing';",
    // 2
    "ALTER TABLE jobs ADD COLUMN ink TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE jobs ADD COLUMN kept_path TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX jobs_printed_file ON jobs(file_inode, file_size) WHERE outcome = 'printed';",
};
// Entry i takes a file from version i to i + 1, and Migrate runs the entries from the file's
// version up. A new version needs both a new entry and a raised kSchemaVersion, and this check
// fails the build when the two disagree.
static_assert(std::size(kSchemaSteps) == CJobHistory::kSchemaVersion);

// The columns of a row as RowFrom reads them; a version-1 file has no ink and no kept copy.
constexpr const char* kColumns =
    "id, source, name, peer_address, peer_port, file_device, file_inode, file_size, file_mtime_ns,"
    " width, height, byteperline, planes, xdpi, ydpi, x_copies, x_spacing, y_copies, y_spacing, copies,"
    " arrived_at, first_line_at, ended_at, copies_sent, line_sets_sent, bytes_sent, outcome, reason,"
    " media_width_mm, media_length_mm, media_area_m2, ";
constexpr const char* kColumnsSince2 = "ink, kept_path";
// A version-1 file gets constant empty columns in their place, so RowFrom reads the same number of
// columns whatever the version.
constexpr const char* kColumnsOf1 = "'' AS ink, '' AS kept_path";

// kColumns ends in ", " so that either tail closes the list. Any version of 2 or above, a newer
// one included, is read with the version-2 columns.
std::string Columns(int64_t version) {
    return std::string(kColumns) + (version >= 2 ? kColumnsSince2 : kColumnsOf1);
}

// Writes each share with four decimals and joins them with commas: {0.25, 0.5} gives
// "0.2500,0.5000", and an empty vector gives an empty string, the column's default. A share that
// cannot be written is left out along with its comma.
std::string FormatInk(const std::vector<double>& ink) {
    std::string text;
    for (double share : ink) {
        char buffer[32];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, share, std::chars_format::fixed, 4);
        if (ec != std::errc()) continue;
        if (!text.empty()) text += ',';
        text.append(buffer, end);
    }
    return text;
}

// Reads the numbers back and stops at the first text that is not a number: "0.2500,0.5000" gives
// {0.25, 0.5}, "0.25,x" gives {0.25}, and an empty string (as on any version-1 row) gives an empty
// vector.
std::vector<double> ParseInk(const std::string& text) {
    std::vector<double> ink;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        double share = 0;
        auto [next, ec] = std::from_chars(at, end, share);
        if (ec != std::errc()) break;
        ink.push_back(share);
        // Steps over a single comma; without this step the next from_chars would fail on the comma
        // and end the list after one share.
        at = next < end && *next == ',' ? next + 1 : next;
        if (next == end) break;
    }
    return ink;
}

// Reads the columns in exactly the order of kColumns, with c counting along; a column added to
// kColumns must be read here at the same place.
JobRecord RowFrom(const CSqliteConnection::Statement& s) {
    JobRecord r;
    int c = 0;
    r.id = s.Int(c++);
    // An unknown source name falls back to Window and an unknown outcome name to Printing, rather
    // than failing the whole read.
    r.job.source = JobSourceFromName(s.Text(c++)).value_or(JobSource::Window);
    r.job.name = s.Text(c++);
    r.job.peerAddress = s.Text(c++);
    r.job.peerPort = static_cast<uint16_t>(s.Int(c++));
    // c is at file_device here, so c + 1 is file_inode. The identity is taken only when that
    // column is not NULL, and the four file columns are stepped over either way so that c stays
    // aligned.
    if (!s.IsNull(c + 1)) {
        r.job.file = platform::FileIdentity::Regular(static_cast<uint64_t>(s.Int(c)),
                                                     static_cast<uint64_t>(s.Int(c + 1)),
                                                     static_cast<uint64_t>(s.Int(c + 2)), s.Int(c + 3));
    }
    c += 4;
    auto u32 = [&] { return static_cast<uint32_t>(s.Int(c++)); };
    auto i32 = [&] { return static_cast<int32_t>(s.Int(c++)); };
    r.job.raster.width = u32();
    r.job.raster.height = u32();
    r.job.raster.byteperline = u32();
    r.job.raster.planes = u32();
    r.job.raster.xdpi = u32();
    r.job.raster.ydpi = u32();
    r.job.layout.xCopies = i32();
    r.job.layout.xSpacing = i32();
    r.job.layout.yCopies = i32();
    r.job.layout.ySpacing = i32();
    r.job.copies = i32();
    r.arrivedMs = s.Int(c++);
    r.firstLineMs = s.Int(c++);
    r.endedMs = s.Int(c++);
    r.progress.copiesSent = i32();
    r.progress.lineSetsSent = static_cast<uint64_t>(s.Int(c++));
    r.progress.bytesSent = static_cast<uint64_t>(s.Int(c++));
    r.outcome = JobOutcomeFromName(s.Text(c++)).value_or(JobOutcome::Printing);
    r.reason = s.Text(c++);
    r.media.widthMm = s.Real(c++);
    r.media.lengthMm = s.Real(c++);
    r.media.areaM2 = s.Real(c++);
    r.ink = ParseInk(s.Text(c++));
    r.keptPath = s.Text(c++);
    return r;
}

// Binds width, length and area to three consecutive parameters from `first`; the checkpoint and
// end statements both place them at ?5 to ?7.
void BindMedia(CSqliteConnection::Statement& s, int first, const MediaSize& media) {
    s.Bind(first, media.widthMm).Bind(first + 1, media.lengthMm).Bind(first + 2, media.areaM2);
}

// "line 4 of 10", with the copy when there are several.
std::string WhereItStopped(const JobRecord& row) {
    // A copy count below 1 is taken as a single copy, so no copy is named in the text.
    const int32_t copies = std::max(row.job.copies, 1);
    std::string text =
        "line " + std::to_string(row.LinesOfCopy()) + " of " + std::to_string(row.job.raster.height);
    if (copies > 1) {
        const bool betweenCopies = row.progress.copiesSent > 0 && row.LinesOfCopy() == row.job.raster.height;
        const int32_t copy = betweenCopies ? row.progress.copiesSent : row.progress.copiesSent + 1;
        // std::min keeps the copy named within the count once copiesSent has reached it.
        text += " of copy " + std::to_string(std::min(copy, copies)) + " of " + std::to_string(copies);
    }
    return text;
}

// Year, month, day, a hyphen, then hour, minute and second, in UTC; it names a set-aside file by
// the time it was moved.
std::string UtcStamp(int64_t ms) {
    return UtcText(ms, "%Y%m%d-%H%M%S");
}

}  // namespace

// The prepared statements of one connection. m_statements is set only when all of them have been
// prepared, and Writable rebuilds the whole connection when it is not set.
struct CJobHistory::Statements {
    CSqliteConnection::Statement insert, describe, firstLine, checkpoint, end, kept, findPrinted, fullSync,
        normalSync;
};

// A call under the history's mutex; what it has to tell the operator is told after the mutex is released.
class CJobHistory::Call {
public:
    explicit Call(CJobHistory& history) : m_history(history), m_lock(history.m_mutex) {}
    // For Checkpoint: this constructor may leave the lock unowned, so the caller must test Owns
    // before touching any state.
    Call(CJobHistory& history, std::try_to_lock_t)
        : m_history(history), m_lock(history.m_mutex, std::try_to_lock) {}
    // The messages are taken out and the lock released before they are traced and reported. A
    // reporter that calls back into the history then does not block on the non-recursive mutex,
    // and slow reporting does not hold up other callers.
    ~Call() {
        // A Call without the lock leaves m_toTell alone; the messages queued there go out with the
        // next Call that holds the lock.
        if (!m_lock.owns_lock()) return;
        std::vector<std::string> messages;
        messages.swap(m_history.m_toTell);
        m_lock.unlock();
        for (const auto& message : messages) {
            TraceLine("%s", message.c_str());
            if (m_history.m_report) m_history.m_report(message);
        }
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool Owns() const { return m_lock.owns_lock(); }

private:
    CJobHistory& m_history;
    std::unique_lock<std::mutex> m_lock;
};

CJobHistory::CJobHistory(std::filesystem::path file, Reporter report, Options options)
    : m_file(std::move(file)), m_report(std::move(report)), m_options(std::move(options)) {}

CJobHistory::~CJobHistory() {
    // Statements go before the connection, so it closes (and checkpoints its WAL) here.
    m_statements.reset();
    m_db.Close();
}

// The clock can be replaced through options.nowMs; otherwise it is wall-clock milliseconds since
// the epoch, the unit of every time column.
int64_t CJobHistory::Now() const {
    if (m_options.nowMs) return m_options.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only Open sets m_opened, and Writable never retries before it is set, so a history that was
// never opened stays off. The result is Connect's.
bool CJobHistory::Open() {
    Call call(*this);
    m_opened = true;
    return Connect();
}

// True only while no fault is recorded. A history that is off for a fault turns on again at the
// first call that gets a write through.
bool CJobHistory::IsWriting() const {
    std::lock_guard lock(m_mutex);
    return m_fault == Fault::None;
}

std::vector<JobRecord> CJobHistory::InterruptedAtStart() const {
    std::lock_guard lock(m_mutex);
    return m_interrupted;
}

// The statements are dropped before the connection closes. A retry opens a fresh connection from
// scratch rather than reusing the old one.
bool CJobHistory::Connect() {
    m_statements.reset();
    m_db.Close();
    int64_t version = 0;
    std::string detail;
    int rc = OpenDatabase(version, detail);
    // A file that is corrupt or not a database is moved aside, once per object, and a new file is
    // made in its place. If the move fails or was already done, the fault is Damaged, which
    // Writable never retries.
    if ((rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) && !m_setAside && SetAside(detail))
        rc = OpenDatabase(version, detail);
    if (rc != SQLITE_OK) {
        m_db.Close();
        Failed(FaultOf(rc), detail);
        return false;
    }
    // A file with a newer schema is closed unchanged: OpenDatabase did not switch it to WAL, and
    // nothing is migrated.
    if (version > kSchemaVersion) {
        m_db.Close();
        Failed(Fault::Newer, "schema version " + std::to_string(version) + "; this program knows " +
                                 std::to_string(kSchemaVersion));
        return false;
    }
    if (version < kSchemaVersion) rc = Migrate(version);
    if (rc == SQLITE_OK) rc = PrepareStatements();
    // Rows left open are closed only on the first connection that gets this far. A reconnect later
    // in the run skips this step, so the run's own rows are never marked interrupted.
    if (rc == SQLITE_OK && !m_recovered) rc = CloseOpenRows();
    if (rc == SQLITE_OK) rc = PruneRows(Now());
    if (rc != SQLITE_OK) {
        Failed(rc);
        m_statements.reset();
        m_db.Close();
        return false;
    }
    // Succeeded clears the fault without a message. The "written again" message waits for Wrote,
    // given by the first queued ending written here or by the next call's write.
    Succeeded();
    return WriteUnwrittenEndings();
}

// Opens the file for writing in WAL mode and reads its schema version; SQLITE_OK or why not.
int CJobHistory::OpenDatabase(int64_t& version, std::string& detail) {
    int rc = m_db.Open(m_file, CSqliteConnection::Mode::ReadWriteCreate, m_options.busyTimeout);
    // A ReadWriteCreate open can come back read-only when the file cannot be written; this counts
    // as SQLITE_READONLY so that the fault names the cause.
    if (rc == SQLITE_OK && m_db.IsReadOnly()) {
        detail = "the file or its folder is read-only";
        return SQLITE_READONLY;
    }
    // A file without a user_version, such as one just created, reads as version 0.
    if (rc == SQLITE_OK) version = m_db.QueryInt("PRAGMA user_version", rc).value_or(0);
    // WAL is switched on only for a file this program knows, so the journal mode of a newer file
    // is not changed.
    if (rc == SQLITE_OK && version <= kSchemaVersion) {
        CSqliteConnection::Statement mode;
        rc = m_db.Prepare("PRAGMA journal_mode=WAL", mode);
        const int step = rc == SQLITE_OK ? mode.Step() : rc;
        rc = step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
        if (step == SQLITE_ROW && mode.Text(0) != "wal")
            TraceLine("job history: journal mode %s, not WAL", mode.Text(0).c_str());
    }
    // In WAL mode, NORMAL can lose the last commits in a power cut; the writes that must survive
    // one switch to FULL around themselves in RunDurably.
    if (rc == SQLITE_OK) rc = m_db.Exec("PRAGMA synchronous=NORMAL");
    // An earlier and more specific detail, such as the read-only case, is kept rather than
    // replaced.
    if (rc != SQLITE_OK && detail.empty()) detail = m_db.ErrorText();
    return rc;
}

// Moves a file that is not a database (and its WAL) out of the way, so a new history can begin beside it.
bool CJobHistory::SetAside(const std::string& why) {
    // The connection is closed so that the file is no longer held open when it is renamed.
    m_db.Close();
    std::filesystem::path aside = m_file;
    aside += ".damaged-" + UtcStamp(Now());
    std::error_code ec;
    std::filesystem::rename(m_file, aside, ec);
    // If the main file cannot be moved, nothing is changed and Connect goes on to report the file
    // as damaged.
    if (ec) return false;
    std::filesystem::path wal = m_file, asideWal = aside, shm = m_file;
    wal += "-wal";
    asideWal += "-wal";
    shm += "-shm";
    // The WAL moves with the file so that its pages stay with the database they belong to. The
    // shared-memory file holds only the WAL's index and is removed.
    std::filesystem::rename(wal, asideWal, ec);
    std::filesystem::remove(shm, ec);
    // m_setAside stops a second set-aside during this object's life, so a new file that is also
    // damaged is left where it is.
    m_setAside = true;
    m_toTell.push_back("The job history " + m_file.string() + " was damaged (" + why +
                       "); it was set aside as " + aside.filename().string() + " and a new one begun.");
    return true;
}

int CJobHistory::Migrate(int64_t version) {
    // The whole upgrade is one transaction under FULL sync, so a crash leaves either the old
    // schema or the new one, each with a user_version to match.
    int rc = m_db.Exec("PRAGMA synchronous=FULL; BEGIN IMMEDIATE");
    // The loop starts at the file's version: a new file (version 0) runs every step, and a
    // version-1 file runs only the second.
    for (int64_t step = std::max<int64_t>(version, 0); rc == SQLITE_OK && step < kSchemaVersion; ++step)
        rc = m_db.Exec(kSchemaSteps[step]);
    if (rc == SQLITE_OK) rc = m_db.Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    if (rc == SQLITE_OK) rc = m_db.Exec("COMMIT");
    if (rc != SQLITE_OK) {
        const std::string error = m_db.ErrorText();
        m_db.Exec("ROLLBACK");
        TraceLine("job history: upgrade from version %lld failed: %s", static_cast<long long>(version),
                  error.c_str());
    } else if (version > 0) {
        TraceLine("job history: upgraded from version %lld to %d", static_cast<long long>(version),
                  kSchemaVersion);
    }
    // NORMAL is put back after a commit and after a rollback alike.
    m_db.Exec("PRAGMA synchronous=NORMAL");
    return rc;
}

int CJobHistory::PrepareStatements() {
    // The statements are built into a fresh set, which is installed only if every one of them
    // prepares; on a failure the set is discarded and m_statements stays unset.
    auto s = std::make_unique<Statements>();
    const std::string find = "SELECT " + Columns(kSchemaVersion) +
                             " FROM jobs WHERE file_inode = ?1 AND file_size = ?2 AND outcome = 'printed'"
                             " AND file_device = ?3 AND file_mtime_ns = ?4 ORDER BY id DESC LIMIT 1";
    // In the insert, ?20 fills both arrived_at and updated_at. firstLine changes only a NULL
    // first_line_at, so the first line's time stays. checkpoint changes only a row still printing,
    // so a checkpoint that comes after an ending cannot undo it, while end writes whatever the
    // row's outcome.
    const std::pair<CSqliteConnection::Statement*, const char*> sql[] = {
        {&s->insert,
         "INSERT INTO jobs (source, name, peer_address, peer_port, file_device, file_inode, file_size, "
         "file_mtime_ns,"
         " width, height, byteperline, planes, xdpi, ydpi, x_copies, x_spacing, y_copies, y_spacing, copies,"
         " arrived_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
         "?16,"
         " ?17, ?18, ?19, ?20, ?20)"},
        {&s->describe,
         "UPDATE jobs SET file_device = ?2, file_inode = ?3, file_size = ?4, file_mtime_ns = ?5, width = ?6,"
         " height = ?7, byteperline = ?8, planes = ?9, xdpi = ?10, ydpi = ?11, x_copies = ?12, x_spacing = "
         "?13,"
         " y_copies = ?14, y_spacing = ?15, copies = ?16, updated_at = ?17 WHERE id = ?1"},
        {&s->firstLine,
         "UPDATE jobs SET first_line_at = ?2, updated_at = ?2 WHERE id = ?1 AND first_line_at IS NULL"},
        {&s->checkpoint,
         "UPDATE jobs SET copies_sent = ?2, line_sets_sent = ?3, bytes_sent = ?4, media_width_mm = ?5,"
         " media_length_mm = ?6, media_area_m2 = ?7, updated_at = ?8 WHERE id = ?1 AND outcome = 'printing'"},
        {&s->end,
         "UPDATE jobs SET copies_sent = ?2, line_sets_sent = ?3, bytes_sent = ?4, media_width_mm = ?5,"
         " media_length_mm = ?6, media_area_m2 = ?7, outcome = ?8, reason = ?9, ink = ?10, ended_at = ?11,"
         " updated_at = ?11 WHERE id = ?1"},
        {&s->kept, "UPDATE jobs SET kept_path = ?2 WHERE id = ?1"},
        {&s->findPrinted, find.c_str()},
        {&s->fullSync, "PRAGMA synchronous=FULL"},
        {&s->normalSync, "PRAGMA synchronous=NORMAL"},
    };
    for (const auto& [statement, text] : sql) {
        const int rc = m_db.Prepare(text, *statement);
        if (rc != SQLITE_OK) return rc;
    }
    m_statements = std::move(s);
    return SQLITE_OK;
}

// The rows a crash or power loss left open become interrupted, as of their last checkpoint; the rows of
// this run (when the history comes back during it) are left alone.
int CJobHistory::CloseOpenRows() {
    CSqliteConnection::Statement open, close;
    int rc = m_db.Prepare(
        ("SELECT " + Columns(kSchemaVersion) + " FROM jobs WHERE outcome = 'printing' ORDER BY id").c_str(),
        open);
    // ended_at takes updated_at, the time of the row's last checkpoint or other change, as the
    // latest moment known to have been printed.
    if (rc == SQLITE_OK)
        rc = m_db.Prepare(
            "UPDATE jobs SET outcome = 'interrupted', reason = ?2, ended_at = updated_at WHERE id = ?1",
            close);
    std::vector<JobRecord> rows;
    while (rc == SQLITE_OK) {
        const int step = open.Step();
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW)
            rc = step;
        else if (!m_openRows.contains(open.Int(0)))
            rows.push_back(RowFrom(open));
    }
    // The select is released before the transaction begins, so that its read is not still open
    // while the updates are written.
    open = {};
    // All the closings go into one transaction under FULL sync; none is begun when there is
    // nothing to close.
    if (rc == SQLITE_OK && !rows.empty()) rc = m_db.Exec("PRAGMA synchronous=FULL; BEGIN IMMEDIATE");
    std::vector<std::string> reports;
    for (auto& row : rows) {
        if (rc != SQLITE_OK) break;
        // The name of a hot-folder job is used as its file's path here; whether that file still
        // exists decides the wording of the report.
        const bool there = row.job.source == JobSource::HotFolder && std::filesystem::exists(row.job.name);
        row.reason = "cut short at " + WhereItStopped(row) + " by the " +
                     (row.job.source == JobSource::Window ? "program" : "service") + " ending";
        close.Bind(1, row.id).Bind(2, row.reason);
        const int step = close.Step();
        rc = step == SQLITE_DONE ? SQLITE_OK : step;
        close.Reset();
        row.outcome = JobOutcome::Interrupted;
        reports.push_back(InterruptedReport(row, there));
    }
    if (!rows.empty()) {
        if (rc == SQLITE_OK) rc = m_db.Exec("COMMIT");
        if (rc != SQLITE_OK) m_db.Exec("ROLLBACK");
        m_db.Exec("PRAGMA synchronous=NORMAL");
    }
    // On a failure the reports are dropped and m_recovered stays false, so the next Connect tries
    // the whole step again.
    if (rc != SQLITE_OK) return rc;
    m_recovered = true;
    // The rows are kept for InterruptedAtStart, and the reports queued for the operator, only once
    // the transaction has committed.
    m_interrupted = std::move(rows);
    m_toTell.insert(m_toTell.end(), reports.begin(), reports.end());
    return SQLITE_OK;
}

// The wording follows who can send the job again: the network client, the hot folder (which prints
// again a file that is still there), or the operator of a window or web job. A command-line job
// leaves the switch and takes the last line.
std::string CJobHistory::InterruptedReport(const JobRecord& row, bool fileStillThere) {
    const std::string where = WhereItStopped(row);
    switch (row.job.source) {
        case JobSource::Network: {
            // The sender is named only when its address was recorded.
            std::string from =
                row.job.peerAddress.empty()
                    ? std::string()
                    : " from " + platform::PeerAddress{row.job.peerAddress, row.job.peerPort}.Text();
            return "The network job" + from + " (" + where +
                   ") was cut short; the client must send it again.";
        }
        case JobSource::HotFolder:
            return row.job.name + " was cut short at " + where + " by the service ending; " +
                   (fileStillThere ? "it is printed again." : "it is no longer in the hot folder.");
        case JobSource::Window:
        case JobSource::Web:
            return row.job.name + " was cut short at " + where +
                   " by the program ending; print it again if it is wanted.";
        case JobSource::CommandLine:
            break;
    }
    return row.job.name + " was cut short at " + where + " by the service ending; name it again to print it.";
}

// Example: with historyDays 30, ended rows that arrived more than 2,592,000,000 ms before `now`
// are deleted. Rows still printing are kept whatever their age.
int CJobHistory::PruneRows(int64_t now, int* removed) {
    // The time is stamped before any early return, so Arrive waits a day before trying again even
    // when pruning is off or has failed.
    m_lastPruneMs = now;
    if (removed) *removed = 0;
    // A value of zero or less keeps every row.
    if (m_options.historyDays <= 0) return SQLITE_OK;
    CSqliteConnection::Statement prune;
    int rc = m_db.Prepare("DELETE FROM jobs WHERE arrived_at < ?1 AND outcome <> 'printing'", prune);
    if (rc != SQLITE_OK) return rc;
    prune.Bind(1, now - int64_t{m_options.historyDays} * kDayMs);
    rc = prune.Step();
    if (rc != SQLITE_DONE) return rc;
    // Changes counts the rows the DELETE removed.
    if (removed) *removed = static_cast<int>(m_db.Changes());
    return SQLITE_OK;
}

// Damaged and Newer are never retried: a damaged file waits for Open on a new history object, and
// a newer file is left alone.
bool CJobHistory::Writable() {
    if (m_fault == Fault::None) return true;
    if (!m_opened || m_fault == Fault::Newer || m_fault == Fault::Damaged) return false;
    const int64_t now = Now();
    if (now < m_retryAtMs) return false;
    m_retryAtMs = now + m_options.retryAfter.count();  // one try a retry time, whatever it gives
    // Without statements the connection is gone, so it is rebuilt in full.
    if (!m_statements) return Connect();
    // Tried by the call itself: it turns the history on again, or off without a second message.
    return WriteUnwrittenEndings();
}

// One statement in a transaction of its own, on disk when it returns SQLITE_DONE.
int CJobHistory::RunDurably(CSqliteConnection::Statement& statement) {
    // FULL sync makes the one autocommit statement reach the disk before Step returns; NORMAL is
    // then put back for the other writes.
    m_statements->fullSync.Step();
    m_statements->fullSync.Reset();
    const int rc = statement.Step();
    statement.Reset();
    m_statements->normalSync.Step();
    m_statements->normalSync.Reset();
    return rc;
}

// The media covered is worked out from the arrival as last described, together with the final
// progress. A row not found in m_rowsOfRun is worked out from a default-constructed job.
int CJobHistory::WriteEnding(int64_t id, const Ending& ending) {
    JobRecord row;
    auto arrival = m_rowsOfRun.find(id);
    if (arrival != m_rowsOfRun.end()) row.job = arrival->second;
    row.progress = ending.progress;
    auto& s = m_statements->end;
    s.Bind(1, id)
        .Bind(2, int64_t{ending.progress.copiesSent})
        .Bind(3, static_cast<int64_t>(ending.progress.lineSetsSent))
        .Bind(4, static_cast<int64_t>(ending.progress.bytesSent));
    BindMedia(s, 5, row.Covered());
    s.Bind(8, JobOutcomeName(ending.outcome))
        .Bind(9, ending.reason)
        .Bind(10, FormatInk(ending.ink))
        .Bind(11, ending.endedMs);
    const int rc = RunDurably(s);
    if (rc != SQLITE_DONE) return rc;
    // The arrival is forgotten only once the row is written, so a queued ending can still work out
    // its media when it is retried.
    m_rowsOfRun.erase(id);
    return SQLITE_OK;
}

// Writes the queued endings from the front and removes each one once it is on disk. The first
// failure stops the loop and leaves that ending and the rest queued; each success calls Wrote, so
// the history's return is told at the first one.
bool CJobHistory::WriteUnwrittenEndings() {
    while (!m_unwritten.empty()) {
        auto first = m_unwritten.begin();
        const int rc = WriteEnding(first->first, first->second);
        if (rc != SQLITE_OK) {
            Failed(rc);
            return false;
        }
        m_unwritten.erase(first);
        Wrote();
    }
    return true;
}

// The database is open and usable as far as opening tells; only a write tells the operator it is back, so
// a history that opens but still cannot write says nothing twice.
void CJobHistory::Succeeded() {
    m_fault = Fault::None;
}

// The "written again" message goes out only if a fault was told, and m_told is cleared so that the
// next fault is told again.
void CJobHistory::Wrote() {
    m_fault = Fault::None;
    if (m_told) m_toTell.push_back("The job history " + m_file.string() + " is written again.");
    m_told = false;
}

// BUSY and LOCKED both mean another connection holds the file. CORRUPT and NOTADB are the two
// codes for which Connect sets a file aside.
CJobHistory::Fault CJobHistory::FaultOf(int rc) {
    switch (rc) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Fault::Locked;
        case SQLITE_READONLY:
            return Fault::ReadOnly;
        case SQLITE_FULL:
            return Fault::Full;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Fault::Damaged;
        case SQLITE_CANTOPEN:
            return Fault::CannotOpen;
        default:
            return Fault::Failed;
    }
}

void CJobHistory::Failed(int rc) {
    // The code's own words: by now the connection's message may be that of a later call.
    Failed(FaultOf(rc), CSqliteConnection::CodeText(rc));
}

// Each failure restarts the retry time and is traced, but the operator hears only of the first
// until Wrote clears m_told.
void CJobHistory::Failed(Fault fault, const std::string& detail) {
    m_fault = fault;
    m_retryAtMs = Now() + m_options.retryAfter.count();
    TraceLine("job history: %s", Describe(fault, detail).c_str());
    if (m_told) return;
    m_told = true;
    m_toTell.push_back(Describe(fault, detail));
}

// The Damaged and Newer messages leave out "until it can be written again", since Writable never
// retries those faults.
std::string CJobHistory::Describe(Fault fault, const std::string& detail) const {
    const std::string name = "The job history " + m_file.string();
    const std::string why = detail.empty() ? std::string() : " (" + detail + ")";
    const std::string goOn = "; jobs print on without being recorded";
    const std::string untilBack = goOn + " until it can be written again.";
    switch (fault) {
        case Fault::None:
            return name + " is written.";
        case Fault::CannotOpen:
            return name + " cannot be opened or made" + why + untilBack;
        case Fault::Locked:
            return name + " is locked by another program" + why + untilBack;
        case Fault::ReadOnly:
            return name + " cannot be written: it is read-only" + why + untilBack;
        case Fault::Full:
            return name + " cannot be written: the disk is full" + why + untilBack;
        case Fault::Damaged:
            return name + " is damaged" + why + goOn + "; it is set aside when the program starts next.";
        case Fault::Newer:
            return name + " was written by a newer Tessarin" + why + "; it is left as it is" + goOn + ".";
        case Fault::Failed:
            return name + " cannot be written" + why + untilBack;
    }
    return name + " cannot be written" + why + untilBack;
}

// Returns the row id, or 0 when nothing was written. Every other call ignores id 0, so a job that
// arrived while the history was off is never recorded later.
int64_t CJobHistory::Arrive(const JobArrival& job) {
    Call call(*this);
    if (!Writable()) return 0;
    const int64_t now = Now();
    auto& s = m_statements->insert;
    s.Bind(1, JobSourceName(job.source)).Bind(2, job.name);
    // The peer address and port are bound only for network jobs, and the file identity only when
    // the job has one.
    if (job.source == JobSource::Network) s.Bind(3, job.peerAddress).Bind(4, int64_t{job.peerPort});
    if (job.file) {
        s.Bind(5, static_cast<int64_t>(job.file->device))
            .Bind(6, static_cast<int64_t>(job.file->inode))
            .Bind(7, static_cast<int64_t>(job.file->size))
            .Bind(8, job.file->modifiedNs);
    }
    const JobRaster& r = job.raster;
    s.Bind(9, int64_t{r.width})
        .Bind(10, int64_t{r.height})
        .Bind(11, int64_t{r.byteperline})
        .Bind(12, int64_t{r.planes});
    s.Bind(13, int64_t{r.xdpi}).Bind(14, int64_t{r.ydpi});
    s.Bind(15, int64_t{job.layout.xCopies}).Bind(16, int64_t{job.layout.xSpacing});
    s.Bind(17, int64_t{job.layout.yCopies}).Bind(18, int64_t{job.layout.ySpacing});
    s.Bind(19, int64_t{job.copies}).Bind(20, now);
    // The insert is made durable, so that after a crash the row is still there for CloseOpenRows
    // to find.
    const int rc = RunDurably(s);
    if (rc != SQLITE_DONE) {
        Failed(rc);
        return 0;
    }
    Wrote();
    const int64_t id = m_db.LastInsertId();
    // The arrival is remembered for working out media at checkpoints and endings, and the row is
    // marked open so that CloseOpenRows leaves it alone.
    m_rowsOfRun[id] = job;
    m_openRows.insert(id);
    // Prunes at most once a day since the last pruning; a failure is only traced and does not put
    // the history into a fault.
    if (now - m_lastPruneMs >= kDayMs) {
        const int pruned = PruneRows(now);
        if (pruned != SQLITE_OK) TraceLine("job history: pruning failed: %s", m_db.ErrorText().c_str());
    }
    return id;
}

void CJobHistory::Describe(int64_t id, const JobArrival& job) {
    Call call(*this);
    if (id == 0) return;
    // An ending written later works its media out from this, whether or not the row can be changed now.
    if (auto arrival = m_rowsOfRun.find(id); arrival != m_rowsOfRun.end()) arrival->second = job;
    // While a fault stands, the new description is kept only in memory, and the row itself is not
    // updated later.
    if (m_fault != Fault::None) return;
    auto& s = m_statements->describe;
    s.Bind(1, id);
    if (job.file) {
        s.Bind(2, static_cast<int64_t>(job.file->device))
            .Bind(3, static_cast<int64_t>(job.file->inode))
            .Bind(4, static_cast<int64_t>(job.file->size))
            .Bind(5, job.file->modifiedNs);
    } else {
        // Without a file, the identity columns are cleared, so a row that had a file identity no
        // longer carries one.
        s.BindNull(2).BindNull(3).BindNull(4).BindNull(5);
    }
    const JobRaster& r = job.raster;
    s.Bind(6, int64_t{r.width})
        .Bind(7, int64_t{r.height})
        .Bind(8, int64_t{r.byteperline})
        .Bind(9, int64_t{r.planes});
    s.Bind(10, int64_t{r.xdpi}).Bind(11, int64_t{r.ydpi});
    s.Bind(12, int64_t{job.layout.xCopies}).Bind(13, int64_t{job.layout.xSpacing});
    s.Bind(14, int64_t{job.layout.yCopies}).Bind(15, int64_t{job.layout.ySpacing});
    s.Bind(16, int64_t{job.copies}).Bind(17, Now());
    // A plain step under NORMAL sync, not run durably as the insert and the ending are.
    const int rc = s.Step();
    s.Reset();
    if (rc != SQLITE_DONE)
        Failed(rc);
    else
        Wrote();
}

// Only the first call for a row takes effect, through the statement's first_line_at IS NULL test.
void CJobHistory::FirstLine(int64_t id) {
    Call call(*this);
    if (id == 0 || m_fault != Fault::None) return;
    auto& s = m_statements->firstLine;
    s.Bind(1, id).Bind(2, Now());
    const int rc = s.Step();
    s.Reset();
    if (rc != SQLITE_DONE)
        Failed(rc);
    else
        Wrote();
}

void CJobHistory::Checkpoint(int64_t id, const JobProgress& progress) {
    // Tries the lock rather than waiting, so a print path is never held up by a history call in
    // progress. A checkpoint skipped this way is simply lost; the next checkpoint or the ending
    // carries the progress.
    Call call(*this, std::try_to_lock);
    if (!call.Owns() || id == 0 || m_fault != Fault::None) return;
    JobRecord row;
    if (auto arrival = m_rowsOfRun.find(id); arrival != m_rowsOfRun.end()) row.job = arrival->second;
    row.progress = progress;
    auto& s = m_statements->checkpoint;
    s.Bind(1, id)
        .Bind(2, int64_t{progress.copiesSent})
        .Bind(3, static_cast<int64_t>(progress.lineSetsSent))
        .Bind(4, static_cast<int64_t>(progress.bytesSent));
    BindMedia(s, 5, row.Covered());
    s.Bind(8, Now());
    const int rc = s.Step();
    s.Reset();
    if (rc != SQLITE_DONE)
        Failed(rc);
    else
        Wrote();
}

bool CJobHistory::End(int64_t id, JobOutcome outcome, const std::string& reason, const JobProgress& progress,
                      const std::vector<double>& ink) {
    Call call(*this);
    if (id == 0) return false;
    // The row leaves the open rows at once, whether or not its ending is written.
    m_openRows.erase(id);
    Ending ending{outcome, reason, progress, ink, Now()};
    int rc = SQLITE_OK;
    // Writable may reconnect or write older queued endings first; in that case this ending is
    // written after them.
    if (Writable()) {
        rc = WriteEnding(id, ending);
        if (rc == SQLITE_OK) {
            Wrote();
            return true;
        }
        Failed(rc);
    }
    // When the queue is at kMaxUnwritten, its front entry and that job's arrival are dropped to
    // make room.
    if (m_unwritten.size() >= kMaxUnwritten) {
        m_rowsOfRun.erase(m_unwritten.begin()->first);
        m_unwritten.erase(m_unwritten.begin());
    }
    // A second End for the same id replaces the queued ending. The false result tells the caller
    // that the ending is not yet on disk.
    m_unwritten[id] = std::move(ending);
    return false;
}

// Written durably while the history is working; while a fault stands, the path is neither recorded
// nor queued.
void CJobHistory::KeptCopy(int64_t id, const std::filesystem::path& path) {
    Call call(*this);
    if (id == 0 || m_fault != Fault::None) return;
    auto& s = m_statements->kept;
    s.Bind(1, id).Bind(2, path.string());
    const int rc = RunDurably(s);
    if (rc != SQLITE_DONE)
        Failed(rc);
    else
        Wrote();
}

std::optional<JobRecord> CJobHistory::FindPrinted(const platform::FileIdentity& file) {
    Call call(*this);
    // A history that cannot be written may still be read (another program's write lock does not stop a
    // reader of a WAL database).
    if (!m_statements) return std::nullopt;
    auto& s = m_statements->findPrinted;
    // The parameters follow the query's order: inode and size first, the columns of the
    // jobs_printed_file index, then device and modification time.
    s.Bind(1, static_cast<int64_t>(file.inode))
        .Bind(2, static_cast<int64_t>(file.size))
        .Bind(3, static_cast<int64_t>(file.device))
        .Bind(4, file.modifiedNs);
    // The newest printed row for exactly this file identity, or none. A failed step is traced and
    // read as no match.
    std::optional<JobRecord> row;
    const int rc = s.Step();
    if (rc == SQLITE_ROW)
        row = RowFrom(s);
    else if (rc != SQLITE_DONE)
        TraceLine("job history: looking up a printed file failed: %s", m_db.ErrorText().c_str());
    s.Reset();
    return row;
}

// Collects every row that ReadEach visits. An error gives nullopt with `error` set, and a history
// with no rows yet gives an empty vector.
std::optional<std::vector<JobRecord>> CJobHistory::Read(const std::filesystem::path& file, const Query& query,
                                                        std::string& error) {
    std::vector<JobRecord> rows;
    if (!ReadEach(
            file, query,
            [&rows](const JobRecord& row) {
                rows.push_back(row);
                return true;
            },
            error))
        return std::nullopt;
    return rows;
}

namespace {

// The WHERE clause and its values for a query; the values bound from ?3 on.
struct Filter {
    // ?1 and ?2 take the since and until times as a half-open range, so a row that arrived exactly
    // at untilMs is left out.
    std::string where = "arrived_at >= ?1 AND arrived_at < ?2";
    std::vector<std::string> texts;
};

Filter FilterOf(const CJobHistory::Query& query) {
    Filter f;
    // The id is written into the text as a number, while source and outcome are bound as text.
    // Example: both given produce "source = ?3" and "outcome = ?4"; outcome alone produces
    // "outcome = ?3".
    if (query.id != 0) f.where += " AND id = " + std::to_string(query.id);
    if (query.source) {
        f.texts.emplace_back(JobSourceName(*query.source));
        f.where += " AND source = ?" + std::to_string(f.texts.size() + 2);
    }
    if (query.outcome) {
        f.texts.emplace_back(JobOutcomeName(*query.outcome));
        f.where += " AND outcome = ?" + std::to_string(f.texts.size() + 2);
    }
    return f;
}

}  // namespace

// Reads on a read-only connection of its own rather than the history object's, so it works for any
// history file and does not take the mutex.
bool CJobHistory::ReadEach(const std::filesystem::path& file, const Query& query,
                           const std::function<bool(const JobRecord&)>& each, std::string& error) {
    std::error_code ec;
    // is_regular_file follows links; anything that is not a regular file gets NoDatabaseAt's
    // explanation.
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = NoDatabaseAt(file);
        return false;
    }
    CSqliteConnection db;
    // Waits up to two seconds on another connection's lock before giving up.
    int rc = db.Open(file, CSqliteConnection::Mode::ReadOnly, std::chrono::milliseconds(2000));
    int64_t version = rc == SQLITE_OK ? db.QueryInt("PRAGMA user_version", rc).value_or(0) : 0;
    if (rc == SQLITE_CANTOPEN) {
        // A WAL database on a medium nobody can write to (its shared-memory file cannot be made): as
        // nobody can change it either, it is read as it stands.
        rc = db.Open(file, CSqliteConnection::Mode::Immutable, std::chrono::milliseconds(2000));
        version = rc == SQLITE_OK ? db.QueryInt("PRAGMA user_version", rc).value_or(0) : 0;
    }
    // A file with user_version 0 has no jobs table yet, so it reads as empty rather than as an
    // error.
    if (rc == SQLITE_OK && version == 0) return true;  // made, never written
    const Filter filter = FilterOf(query);
    // One row at a time, straight from the statement: a year of a busy shop is read in the memory of one row.
    std::string sql = "SELECT " + Columns(version) + " FROM jobs WHERE " + filter.where +
                      " ORDER BY arrived_at " + (query.newestFirst ? "DESC, id DESC" : ", id");
    // In SQLite, LIMIT -1 means no limit, which is needed when only an offset is given: limit -1
    // with offset 20 gives "LIMIT -1 OFFSET 20". A negative offset counts as 0.
    if (query.limit >= 0 || query.offset > 0)
        sql += " LIMIT " + std::to_string(query.limit >= 0 ? query.limit : -1) + " OFFSET " +
               std::to_string(std::max<int64_t>(query.offset, 0));
    CSqliteConnection::Statement select;
    if (rc == SQLITE_OK) rc = db.Prepare(sql.c_str(), select);
    if (rc == SQLITE_OK) {
        select.Bind(1, query.sinceMs).Bind(2, query.untilMs);
        for (size_t i = 0; i < filter.texts.size(); ++i)
            select.Bind(static_cast<int>(i + 3), std::string_view(filter.texts[i]));
        for (int step; (step = select.Step()) != SQLITE_DONE;) {
            if (step != SQLITE_ROW) {
                rc = step;
                break;
            }
            // When `each` returns false, the read ends early and still counts as a success.
            if (!each(RowFrom(select))) break;
        }
    }
    if (rc == SQLITE_OK) return true;
    error = "the job history " + file.string() + " cannot be read: " + db.ErrorText();
    // The error for a newer file names its version, since its columns may differ from those this
    // program asks for.
    if (version > kSchemaVersion)
        error += " (it was written by a newer Tessarin, schema version " + std::to_string(version) + ")";
    return false;
}
