/*
 * Wraps SQLite's C API in two owners: the connection handle, closed by CloseDb, and each prepared
 * statement, finalised by its own deleter. Open must succeed before Exec, Prepare or QueryInt,
 * which otherwise return SQLITE_MISUSE. Every returned code passes through Primary, so callers
 * never see extended codes. A failed open drops the handle, so its message is kept in m_error for
 * ErrorText.
 */
#include "engine/SqliteConnection.h"

#include <sqlite3.h>

#include <cstdio>

namespace {

// An extended code keeps its primary code in the low 8 bits: SQLITE_BUSY_SNAPSHOT, 517 (2×256+5),
// becomes 5, SQLITE_BUSY.
int Primary(int rc) {
    return rc & 0xFF;
}

// A file name as an SQLite URI: the characters a URI gives a meaning to are escaped.
std::string FileUri(const std::filesystem::path& file, const char* query) {
    std::string uri = "file:";
    for (unsigned char c : file.string()) {
        // '?' would start the query and '#' a fragment, and '%' must be escaped so that it is not
        // read as the start of an escape: "a?b.db" becomes "file:a%3Fb.db?immutable=1".
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            char escaped[4];
            // Four chars hold "%XX" and the terminator.
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?" + query;
}

}  // namespace

void CSqliteConnection::Statement::Finalize::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

void CSqliteConnection::CloseDb::operator()(sqlite3* db) const {
    // Statements still prepared keep the connection until they are finalised, whatever the order of the
    // members that hold them.
    sqlite3_close_v2(db);
}

CSqliteConnection::Statement& CSqliteConnection::Statement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(m_stmt.get(), index, value);
    return *this;
}

CSqliteConnection::Statement& CSqliteConnection::Statement::Bind(int index, double value) {
    sqlite3_bind_double(m_stmt.get(), index, value);
    return *this;
}

CSqliteConnection::Statement& CSqliteConnection::Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point into a temporary that
    // dies once Bind returns.
    sqlite3_bind_text64(m_stmt.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

CSqliteConnection::Statement& CSqliteConnection::Statement::BindNull(int index) {
    sqlite3_bind_null(m_stmt.get(), index);
    return *this;
}

int CSqliteConnection::Statement::Step() {
    return Primary(sqlite3_step(m_stmt.get()));
}

void CSqliteConnection::Statement::Reset() {
    sqlite3_reset(m_stmt.get());
    // Reset alone keeps the bound values; clearing them means a parameter not bound again reads as
    // NULL on the next use.
    sqlite3_clear_bindings(m_stmt.get());
}

bool CSqliteConnection::Statement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt.get(), column) == SQLITE_NULL;
}

int64_t CSqliteConnection::Statement::Int(int column) const {
    return sqlite3_column_int64(m_stmt.get(), column);
}

double CSqliteConnection::Statement::Real(int column) const {
    return sqlite3_column_double(m_stmt.get(), column);
}

std::string CSqliteConnection::Statement::Text(int column) const {
    const auto* text = sqlite3_column_text(m_stmt.get(), column);
    // SQL NULL gives no pointer and reads as an empty string; IsNull tells it apart from ''. The
    // byte count is taken after the text call, so it measures the UTF-8 form.
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(m_stmt.get(), column)));
}

int CSqliteConnection::Open(const std::filesystem::path& file, Mode mode,
                            std::chrono::milliseconds busyTimeout) {
    // A previous connection closes first, so after a failed Open the object tests false.
    m_db.reset();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    std::string name = file.string();
    if (mode == Mode::ReadOnly) flags = SQLITE_OPEN_READONLY;
    if (mode == Mode::Immutable) {
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = FileUri(file, "immutable=1");
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    m_db.reset(db);  // a failed open still hands back a handle to close
    if (rc != SQLITE_OK) {
        // When the handle exists its message is saved now, because the handle is reset on the next
        // line, and ErrorText then falls back to m_error.
        m_error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        m_db.reset();
        return Primary(rc);
    }
    // A locked database is retried for up to this long before a call gives SQLITE_BUSY.
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    sqlite3_extended_result_codes(db, 1);
    return SQLITE_OK;
}

std::string CSqliteConnection::CodeText(int rc) {
    return sqlite3_errstr(rc);
}

std::string CSqliteConnection::ErrorText() const {
    return m_db ? sqlite3_errmsg(m_db.get()) : m_error;
}

bool CSqliteConnection::IsReadOnly() const {
    return m_db && sqlite3_db_readonly(m_db.get(), "main") == 1;
}

int CSqliteConnection::Exec(const char* sql) {
    if (!m_db) return SQLITE_MISUSE;
    return Primary(sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr));
}

int CSqliteConnection::Prepare(const char* sql, Statement& statement) {
    if (!m_db) return SQLITE_MISUSE;
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in sql is prepared. On failure stmt stays null, so the Statement
    // ends empty and finalises whatever it held before.
    const int rc =
        Primary(sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
    statement.m_stmt.reset(stmt);
    return rc;
}

std::optional<int64_t> CSqliteConnection::QueryInt(const char* sql, int& rc) {
    Statement statement;
    rc = Prepare(sql, statement);
    if (rc != SQLITE_OK) return std::nullopt;
    rc = statement.Step();
    if (rc != SQLITE_ROW) return std::nullopt;
    // A row found counts as success: SQLITE_ROW becomes SQLITE_OK. No row leaves rc as SQLITE_DONE
    // with nullopt.
    rc = SQLITE_OK;
    return statement.Int(0);
}

int64_t CSqliteConnection::LastInsertId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db.get()) : 0;
}

int64_t CSqliteConnection::Changes() const {
    return m_db ? sqlite3_changes64(m_db.get()) : 0;
}
