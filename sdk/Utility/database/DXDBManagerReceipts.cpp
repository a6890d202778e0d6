// The message store's receipt rows (table "Receipt": receipts waiting for the session) and the
// account's profile row (table "Profile": the group ids whose push notifications are ignored).
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/DXDatabaseQueue.h"
#include "sdk/Utility/database/DXStoreText.h"

// ---- Receipt rows

std::shared_ptr<NBReceipt> DXDBManager::receiptFromResultSet(const DXResultSet& row) {
    // Reads the current row by column name; the receiptId column fills the receipt's chat id. A
    // column that is missing or NULL reads as empty text, false or 0, so a row is never rejected
    // here.
    auto receipt = NBReceipt::init();
    receipt->setChatId(row.stringForColumn("receiptId"));
    receipt->setFrom(row.stringForColumn("from"));
    receipt->setTo(row.stringForColumn("to"));
    receipt->setIsGroup(row.boolForColumn("isGroup"));
    receipt->setIsAnonymous(row.boolForColumn("isAnonymous"));
    receipt->setTimestamp(row.longLongIntForColumn("timestamp"));
    receipt->setType(row.intForColumn("type"));
    return receipt;
}

// The verb is pasted in front of INTO, so it must be a whole SQL verb such as INSERT or REPLACE.
// The values are bound in the order of the column list, with the type narrowed to a 32-bit
// integer. A null receipt gives false without touching the database, as does a statement that
// fails.
bool DXDBManager::writeReceipt(const char* verb, const std::shared_ptr<NBReceipt>& receipt, DXDatabase& db) {
    if (!receipt) return false;
    std::string sql = std::string(verb) +
                      " INTO 'Receipt' ('receiptId','from','to','isGroup','isAnonymous','timestamp','type') "
                      "VALUES (?,?,?,?,?,?,?)";
    return db.executeUpdate(sql, {receipt->chatId(), receipt->from(), receipt->to(), receipt->isGroup(),
                                  receipt->isAnonymous(), receipt->timestamp(), static_cast<int32_t>(receipt->type())});
}

// The underscore forms run on a database that a block already holds. The public methods and their
// loops call them from inside one write.
bool DXDBManager::_insertReceipt(const std::shared_ptr<NBReceipt>& receipt, DXDatabase& db) {
    return writeReceipt("INSERT", receipt, db);
}

// The table has no unique column, so a replace adds a row as an insert does.
bool DXDBManager::_replaceReceipt(const std::shared_ptr<NBReceipt>& receipt, DXDatabase& db) {
    return writeReceipt("REPLACE", receipt, db);
}

// Matches on id and type together, so a receipt of another type with the same id stays. Since no
// column is unique, every matching row is deleted.
bool DXDBManager::_deleteReceipt(const std::shared_ptr<NBReceipt>& receipt, DXDatabase& db) {
    if (!receipt) return false;
    return db.executeUpdate("DELETE FROM 'Receipt' WHERE receiptId=? AND type=?",
                            {receipt->chatId(), static_cast<int32_t>(receipt->type())});
}

namespace {}  // namespace

bool DXDBManager::insertReceipt(const std::shared_ptr<NBReceipt>& receipt) {
    // The block's answer is what runWrite is given for this single write.
    return runWrite(databaseQueue(), [&](DXDatabase& db) { return _insertReceipt(receipt, db); });
}

bool DXDBManager::insertReceipts(const Receipts& receipts) {
    // An empty list answers false before the queue is asked for.
    if (receipts.empty()) return false;
    auto queue = databaseQueue();
    if (!queue) return false;
    // The block never sets the rollback flag and does not look at the answers of single inserts.
    // The result therefore tells only whether the group was committed, not whether each row went
    // in.
    return queue->inTransaction([&](DXDatabase* db, bool&) {
        for (const auto& receipt : receipts) _insertReceipt(receipt, *db);
    });
}

bool DXDBManager::replaceReceipt(const std::shared_ptr<NBReceipt>& receipt) {
    return runWrite(databaseQueue(), [&](DXDatabase& db) { return _replaceReceipt(receipt, db); });
}

void DXDBManager::replaceReceipts(const Receipts& receipts) {
    if (receipts.empty()) return;
    // The block answers true whatever the single replaces gave, so the rows that were written are
    // kept even when another row fails.
    runWrite(databaseQueue(), [&](DXDatabase& db) {
        for (const auto& receipt : receipts) _replaceReceipt(receipt, db);
        return true;
    });
}

bool DXDBManager::deleteReceipt(const std::shared_ptr<NBReceipt>& receipt) {
    return runWrite(databaseQueue(), [&](DXDatabase& db) { return _deleteReceipt(receipt, db); });
}

void DXDBManager::deleteReceipts(const Receipts& receipts) {
    if (receipts.empty()) return;
    // As with replaceReceipts, a failed delete does not undo the ones before it.
    runWrite(databaseQueue(), [&](DXDatabase& db) {
        for (const auto& receipt : receipts) _deleteReceipt(receipt, db);
        return true;
    });
}

bool DXDBManager::deleteAllReceiptsForType(int64_t type, const Account& account) {
    // Uses the account's queue rather than databaseQueue(), and deletes every receipt of that type
    // in it.
    return runUpdate(queueForAccount(account), "DELETE FROM 'Receipt' WHERE type=?", {static_cast<int32_t>(type)});
}

std::optional<DXDBManager::Receipts> DXDBManager::fetchReceipts(const std::shared_ptr<DXDatabaseQueue>& queue,
                                                                const std::string& sql,
                                                                const std::vector<DXValue>& values) {
    // Gives none only when there is no queue. A closed database, a query that fails or no matching
    // rows all give an empty list instead.
    if (!queue) return std::nullopt;
    Receipts receipts;
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        auto rows = db->executeQuery(sql, values);
        if (!rows) return;
        while (rows->next()) receipts.push_back(receiptFromResultSet(*rows));
    });
    return receipts;
}

std::shared_ptr<NBReceipt> DXDBManager::fetchReceiptForID(const std::string& receiptId, int64_t type) {
    // An empty id answers null without running a query. When several rows match, the first row the
    // query returns is the one taken.
    if (receiptId.empty()) return nullptr;
    auto receipts = fetchReceipts(databaseQueue(), "SELECT * FROM 'Receipt' WHERE receiptId=? AND type=?",
                                  {receiptId, static_cast<int32_t>(type)});
    if (!receipts || receipts->empty()) return nullptr;
    return receipts->front();
}

std::optional<DXDBManager::Receipts> DXDBManager::fetchReceiptsForIDs(const Ids& receiptIds, int64_t type) {
    // The whole id list goes in as one bound value, in the place kDXIdListSQL leaves for it,
    // followed by the type. An empty list gives none without a query.
    if (receiptIds.empty()) return std::nullopt;
    return fetchReceipts(databaseQueue(),
                         std::string("SELECT * FROM 'Receipt' WHERE receiptId IN (") + kDXIdListSQL + ") AND type=?",
                         {dx_idListValue(receiptIds), static_cast<int32_t>(type)});
}

std::optional<DXDBManager::Receipts> DXDBManager::fetchReceiptsForType(int64_t type, const Account& account) {
    return fetchReceipts(queueForAccount(account), "select * from 'Receipt' where type=?",
                         {static_cast<int32_t>(type)});
}

// ---- The profile row

void DXDBManager::updateIgnoredGroupIds(const Ids& groupIds, const Account& account) {
    // An empty list is written too: un-silencing the last group must outlive the run.
    runUpdate(queueForAccount(account), "UPDATE 'Profile' SET ignoredGroupIds=? WHERE account=?",
              {dx_joinedWithComma(groupIds), account});
}

// No queue, no profile row for the account, or a NULL or empty stored text all give none. An empty
// list written by updateIgnoredGroupIds therefore reads back as none, not as an empty list.
std::optional<DXDBManager::Ids> DXDBManager::fetchIgnoredGroupIdsForAccount(const Account& account) {
    auto queue = queueForAccount(account);
    if (!queue) return std::nullopt;
    std::string stored;
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        auto rows = db->executeQuery("SELECT ignoredGroupIds FROM 'Profile' WHERE account=?", {account});
        if (rows && rows->next()) stored = rows->stringForColumn("ignoredGroupIds");
    });
    if (stored.empty()) return std::nullopt;
    // The stored text is one comma-joined string, split back into ids here.
    return dx_splitAtComma(stored);
}
