#pragma once
// Small fixtures shared by the message store's tests: messages to store and a second, plain
// SQLite connection to look at the file the store wrote.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace storetest {

inline std::string dataFolder() { return platform::libraryPath() + "/nimbrelDB"; }
inline std::string storeFile(const std::string& account) { return dataFolder() + "/" + account + ".db"; }

// A text message from `from` to `to` at `timestamp`, without a conversation chatter (so a batch
// insert puts it under the chatter it is given).
inline std::shared_ptr<NBMessage> textMessage(const std::string& id, const std::string& from, const std::string& to,
                                              int64_t timestamp, const std::string& text = "hello") {
    auto body = NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text));
    auto message = NBMessage::initMessageWithID(id, from, to, {body});
    message->setTimestamp(timestamp);
    message->setConversationChatter(std::nullopt);
    return message;
}

inline std::string textOf(const std::shared_ptr<NBMessage>& message) {
    auto bodies = message->messageBodies();
    if (bodies.empty()) return "<no body>";
    auto text = std::dynamic_pointer_cast<NBTextMessageBody>(bodies.front());
    return text ? text->text().value_or("<none>") : "<not text>";
}

inline NBConversationRow conversationRow(const std::string& chatter, bool isGroup = false,
                                         std::optional<platform::Value> ext = std::nullopt) {
    NBConversationRow row;
    row.chatter = chatter;
    row.isGroup = isGroup;
    row.ext = std::move(ext);
    return row;
}

// A read-write look at a store file beside the store's own connection.
inline SQLite::Database openFile(const std::string& path) { return SQLite::Database(path, SQLite::OPEN_READWRITE); }

inline int64_t count(SQLite::Database& db, const std::string& sql) { return db.execAndGet(sql).getInt64(); }

// The store opened for "alice", with the account the operations pass.
class OpenStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount(account), std::nullopt); }
    DXDBManager& store = DXDBManager::sharedInstance();
    const std::string account = "alice";
};

}  // namespace storetest
