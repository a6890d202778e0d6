#pragma once
// The message store's access to SQLite: one database file behind one serial queue.
//
// Every use of the database runs as a block on the queue, so the connection is never used by two
// threads at once. Reads run synchronously on the caller's thread. Writes are coalesced: the
// writes waiting when the queue comes to them run in one transaction (group commit), each
// reported only once that transaction is committed, in the order they were handed over. The file
// is kept in write-ahead mode with normal synchronisation: a commit is one append to the journal,
// and a killed process loses nothing it had committed. Inside a block, statements are
// prepared once per text and kept for the life of the connection; a statement always runs with
// bound values, never with values written into its text. No SQLite exception leaves this layer:
// a statement that cannot be prepared or run reports failure (an update gives false, a query
// gives no result set).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
}  // namespace SQLite
struct sqlite3_stmt;

namespace platform::dispatch {
class Queue;
}

class DXDatabase;

// The rows of one query, read one at a time. A column that the rows do not have, or that holds
// NULL, reads as empty text, none or 0. The set closes itself when it goes away.
class DXResultSet {
public:
    DXResultSet(DXResultSet&& other) noexcept;
    DXResultSet& operator=(DXResultSet&&) = delete;
    ~DXResultSet();

    // Moves to the next row; false after the last one or when reading fails.
    bool next();
    void close();

    std::string stringForColumn(std::string_view name) const;
    // None for NULL and for a column the rows do not have.
    std::optional<std::string> optionalStringForColumn(std::string_view name) const;
    int32_t intForColumn(std::string_view name) const;
    int64_t longLongIntForColumn(std::string_view name) const;
    bool boolForColumn(std::string_view name) const;

    // The same by position, for readers of many rows that look their columns up once.
    int columnIndex(std::string_view name) const;  // -1 when the rows have no such column
    std::string stringForColumnIndex(int index) const;
    std::optional<std::string> optionalStringForColumnIndex(int index) const;
    int64_t longLongIntForColumnIndex(int index) const;
    bool boolForColumnIndex(int index) const { return static_cast<int32_t>(longLongIntForColumnIndex(index)) != 0; }

private:
    friend class DXDatabase;
    DXResultSet(DXDatabase* database, sqlite3_stmt* statement) : database_(database), statement_(statement) {}
    bool readable(int index) const { return statement_ && hasRow_ && index >= 0; }

    DXDatabase* database_;
    sqlite3_stmt* statement_;
    bool hasRow_ = false;
};

// One bound value: text, integer or NULL.
class DXValue {
public:
    DXValue() = default;  // NULL
    DXValue(std::nullopt_t) {}
    DXValue(std::string text) : text_(std::move(text)), kind_(Kind::Text) {}
    DXValue(const char* text) : text_(text), kind_(Kind::Text) {}
    DXValue(const std::optional<std::string>& text);
    DXValue(bool flag) : integer_(flag ? 1 : 0), kind_(Kind::Integer) {}
    DXValue(int32_t integer) : integer_(integer), kind_(Kind::Integer) {}
    DXValue(int64_t integer) : integer_(integer), kind_(Kind::Integer) {}
    // Text bound without a copy: it must outlive the statement's run (an update) or the result
    // set (a query).
    static DXValue borrowed(const std::string& text) {
        DXValue value;
        value.borrowed_ = &text;
        value.kind_ = Kind::Borrowed;
        return value;
    }
    static DXValue borrowed(const std::optional<std::string>& text) { return text ? borrowed(*text) : DXValue(); }

private:
    friend class DXDatabase;
    enum class Kind { Null, Text, Borrowed, Integer };
    std::string text_;
    const std::string* borrowed_ = nullptr;
    int64_t integer_ = 0;
    Kind kind_ = Kind::Null;
};

// The open database as a queue block sees it.
class DXDatabase {
public:
    explicit DXDatabase(std::unique_ptr<SQLite::Database> database);
    ~DXDatabase();
    DXDatabase(const DXDatabase&) = delete;
    DXDatabase& operator=(const DXDatabase&) = delete;

    // Runs a statement that gives no rows; false when it cannot be prepared or fails.
    bool executeUpdate(const std::string& sql, const std::vector<DXValue>& values = {});
    // Runs a query; none when it cannot be prepared or its values cannot be bound.
    std::optional<DXResultSet> executeQuery(const std::string& sql, const std::vector<DXValue>& values = {});

    // Rows changed by the last completed update.
    int64_t changes() const;
    SQLite::Database& sqlite() { return *database_; }

private:
    friend class DXResultSet;
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using StatementPointer = std::unique_ptr<sqlite3_stmt, Finalizer>;
    struct CachedStatement {
        StatementPointer statement;
        bool inUse = false;
    };
    // A prepared statement for the text with the values bound; null when either fails. A text
    // whose cached statement is in use (a query still being read) gets a statement of its own.
    // Statements are SQLite's own, read column by column without a wrapper object per value.
    sqlite3_stmt* prepare(const std::string& sql, const std::vector<DXValue>& values);
    StatementPointer compile(const std::string& sql);
    void release(sqlite3_stmt* statement);

    std::unique_ptr<SQLite::Database> database_;
    std::unordered_map<std::string, CachedStatement> cache_;
    std::unordered_map<const sqlite3_stmt*, CachedStatement*> cachedByStatement_;
    std::map<sqlite3_stmt*, StatementPointer> extra_;
};

// A database file and the serial queue its blocks run on.
class DXDatabaseQueue : public std::enable_shared_from_this<DXDatabaseQueue> {
public:
    // Opens (creating when missing) the file at the path; null when it cannot be opened as a
    // database.
    static std::shared_ptr<DXDatabaseQueue> databaseQueueWithPath(const std::string& path);
    ~DXDatabaseQueue();

    const std::string& path() const { return path_; }
    // Waits for the running block, then closes the file; later blocks get no database.
    void close();

    // Runs the block on the queue and waits for it; the database is null once closed.
    void inDatabase(const std::function<void(DXDatabase* db)>& block);
    // Runs the block as one unit of the next group commit, kept unless the block sets the
    // rollback flag (or throws). True when its changes were kept and committed.
    bool inTransaction(const std::function<void(DXDatabase* db, bool& rollback)>& block);

    // A write of the next group commit; the block tells whether it succeeded (a failed statement
    // changes nothing). The synchronous form waits for the queue's turn, commits on the caller's
    // thread what waits by then (its own write, unless a commit before took it) and gives the
    // block's success once committed. The asynchronous one calls `done` on the database queue
    // after the commit, with the same answer; the calls follow the order of the writes. The
    // database is null once closed.
    using Write = std::function<bool(DXDatabase* db)>;
    using WriteDone = std::function<void(bool committed)>;
    bool inWrite(const Write& block);
    void asyncWrite(Write block, WriteDone done);

private:
    DXDatabaseQueue(std::string path, std::unique_ptr<DXDatabase> database);

    struct PendingWrite {
        Write block;
        WriteDone done;
    };
    // Runs every write waiting now in one transaction, then reports each (on the queue).
    void commitWaitingWrites();
    // One write of a group inside a savepoint, so that its own failure undoes only its changes.
    bool runWrite(DXDatabase& db, const Write& block);

    std::string path_;
    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::unique_ptr<DXDatabase> database_;  // touched only on the queue
    std::mutex writesMutex_;
    std::vector<PendingWrite> waitingWrites_;  // under writesMutex_
    bool commitScheduled_ = false;             // under writesMutex_
};
