/*
 * Builds an older-format store file at `NBOldDBManager::oldDBPath()` from
 * `NBOldDBManager::kSchema`, so the import tests read exactly the tables the reader declares.
 * `create` removes any earlier file and hands back an open connection. `addMessage` puts one
 * message row into that connection, and `writeTwoAccounts` uses both to fill the store.
 * Information rows hold JSON enciphered with the same helper the reader deciphers with. Callers
 * must let the returned connection go out of scope before the reader opens the file.
 */
#pragma once
// Older stores for the import tests, written with the reader's own layout: two accounts (alice and
// carol) with every kind of record, a buddy row of alice, and two information records.
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <string>

#include "platform/foundation/Value.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "sdk/Utility/database/NBOldDBManager.h"

namespace oldstore {

// Serializes the JSON and enciphers it with the base64 AES helper, the form `loadLoginInfo` and
// `loadConfigInfo` decipher.
inline std::string enciphered(const platform::Value& json) { return NBAES256Base64Encrypt(json.dump()); }

// An empty older store (the tables only); the open database to fill.
inline SQLite::Database create() {
    // The folder must exist before an open with `OPEN_CREATE` can make the file. Removing any old
    // file gives each test a fresh store.
    std::filesystem::create_directories(std::filesystem::path(NBOldDBManager::oldDBPath()).parent_path());
    std::filesystem::remove(NBOldDBManager::oldDBPath());
    SQLite::Database db(NBOldDBManager::oldDBPath(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // `kSchema` creates every table the reader queries, so the inserts below match its columns.
    db.exec(NBOldDBManager::kSchema);
    // The connection is returned by value and stays open until the caller's object goes out of
    // scope.
    return db;
}

inline const char* kBodies = R"([{"messageBodyType":1,"text":"hello"}])";

inline void addMessage(SQLite::Database& db, const std::string& account, const std::string& from, const std::string& to,
                       const std::string& id, bool isGroup = false, const std::string& bodies = kBodies) {
    // Every message gets the same timestamp 1700000000000, read and acked flags of 1,
    // deliveryState 2 and ext {"k":"v"}. Only the account, sender, receiver, id, group flag and
    // bodies vary.
    SQLite::Statement insert(db,
                             "INSERT INTO NBMessage (account, \"from\", \"to\", messageId, timestamp, isRead, isGroup,"
                             " isAcked, isAnonymousChat, isDelivered, isEncryptedOnServer, deliveryState, ext, bodies)"
                             " VALUES (?, ?, ?, ?, 1700000000000, 1, ?, 1, 0, 0, 0, 2, '{\"k\":\"v\"}', ?)");
    insert.bind(1, account);
    insert.bind(2, from);
    insert.bind(3, to);
    insert.bind(4, id);
    insert.bind(5, isGroup ? 1 : 0);
    insert.bind(6, bodies);
    insert.exec();
}

// The fixture of the import tests.
inline void writeTwoAccounts() {
    auto db = create();
    // Only alice gets a buddy row. Its last column, 3, is the follow state the tests read.
    db.exec("INSERT INTO NBBuddy VALUES ('alice', 'dave', 1, 3)");
    for (const char* account : {"alice", "carol"}) {
        const std::string a = account;
        // For each account: one received message, one sent message, and one group message to g1,
        // with ids prefixed by the account name.
        addMessage(db, a, "dave", a, a + "-m1");
        addMessage(db, a, a, "dave", a + "-m2");
        addMessage(db, a, a, "g1", a + "-m3", true);
        // The subquery takes the highest message rowid at this point, which is the account's own
        // m3 written just above.
        db.exec("INSERT INTO NBConversation VALUES ('" + a + "', 'dave', 0, 1, (SELECT max(rowid) FROM NBMessage))");
        db.exec("INSERT INTO NBConversation VALUES ('" + a + "', 'g1', 1, 0, NULL)");
        // The owner field is a list whose first entry is the account itself. The max users count
        // is 50 and the style is 2.
        db.exec("INSERT INTO NBGroup VALUES ('" + a +
                "', 'g1', 'Subject', 'Description', 'pw',"
                " '{\"owner\":[\"" +
                a + "\",\"dave\"],\"member\":[\"dave\"],\"admin\":[],\"outcast\":[\"eve\"]}', 50, 2)");
        // An empty owner list and a NULL max users count.
        db.exec("INSERT INTO NBGroup VALUES ('" + a + "', 'g2', 'Two', '', '', '{\"owner\":[]}', NULL, 1)");
        // Here the owner is a plain string, not a list.
        db.exec("INSERT INTO NBGroup VALUES ('" + a + "', 'g3', 'Three', '', '', '{\"owner\":\"dave\"}', 10, 3)");
        // The last column is 0 in both receipt tables, so the type the reader reports must come
        // from the table.
        db.exec("INSERT INTO NBReceiptReq VALUES ('" + a + "', 'dave', '" + a + "', 'r1', 5, 0)");
        db.exec("INSERT INTO NBReceiptResp VALUES ('" + a + "', '" + a + "', 'dave', 'r2', 6, 0)");
        // Both ignored groups are stored as one comma-separated text.
        db.exec("INSERT INTO NBIgnoredGroupIds VALUES ('" + a + "', 'g1,g2')");
    }
    SQLite::Statement info(db, "INSERT INTO NBInfoCenter VALUES (?, ?)");
    info.bind(1, enciphered({{"username", "old"}, {"password", "old-pw"}, {"token", "old-token"}}));
    info.bind(2, enciphered({{"AutoLogin", false}}));
    info.exec();
    // The statement is reset before rebinding so it can insert a second row. That second row is
    // the last record, whose login and configuration the reader returns.
    info.reset();
    info.bind(1, enciphered({{"username", "carol"}, {"password", "carol-pw"}, {"token", "carol-token"}}));
    info.bind(2, enciphered({{"AutoLogin", true}, {"AutoAcceptGroupInvitation", false}, {"PushNickname", "Carol"}}));
    info.exec();
}

}  // namespace oldstore
