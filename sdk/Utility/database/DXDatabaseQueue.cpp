#include "sdk/Utility/database/DXDatabaseQueue.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "platform/dispatch/Queue.h"

// ---- Values

DXValue::DXValue(const std::optional<std::string>& text) {
    if (!text) return;
    text_ = *text;
    kind_ = Kind::Text;
}

// ---- Result sets

DXResultSet::DXResultSet(DXDatabase* database, SQLite::Statement* statement)
    : database_(database), statement_(statement) {
    int count = statement->getColumnCount();
    columnNames_.reserve(count);
    for (int i = 0; i < count; ++i) columnNames_.emplace_back(statement->getColumnName(i));
}

DXResultSet::DXResultSet(DXResultSet&& other) noexcept
    : database_(other.database_), statement_(other.statement_), columnNames_(std::move(other.columnNames_)) {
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
    return statement_->tryExecuteStep() == SQLITE_ROW;
}

int DXResultSet::columnIndex(std::string_view name) const {
    // The first column of that name, as SQLite's own lookup by name takes it.
    for (size_t i = 0; i < columnNames_.size(); ++i)
        if (columnNames_[i] == name) return static_cast<int>(i);
    return -1;
}

std::optional<std::string> DXResultSet::optionalStringForColumnIndex(int index) const {
    if (!statement_ || !statement_->hasRow() || index < 0) return std::nullopt;
    SQLite::Column column = statement_->getColumn(index);
    if (column.isNull()) return std::nullopt;
    return column.getString();
}

std::string DXResultSet::stringForColumnIndex(int index) const {
    return optionalStringForColumnIndex(index).value_or(std::string());
}

int64_t DXResultSet::longLongIntForColumnIndex(int index) const {
    if (!statement_ || !statement_->hasRow() || index < 0) return 0;
    return statement_->getColumn(index).getInt64();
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

DXDatabase::DXDatabase(std::unique_ptr<SQLite::Database> database) : database_(std::move(database)) {}

DXDatabase::~DXDatabase() {
    // Statements first: the connection cannot close while any is still prepared.
    extra_.clear();
    cachedByStatement_.clear();
    cache_.clear();
}

SQLite::Statement* DXDatabase::prepare(const std::string& sql, const std::vector<DXValue>& values) {
    SQLite::Statement* statement = nullptr;
    try {
        auto& cached = cache_[sql];
        if (!cached.statement) {
            cached.statement = std::make_unique<SQLite::Statement>(*database_, sql);
            cachedByStatement_[cached.statement.get()] = &cached;
        }
        if (!cached.inUse) {
            cached.inUse = true;
            statement = cached.statement.get();
        } else {
            auto own = std::make_unique<SQLite::Statement>(*database_, sql);
            statement = own.get();
            extra_.emplace(statement, std::move(own));
        }
        for (size_t i = 0; i < values.size(); ++i) {
            const DXValue& value = values[i];
            int index = static_cast<int>(i) + 1;
            switch (value.kind_) {
                case DXValue::Kind::Null:
                    statement->bind(index);
                    break;
                case DXValue::Kind::Text:
                    statement->bind(index, value.text_);
                    break;
                case DXValue::Kind::Borrowed:
                    statement->bindNoCopy(index, *value.borrowed_);
                    break;
                case DXValue::Kind::Integer:
                    statement->bind(index, value.integer_);
                    break;
            }
        }
        return statement;
    } catch (const std::exception&) {
        if (statement)
            release(statement);
        else if (auto it = cache_.find(sql); it != cache_.end() && !it->second.statement)
            cache_.erase(it);
        return nullptr;
    }
}

void DXDatabase::release(SQLite::Statement* statement) {
    // Reset so that a finished read holds no lock on the file, and clear the bound texts.
    statement->tryReset();
    try {
        statement->clearBindings();
    } catch (const std::exception&) {
    }
    if (auto cached = cachedByStatement_.find(statement); cached != cachedByStatement_.end()) {
        cached->second->inUse = false;
        return;
    }
    extra_.erase(statement);
}

bool DXDatabase::executeUpdate(const std::string& sql, const std::vector<DXValue>& values) {
    SQLite::Statement* statement = prepare(sql, values);
    if (!statement) return false;
    int rc = statement->tryExecuteStep();
    release(statement);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

std::optional<DXResultSet> DXDatabase::executeQuery(const std::string& sql, const std::vector<DXValue>& values) {
    SQLite::Statement* statement = prepare(sql, values);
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
        // The queue already keeps the connection to one thread at a time: SQLite's own lock on
        // every call would only add cost.
        auto sqlite = std::make_unique<SQLite::Database>(
            path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
        // SQLite opens lazily: read the schema now, so that a file that is no database (or a
        // folder in its place) fails here and not at the first statement.
        sqlite->exec("SELECT count(*) FROM sqlite_master");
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
    bool committed = false;
    queue_->sync([&] {
        DXDatabase* db = database_.get();
        if (!db || !db->executeUpdate("BEGIN EXCLUSIVE TRANSACTION")) return;
        bool rollback = false;
        try {
            block(db, rollback);
        } catch (...) {
            rollback = true;
        }
        if (rollback) {
            db->executeUpdate("ROLLBACK TRANSACTION");
            return;
        }
        committed = db->executeUpdate("COMMIT TRANSACTION");
        if (!committed) db->executeUpdate("ROLLBACK TRANSACTION");
    });
    return committed;
}
