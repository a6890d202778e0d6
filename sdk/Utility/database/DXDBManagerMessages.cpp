// The message store's message rows: table "MessageV1", one row per message.
#include <algorithm>
#include <filesystem>

#include "platform/foundation/TextCase.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/DXDatabaseQueue.h"
#include "sdk/Utility/database/DXStoreText.h"

using platform::Value;

namespace {

// The "messageId IN (...)" condition shared by the delete, update and fetch calls that take an id
// list; each of them binds the whole list as the one value dx_idListValue makes, after the values
// for any placeholders that come before the condition.
const std::string kIdListCondition = std::string("messageId IN (") + kDXIdListSQL + ")";

// The bodies as the stored body JSON array; "" for no bodies; none when it cannot be written.
std::optional<std::string> bodiesText(const NBMessage::Bodies& bodies) {
    // The compact array text, written object by object.
    std::string text;
    // Making or dumping a body's dictionary may throw; any exception drops the whole text to none
    // rather than keeping a half-written array.
    try {
        for (const auto& body : bodies) {
            auto dict = NBMessage::createBodyDictFromMessageBody(body);
            // A body that gives no dictionary is skipped; if every body is skipped, the text stays
            // empty and the result is "", the same as for no bodies.
            if (!dict) continue;
            // The first written body opens the array and each later one adds a separator, so
            // bodies A and B give "[A,B]".
            text += text.empty() ? '[' : ',';
            text += dict->dump();
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The bracket is closed only when something was opened, so no bodies give "" and not "[]".
    if (!text.empty()) text += ']';
    return text;
}

// Parsed without exceptions: anything that does not parse to an array, including the "" stored for
// no bodies, gives no bodies.
NBMessage::Bodies bodiesFromText(const std::string& text) {
    Value dicts = Value::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!dicts.is_array()) return {};
    return NBMessage::createMessageBodysFromDicts(dicts);
}

// No text never matches; the text is lowered here and the criteria by the caller, so the match
// ignores case as far as lowercaseString folds it.
bool contains(const std::optional<std::string>& text, const std::string& loweredCriteria) {
    return text && platform::lowercaseString(*text).find(loweredCriteria) != std::string::npos;
}

// A text body whose text, or a location body whose address, holds the criteria.
bool matchesCriteria(const NBMessage& message, const std::string& loweredCriteria) {
    // Bodies are checked in order and the first match ends the search; only text and location
    // bodies can match, and every other body type is passed over.
    for (const auto& body : message.messageBodies()) {
        if (auto text = std::dynamic_pointer_cast<NBTextMessageBody>(body);
            text && contains(text->text(), loweredCriteria))
            return true;
        if (auto location = std::dynamic_pointer_cast<NBLocationMessageBody>(body);
            location && contains(location->address(), loweredCriteria))
            return true;
    }
    return false;
}

// Kept as a plain constant so the queued lambda in asyncUpdateMessageForIDToDelivered can use it
// without capturing anything.
constexpr const char* kUpdateDeliveredSql = "UPDATE 'MessageV1' SET isDeliveredAcked=? WHERE messageId=?";

}  // namespace

// ---- Rows

bool DXDBManager::writeMessage(const char* verb, const std::shared_ptr<NBMessage>& message, DXDatabase& db) {
    // A null message writes nothing and reports false.
    if (!message) return false;
    static const std::string kColumns =
        " INTO 'MessageV1' ('messageId','conversationChatter','mfrom','mto','isGroup','groupSenderName',"
        "'requireBeforeSend','requireOnServer','deliveryState','messageBodies','ext','mtimestamp',"
        "'isRead','isReadAcked','isDeliveredAcked','isAnonymous') VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    // The statements live for the process: a message stored on the pool while the process exits
    // still reads them.
    static const auto* kInsert = new std::string("INSERT" + kColumns);
    static const auto* kReplace = new std::string("REPLACE" + kColumns);
    // Any verb other than "INSERT" selects the REPLACE statement.
    const std::string& sql = std::string_view(verb) == "INSERT" ? *kInsert : *kReplace;
    // The message's own texts are bound in place; only the two JSON texts are made here.
    const std::string bodies = bodiesText(message->messageBodies()).value_or("");
    // Bodies or ext that cannot be written are stored as "", which reads back as no bodies and
    // leaves ext unset.
    const std::string ext = dx_dictionaryText(message->ext()).value_or("");
    // Values follow the column list above one for one; groupSenderName is stored as "" for a
    // message that is not a group message, and the delivery state is narrowed to int32.
    return db.executeUpdate(sql, {
                                     DXValue::borrowed(message->messageId()),
                                     DXValue::borrowed(message->conversationChatter()),
                                     DXValue::borrowed(message->from()),
                                     DXValue::borrowed(message->to()),
                                     message->isGroup(),
                                     message->isGroup() ? DXValue::borrowed(message->groupSenderName()) : DXValue(""),
                                     message->requireEncryption(),
                                     message->isEncryptedOnServer(),
                                     static_cast<int32_t>(message->deliveryState()),
                                     DXValue::borrowed(bodies),
                                     DXValue::borrowed(ext),
                                     message->timestamp(),
                                     message->isRead(),
                                     message->isReadAcked(),
                                     message->isDeliveredAcked(),
                                     message->isAnonymous(),
                                 });
}

// Runs on a database already open on the queue, so the caller decides whether it is a single write
// or part of a transaction.
bool DXDBManager::_insertMessage(const std::shared_ptr<NBMessage>& message, DXDatabase& db) {
    return writeMessage("INSERT", message, db);
}

bool DXDBManager::_replaceMessage(const std::shared_ptr<NBMessage>& message, DXDatabase& db) {
    return writeMessage("REPLACE", message, db);
}

// Looks up every column index by name once, so fetchMessages can reuse the same map for every row
// of a result instead of looking names up per row.
DXDBManager::MessageColumns::MessageColumns(const DXResultSet& rows)
    : messageId(rows.columnIndex("messageId")),
      from(rows.columnIndex("mfrom")),
      to(rows.columnIndex("mto")),
      isGroup(rows.columnIndex("isGroup")),
      requireBeforeSend(rows.columnIndex("requireBeforeSend")),
      requireOnServer(rows.columnIndex("requireOnServer")),
      deliveryState(rows.columnIndex("deliveryState")),
      messageBodies(rows.columnIndex("messageBodies")),
      timestamp(rows.columnIndex("mtimestamp")),
      isRead(rows.columnIndex("isRead")),
      groupSenderName(rows.columnIndex("groupSenderName")),
      conversationChatter(rows.columnIndex("conversationChatter")),
      isReadAcked(rows.columnIndex("isReadAcked")),
      isDeliveredAcked(rows.columnIndex("isDeliveredAcked")),
      isAnonymous(rows.columnIndex("isAnonymous")),
      ext(rows.columnIndex("ext")) {}

// The single-row form builds a fresh column map on each call.
std::shared_ptr<NBMessage> DXDBManager::messageFromResultSet(const DXResultSet& row) {
    return messageFromResultSet(row, MessageColumns(row));
}

std::shared_ptr<NBMessage> DXDBManager::messageFromResultSet(const DXResultSet& row, const MessageColumns& columns) {
    // Sender and receiver are read as optionals so that NULL can be told apart from empty text.
    auto from = row.optionalStringForColumnIndex(columns.from);
    auto to = row.optionalStringForColumnIndex(columns.to);
    auto message =
        NBMessage::initMessageWithID(row.stringForColumnIndex(columns.messageId), from.value_or(""), to.value_or(""),
                                     bodiesFromText(row.stringForColumnIndex(columns.messageBodies)));
    // A NULL sender or receiver reads as none, not as empty text.
    if (!from) message->setFrom(std::nullopt);
    if (!to) message->setTo(std::nullopt);
    message->setIsGroup(row.boolForColumnIndex(columns.isGroup));
    message->setRequireEncryption(row.boolForColumnIndex(columns.requireBeforeSend));
    message->setIsEncryptedOnServer(row.boolForColumnIndex(columns.requireOnServer));
    // Read as a long long and narrowed to int32 before the cast, matching the int32 that
    // writeMessage binds.
    message->setDeliveryState(
        static_cast<NBMessageDeliveryState>(int32_t(row.longLongIntForColumnIndex(columns.deliveryState))));
    message->setTimestamp(row.longLongIntForColumnIndex(columns.timestamp));
    message->setIsRead(row.boolForColumnIndex(columns.isRead));
    // A row written by writeMessage for a non-group message holds "" here, which reads as empty
    // text rather than none.
    message->setGroupSenderName(row.optionalStringForColumnIndex(columns.groupSenderName));
    message->setConversationChatter(row.optionalStringForColumnIndex(columns.conversationChatter));
    message->setIsReadAcked(row.boolForColumnIndex(columns.isReadAcked));
    message->setIsDeliveredAcked(row.boolForColumnIndex(columns.isDeliveredAcked));
    message->setIsAnonymous(row.boolForColumnIndex(columns.isAnonymous));
    // Empty ext, which is what writeMessage stores for none or for unwritable ext, leaves the
    // message's ext as initMessageWithID set it.
    std::string ext = row.stringForColumnIndex(columns.ext);
    if (!ext.empty()) message->setExt(dx_dictionaryFromText(ext));
    return message;
}

// ---- Inserting and replacing

bool DXDBManager::insertMessage(const std::shared_ptr<NBMessage>& message, const std::string& chatter,
                                const Account& account) {
    // A null message or an empty chatter fails before any queue is looked up.
    if (!message || chatter.empty()) return false;
    auto queue = queueForAccount(account);
    if (!queue) return false;
    // The chatter is set on the message before the insert so the row carries it; the message keeps
    // the new chatter even if the insert fails.
    return runWrite(queue, [&](DXDatabase& db) {
        message->setConversationChatter(chatter);
        return _insertMessage(message, db);
    });
}

void DXDBManager::asyncInsertMessage(const std::shared_ptr<NBMessage>& message, const std::string& chatter,
                                     const Account& account, std::function<void(bool inserted)> done) {
    // The queue is looked up only when the arguments are valid; in either failure case done gets
    // false at once, on the caller's thread.
    auto queue = message && !chatter.empty() ? queueForAccount(account) : nullptr;
    if (!queue) return done(false);
    // Set on the caller's thread before queuing, because the queued lambda reads the message
    // later.
    message->setConversationChatter(chatter);
    // The lambda holds the shared pointer, so the message lives until the write runs; it also
    // holds this as a raw pointer, so the manager has to outlive the write.
    queue->asyncWrite([this, message](DXDatabase* db) { return _insertMessage(message, *db); }, std::move(done));
}

void DXDBManager::asyncAfterWrites(std::function<void()> then) {
    auto queue = databaseQueue();
    // With no queue there are no writes to wait for, so then runs right away.
    if (!queue) return then();
    // A write that keeps nothing: its report comes after those of every earlier write.
    queue->asyncWrite([](DXDatabase*) { return false; }, [then = std::move(then)](bool) { then(); });
}

// Messages that already carry a chatter keep it; only those with none or an empty one get the
// given chatter.
bool DXDBManager::insertMessages(const Messages& messages, const std::string& chatter, const Account& account) {
    if (chatter.empty() || messages.empty()) return false;
    auto queue = queueForAccount(account);
    if (!queue) return false;
    // The result of each insert is ignored and the rollback flag is never set, so one failed row
    // does not undo the others; the result is that of the transaction.
    return queue->inTransaction([&](DXDatabase* db, bool&) {
        for (const auto& message : messages) {
            if (!message) continue;
            if (message->conversationChatter().value_or("").empty()) message->setConversationChatter(chatter);
            _insertMessage(message, *db);
        }
    });
}

// Messages keep whatever chatter they carry; a null entry makes writeMessage return false and is
// passed over.
bool DXDBManager::insertMessages(const Messages& messages, const Account& account) {
    if (messages.empty()) return false;
    auto queue = queueForAccount(account);
    if (!queue) return false;
    return queue->inTransaction([&](DXDatabase* db, bool&) {
        for (const auto& message : messages) _insertMessage(message, *db);
    });
}

// Unlike insertMessage, this uses databaseQueue() rather than an account's queue.
bool DXDBManager::replaceMessage(const std::shared_ptr<NBMessage>& message, const std::string& chatter) {
    if (!message || chatter.empty()) return false;
    auto queue = databaseQueue();
    if (!queue) return false;
    return runWrite(queue, [&](DXDatabase& db) {
        message->setConversationChatter(chatter);
        return _replaceMessage(message, db);
    });
}

bool DXDBManager::replaceMessages(const Messages& messages) {
    if (messages.empty()) return false;
    auto queue = databaseQueue();
    if (!queue) return false;
    // As in insertMessages, single failures are ignored and only the transaction's result is
    // returned.
    return queue->inTransaction([&](DXDatabase* db, bool&) {
        for (const auto& message : messages) _replaceMessage(message, *db);
    });
}

// ---- Deleting

bool DXDBManager::deleteMessageForID(const std::string& messageId) {
    // An empty id fails without a query.
    if (messageId.empty()) return false;
    return runUpdate(databaseQueue(), "DELETE FROM 'MessageV1' WHERE messageId=?", {messageId});
}

bool DXDBManager::deleteMessagesForIDs(const Ids& messageIds) {
    if (messageIds.empty()) return false;
    return runUpdate(databaseQueue(), "DELETE FROM 'MessageV1' WHERE " + kIdListCondition,
                     {dx_idListValue(messageIds)});
}

// Null entries are skipped; if every entry is null the id list is empty and deleteMessagesForIDs
// returns false.
bool DXDBManager::deleteMessages(const Messages& messages) {
    if (messages.empty()) return false;
    Ids ids;
    for (const auto& message : messages)
        if (message) ids.push_back(message->messageId().value_or(""));
    return deleteMessagesForIDs(ids);
}

bool DXDBManager::deleteAllMessagesForChatter(const std::string& chatter, const Account& account) {
    if (chatter.empty()) return false;
    // Attachment folders are removed only after the rows were deleted; a failed delete leaves the
    // files in place.
    if (!runUpdate(queueForAccount(account), "DELETE FROM 'MessageV1' WHERE conversationChatter=?", {chatter}))
        return false;
    _deleteAllAttachmentsForChatter(chatter);
    return true;
}

void DXDBManager::_deleteAllAttachmentsForChatter(const std::string& chatter) {
    // Chatters come from peers: one that is a path step or holds a separator names no folder of
    // its own, so nothing is removed for it.
    if (chatter.empty() || chatter == "." || chatter == ".." || chatter.find('/') != std::string::npos) return;
    // The body types that keep files in per-chatter folders; text bodies have none.
    for (NBMessageBodyType type : {NBMessageBodyTypeImage, NBMessageBodyTypeVideo, NBMessageBodyTypeLocation,
                                   NBMessageBodyTypeVoice, NBMessageBodyTypeFile}) {
        auto folder = DirectoryUtils::chatDirForChatter(chatter, static_cast<uint64_t>(type));
        // A type with no folder for this chatter is skipped.
        if (!folder) continue;
        std::error_code ec;
        // Only a non-empty directory is removed; an error from either check sets ec and skips it,
        // and an error from remove_all is ignored.
        if (std::filesystem::is_directory(*folder, ec) && !std::filesystem::is_empty(*folder, ec) && !ec)
            std::filesystem::remove_all(*folder, ec);
    }
    nb_forgetReceivedFileFolders();  // the next received file makes its folder again
}

// ---- Updating

bool DXDBManager::updateMessageForIDToRead(const std::string& messageId, bool isRead) {
    if (messageId.empty()) return false;
    return runUpdate(databaseQueue(), "UPDATE 'MessageV1' SET isRead=? WHERE messageId=?", {isRead, messageId});
}

bool DXDBManager::updateMessagesForIDs(const Ids& messageIds, bool isRead) {
    if (messageIds.empty()) return false;
    return runUpdate(databaseQueue(), "UPDATE 'MessageV1' SET isRead=? WHERE " + kIdListCondition,
                     {isRead, dx_idListValue(messageIds)});
}

// Only rows not already in the target state are changed: marking read binds isRead=1 and matches
// rows where isRead is 0.
bool DXDBManager::updateAllMessagesForChatter(const std::string& chatter, bool isRead, const Account& account) {
    if (chatter.empty()) return false;
    return runUpdate(queueForAccount(account),
                     "UPDATE 'MessageV1' SET isRead=? WHERE conversationChatter=? AND isRead=?",
                     {isRead, chatter, !isRead});
}

bool DXDBManager::updateMessageForIDToReadAcked(const std::string& messageId, bool isReadAcked) {
    if (messageId.empty()) return false;
    return runUpdate(databaseQueue(), "UPDATE 'MessageV1' SET isReadAcked=? WHERE messageId=?",
                     {isReadAcked, messageId});
}

bool DXDBManager::updateMessageForIDToDelivered(const std::string& messageId, bool isDeliveredAcked) {
    if (messageId.empty()) return false;
    return runUpdate(databaseQueue(), kUpdateDeliveredSql, {isDeliveredAcked, messageId});
}

// No completion is passed, so the result of the write is dropped; the id is copied into the lambda
// because the caller's string may be gone when the write runs.
void DXDBManager::asyncUpdateMessageForIDToDelivered(const std::string& messageId, bool isDeliveredAcked) {
    auto queue = databaseQueue();
    // With no queue or an empty id nothing is queued and nothing is reported.
    if (!queue || messageId.empty()) return;
    queue->asyncWrite(
        [messageId, isDeliveredAcked](DXDatabase* db) {
            return db->executeUpdate(kUpdateDeliveredSql, {isDeliveredAcked, messageId});
        },
        nullptr);
}

// Narrowed to int32 in the same way writeMessage stores it, so a stored state reads back the same
// through messageFromResultSet.
bool DXDBManager::updateMessageForIDToState(const std::string& messageId, int64_t deliveryState) {
    if (messageId.empty()) return false;
    return runUpdate(databaseQueue(), "UPDATE 'MessageV1' SET deliveryState=? WHERE messageId=?",
                     {static_cast<int32_t>(deliveryState), messageId});
}

bool DXDBManager::updateMessageForIDToExt(const std::string& messageId, const std::optional<Value>& ext) {
    if (messageId.empty()) return false;
    auto text = dx_dictionaryText(ext);
    // Ext that cannot be written fails without touching the row.
    if (!text) return false;
    return runUpdate(databaseQueue(), "UPDATE 'MessageV1' SET ext=? WHERE messageId=?", {*text, messageId});
}

bool DXDBManager::updateMessageForIDToBodies(const std::string& messageId, const NBMessage::Bodies& bodies) {
    // Empty bodies are refused, so this call cannot clear a message's bodies.
    if (messageId.empty() || bodies.empty()) return false;
    auto text = bodiesText(bodies);
    if (!text) return false;
    return runUpdate(databaseQueue(), "UPDATE 'MessageV1' SET messageBodies=? WHERE messageId=?", {*text, messageId});
}

bool DXDBManager::updateMessageForIDToNewID(const std::string& messageId, const std::string& newId) {
    if (messageId.empty() || newId.empty()) return false;
    return runUpdate(databaseQueue(), "UPDATE 'MessageV1' SET messageId=? WHERE messageId=?", {newId, messageId});
}

void DXDBManager::asyncUpdateSentMessage(const std::string& messageId, const std::string& newId, int64_t deliveryState,
                                         std::function<void(bool written)> done) {
    auto queue = databaseQueue();
    // Failure is reported through done at once, on the caller's thread.
    if (!queue || messageId.empty()) return done(false);
    queue->asyncWrite(
        [messageId, newId, deliveryState](DXDatabase* db) {
            // The id is renamed only when a new, different id is given.
            if (!newId.empty() && newId != messageId)
                db->executeUpdate("UPDATE 'MessageV1' SET messageId=? WHERE messageId=?", {newId, messageId});
            // The state goes to the row under its new id when one was given, otherwise under the
            // old id.
            const std::string& current = newId.empty() ? messageId : newId;
            db->executeUpdate("UPDATE 'MessageV1' SET deliveryState=? WHERE messageId=?", {deliveryState, current});
            // Both statements change nothing when the row is gone; neither undoes the other.
            return true;
        },
        std::move(done));
}

// ---- Fetching

std::shared_ptr<NBMessage> DXDBManager::_fetchMessageForID(const std::string& messageId, DXDatabase& db) {
    // The id is not checked here; the public callers reject an empty one, and only the first
    // matching row is read.
    auto rows = db.executeQuery("SELECT * FROM 'MessageV1' WHERE messageId=?", {messageId});
    if (!rows || !rows->next()) return nullptr;
    return messageFromResultSet(*rows);
}

std::shared_ptr<NBMessage> DXDBManager::_fetchLatestMessageForChatter(const std::string& chatter, DXDatabase& db) {
    // Newest row of the conversation by mtimestamp; LIMIT 0,1 keeps one row.
    auto rows = db.executeQuery(
        "SELECT * FROM 'MessageV1' WHERE conversationChatter=? ORDER BY mtimestamp DESC LIMIT 0,1", {chatter});
    if (!rows || !rows->next()) return nullptr;
    return messageFromResultSet(*rows);
}

std::shared_ptr<NBMessage> DXDBManager::fetchMessageForID(const std::string& messageId) {
    if (messageId.empty()) return nullptr;
    auto queue = databaseQueue();
    if (!queue) return nullptr;
    std::shared_ptr<NBMessage> message;
    // The block fills message by reference and message is read after the call, so this relies on
    // inDatabase having run the block before it returns.
    queue->inDatabase([&](DXDatabase* db) {
        if (db) message = _fetchMessageForID(messageId, *db);
    });
    return message;
}

std::optional<DXDBManager::Messages> DXDBManager::fetchMessages(const std::shared_ptr<DXDatabaseQueue>& queue,
                                                                const std::string& sql,
                                                                const std::vector<DXValue>& values, bool eachAtFront) {
    // None only when there is no queue; a missing database or a failed query gives an empty list
    // instead.
    if (!queue) return std::nullopt;
    Messages messages;
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        auto rows = db->executeQuery(sql, values);
        if (!rows) return;
        MessageColumns columns(*rows);
        while (rows->next()) messages.push_back(messageFromResultSet(*rows, columns));
    });
    // Queries sorted newest first come back oldest first: rows at 30, 20 and 10 are returned as
    // 10, 20, 30.
    if (eachAtFront) std::reverse(messages.begin(), messages.end());
    return messages;
}

std::optional<DXDBManager::Messages> DXDBManager::fetchMessagesForIDs(const Ids& messageIds) {
    if (messageIds.empty()) return std::nullopt;
    return fetchMessages(databaseQueue(), "SELECT * FROM 'MessageV1' WHERE " + kIdListCondition,
                         {dx_idListValue(messageIds)}, false);
}

std::shared_ptr<NBMessage> DXDBManager::fetchLatestMessageForChatter(const std::string& chatter,
                                                                     const Account& account) {
    if (chatter.empty()) return nullptr;
    auto queue = queueForAccount(account);
    if (!queue) return nullptr;
    std::shared_ptr<NBMessage> message;
    queue->inDatabase([&](DXDatabase* db) {
        if (db) message = _fetchLatestMessageForChatter(chatter, *db);
    });
    return message;
}

// Matches on sender across every conversation, not on conversationChatter; the query has no LIMIT,
// but only the newest row is read.
std::shared_ptr<NBMessage> DXDBManager::fetchLatestReceiveMessageForChatter(const std::string& chatter,
                                                                            const Account& account) {
    if (chatter.empty()) return nullptr;
    auto queue = queueForAccount(account);
    if (!queue) return nullptr;
    std::shared_ptr<NBMessage> message;
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        auto rows = db->executeQuery("SELECT * FROM 'MessageV1' WHERE mfrom=? ORDER BY mtimestamp DESC", {chatter});
        if (rows && rows->next()) message = messageFromResultSet(*rows);
    });
    return message;
}

std::optional<DXDBManager::Messages> DXDBManager::fetchMessagesForChatter(const std::string& chatter, int64_t timestamp,
                                                                          int64_t limit, const Account& account) {
    // A negative limit gives none; a limit of 0 gives an empty list.
    if (limit < 0 || chatter.empty()) return std::nullopt;
    auto queue = queueForAccount(account);
    if (!queue) return std::nullopt;
    // Strictly older than the given time; nothing is older than the oldest representable time.
    if (timestamp == INT64_MIN) return Messages();
    // mtimestamp<=timestamp-1 keeps only strictly older rows: for 100 it takes the newest limit
    // rows at 99 or earlier, offset 0, then reverses them to oldest first.
    return fetchMessages(
        queue,
        "SELECT * FROM 'MessageV1' WHERE conversationChatter=? AND mtimestamp<=? ORDER BY mtimestamp DESC LIMIT ?,?",
        {chatter, timestamp - 1, int32_t{0}, limit}, /*eachAtFront=*/true);
}

std::optional<DXDBManager::Messages> DXDBManager::fetchAllMessagesForChatter(const std::string& chatter,
                                                                             const Account& account) {
    if (chatter.empty()) return std::nullopt;
    // There is no ORDER BY, so the rows come in whatever order the query yields.
    return fetchMessages(queueForAccount(account), "SELECT * FROM 'MessageV1' WHERE conversationChatter=?", {chatter},
                         false);
}

std::optional<DXDBManager::Messages> DXDBManager::searchMessagesWithCriteria(const std::string& criteria,
                                                                             const std::string& chatter) {
    if (criteria.empty()) return std::nullopt;
    // The whole table, or one conversation, is loaded and filtered in memory; the result is
    // reversed to oldest first, and that order carries into the matches.
    auto all = chatter.empty()
                   ? fetchMessages(databaseQueue(), "SELECT * FROM 'MessageV1' ORDER BY mtimestamp DESC", {}, true)
                   : fetchMessages(databaseQueue(),
                                   "SELECT * FROM 'MessageV1' WHERE conversationChatter=? ORDER BY mtimestamp DESC",
                                   {chatter}, true);
    if (!all) return std::nullopt;
    // Lowered once here, so contains lowers only the message text.
    std::string lowered = platform::lowercaseString(criteria);
    Messages found;
    for (const auto& message : *all)
        if (matchesCriteria(*message, lowered)) found.push_back(message);
    return found;
}

std::optional<DXDBManager::Messages> DXDBManager::searchMessagesWithCriteria(const std::string& criteria) {
    return searchMessagesWithCriteria(criteria, std::string());
}

// ---- Counting

namespace {

// Gives 0 for no queue, no database, a failed query, no row or a count that is not positive; the
// count is read as int32.
uint64_t countOf(const std::shared_ptr<DXDatabaseQueue>& queue, const std::string& sql,
                 const std::vector<DXValue>& values, const char* column) {
    if (!queue) return 0;
    int32_t count = 0;
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        auto rows = db->executeQuery(sql, values);
        if (rows && rows->next()) count = rows->intForColumn(column);
    });
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

}  // namespace

// Unread means isRead bound as 0; a missing row or a failed query counts as 0.
uint64_t DXDBManager::_unreadMessagesCountForChatter(const std::string& chatter, DXDatabase& db) {
    auto rows =
        db.executeQuery("SELECT COUNT(*) AS unreadCount FROM 'MessageV1' WHERE conversationChatter=? AND isRead=?",
                        {chatter, int32_t{0}});
    if (!rows || !rows->next()) return 0;
    int32_t count = rows->intForColumn("unreadCount");
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

uint64_t DXDBManager::allMessagesCountForChatter(const std::string& chatter) {
    if (chatter.empty()) return 0;
    return countOf(databaseQueue(), "SELECT COUNT(*) AS messagesCount FROM 'MessageV1' WHERE conversationChatter=?",
                   {chatter}, "messagesCount");
}

uint64_t DXDBManager::unreadMessagesCountForChatter(const std::string& chatter) {
    auto queue = databaseQueue();
    if (chatter.empty() || !queue) return 0;
    uint64_t count = 0;
    queue->inDatabase([&](DXDatabase* db) {
        if (db) count = _unreadMessagesCountForChatter(chatter, *db);
    });
    return count;
}

// Counts unread rows across every conversation in databaseQueue(), using the same 0-for-unread
// binding.
uint64_t DXDBManager::unreadMessagesCount() {
    return countOf(databaseQueue(), "SELECT COUNT(*) AS unreadCount FROM 'MessageV1' WHERE isRead=?", {int32_t{0}},
                   "unreadCount");
}
