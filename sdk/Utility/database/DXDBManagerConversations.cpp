// The message store's conversation rows: table "Conversation", one row per conversation. The
// latest message and the unread count are never stored: each fetch works them out from the
// conversation's message rows.
#include <filesystem>
#include <unordered_set>

#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/DXDatabaseQueue.h"
#include "sdk/Utility/database/DXStoreText.h"

using platform::Value;

namespace {

// Conversation rows with their newest message (the same row as the latest-message fetch picks)
// and their unread count. Both come from index searches per conversation, so the cost follows
// the number of conversations and of unread messages, not the number of messages stored.
const std::string kConversationsWithLatestSQL =
    "SELECT c.*, (SELECT COUNT(*) FROM MessageV1 WHERE conversationChatter=c.chatter AND isRead=0) AS unreadCount, "
    "m.* FROM Conversation AS c JOIN MessageV1 AS m ON m.rowid=(SELECT rowid FROM MessageV1 WHERE "
    "conversationChatter=c.chatter ORDER BY mtimestamp DESC LIMIT 1)";

// The count comes from the "unreadCount" alias, so this only works on rows of
// kConversationsWithLatestSQL. A negative value reads as 0 rather than wrapping to a huge unsigned
// number.
uint64_t unreadCountOf(const DXResultSet& row) {
    int64_t unread = row.longLongIntForColumn("unreadCount");
    return unread > 0 ? static_cast<uint64_t>(unread) : 0;
}

}  // namespace

// Reads the four conversation columns by name, so it serves both a plain "SELECT *" row and a
// joined row of kConversationsWithLatestSQL. The latest message and the unread count are left for
// the caller to fill.
NBConversationRow DXDBManager::conversationFromResultSet(const DXResultSet& row) {
    NBConversationRow conversation;
    conversation.chatter = row.stringForColumn("chatter");
    conversation.isGroup = row.boolForColumn("isGroupConversation");
    conversation.enableUnreadMessagesCountEvent = row.boolForColumn("enableUnreadMessagesCountEvent");
    conversation.ext = dx_dictionaryFromText(row.stringForColumn("extention"));
    return conversation;
}

// A plain INSERT, so a chatter that already has a row makes it fail. An ext that cannot be turned
// into text is stored as empty text. Runs inside a block the caller holds on the queue.
bool DXDBManager::_insertConversation(const NBConversationRow& conversation, DXDatabase& db) {
    return db.executeUpdate(
        "INSERT INTO 'Conversation' ('chatter','isGroupConversation','enableUnreadMessagesCountEvent','extention') "
        "VALUES (?,?,?,?)",
        {conversation.chatter, conversation.isGroup, conversation.enableUnreadMessagesCountEvent,
         dx_dictionaryText(conversation.ext).value_or("")});
}

// queueForAccount is null unless the account is the one the file was opened for, so any other
// account writes nothing and answers false.
bool DXDBManager::insertConversation(const NBConversationRow& conversation, const Account& account) {
    auto queue = queueForAccount(account);
    if (!queue) return false;
    return runWrite(queue, [&](DXDatabase& db) { return _insertConversation(conversation, db); });
}

// An empty list answers false without touching the file. Each insert's own result is discarded, so
// a chatter already stored is skipped and the answer only says whether the transaction committed.
bool DXDBManager::insertConversations(const std::vector<NBConversationRow>& conversations, const Account& account) {
    if (conversations.empty()) return false;
    auto queue = queueForAccount(account);
    if (!queue) return false;
    return queue->inTransaction([&](DXDatabase* db, bool&) {
        for (const auto& conversation : conversations) _insertConversation(conversation, *db);
    });
}

// ---- Deleting

bool DXDBManager::_deleteConversationForChatter(const std::string& chatter, bool deleteMessages, DXDatabase& db) {
    // The message delete is the left operand of &&, so it runs even when the conversation delete
    // failed. The answer is true only when every statement run succeeded.
    bool deleted = db.executeUpdate("DELETE FROM 'Conversation' WHERE chatter=?", {chatter});
    if (deleteMessages)
        deleted = db.executeUpdate("DELETE FROM 'MessageV1' WHERE conversationChatter=?", {chatter}) && deleted;
    return deleted;
}

bool DXDBManager::deleteConversationForChatter(const std::string& chatter, bool deleteMessages,
                                               const Account& account) {
    if (chatter.empty()) return false;
    auto queue = queueForAccount(account);
    if (!queue) return false;
    const bool deleted =
        runWrite(queue, [&](DXDatabase& db) { return _deleteConversationForChatter(chatter, deleteMessages, db); });
    // Attachment folders go only after the rows are reported deleted, so a failed write never
    // leaves rows that name missing files.
    if (deleteMessages && deleted) _deleteAllAttachmentsForChatter(chatter);
    return deleted;
}

bool DXDBManager::deleteConversationForChatters(const Ids& chatters, bool deleteMessages, const Account& account) {
    if (chatters.empty()) return false;
    auto queue = queueForAccount(account);
    if (!queue) return false;
    // Per-chatter results are ignored inside the transaction, so one failing delete does not stop
    // the others.
    bool committed = queue->inTransaction([&](DXDatabase* db, bool&) {
        for (const auto& chatter : chatters) _deleteConversationForChatter(chatter, deleteMessages, *db);
    });
    // Files go only with their rows: after a transaction that did not commit, the rows are still
    // there and still name their files.
    if (committed && deleteMessages)
        for (const auto& chatter : chatters) _deleteAllAttachmentsForChatter(chatter);
    return committed;
}

bool DXDBManager::deleteAllConversationsForAccount(const Account& account, bool deleteMessages) {
    // Requires a non-empty account before the queue check. Both deletes below take every row of
    // the file, whatever its chatter.
    if (!account || account->empty()) return false;
    auto queue = queueForAccount(account);
    if (!queue) return false;
    const bool deleted = runWrite(queue, [&](DXDatabase& db) {
        bool done = db.executeUpdate("DELETE FROM 'Conversation'");
        if (deleteMessages) done = db.executeUpdate("DELETE FROM 'MessageV1'") && done;
        return done;
    });
    // Here the whole chat root is removed rather than per-chatter folders. Errors land in ec and
    // are ignored, so a folder that cannot be removed still leaves the answer true.
    if (deleteMessages && deleted) {
        std::error_code ec;
        std::filesystem::path root = DirectoryUtils::chatRootDir();
        if (std::filesystem::exists(root, ec)) std::filesystem::remove_all(root, ec);
        nb_forgetReceivedFileFolders();
    }
    return deleted;
}

// ---- Updating

bool DXDBManager::updateConversationForChatterToGroup(const std::string& chatter, bool isGroup,
                                                      const Account& account) {
    // runUpdate itself answers false for a null queue, so a wrong account needs no separate test
    // here.
    if (chatter.empty()) return false;
    return runUpdate(queueForAccount(account), "UPDATE 'Conversation' SET isGroupConversation=? WHERE chatter=?",
                     {isGroup, chatter});
}

bool DXDBManager::updateConversationForChatterToUnreadCountEvent(const std::string& chatter, bool enabled,
                                                                 const Account& account) {
    if (chatter.empty()) return false;
    return runUpdate(queueForAccount(account),
                     "UPDATE 'Conversation' SET enableUnreadMessagesCountEvent=? WHERE chatter=?", {enabled, chatter});
}

bool DXDBManager::updateConversationForChatterToExt(const std::string& chatter, const std::optional<Value>& ext,
                                                    const Account& account) {
    if (chatter.empty()) return false;
    auto queue = queueForAccount(account);
    if (!queue) return false;
    // A dictionary that cannot be turned into text answers false and leaves the stored ext
    // unchanged. Insertion differs: it falls back to empty text.
    auto text = dx_dictionaryText(ext);
    if (!text) return false;
    return runUpdate(queue, "UPDATE 'Conversation' SET extention=? WHERE chatter=?", {*text, chatter});
}

// ---- Fetching

std::optional<NBConversationRow> DXDBManager::fetchConversationForChatter(const std::string& chatter,
                                                                          const Account& account) {
    if (chatter.empty()) return std::nullopt;
    auto queue = queueForAccount(account);
    if (!queue) return std::nullopt;
    std::optional<NBConversationRow> conversation;
    // Both queries run in one block on the serial queue, so no write can land between reading the
    // row and working out its latest message.
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        auto rows = db->executeQuery("SELECT * FROM 'Conversation' WHERE chatter=?", {chatter});
        if (!rows || !rows->next()) return;
        conversation = conversationFromResultSet(*rows);
        rows->close();

        auto newest = db->executeQuery(kConversationsWithLatestSQL + " WHERE c.chatter=?", {chatter});
        // The join needs at least one message row. For a conversation without messages this
        // returns early: latestMessage and unreadMessagesCount keep the row type's defaults, and
        // the conversation itself is still returned.
        if (!newest || !newest->next()) return;
        conversation->latestMessage = messageFromResultSet(*newest);
        conversation->unreadMessagesCount = unreadCountOf(*newest);
    });
    return conversation;
}

std::optional<std::vector<NBConversationRow>> DXDBManager::fetchAllConversationsForAccount(const Account& account) {
    auto queue = queueForAccount(account);
    if (!queue) return std::nullopt;
    std::vector<NBConversationRow> conversations;
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        std::unordered_set<std::string> withMessages;
        // The inner join drops conversations with no messages. The rest come out ordered by
        // chatter, each with its latest message read through columns looked up once.
        if (auto rows = db->executeQuery(kConversationsWithLatestSQL + " ORDER BY c.chatter")) {
            MessageColumns columns(*rows);
            while (rows->next()) {
                NBConversationRow conversation = conversationFromResultSet(*rows);
                conversation.latestMessage = messageFromResultSet(*rows, columns);
                conversation.unreadMessagesCount = unreadCountOf(*rows);
                withMessages.insert(conversation.chatter);
                conversations.push_back(std::move(conversation));
            }
        }
        // A second pass over the table adds the conversations the join dropped, in table order.
        // withMessages keeps those already added from appearing twice.
        if (auto rows = db->executeQuery("SELECT * FROM Conversation")) {
            while (rows->next()) {
                NBConversationRow conversation = conversationFromResultSet(*rows);
                if (!withMessages.count(conversation.chatter)) conversations.push_back(std::move(conversation));
            }
        }
    });
    // With a store open for the account the answer is a list, possibly empty, never none.
    return conversations;
}
