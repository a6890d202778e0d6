#pragma once
// Reader of the older message store, "nimbrel.sqlite" in the Documents folder, which an earlier
// generation of the SDK kept. Its contents move into the per-account store and the settings file
// once: the facade imports the login and settings information at registration, the chat manager
// imports each account's records after its login. Nothing writes to the older store but the
// deletions of that import.
//
// The file is read directly as SQLite. Its layout (kSchema below, which the tests use to build
// fixtures): one table per entity, named after it, one column per attribute, each record of the
// account-owned entities carrying its "account"; records come in rowid order. A conversation's
// "latestMessage" holds the rowid of its NBMessage row (null for none). Booleans are integers 0/1;
// "ext", "bodies" and "occupants" are JSON texts; "loginInfo" and "configInfo" are Base64 texts of
// the AES-256 encipherment (built-in key) of a JSON object.
//
// A file that cannot be opened or read as such a store is left as it is: every operation answers
// an empty result and deleteOldDB answers NO, so that nothing is lost and the process goes on.
//
// Every operation but existsOldDB runs its work on the serial queue "sdkdb_queue" (directly when
// the caller already runs there), so the reader is safe from any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"

namespace SQLite {
class Database;
}
class NBBuddy;
class NBConversation;
class NBGroup;
class NBMessage;
class NBReceipt;

class NBOldDBManager {
public:
    static constexpr const char* kFileName = "nimbrel.sqlite";
    // The layout of the older store (see above).
    static constexpr const char* kSchema =
        "CREATE TABLE NBBuddy (account TEXT, username TEXT, isPendingApproval INTEGER, followState INTEGER);"
        "CREATE TABLE NBGroup (account TEXT, groupId TEXT, groupSubject TEXT, groupDescription TEXT, password TEXT,"
        " occupants TEXT, maxUsers INTEGER, groupStyle INTEGER);"
        "CREATE TABLE NBConversation (account TEXT, chatter TEXT, isGroup INTEGER,"
        " enableUnreadMessagesCountEvent INTEGER, latestMessage INTEGER);"
        "CREATE TABLE NBMessage (account TEXT, \"from\" TEXT, \"to\" TEXT, messageId TEXT, groupSenderName TEXT,"
        " timestamp INTEGER, isRead INTEGER, isGroup INTEGER, isAcked INTEGER, isAnonymousChat INTEGER,"
        " isDelivered INTEGER, isEncryptedOnServer INTEGER, deliveryState INTEGER, ext TEXT, bodies TEXT);"
        "CREATE TABLE NBReceiptReq (account TEXT, \"from\" TEXT, \"to\" TEXT, chatId TEXT, timestamp INTEGER,"
        " isGroup INTEGER);"
        "CREATE TABLE NBReceiptResp (account TEXT, \"from\" TEXT, \"to\" TEXT, chatId TEXT, timestamp INTEGER,"
        " isGroup INTEGER);"
        "CREATE TABLE NBIgnoredGroupIds (account TEXT, groupIds TEXT);"
        "CREATE TABLE NBInfoCenter (loginInfo TEXT, configInfo TEXT);";

    // User-defaults entry of the import marks: {"isInfoImport": bool, "accounts": "a,b"}.
    static constexpr const char* kImportDefaultsKey = "nimbrel_db_import";

    using Buddies = std::vector<std::shared_ptr<NBBuddy>>;
    using Groups = std::vector<std::shared_ptr<NBGroup>>;
    using Conversations = std::vector<std::shared_ptr<NBConversation>>;
    using Messages = std::vector<std::shared_ptr<NBMessage>>;
    using Receipts = std::vector<std::shared_ptr<NBReceipt>>;
    using Ids = std::vector<std::string>;

    static NBOldDBManager& sharedInstance();
    ~NBOldDBManager();
    NBOldDBManager(const NBOldDBManager&) = delete;
    NBOldDBManager& operator=(const NBOldDBManager&) = delete;

    static std::string oldDBPath();
    // A file or folder exists at the older store's path.
    static bool existsOldDB();
    // Removes the file when no buddy, group, conversation or message record of any account is
    // left; true when it was removed.
    bool deleteOldDB();

    // The last information record's deciphered dictionary; none when absent or unreadable.
    std::optional<platform::Value> loadLoginInfo();
    std::optional<platform::Value> loadConfigInfo();

    // Each account's records, converted; a record that converts to nothing is left out. The lists
    // are never absent. The groups and conversations are the import's carriers of rows: their
    // records ask no source of ignored groups and report to no delegate.
    Buddies loadAllBuddysWithAccount(const std::string& account);
    Groups loadAllGroupsWithAccount(const std::string& account);
    Conversations loadAllConversationsWithAccount(const std::string& account);
    // Each message's conversation chatter is its sender when its receiver is the account, else its
    // receiver.
    Messages loadAllMessagesWithAccount(const std::string& account);
    Receipts loadAllReceiptReqsWithAccount(const std::string& account);   // type 0
    Receipts loadAllReceiptRespsWithAccount(const std::string& account);  // type 1
    // The first record's ids; none when the account has no record.
    std::optional<Ids> loadIgnoredGroupIdsWithAccount(const std::string& account);

    // Deletion of each account's records.
    void deleteAllBuddysWithAccount(const std::string& account);
    void deleteAllGroupsWithAccount(const std::string& account);
    void deleteAllConversationsWithAccount(const std::string& account);
    void deleteAllMessagesWithAccount(const std::string& account);
    void deleteAllReceiptReqsWithAccount(const std::string& account);
    void deleteAllReceiptRespsWithAccount(const std::string& account);
    void deleteIgnoredGroupIdsWithAccount(const std::string& account);

    // Load, then delete what was there.
    Buddies loadAndDeleteAllBuddysWithAccount(const std::string& account);
    Groups loadAndDeleteAllGroupsWithAccount(const std::string& account);
    Conversations loadAndDeleteAllConversationsWithAccount(const std::string& account);
    Messages loadAndDeleteAllMessagesWithAccount(const std::string& account);
    Receipts loadAndDeleteAllReceiptReqsWithAccount(const std::string& account);
    Receipts loadAndDeleteAllReceiptRespsWithAccount(const std::string& account);
    std::optional<Ids> loadAndDeleteIgnoredGroupIdsWithAccount(const std::string& account);

    const std::shared_ptr<platform::dispatch::Queue>& dbQueue() const { return dbQueue_; }

private:
    NBOldDBManager();

    // Runs `work` on the queue with the open store (null when it cannot be opened).
    template <class Result>
    Result withDatabase(const std::function<Result(SQLite::Database*)>& work);
    SQLite::Database* database();  // on the queue
    void closeDatabase();          // on the queue
    void deleteRecords(const char* table, const std::string& account);
    Receipts loadReceipts(const char* table, const std::string& account, int64_t type);

    std::shared_ptr<platform::dispatch::Queue> dbQueue_;
    std::unique_ptr<SQLite::Database> database_;
    bool unusable_ = false;  // the file could not be read as an older store
};
