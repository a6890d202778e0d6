#include "sdk/Utility/database/DXDatabaseQueue.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/HomeFolder.h"

// ---- Values

DXValue::DXValue(const std::optional<std::string>& text) {
    if (!text) return;
    text_ = *text;
    kind_ = Kind::Text;
}

// ---- Result sets

DXResultSet::DXResultSet(DXResultSet&& other) noexcept
    : database_(other.database_), statement_(other.statement_), hasRow_(other.hasRow_) {
    other.statement_ = nullptr;
}

DXResultSet::~DXResultSet() { close(); }

void DXResultSet::close() {
    if (!statement_) return;
    database_->release(statement_);
    statement_ = nullptr;
}

bool DXResultSet::next() {
    if (!statement_) return false;
    hasRow_ = sqlite3_step(statement_) == SQLITE_ROW;
    // The last row read or a failure ends the set: stepping on would start the query again.
    if (!hasRow_) close();
    return hasRow_;
}

int DXResultSet::columnIndex(std::string_view name) const {
    if (!statement_) return -1;
    // The first column of that name, as SQLite's own lookup by name takes it.
    int count = sqlite3_column_count(statement_);
    for (int i = 0; i < count; ++i)
        if (const char* column = sqlite3_column_name(statement_, i); column && name == column) return i;
    return -1;
}

std::optional<std::string> DXResultSet::optionalStringForColumnIndex(int index) const {
    if (!readable(index) || sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::nullopt;
    // Read as bytes, so that text holding a NUL comes back whole.
    auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, index));
    int length = sqlite3_column_bytes(statement_, index);
    return bytes ? std::string(bytes, length) : std::string();
}

std::string DXResultSet::stringForColumnIndex(int index) const {
    return optionalStringForColumnIndex(index).value_or(std::string());
}

int64_t DXResultSet::longLongIntForColumnIndex(int index) const {
    return readable(index) ? sqlite3_column_int64(statement_, index) : 0;
}

std::optional<std::string> DXResultSet::optionalStringForColumn(std::string_view name) const {
    return optionalStringForColumnIndex(columnIndex(name));
}

std::string DXResultSet::stringForColumn(std::string_view name) const {
    return stringForColumnIndex(columnIndex(name));
}

int64_t DXResultSet::longLongIntForColumn(std::string_view name) const {
    return longLongIntForColumnIndex(columnIndex(name));
}

int32_t DXResultSet::intForColumn(std::string_view name) const {
    return static_cast<int32_t>(longLongIntForColumn(name));
}

bool DXResultSet::boolForColumn(std::string_view name) const { return intForColumn(name) != 0; }

// ---- Database

void DXDatabase::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

DXDatabase::DXDatabase(std::unique_ptr<SQLite::Database> database) : database_(std::move(database)) {}

DXDatabase::~DXDatabase() {
    // Statements first: the connection cannot close while any is still prepared.
    extra_.clear();
    cachedByStatement_.clear();
    cache_.clear();
}

DXDatabase::StatementPointer DXDatabase::compile(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    int rc =
        sqlite3_prepare_v2(database_->getHandle(), sql.c_str(), static_cast<int>(sql.size()) + 1, &statement, nullptr);
    StatementPointer compiled(statement);
    // Null too for a text of no statement at all (only white space or comments).
    if (rc != SQLITE_OK) compiled.reset();
    return compiled;
}

sqlite3_stmt* DXDatabase::prepare(const std::string& sql, const std::vector<DXValue>& values) {
    sqlite3_stmt* statement = nullptr;
    auto [cached, made] = cache_.try_emplace(sql);
    if (made) {
        cached->second.statement = compile(sql);
        if (!cached->second.statement) {
            cache_.erase(cached);
            return nullptr;
        }
        cachedByStatement_[cached->second.statement.get()] = &cached->second;
    }
    if (!cached->second.inUse) {
        cached->second.inUse = true;
        statement = cached->second.statement.get();
    } else {
        auto own = compile(sql);
        if (!own) return nullptr;
        statement = own.get();
        extra_.emplace(statement, std::move(own));
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const DXValue& value = values[i];
        int index = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        switch (value.kind_) {
            case DXValue::Kind::Null:
                rc = sqlite3_bind_null(statement, index);
                break;
            case DXValue::Kind::Text:
                rc = sqlite3_bind_text(statement, index, value.text_.data(), static_cast<int>(value.text_.size()),
                                       SQLITE_TRANSIENT);
                break;
            case DXValue::Kind::Borrowed:
                rc = sqlite3_bind_text(statement, index, value.borrowed_->data(),
                                       static_cast<int>(value.borrowed_->size()), SQLITE_STATIC);
                break;
            case DXValue::Kind::Integer:
                rc = sqlite3_bind_int64(statement, index, value.integer_);
                break;
        }
        if (rc != SQLITE_OK) {
            release(statement);
            return nullptr;
        }
    }
    return statement;
}

void DXDatabase::release(sqlite3_stmt* statement) {
    // Reset so that a finished read holds no lock on the file, and clear the bound texts.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (auto cached = cachedByStatement_.find(statement); cached != cachedByStatement_.end()) {
        cached->second->inUse = false;
        return;
    }
    extra_.erase(statement);
}

bool DXDatabase::executeUpdate(const std::string& sql, const std::vector<DXValue>& values) {
    sqlite3_stmt* statement = prepare(sql, values);
    if (!statement) return false;
    int rc = sqlite3_step(statement);
    release(statement);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

std::optional<DXResultSet> DXDatabase::executeQuery(const std::string& sql, const std::vector<DXValue>& values) {
    sqlite3_stmt* statement = prepare(sql, values);
    if (!statement) return std::nullopt;
    return DXResultSet(this, statement);
}

int64_t DXDatabase::changes() const { return sqlite3_changes64(database_->getHandle()); }

// ---- Queue

DXDatabaseQueue::DXDatabaseQueue(std::string path, std::unique_ptr<DXDatabase> database)
    : path_(std::move(path)),
      queue_(platform::dispatch::Queue::serial("nimbrel.database")),
      database_(std::move(database)) {}

DXDatabaseQueue::~DXDatabaseQueue() = default;

std::shared_ptr<DXDatabaseQueue> DXDatabaseQueue::databaseQueueWithPath(const std::string& path) {
    try {
        platform::makeDatabaseFilesPrivate(path);
        // The queue already keeps the connection to one thread at a time: SQLite's own lock on
        // every call would only add cost.
        auto sqlite = std::make_unique<SQLite::Database>(
            path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
        // SQLite opens lazily: read the schema now, so that a file that is no database (or a
        // folder in its place) fails here and not at the first statement.
        sqlite->exec("SELECT count(*) FROM sqlite_master");
        // Write-ahead: a commit appends to the journal and syncs only at checkpoints. What a
        // committed transaction wrote survives the process being killed; a power cut can take
        // back the last commits, never leave a torn file.
        sqlite->exec("PRAGMA journal_mode=WAL");
        sqlite->exec("PRAGMA synchronous=NORMAL");
        // SQLite keeps up to 2 MB of pages by default; a burst of received messages fills it. Its
        // writes append and its reads are pages of 20 rows, served as well from the system's
        // file cache: 512 KiB keeps the tree's inner pages.
        sqlite->exec("PRAGMA cache_size=-512");
        auto database = std::make_unique<DXDatabase>(std::move(sqlite));
        return std::shared_ptr<DXDatabaseQueue>(new DXDatabaseQueue(path, std::move(database)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

void DXDatabaseQueue::close() {
    queue_->sync([this] { database_.reset(); });
}

void DXDatabaseQueue::inDatabase(const std::function<void(DXDatabase* db)>& block) {
    queue_->sync([&] { block(database_.get()); });
}

bool DXDatabaseQueue::inTransaction(const std::function<void(DXDatabase* db, bool& rollback)>& block) {
    return inWrite([&](DXDatabase* db) {
        bool rollback = false;
        block(db, rollback);
        return !rollback;
    });
}

bool DXDatabaseQueue::inWrite(const Write& block) {
    // A write from a block already on the queue joins what runs now: waiting would never end.
    if (queue_->isCurrent()) return database_ && runWrite(*database_, block);
    bool committed = false;
    {
        std::lock_guard lock(writesMutex_);
        waitingWrites_.push_back(
            {[&block](DXDatabase* db) { return block(db); }, [&committed](bool succeeded) { committed = succeeded; }});
    }
    // The caller's thread commits what waits, its own write among it, once the queue is its turn
    // (at once when idle): no thread to wake and none to wake it. A commit already scheduled may
    // have taken the write; its answer came then.
    queue_->sync([this] { commitWaitingWrites(); });
    return committed;
}

void DXDatabaseQueue::asyncWrite(Write block, WriteDone done) {
    std::lock_guard lock(writesMutex_);
    waitingWrites_.push_back({std::move(block), std::move(done)});
    if (commitScheduled_) return;
    commitScheduled_ = true;
    queue_->async([self = shared_from_this()] { self->commitWaitingWrites(); });
}

void DXDatabaseQueue::commitWaitingWrites() {
    std::vector<PendingWrite> writes;
    {
        std::lock_guard lock(writesMutex_);
        writes.swap(waitingWrites_);
        commitScheduled_ = false;
    }
    if (writes.empty()) return;
    std::vector<bool> succeeded(writes.size(), false);
    bool committed = false;
    DXDatabase* db = database_.get();
    if (db && db->executeUpdate("BEGIN IMMEDIATE TRANSACTION")) {
        bool anyKept = false;
        for (size_t i = 0; i < writes.size(); ++i) anyKept = (succeeded[i] = runWrite(*db, writes[i].block)) || anyKept;
        // Nothing to keep: no commit (and no sync) for it.
        committed = anyKept && db->executeUpdate("COMMIT TRANSACTION");
        if (!committed) db->executeUpdate("ROLLBACK TRANSACTION");
    }
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i].done) writes[i].done(committed && succeeded[i]);
}

bool DXDatabaseQueue::runWrite(DXDatabase& db, const Write& block) {
    if (!db.executeUpdate("SAVEPOINT write")) return false;
    bool succeeded = false;
    try {
        succeeded = block(&db);
    } catch (...) {
        succeeded = false;
    }
    if (!succeeded) db.executeUpdate("ROLLBACK TO SAVEPOINT write");
    db.executeUpdate("RELEASE SAVEPOINT write");
    return succeeded;
}
