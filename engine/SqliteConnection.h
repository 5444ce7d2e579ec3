#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// One connection to an SQLite database file, closed with the object, and its prepared statements. Calls
// give SQLite's primary result code (SQLITE_OK, SQLITE_BUSY, ...), which is all a caller decides on; the
// connection keeps the text of the last error for the operator.
class CSqliteConnection {
public:
    // Immutable: read-only, and promised that nobody writes the file meanwhile, which lets SQLite read a WAL
    // database on a medium where it cannot make the shared-memory file.
    enum class Mode { ReadWriteCreate, ReadOnly, Immutable };

    // A prepared statement; parameters count from 1, columns from 0. Reset before it is used again.
    class Statement {
    public:
        Statement() = default;
        Statement(Statement&&) noexcept = default;
        Statement& operator=(Statement&&) noexcept = default;

        explicit operator bool() const { return m_stmt != nullptr; }
        Statement& Bind(int index, int64_t value);
        Statement& Bind(int index, double value);
        Statement& Bind(int index, std::string_view text);
        Statement& BindNull(int index);
        // SQLITE_ROW while there are rows, SQLITE_DONE at the end, else the error.
        int Step();
        void Reset();

        bool IsNull(int column) const;
        int64_t Int(int column) const;
        double Real(int column) const;
        std::string Text(int column) const;

    private:
        friend class CSqliteConnection;
        struct Finalize {
            void operator()(sqlite3_stmt* stmt) const;
        };
        std::unique_ptr<sqlite3_stmt, Finalize> m_stmt;
    };

    CSqliteConnection() = default;

    // SQLITE_OK, or why the file cannot be opened (a read-write open of a file that cannot be written falls
    // back to reading it, as SQLite does; IsReadOnly tells).
    int Open(const std::filesystem::path& file, Mode mode, std::chrono::milliseconds busyTimeout);
    void Close() { m_db.reset(); }
    explicit operator bool() const { return m_db != nullptr; }
    bool IsReadOnly() const;

    // Runs statements that return no rows.
    int Exec(const char* sql);
    int Prepare(const char* sql, Statement& statement);
    // The first column of the first row of a query.
    std::optional<int64_t> QueryInt(const char* sql, int& rc);
    int64_t LastInsertId() const;
    // Rows the last INSERT, UPDATE or DELETE changed.
    int64_t Changes() const;

    // The last error in words: SQLite's message for the last call that failed, or why the open failed.
    // Read it before the next call on the connection.
    std::string ErrorText() const;
    // SQLite's words for a result code.
    static std::string CodeText(int rc);

private:
    struct CloseDb {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, CloseDb> m_db;
    std::string m_error;
};
