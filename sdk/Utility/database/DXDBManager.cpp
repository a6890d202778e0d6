// The message store: the store object, opening and closing per account, the schema and the
// conversion of the previous one.
#include "sdk/Utility/database/DXDBManager.h"

#include "platform/foundation/TextCase.h"
#include "sdk/Core/NBDataFolder.h"
#include "sdk/Utility/database/DXDatabaseQueue.h"

namespace {

// The file is "<folder>/<name>.db": a name that holds a path separator (or a NUL, which ends
// the path early) would put it somewhere else.
bool isUsableFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

// ---- The store

DXDBManager::DXDBManager() { sdkSettingPlistPath(); }

DXDBManager::~DXDBManager() {
    if (databaseQueue_) databaseQueue_->close();
}

DXDBManager& DXDBManager::sharedInstance() {
    // Never destroyed: other process-wide objects may still use the store while the process ends.
    static DXDBManager* shared = new DXDBManager();
    return *shared;
}

DXDBManager::Account DXDBManager::loginAccount() const {
    std::lock_guard lock(fieldsMutex_);
    return loginAccount_;
}

void DXDBManager::setLoginAccount(Account account) {
    std::lock_guard lock(fieldsMutex_);
    loginAccount_ = std::move(account);
}

std::shared_ptr<DXDatabaseQueue> DXDBManager::databaseQueue() const {
    std::lock_guard lock(fieldsMutex_);
    return databaseQueue_;
}

void DXDBManager::setDatabaseQueue(std::shared_ptr<DXDatabaseQueue> queue) {
    std::lock_guard lock(fieldsMutex_);
    databaseQueue_ = std::move(queue);
}

std::optional<std::string> DXDBManager::dbDirectoryPath() const { return NBDataFolderPath(); }

std::optional<std::string> DXDBManager::dbPath() const {
    auto queue = databaseQueue();
    if (!queue) return std::nullopt;
    return queue->path();
}

std::shared_ptr<DXDatabaseQueue> DXDBManager::queueForAccount(const Account& account) const {
    std::lock_guard lock(fieldsMutex_);
    if (!account || !loginAccount_ || *account != *loginAccount_) return nullptr;
    return databaseQueue_;
}

bool DXDBManager::runUpdate(const std::shared_ptr<DXDatabaseQueue>& queue, const std::string& sql,
                            const std::vector<DXValue>& values) {
    return runWrite(queue, [&](DXDatabase& db) { return db.executeUpdate(sql, values); });
}

bool DXDBManager::runWrite(const std::shared_ptr<DXDatabaseQueue>& queue,
                           const std::function<bool(DXDatabase& db)>& work) {
    if (!queue) return false;
    bool succeeded = false;
    const bool committed = queue->inWrite([&](DXDatabase* db) {
        succeeded = db && work(*db);
        return true;
    });
    return committed && succeeded;
}

// ---- Opening and closing

std::optional<NBError> DXDBManager::openNimbrelDatabaseWithAccount(const Account& account) {
    return sharedInstance().openWithAccount(account);
}

void DXDBManager::closeNimbrelDatabase() { sharedInstance()._closeNimbrelDatabase(); }

void DXDBManager::_closeNimbrelDatabase() {
    std::lock_guard lock(openMutex_);
    closeLocked();
}

void DXDBManager::closeLocked() {
    auto queue = databaseQueue();
    setDatabaseQueue(nullptr);
    setLoginAccount(std::nullopt);
    // Waits for a block still running on it; operations that took the queue before it was
    // cleared find it closed and fail quietly.
    if (queue) queue->close();
}

std::optional<NBError> DXDBManager::openWithAccount(const Account& account) {
    if (!account || account->empty()) return NBError::make(NBErrorTexts::InvalidStoreAccount);
    std::string lowered = platform::lowercaseString(*account);
    if (!isUsableFileName(lowered)) return NBError::make(NBErrorTexts::InvalidStoreAccount);

    std::lock_guard lock(openMutex_);
    auto folder = dbDirectoryPath();
    if (!folder || folder->empty()) return NBError::make(NBErrorTexts::DatabasePathError);
    std::string path = *folder + "/" + lowered + ".db";

    if (auto current = databaseQueue()) {
        if (current->path() == path) {
            setLoginAccount(lowered);
            return std::nullopt;
        }
        closeLocked();
    }

    setLoginAccount(lowered);
    auto opened = DXDatabaseQueue::databaseQueueWithPath(path);
    setDatabaseQueue(opened);
    if (!opened) {
        closeLocked();
        return NBError::make(NBErrorCode::DatabaseFailed);
    }
    createTables();
    insertProfileRow(lowered);
    return std::nullopt;
}

// The account's profile row exists from its first open on, so that the ignored-group list,
// written as an update of that row, is always kept.
void DXDBManager::insertProfileRow(const std::string& account) {
    runUpdate(databaseQueue(), "INSERT OR IGNORE INTO 'Profile' ('account') VALUES (?)", {account});
}

// ---- Schema

void DXDBManager::createTables() {
    auto queue = databaseQueue();
    if (!queue) return;
    queue->inDatabase([this](DXDatabase* db) {
        createConversationTableForDB(db);
        createMessageTableForDB(db);
        createGroupTableForDB(db);
        createReceiptTableForDB(db);
        createProfileTableForDB(db);
    });
    performMigrationIfNecessary();
}

void DXDBManager::createConversationTableForDB(DXDatabase* db) {
    if (!db) return;
    db->executeUpdate(
        "CREATE TABLE IF NOT EXISTS 'Conversation' ('chatter' VARCHAR PRIMARY KEY NOT NULL UNIQUE, "
        "'isGroupConversation' INTEGER,'enableUnreadMessagesCountEvent' BOOL, 'extention' VARCHAR)");
}

void DXDBManager::createMessageTableForDB(DXDatabase* db) {
    if (!db) return;
    db->executeUpdate(
        "CREATE TABLE IF NOT EXISTS 'MessageV1' ('messageId' VARCHAR NOT NULL UNIQUE, "
        "'conversationChatter' VARCHAR, 'mfrom' VARCHAR, 'mto' VARCHAR, 'isGroup' INTEGER, "
        "'groupSenderName' VARCHAR, 'requireBeforeSend' INTEGER, 'requireOnServer' INTEGER, "
        "'deliveryState' INTEGER, 'messageBodies' VARCHAR, 'ext' VARCHAR, 'mtimestamp' LONG LONG, "
        "'isRead' INTEGER, 'isReadAcked' INTEGER, 'isDeliveredAcked' INTEGER, 'isAnonymous' INTEGER)");
    db->executeUpdate(
        "CREATE INDEX IF NOT EXISTS MessageV1_index ON MessageV1 (messageId,conversationChatter,mtimestamp)");
    // The index above leads with the id, so it cannot serve the conversation queries (filter by
    // chatter, order by time); without this one every page load reads the whole table.
    db->executeUpdate(
        "CREATE INDEX IF NOT EXISTS MessageV1_chatter_time_index ON MessageV1 (conversationChatter,mtimestamp)");
    // The unread counts of the conversation list search this one instead of counting every row.
    db->executeUpdate(
        "CREATE INDEX IF NOT EXISTS MessageV1_chatter_read_index ON MessageV1 (conversationChatter,isRead)");
}

void DXDBManager::createGroupTableForDB(DXDatabase* db) {
    if (!db) return;
    db->executeUpdate(
        "CREATE TABLE IF NOT EXISTS 'Group' ('groupId' VARCHAR PRIMARY KEY NOT NULL UNIQUE, "
        "'groupSubject' VARCHAR, 'groupDescription' VARCHAR, 'groupStyle' INTEGER, 'maxUsersCount' INTEGER, "
        "'owner' VARCHAR, 'admins' VARCHAR, 'members' VARCHAR, 'outcasts' VARCHAR, 'occupantsMap' VARCHAR)");
}

void DXDBManager::createReceiptTableForDB(DXDatabase* db) {
    if (!db) return;
    db->executeUpdate(
        "CREATE TABLE IF NOT EXISTS 'Receipt' ('receiptId' VARCHAR NOT NULL, 'from' VARCHAR, 'to' VARCHAR, "
        "'timestamp' LONG LONG, 'isGroup' INTEGER, 'isAnonymous' INTEGER, 'type' INTEGER)");
}

void DXDBManager::createProfileTableForDB(DXDatabase* db) {
    if (!db) return;
    db->executeUpdate(
        "CREATE TABLE IF NOT EXISTS 'Profile' ('account' VARCHAR PRIMARY KEY NOT NULL UNIQUE, "
        "'ignoredGroupIds' VARCHAR, 'blackList' VARCHAR)");
}

void DXDBManager::performMigrationIfNecessary() {
    auto queue = databaseQueue();
    if (!queue) return;

    // The previous message table: its rows are read as messages and written into the new table,
    // and the table is dropped, in one transaction, so an interruption loses nothing and the next
    // open starts over. A row whose id is already in the new table is skipped.
    queue->inTransaction([this](DXDatabase* db, bool& rollback) {
        auto count = db->executeQuery("SELECT COUNT(*) AS count FROM sqlite_master WHERE type='table' and name = ?",
                                      {kOldMessageTable});
        if (!count || !count->next() || count->intForColumn("count") == 0) return;
        count->close();

        Messages messages;
        auto rows = db->executeQuery("SELECT * FROM 'Message'");
        if (!rows) {
            rollback = true;
            return;
        }
        while (rows->next())
            if (auto message = messageFromResultSet(*rows)) messages.push_back(message);
        rows->close();
        for (const auto& message : messages) _insertMessage(message, *db);
        if (!db->executeUpdate("DROP TABLE IF EXISTS 'Message'")) rollback = true;
    });

    // Files made before conversations had an extension lack its column.
    queue->inDatabase([](DXDatabase* db) {
        if (!db) return;
        auto columns = db->executeQuery("PRAGMA TABLE_INFO(Conversation)");
        if (!columns) return;
        bool hasExtension = false;
        while (columns->next())
            if (columns->stringForColumn("name") == "extention") hasExtension = true;
        columns->close();
        if (!hasExtension) db->executeUpdate("ALTER TABLE Conversation ADD extention VARCHAR DEFAULT ''");
    });
}
