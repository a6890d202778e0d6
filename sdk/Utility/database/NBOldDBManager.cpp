/*
 * Reads the older SQLite store, turns its rows into buddy, group, conversation, message and
 * receipt objects, and deletes an account's rows once they are taken. Each public operation hands
 * its work to withDatabase, which runs it on dbQueue_ (inline when already there) with the
 * connection that database() opens on first use and keeps in database_. When opening or probing
 * fails, unusable_ stays set, and every later operation gets a null connection and an empty
 * result. The readers in the anonymous namespace turn missing columns and nulls into none, 0 or
 * "", so a row conversion does not throw.
 */
#include "sdk/Utility/database/NBOldDBManager.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <functional>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Logging.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Group/NBGroupInternal.h"
#include "sdk/Group/NBGroupStyleSetting.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "sdk/Utility/database/DXStoreText.h"
#include "sdk/Utility/database/NBConversationRow.h"
#include "sdk/Utility/database/NBReceipt.h"

using platform::Value;

namespace {

// Column readers: a missing column or a null value reads as none.
std::optional<std::string> optionalText(const SQLite::Statement& row, const char* name) {
    // Asking for a column name the row does not have throws SQLite::Exception, which reads as
    // none, like a null value.
    try {
        const SQLite::Column column = row.getColumn(name);
        if (column.isNull()) return std::nullopt;
        return column.getString();
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}
std::string text(const SQLite::Statement& row, const char* name) { return optionalText(row, name).value_or(""); }
// Missing or null reads as 0; other values go through SQLite's own conversion to a 64-bit integer.
int64_t integer(const SQLite::Statement& row, const char* name) {
    try {
        const SQLite::Column column = row.getColumn(name);
        return column.isNull() ? 0 : column.getInt64();
    } catch (const SQLite::Exception&) {
        return 0;
    }
}
// Any non-zero value counts as true, so a stored 2 reads as true.
bool flag(const SQLite::Statement& row, const char* name) { return integer(row, name) != 0; }

// Parses without exceptions; invalid text yields a discarded value and thus none. Any JSON type
// passes, so callers check for an object or an array.
std::optional<Value> parseJson(const std::optional<std::string>& json) {
    if (!json) return std::nullopt;
    Value parsed = Value::parse(*json, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// Keeps only string members: ["a", 3, "b"] gives {"a", "b"}, and anything other than an array
// gives an empty list.
std::vector<std::string> usernames(const Value& list) {
    std::vector<std::string> names;
    if (!list.is_array()) return names;
    for (const auto& name : list)
        if (name.is_string()) names.push_back(name.get<std::string>());
    return names;
}

// The names between commas, empty ones left out.
std::vector<std::string> splitAtComma(const std::string& joined) {
    // Example: "g1,,g2," splits into "g1", "", "g2", "" and leaves "g1", "g2" after the erase; ""
    // leaves nothing.
    auto parts = dx_splitAtComma(joined);
    std::erase(parts, std::string());
    return parts;
}

// Each row of the account's records of `table`, in rowid order; nothing when the query fails.
void forEachRecord(SQLite::Database* db, const char* table, const std::string& account,
                   const std::function<void(SQLite::Statement&)>& each) {
    // A null connection, as for an unusable store, calls `each` for no row.
    if (!db) return;
    try {
        // The table name is pasted into the SQL, and only the fixed names used in this file are
        // passed; the account is bound as a value.
        SQLite::Statement query(*db,
                                std::string("SELECT rowid, * FROM ") + table + " WHERE account = ? ORDER BY rowid");
        query.bind(1, account);
        while (query.executeStep()) each(query);
    } catch (const SQLite::Exception& e) {
        // The exception ends the loop, so rows already given to `each` stay in the caller's result
        // while the rest are not read.
        platform::logWarning("older store: reading %s failed: %s", table, e.what());
    }
}

// Answers null when NBGroup::groupWithId gives none, and the caller then drops the record. The
// membership setters run only for a non-empty JSON object in "occupants": the owner is a string or
// the first string of an array, and "admin", "member" and "outcast" become admins, members and
// bans. Example: {"owner": ["alice"], "member": ["bob", 1]} gives owner alice, members {bob}, and
// no admins or bans.
std::shared_ptr<NBGroup> groupFromRecord(const SQLite::Statement& row) {
    const std::string groupId = text(row, "groupId");
    auto group = NBGroup::groupWithId(groupId);
    if (!group) return nullptr;
    auto internal = NBGroupInternal::initWithGroupId(groupId, group);
    internal->setGroupSubject(text(row, "groupSubject"));
    internal->setGroupDescription(text(row, "groupDescription"));
    if (auto occupants = parseJson(optionalText(row, "occupants"));
        occupants && occupants->is_object() && !occupants->empty()) {
        const Value owner = occupants->value("owner", Value());
        if (owner.is_string())
            internal->setOwner(owner.get<std::string>());
        else if (owner.is_array() && !owner.empty() && owner[0].is_string())
            internal->setOwner(owner[0].get<std::string>());
        internal->setAdmins(usernames(occupants->value("admin", Value())));
        internal->setMembers(usernames(occupants->value("member", Value())));
        internal->setBans(usernames(occupants->value("outcast", Value())));
    }
    NBGroupStyleSetting setting;
    // A missing maxUsers or groupStyle column gives 0.
    setting.setGroupMaxUsersCount(integer(row, "maxUsers"));
    setting.setGroupStyle(integer(row, "groupStyle"));
    internal->setGroupSetting(setting);
    // The internal record is attached only after every field is set.
    group->setInternal(internal);
    return group;
}

// Answers null unless "bodies" is a JSON array, so a message without readable bodies is dropped by
// its callers. A null "to" becomes the receiver "", while a null "from" stays none; "ext" is kept
// only when it is an object.
std::shared_ptr<NBMessage> messageFromRecord(const SQLite::Statement& row) {
    auto bodies = parseJson(optionalText(row, "bodies"));
    if (!bodies || !bodies->is_array()) return nullptr;
    auto message = NBMessage::initWithReceiver(optionalText(row, "to").value_or(""),
                                               NBMessage::createMessageBodysFromDicts(*bodies));
    message->setFrom(optionalText(row, "from"));
    message->setIsRead(flag(row, "isRead"));
    message->setTimestamp(integer(row, "timestamp"));
    auto ext = parseJson(optionalText(row, "ext"));
    message->setExt(ext && ext->is_object() ? ext : std::nullopt);
    message->setMessageId(optionalText(row, "messageId"));
    message->setIsAnonymous(flag(row, "isAnonymousChat"));
    message->setIsGroup(flag(row, "isGroup"));
    message->setGroupSenderName(optionalText(row, "groupSenderName"));
    message->setDeliveryState(static_cast<NBMessageDeliveryState>(integer(row, "deliveryState")));
    // The store's isAcked and isDelivered columns map to the read and delivered acknowledgements.
    message->setIsReadAcked(flag(row, "isAcked"));
    message->setIsDeliveredAcked(flag(row, "isDelivered"));
    message->setIsEncryptedOnServer(flag(row, "isEncryptedOnServer"));
    return message;
}

// Answers null when no row has that rowid, when its bodies do not convert, or when the query
// fails. The lookup is by rowid alone and is not limited to an account.
std::shared_ptr<NBMessage> messageWithRowid(SQLite::Database* db, int64_t rowid) {
    try {
        SQLite::Statement query(*db, "SELECT rowid, * FROM NBMessage WHERE rowid = ?");
        query.bind(1, rowid);
        if (query.executeStep()) return messageFromRecord(query);
    } catch (const SQLite::Exception&) {
    }
    return nullptr;
}

}  // namespace

// A function-local static, created on first use, with an initialization that C++ makes
// thread-safe.
NBOldDBManager& NBOldDBManager::sharedInstance() {
    static NBOldDBManager manager;
    return manager;
}

// Only the queue is made here; the file is opened on first use by database().
NBOldDBManager::NBOldDBManager() : dbQueue_(platform::dispatch::Queue::serial("sdkdb_queue")) {}

NBOldDBManager::~NBOldDBManager() = default;

std::string NBOldDBManager::oldDBPath() {
    return (std::filesystem::path(platform::documentsPath()) / kFileName).string();
}

// The error_code overload does not throw: a path that cannot be checked answers false.
bool NBOldDBManager::existsOldDB() {
    std::error_code ec;
    return std::filesystem::exists(oldDBPath(), ec);
}

// Running inline when already on dbQueue_ keeps an operation called from work that is already on
// the queue from waiting on its own serial queue. result is optional, so Result needs no default
// constructor; sync returns only after run, so result is set by then.
template <class Result>
Result NBOldDBManager::withDatabase(const std::function<Result(SQLite::Database*)>& work) {
    std::optional<Result> result;
    auto run = [&] { result = work(database()); };
    if (dbQueue_->isCurrent())
        run();
    else
        dbQueue_->sync(run);
    return std::move(*result);
}

// Keeps the first good connection. unusable_ is never cleared, so a failed file is not retried for
// the life of the process, whereas a missing file is looked for again on each call.
SQLite::Database* NBOldDBManager::database() {
    if (database_) return database_.get();
    if (unusable_ || !existsOldDB()) return nullptr;
    try {
        platform::makeDatabaseFilesPrivate(oldDBPath());
        // OPEN_READWRITE without OPEN_CREATE never creates the file; a missing one throws.
        auto db = std::make_unique<SQLite::Database>(oldDBPath(), SQLite::OPEN_READWRITE);
        // Reading the catalogue fails on a file that is not an SQLite database.
        SQLite::Statement probe(*db, "SELECT count(*) FROM sqlite_master");
        probe.executeStep();
        // database_ is assigned only after the probe, so a failing file leaves it null.
        database_ = std::move(db);
    } catch (const SQLite::Exception& e) {
        // Kept as it is: its records may still be readable by a later version.
        unusable_ = true;
        platform::logError("Unresolved error %s, %d", e.what(), e.getErrorCode());
    }
    return database_.get();
}

// Resetting the pointer closes the connection; a later database() reopens the file if it still
// exists.
void NBOldDBManager::closeDatabase() { database_.reset(); }

// --- login and settings information

namespace {

// Steps through every row and keeps the chosen column of the last one, so rows ("A") then (null)
// give none even though an earlier row has a value. The text is then deciphered and parsed; a
// failure, an empty plaintext or a non-object gives none.
std::optional<Value> lastInformation(SQLite::Database* db, const char* column) {
    if (!db) return std::nullopt;
    std::optional<std::string> last;
    try {
        SQLite::Statement query(*db, std::string("SELECT ") + column + " FROM NBInfoCenter ORDER BY rowid");
        bool any = false;
        while (query.executeStep()) {
            any = true;
            last = query.getColumn(0).isNull() ? std::nullopt : std::optional(query.getColumn(0).getString());
        }
        if (!any) return std::nullopt;
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
    if (!last) return std::nullopt;
    auto deciphered = NBAES256Base64Decrypt(*last);
    if (!deciphered || deciphered->empty()) return std::nullopt;
    auto parsed = parseJson(*deciphered);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

std::optional<Value> NBOldDBManager::loadLoginInfo() {
    return withDatabase<std::optional<Value>>([](SQLite::Database* db) { return lastInformation(db, "loginInfo"); });
}

std::optional<Value> NBOldDBManager::loadConfigInfo() {
    return withDatabase<std::optional<Value>>([](SQLite::Database* db) { return lastInformation(db, "configInfo"); });
}

// --- loading one account's records

NBOldDBManager::Buddies NBOldDBManager::loadAllBuddysWithAccount(const std::string& account) {
    // Rows with an empty username are skipped. The query already matches the account, so an empty
    // account column occurs only for account "", and loading "" gives no buddies.
    return withDatabase<Buddies>([&](SQLite::Database* db) {
        Buddies buddies;
        forEachRecord(db, "NBBuddy", account, [&](SQLite::Statement& row) {
            const std::string username = text(row, "username");
            if (text(row, "account").empty() || username.empty()) return;
            auto buddy = NBBuddy::buddyWithUsername(username);
            buddy->setIsPendingApproval(flag(row, "isPendingApproval"));
            buddy->setFollowState(integer(row, "followState"));
            buddies.push_back(buddy);
        });
        return buddies;
    });
}

NBOldDBManager::Groups NBOldDBManager::loadAllGroupsWithAccount(const std::string& account) {
    return withDatabase<Groups>([&](SQLite::Database* db) {
        Groups groups;
        forEachRecord(db, "NBGroup", account, [&](SQLite::Statement& row) {
            if (auto group = groupFromRecord(row)) groups.push_back(group);
        });
        return groups;
    });
}

NBOldDBManager::Conversations NBOldDBManager::loadAllConversationsWithAccount(const std::string& account) {
    // Only chatter, isGroup, the unread-event flag and the latest message are read; ext and the
    // unread count keep their row defaults.
    return withDatabase<Conversations>([&](SQLite::Database* db) {
        Conversations conversations;
        forEachRecord(db, "NBConversation", account, [&](SQLite::Statement& row) {
            NBConversationRow record;
            record.chatter = optionalText(row, "chatter").value_or("");
            record.isGroup = flag(row, "isGroup");
            record.enableUnreadMessagesCountEvent = flag(row, "enableUnreadMessagesCountEvent");
            // A non-null latestMessage is looked up as an NBMessage rowid, with a second statement
            // on the same connection while this one is still stepping; an unresolved rowid leaves
            // no latest message.
            if (auto latest = optionalText(row, "latestMessage"))
                record.latestMessage = messageWithRowid(db, integer(row, "latestMessage"));
            conversations.push_back(NBConversation::fromRow(record, nullptr));
        });
        return conversations;
    });
}

NBOldDBManager::Messages NBOldDBManager::loadAllMessagesWithAccount(const std::string& account) {
    return withDatabase<Messages>([&](SQLite::Database* db) {
        Messages messages;
        forEachRecord(db, "NBMessage", account, [&](SQLite::Statement& row) {
            auto message = messageFromRecord(row);
            if (!message) return;
            // The comparison is exact: with account "me", a message from bob to me gives chatter
            // "bob", and one from me to bob also gives "bob".
            const bool toAccount = message->to() && *message->to() == account;
            message->setConversationChatter(toAccount ? message->from() : message->to());
            messages.push_back(message);
        });
        return messages;
    });
}

NBOldDBManager::Receipts NBOldDBManager::loadReceipts(const char* table, const std::string& account, int64_t type) {
    // The type comes from the caller, not the row; chatter and anonymity are not stored and keep
    // their defaults.
    return withDatabase<Receipts>([&](SQLite::Database* db) {
        Receipts receipts;
        forEachRecord(db, table, account, [&](SQLite::Statement& row) {
            auto receipt = NBReceipt::init();
            receipt->setFrom(text(row, "from"));
            receipt->setTo(text(row, "to"));
            receipt->setChatId(text(row, "chatId"));
            receipt->setTimestamp(integer(row, "timestamp"));
            receipt->setIsGroup(flag(row, "isGroup"));
            receipt->setType(type);
            receipts.push_back(receipt);
        });
        return receipts;
    });
}

NBOldDBManager::Receipts NBOldDBManager::loadAllReceiptReqsWithAccount(const std::string& account) {
    return loadReceipts("NBReceiptReq", account, 0);
}

NBOldDBManager::Receipts NBOldDBManager::loadAllReceiptRespsWithAccount(const std::string& account) {
    return loadReceipts("NBReceiptResp", account, 1);
}

std::optional<NBOldDBManager::Ids> NBOldDBManager::loadIgnoredGroupIdsWithAccount(const std::string& account) {
    return withDatabase<std::optional<Ids>>([&](SQLite::Database* db) {
        std::optional<Ids> ids;
        forEachRecord(db, "NBIgnoredGroupIds", account, [&](SQLite::Statement& row) {
            // Only the first record counts. A first record with an empty groupIds gives a present
            // empty list, unlike no record, which gives none.
            if (!ids) ids = splitAtComma(text(row, "groupIds"));
        });
        return ids;
    });
}

// --- deleting one account's records

void NBOldDBManager::deleteRecords(const char* table, const std::string& account) {
    // The bool only serves the lambda's return type: callers see no outcome, failures are only
    // logged, and a null connection deletes nothing.
    withDatabase<bool>([&](SQLite::Database* db) {
        if (!db) return false;
        try {
            SQLite::Statement remove(*db, std::string("DELETE FROM ") + table + " WHERE account = ?");
            remove.bind(1, account);
            remove.exec();
            return true;
        } catch (const SQLite::Exception& e) {
            platform::logWarning("older store: deleting from %s failed: %s", table, e.what());
            return false;
        }
    });
}

void NBOldDBManager::deleteAllBuddysWithAccount(const std::string& account) { deleteRecords("NBBuddy", account); }
void NBOldDBManager::deleteAllGroupsWithAccount(const std::string& account) { deleteRecords("NBGroup", account); }
void NBOldDBManager::deleteAllConversationsWithAccount(const std::string& account) {
    deleteRecords("NBConversation", account);
}
void NBOldDBManager::deleteAllMessagesWithAccount(const std::string& account) { deleteRecords("NBMessage", account); }
void NBOldDBManager::deleteAllReceiptReqsWithAccount(const std::string& account) {
    deleteRecords("NBReceiptReq", account);
}
void NBOldDBManager::deleteAllReceiptRespsWithAccount(const std::string& account) {
    deleteRecords("NBReceiptResp", account);
}
void NBOldDBManager::deleteIgnoredGroupIdsWithAccount(const std::string& account) {
    deleteRecords("NBIgnoredGroupIds", account);
}

// Loading and deleting are two separate queued steps. The delete takes every row of the account,
// including rows that converted to nothing or that a failed read did not reach.
NBOldDBManager::Buddies NBOldDBManager::loadAndDeleteAllBuddysWithAccount(const std::string& account) {
    auto buddies = loadAllBuddysWithAccount(account);
    deleteAllBuddysWithAccount(account);
    return buddies;
}
NBOldDBManager::Groups NBOldDBManager::loadAndDeleteAllGroupsWithAccount(const std::string& account) {
    auto groups = loadAllGroupsWithAccount(account);
    deleteAllGroupsWithAccount(account);
    return groups;
}
NBOldDBManager::Conversations NBOldDBManager::loadAndDeleteAllConversationsWithAccount(const std::string& account) {
    auto conversations = loadAllConversationsWithAccount(account);
    deleteAllConversationsWithAccount(account);
    return conversations;
}
NBOldDBManager::Messages NBOldDBManager::loadAndDeleteAllMessagesWithAccount(const std::string& account) {
    auto messages = loadAllMessagesWithAccount(account);
    deleteAllMessagesWithAccount(account);
    return messages;
}
NBOldDBManager::Receipts NBOldDBManager::loadAndDeleteAllReceiptReqsWithAccount(const std::string& account) {
    auto receipts = loadAllReceiptReqsWithAccount(account);
    deleteAllReceiptReqsWithAccount(account);
    return receipts;
}
NBOldDBManager::Receipts NBOldDBManager::loadAndDeleteAllReceiptRespsWithAccount(const std::string& account) {
    auto receipts = loadAllReceiptRespsWithAccount(account);
    deleteAllReceiptRespsWithAccount(account);
    return receipts;
}
std::optional<NBOldDBManager::Ids> NBOldDBManager::loadAndDeleteIgnoredGroupIdsWithAccount(const std::string& account) {
    auto ids = loadIgnoredGroupIdsWithAccount(account);
    deleteIgnoredGroupIdsWithAccount(account);
    return ids;
}

// --- removing the file

bool NBOldDBManager::deleteOldDB() {
    // Only the four entity tables are checked, so receipt, ignored-id and information rows do not
    // keep the file. A row of any account answers false, and a table that cannot be queried counts
    // as empty.
    return withDatabase<bool>([this](SQLite::Database* db) {
        if (!db) return false;
        for (const char* table : {"NBBuddy", "NBGroup", "NBConversation", "NBMessage"}) {
            try {
                SQLite::Statement any(*db, std::string("SELECT 1 FROM ") + table + " LIMIT 1");
                if (any.executeStep()) return false;
            } catch (const SQLite::Exception&) {
                // A store without this entity holds none of its records.
            }
        }
        // The connection is closed before removal; afterwards existsOldDB is false, so later
        // operations get a null connection.
        closeDatabase();
        std::error_code ec;
        const bool removed = std::filesystem::remove(oldDBPath(), ec);
        // The sidecar files are removed whatever their outcome; the answer reflects the main file
        // only.
        for (const char* sidecar : {"-wal", "-shm", "-journal"}) std::filesystem::remove(oldDBPath() + sidecar, ec);
        return removed;
    });
}
