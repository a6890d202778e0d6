/*
 * Keeps the chat-peer tables in the application's SQLite database, with each function opening its
 * own connection through openDatabase and logging and swallowing any failure. Writers and most
 * readers first call createTableByUserID, which uses and closes a separate connection, so the key
 * value's table exists before their own statements are prepared. insertData only appends rows, so
 * a phone can gain several. recordChatPeer reads, merges, deletes and reinserts inside one
 * transaction, leaving one row per phone, while chatPeerByPhone reads the newest row by rowid.
 */
#include "app/Common/DbChatInfoMap.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/ValueHelpers.h"

namespace {

constexpr const char* kDatabaseFileName = "mdata.db";
constexpr const char* kTablePrefix = "KvChat_";

// An SQL identifier in double quotes, inner quotes doubled, so that any key value makes one name.
std::string quotedIdentifier(const std::string& name) {
    // Each double quote is doubled, so KvChat_a"b becomes "KvChat_a""b" and stays one identifier.
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::optional<SQLite::Database> openDatabase() {
    try {
        platform::makeDatabaseFilesPrivate(DBOperate::dbPath());
        // OPEN_CREATE makes the file on first use; a constructor that throws is caught below and
        // turned into none.
        return SQLite::Database(DBOperate::dbPath(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    } catch (const std::exception& error) {
        platform::logError("The application database cannot be opened: %s", error.what());
        return std::nullopt;
    }
}

void logFailure(const char* operation, const std::exception& error) {
    platform::logError("Chat-peer table %s failed: %s", operation, error.what());
}

}  // namespace

const std::string& DBOperate::dbPath() {
    // A function-local static is initialised once, on the first call, and the same string is
    // returned after that.
    static const std::string path = platform::documentsPath() + "/" + kDatabaseFileName;
    return path;
}

std::string DbChatInfoMap::getTableNameByUserID(const std::optional<std::string>& userId) {
    // For example "42" gives "KvChat_42", and an absent key value gives "KvChat_" for every such
    // caller alike.
    return kTablePrefix + userId.value_or("");
}

void DbChatInfoMap::createTableByUserID(const std::optional<std::string>& userId) {
    std::optional<SQLite::Database> db = openDatabase();
    if (!db) return;
    std::string table = getTableNameByUserID(userId);
    try {
        // The table name is bound as a parameter and compared with sqlite_master's names, so any
        // characters in the key value are harmless here.
        SQLite::Statement count(*db, "SELECT count(*) as count FROM sqlite_master WHERE type='table' AND name=?");
        count.bind(1, table);
        if (count.executeStep() && count.getColumn("count").getInt64() == 0) {
            // Finishes the count statement before the schema change runs on the same connection.
            count.reset();
            // The name is quoted because the key value can contain any characters, quotes
            // included.
            db->exec("CREATE TABLE " + quotedIdentifier(table) + "(userId text, userPhone text, userName text)");
        }
    } catch (const std::exception& error) {
        logFailure("creation", error);
    }
}

void DbChatInfoMap::insertData(const platform::Value& dictionary, const std::optional<std::string>& userId) {
    createTableByUserID(userId);
    std::string name = platform::stringOr(dictionary, "name", "");
    std::string phone = platform::stringOr(dictionary, "phone", "");
    // A second connection, opened after createTableByUserID has closed its own.
    std::optional<SQLite::Database> db = openDatabase();
    if (!db) return;
    try {
        SQLite::Statement insert(*db, "INSERT INTO " + quotedIdentifier(getTableNameByUserID(userId)) +
                                          " (userId, userPhone, userName) VALUES (?,?,?)");
        if (userId) insert.bind(1, *userId);  // left unbound: NULL
        insert.bind(2, phone);
        insert.bind(3, name);
        insert.exec();
    } catch (const std::exception& error) {
        logFailure("insert", error);
    }
}

std::string DbChatInfoMap::getUserNameByUserId(const std::optional<std::string>& userId, const std::string& userPhone) {
    createTableByUserID(userId);
    std::optional<SQLite::Database> db = openDatabase();
    if (!db) return userId.value_or("");
    std::vector<std::string> names;
    try {
        SQLite::Statement query(
            *db, "select userName from " + quotedIdentifier(getTableNameByUserID(userId)) + " where userPhone = ?");
        query.bind(1, userPhone);
        // If preparing or stepping throws, names stays empty and the phone is returned below.
        names = parseByResultSet(query);
    } catch (const std::exception& error) {
        logFailure("lookup", error);
    }
    // With no ORDER BY this is the first row SQLite returns, which need not be the newest of
    // several rows for the phone.
    return names.empty() ? userPhone : names.front();
}

std::optional<ChatPeer> DbChatInfoMap::chatPeerByPhone(const std::string& ownUserId, const std::string& userPhone) {
    std::optional<SQLite::Database> db = openDatabase();
    if (!db) return std::nullopt;
    try {
        const std::string table = getTableNameByUserID(ownUserId);
        // A lookup never creates the table: a member with no table just gets none.
        if (!db->tableExists(table)) return std::nullopt;
        SQLite::Statement query(*db, "SELECT userId, userName FROM " + quotedIdentifier(table) +
                                         " WHERE userPhone = ? ORDER BY rowid DESC LIMIT 1");
        query.bind(1, userPhone);
        if (!query.executeStep()) return std::nullopt;
        return ChatPeer{query.getColumn(0).getString(), query.getColumn(1).getString()};
    } catch (const std::exception& error) {
        logFailure("peer lookup", error);
        return std::nullopt;
    }
}

void DbChatInfoMap::recordChatPeer(const std::string& ownUserId, const std::string& userPhone, const ChatPeer& peer) {
    createTableByUserID(ownUserId);
    std::optional<SQLite::Database> db = openDatabase();
    if (!db) return;
    const std::string table = quotedIdentifier(getTableNameByUserID(ownUserId));
    try {
        // The read, delete and insert commit together; if anything throws, the uncommitted
        // transaction is rolled back when it is destroyed.
        SQLite::Transaction transaction(*db);
        std::optional<ChatPeer> stored;
        {
            SQLite::Statement query(
                *db, "SELECT userId, userName FROM " + table + " WHERE userPhone = ? ORDER BY rowid DESC LIMIT 1");
            query.bind(1, userPhone);
            if (query.executeStep()) stored = ChatPeer{query.getColumn(0).getString(), query.getColumn(1).getString()};
        }
        // Empty fields of the new peer keep the stored ones: stored {"m7","Ann"} merged with {"",
        // "Bo"} gives {"m7","Bo"}.
        ChatPeer merged = peer;
        if (stored && merged.memberId.empty()) merged.memberId = stored->memberId;
        if (stored && merged.name.empty()) merged.name = stored->name;
        // Deletes every row of the phone, duplicates included, so exactly one row is left after
        // the insert.
        SQLite::Statement remove(*db, "DELETE FROM " + table + " WHERE userPhone = ?");
        remove.bind(1, userPhone);
        remove.exec();
        SQLite::Statement insert(*db, "INSERT INTO " + table + " (userId, userPhone, userName) VALUES (?,?,?)");
        insert.bind(1, merged.memberId);
        insert.bind(2, userPhone);
        insert.bind(3, merged.name);
        insert.exec();
        transaction.commit();
    } catch (const std::exception& error) {
        logFailure("peer record", error);
    }
}

std::vector<std::string> DbChatInfoMap::parseByResultSet(SQLite::Statement& query) {
    std::vector<std::string> names;
    while (query.executeStep()) names.push_back(query.getColumn("userName").getString());
    return names;
}
