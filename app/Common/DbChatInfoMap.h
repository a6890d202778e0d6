#pragma once
// The application database "mdata.db" in the documents folder, and its chat-peer tables: rows
// that tie a chat peer's phone number (its chat user name) to a display name, one table
// "KvChat_<key>" per key value the caller gives.
//
// Every operation opens its own connection and closes it before returning; nothing is reported
// to the caller. Values from the caller never become SQL text: they are bound as parameters, and
// table names are quoted as identifiers.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace SQLite {
class Statement;
}

class DBOperate {
public:
    DBOperate() = delete;

    // The full path of "mdata.db"; computed on first use and kept for the process.
    static const std::string& dbPath();
};

// A chat peer as the chat screen records it: its member id and display name.
struct ChatPeer {
    std::string memberId;
    std::string name;
};

class DbChatInfoMap {
public:
    DbChatInfoMap() = delete;

    // "KvChat_" followed by the key value; an absent key value gives the fixed name "KvChat_".
    static std::string getTableNameByUserID(const std::optional<std::string>& userId);
    // Creates the key value's table (columns userId, userPhone, userName, all text) when missing.
    static void createTableByUserID(const std::optional<std::string>& userId);
    // Adds one row {userId, "phone", "name"} to the key value's table, creating it first. A
    // "phone" or "name" that is missing or not a text is stored as "". An absent key value is
    // stored as NULL.
    static void insertData(const platform::Value& dictionary, const std::optional<std::string>& userId);
    // The display name of the first row stored for the phone in the key value's table; the phone
    // when there is none; the key value ("" when absent) when the database cannot be opened.
    static std::string getUserNameByUserId(const std::optional<std::string>& userId, const std::string& userPhone);
    // The peer recorded for the phone in the table of the logged-in member's own id (rows of peer
    // member id, phone, name; one per phone); none when there is no such row or table.
    static std::optional<ChatPeer> chatPeerByPhone(const std::string& ownUserId, const std::string& userPhone);
    // Records the peer of the phone in that table (created when missing): one row per phone,
    // updated in place; an empty member id or name keeps the one stored before.
    static void recordChatPeer(const std::string& ownUserId, const std::string& userPhone, const ChatPeer& peer);
    // The "userName" texts of every row of a query, in row order.
    static std::vector<std::string> parseByResultSet(SQLite::Statement& query);
};
