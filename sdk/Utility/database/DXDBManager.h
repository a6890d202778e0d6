#pragma once
// The SDK's message store: one SQLite file per account, "<data folder>/<account>.db", with the
// account's messages, conversations, groups, pending receipts and profile; and the settings file
// beside it.
//
// One process-wide store (sharedInstance) has at most one account's file open at a time. Every
// row operation hands one statement, or one batch inside one transaction, to the file's serial
// database queue and waits for it on the caller's thread (a write until the group commit that
// carries it is done); none starts another operation from
// inside its block. Row operations report failure only as false, null, none, an empty list or
// 0; only opening reports an NBError. An operation that takes a login account runs only when it
// equals, case-sensitively, the (lower-cased) account the file was opened for.
//
// Every value a statement uses, lists of ids included, is a bound parameter.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sdk/Core/NBError.h"
#include "sdk/Group/NBIgnoredGroupIds.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Utility/database/NBConversationRow.h"
#include "sdk/Utility/database/NBReceipt.h"

class DXDatabase;
class DXDatabaseQueue;
class DXResultSet;
class DXValue;
class NBGroup;

class DXDBManager {
public:
    using Account = std::optional<std::string>;
    using Messages = std::vector<std::shared_ptr<NBMessage>>;
    using Groups = std::vector<std::shared_ptr<NBGroup>>;
    using Receipts = std::vector<std::shared_ptr<NBReceipt>>;
    using Ids = std::vector<std::string>;

    // Table names.
    static constexpr const char* kMessageTable = "MessageV1";
    static constexpr const char* kOldMessageTable = "Message";
    static constexpr const char* kConversationTable = "Conversation";
    static constexpr const char* kGroupTable = "Group";
    static constexpr const char* kReceiptTable = "Receipt";
    static constexpr const char* kProfileTable = "Profile";

    // ---- The store, opening and closing

    // A store with no file open. Asks for the settings file once, so that the first store made
    // creates the data folder (moving the older folder's entries) and an empty settings file.
    DXDBManager();
    ~DXDBManager();
    DXDBManager(const DXDBManager&) = delete;
    DXDBManager& operator=(const DXDBManager&) = delete;

    static DXDBManager& sharedInstance();

    // Opens the shared store on the account's file (lower-cased name), creating its tables and
    // converting an older schema; none on success. Opening the account already open returns at
    // once; opening another one closes the current file first. Errors: 1026 "Invalid user name"
    // (no account, an empty one, or one that would name a file outside the data folder), 1500
    // "SDK Database path error" (no data folder), 1500 "SDK Database open failed" (the store is
    // then closed).
    static std::optional<NBError> openNimbrelDatabaseWithAccount(const Account& account);
    static void closeNimbrelDatabase();
    void _closeNimbrelDatabase();

    // The data folder; none when it cannot be made.
    std::optional<std::string> dbDirectoryPath() const;
    // Path of the open file; none when none is open.
    std::optional<std::string> dbPath() const;

    void createTables();
    void createConversationTableForDB(DXDatabase* db);
    void createMessageTableForDB(DXDatabase* db);
    void createGroupTableForDB(DXDatabase* db);
    void createReceiptTableForDB(DXDatabase* db);
    void createProfileTableForDB(DXDatabase* db);
    // Converts the previous schema: moves the rows of "Message" into "MessageV1" and drops it
    // (one transaction), and adds the conversation extension column to files that lack it.
    void performMigrationIfNecessary();

    Account loginAccount() const;
    void setLoginAccount(Account account);
    std::shared_ptr<DXDatabaseQueue> databaseQueue() const;
    void setDatabaseQueue(std::shared_ptr<DXDatabaseQueue> queue);

    // ---- Message rows

    // Stores the message under the chatter (its conversation chatter is set to it first).
    bool insertMessage(const std::shared_ptr<NBMessage>& message, const std::string& chatter, const Account& account);
    // One transaction: a message without a chatter of its own goes under the given one. A row
    // that cannot be written (an id already stored) is skipped; true once the transaction ran.
    bool insertMessages(const Messages& messages, const std::string& chatter, const Account& account);
    // The same, each message under its own chatter.
    bool insertMessages(const Messages& messages, const Account& account);
    // insertMessage as one write of the next group commit, without waiting: `done` runs on the
    // store's queue once committed, true when the row was written (false for an id already
    // stored, or with no store open for the account). Calls of `done` keep the order of the
    // writes, also those of asyncAfterWrites.
    void asyncInsertMessage(const std::shared_ptr<NBMessage>& message, const std::string& chatter,
                            const Account& account, std::function<void(bool inserted)> done);
    // `then` runs on the store's queue after every write handed over before it is committed (at
    // once with no store open).
    void asyncAfterWrites(std::function<void()> then);
    // Writes the row whatever is stored under its id.
    bool replaceMessage(const std::shared_ptr<NBMessage>& message, const std::string& chatter);
    bool replaceMessages(const Messages& messages);

    bool deleteMessageForID(const std::string& messageId);
    bool deleteMessagesForIDs(const Ids& messageIds);
    bool deleteMessages(const Messages& messages);
    // Deletes the chatter's rows and then its attachment folders.
    bool deleteAllMessagesForChatter(const std::string& chatter, const Account& account);

    bool updateMessageForIDToRead(const std::string& messageId, bool isRead);
    bool updateMessagesForIDs(const Ids& messageIds, bool isRead);
    // Only the rows that have the other value change.
    bool updateAllMessagesForChatter(const std::string& chatter, bool isRead, const Account& account);
    bool updateMessageForIDToReadAcked(const std::string& messageId, bool isReadAcked);
    bool updateMessageForIDToDelivered(const std::string& messageId, bool isDeliveredAcked);
    // The same as one write of the next group commit, without waiting (a later read sees it).
    void asyncUpdateMessageForIDToDelivered(const std::string& messageId, bool isDeliveredAcked);
    bool updateMessageForIDToState(const std::string& messageId, int64_t deliveryState);
    // No or an empty dictionary stores empty text; false when the dictionary cannot be written.
    bool updateMessageForIDToExt(const std::string& messageId, const std::optional<platform::Value>& ext);
    bool updateMessageForIDToBodies(const std::string& messageId, const NBMessage::Bodies& bodies);
    // Moves the row to the new id; false when another row has it (both rows stay).
    bool updateMessageForIDToNewID(const std::string& messageId, const std::string& newId);
    // The outcome of a send as one write of the next group commit, without waiting: the row moves
    // to the new id unless it is empty, the same, or another row's (as above), then the row under
    // the new id gets the state. `done` runs on the store's queue once committed (false: not
    // written, also with no store open).
    void asyncUpdateSentMessage(const std::string& messageId, const std::string& newId, int64_t deliveryState,
                                std::function<void(bool written)> done);

    std::shared_ptr<NBMessage> fetchMessageForID(const std::string& messageId);
    std::optional<Messages> fetchMessagesForIDs(const Ids& messageIds);
    std::shared_ptr<NBMessage> fetchLatestMessageForChatter(const std::string& chatter, const Account& account);
    // The newest message whose sender is the chatter, whatever its conversation.
    std::shared_ptr<NBMessage> fetchLatestReceiveMessageForChatter(const std::string& chatter, const Account& account);
    // At most `limit` of the chatter's messages strictly older than `timestamp`, oldest first;
    // none for a negative limit.
    std::optional<Messages> fetchMessagesForChatter(const std::string& chatter, int64_t timestamp, int64_t limit,
                                                    const Account& account);
    std::optional<Messages> fetchAllMessagesForChatter(const std::string& chatter, const Account& account);
    uint64_t allMessagesCountForChatter(const std::string& chatter);
    uint64_t unreadMessagesCountForChatter(const std::string& chatter);
    uint64_t unreadMessagesCount();
    // The messages with a text body whose text, or a location body whose address, contains the
    // criteria regardless of letter case, oldest first; in the chatter's conversation, or in all
    // of them for an empty chatter. None for empty criteria.
    std::optional<Messages> searchMessagesWithCriteria(const std::string& criteria, const std::string& chatter);
    std::optional<Messages> searchMessagesWithCriteria(const std::string& criteria);

    // Removes the chatter's folders of received attachments (errors ignored).
    void _deleteAllAttachmentsForChatter(const std::string& chatter);

    // ---- Conversation rows

    // A plain insert: false when the chatter already has a row.
    bool insertConversation(const NBConversationRow& conversation, const Account& account);
    bool insertConversations(const std::vector<NBConversationRow>& conversations, const Account& account);
    // With deleteMessages also the chatter's message rows and attachment folders.
    bool deleteConversationForChatter(const std::string& chatter, bool deleteMessages, const Account& account);
    bool deleteConversationForChatters(const Ids& chatters, bool deleteMessages, const Account& account);
    // With deleteMessages also every message row and the account's chat folder.
    bool deleteAllConversationsForAccount(const Account& account, bool deleteMessages);
    bool updateConversationForChatterToGroup(const std::string& chatter, bool isGroup, const Account& account);
    bool updateConversationForChatterToUnreadCountEvent(const std::string& chatter, bool enabled,
                                                        const Account& account);
    bool updateConversationForChatterToExt(const std::string& chatter, const std::optional<platform::Value>& ext,
                                           const Account& account);
    // The row with its latest message and unread count.
    std::optional<NBConversationRow> fetchConversationForChatter(const std::string& chatter, const Account& account);
    // Conversations with messages first (in the store's order), then those without.
    std::optional<std::vector<NBConversationRow>> fetchAllConversationsForAccount(const Account& account);

    // ---- Group rows (owner, admins, members, bans and occupant map enciphered)

    bool insertGroup(const std::shared_ptr<NBGroup>& group);
    bool insertGroups(const Groups& groups);
    bool replaceGroup(const std::shared_ptr<NBGroup>& group);
    // With deleteConversation also the conversation row of the same id.
    bool deleteGroup(const std::string& groupId, bool deleteConversation);
    bool deleteGroups(const Ids& groupIds, bool deleteConversation);
    bool deleteAllGroupsForLoginAccount(const Account& account);
    bool updateGroupOccupants(const std::shared_ptr<NBGroup>& group);
    bool updateGroupBans(const std::shared_ptr<NBGroup>& group);
    bool updateGroupInfo(const std::shared_ptr<NBGroup>& group);
    bool updateGroupsInfo(const Groups& groups);
    // Reading a row refreshes the live group object of its id; a record made by the read asks
    // `ignoredGroupIds` for its push flag.
    std::shared_ptr<NBGroup> fetchGroupForID(const std::string& groupId,
                                             const NBIgnoredGroupIdsSource& ignoredGroupIds);
    std::optional<Groups> fetchAllGroupsForAccount(const Account& account,
                                                   const NBIgnoredGroupIdsSource& ignoredGroupIds);

    // ---- Receipt rows (the table has no key: equal receipts make equal rows)

    bool insertReceipt(const std::shared_ptr<NBReceipt>& receipt);
    bool insertReceipts(const Receipts& receipts);
    bool replaceReceipt(const std::shared_ptr<NBReceipt>& receipt);
    void replaceReceipts(const Receipts& receipts);
    // Every row with the receipt's id and type.
    bool deleteReceipt(const std::shared_ptr<NBReceipt>& receipt);
    void deleteReceipts(const Receipts& receipts);
    bool deleteAllReceiptsForType(int64_t type, const Account& account);
    std::shared_ptr<NBReceipt> fetchReceiptForID(const std::string& receiptId, int64_t type);
    // Empty ids are skipped.
    std::optional<Receipts> fetchReceiptsForIDs(const Ids& receiptIds, int64_t type);
    std::optional<Receipts> fetchReceiptsForType(int64_t type, const Account& account);

    // ---- The account's profile row

    // Replaces the stored list; an empty list is stored too.
    void updateIgnoredGroupIds(const Ids& groupIds, const Account& account);
    // None when nothing (or the empty list) is stored.
    std::optional<Ids> fetchIgnoredGroupIdsForAccount(const Account& account);

    // ---- The settings file "nimbrelConfig.plist"
    //
    // The last user who logged in (the password and the REST token enciphered with the built-in
    // key and Base64-coded) and the per-user switches, kept so that automatic login can start
    // before any store is open. The file holds one dictionary as an XML property list; an empty
    // or missing file means nothing is stored. Every update reads the whole file, changes its
    // keys and writes it back atomically under one lock shared by all these operations, so two
    // updates of different keys never undo each other. No operation reports a failure: an
    // unreadable file reads as empty, a failed write leaves the previous file in place.

    // The settings file's path, created empty (with the data folder) when missing; none when
    // either cannot be made.
    static std::optional<std::string> sdkSettingPlistPath();

    // Takes "username", "password" and "token" from the dictionary, each only when it is a
    // non-empty text; the other stored values stay.
    static void updateLoginInfo(const platform::Value& info);
    // Blanks "username", "password" and "token"; a file without a dictionary is left alone.
    static void deleteLoginInfo();
    // Takes "AutoLogin" and "AutoAcceptGroupInvitation" as given and "PushNickname" when it is a
    // non-empty text; "AutoFetchBuddyList" is never taken from here.
    static void updateSettingInfo(const platform::Value& settings);
    static void updateAotoLogin(bool on);
    static void updateAutoAcceptGroupInvitation(bool on);
    static void updateAutoFetchBuddyList(bool on);
    // An empty nickname changes nothing.
    static void updateNick(const std::string& nickname);
    // Installs on the configuration manager what a token newly fetched from the REST service does
    // to this file: with "AutoLogin" on, the login (the new token with it) is saved. The SDK calls
    // it once at start-up.
    static void keepLoginUpToDateWithNewTokens();

    // "username", "password" and "token" as far as stored non-empty, the last two deciphered (a
    // stored value that does not decipher comes back as "", one that is not text is left out).
    static platform::Value loadSDKLoginInfo();
    // "AutoLogin", "AutoAcceptGroupInvitation" and "AutoFetchBuddyList" as far as stored, and
    // "PushNickname" when it is a non-empty text. The caller applies the defaults.
    static platform::Value loadSDKSettingInfo();

private:
    std::optional<NBError> openWithAccount(const Account& account);
    void closeLocked();  // openMutex_ held
    void insertProfileRow(const std::string& account);

    // The open queue when the account is the open one; null otherwise.
    std::shared_ptr<DXDatabaseQueue> queueForAccount(const Account& account) const;
    // Runs a single update on the open queue; false when closed or the update fails.
    bool runUpdate(const std::shared_ptr<DXDatabaseQueue>& queue, const std::string& sql,
                   const std::vector<DXValue>& values);
    // Runs row work as one write of the queue's next group commit; its own answer once that
    // commit is done, false when closed or not committed. What the work changed is kept even when
    // it answers false (a statement of several that changed nothing).
    bool runWrite(const std::shared_ptr<DXDatabaseQueue>& queue, const std::function<bool(DXDatabase& db)>& work);

    // Row work inside a block the caller holds.
    bool _insertMessage(const std::shared_ptr<NBMessage>& message, DXDatabase& db);
    bool _replaceMessage(const std::shared_ptr<NBMessage>& message, DXDatabase& db);
    bool writeMessage(const char* verb, const std::shared_ptr<NBMessage>& message, DXDatabase& db);
    std::shared_ptr<NBMessage> messageFromResultSet(const DXResultSet& row);
    // The positions of the message columns in one query's rows, looked up once for all of them.
    struct MessageColumns {
        explicit MessageColumns(const DXResultSet& rows);
        int messageId, from, to, isGroup, requireBeforeSend, requireOnServer, deliveryState, messageBodies, timestamp,
            isRead, groupSenderName, conversationChatter, isReadAcked, isDeliveredAcked, isAnonymous, ext;
    };
    std::shared_ptr<NBMessage> messageFromResultSet(const DXResultSet& row, const MessageColumns& columns);
    std::shared_ptr<NBMessage> _fetchMessageForID(const std::string& messageId, DXDatabase& db);
    std::shared_ptr<NBMessage> _fetchLatestMessageForChatter(const std::string& chatter, DXDatabase& db);
    uint64_t _unreadMessagesCountForChatter(const std::string& chatter, DXDatabase& db);
    // The rows of a query as messages, each appended, or each put at the front; none when the
    // queue is null.
    std::optional<Messages> fetchMessages(const std::shared_ptr<DXDatabaseQueue>& queue, const std::string& sql,
                                          const std::vector<DXValue>& values, bool eachAtFront);

    NBConversationRow conversationFromResultSet(const DXResultSet& row);
    bool _insertConversation(const NBConversationRow& conversation, DXDatabase& db);
    bool _deleteConversationForChatter(const std::string& chatter, bool deleteMessages, DXDatabase& db);

    std::shared_ptr<NBGroup> groupFromResultSet(const DXResultSet& row, const NBIgnoredGroupIdsSource& ignoredGroupIds);
    bool writeGroup(const char* verb, const std::shared_ptr<NBGroup>& group, DXDatabase& db);
    bool _insertGroup(const std::shared_ptr<NBGroup>& group, DXDatabase& db);
    bool _deleteGroup(const std::string& groupId, bool deleteConversation, DXDatabase& db);
    bool updateGroupInfo(const std::shared_ptr<NBGroup>& group, DXDatabase& db);

    std::shared_ptr<NBReceipt> receiptFromResultSet(const DXResultSet& row);
    bool writeReceipt(const char* verb, const std::shared_ptr<NBReceipt>& receipt, DXDatabase& db);
    bool _insertReceipt(const std::shared_ptr<NBReceipt>& receipt, DXDatabase& db);
    bool _replaceReceipt(const std::shared_ptr<NBReceipt>& receipt, DXDatabase& db);
    bool _deleteReceipt(const std::shared_ptr<NBReceipt>& receipt, DXDatabase& db);
    std::optional<Receipts> fetchReceipts(const std::shared_ptr<DXDatabaseQueue>& queue, const std::string& sql,
                                          const std::vector<DXValue>& values);

    // Opening and closing one at a time; the two fields read under their own lock, since every
    // row operation reads them from its caller's thread.
    std::mutex openMutex_;
    mutable std::mutex fieldsMutex_;
    Account loginAccount_;
    std::shared_ptr<DXDatabaseQueue> databaseQueue_;
};
