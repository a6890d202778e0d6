#pragma once
// Fixtures for the conversation and chat-manager tests: a logged-in account with its store open,
// text messages, and a conversation delegate that counts reports.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace convtest {

inline void logIn(const std::string& account) {
    NBConfigManager::shareManager()->setLoginInfo(platform::Value{{"username", account}});
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount(account), std::nullopt);
}

inline void logOut() {
    NBConfigManager::shareManager()->setLoginInfo(platform::Value::object());
    DXDBManager::closeNimbrelDatabase();
}

// A text message of the conversation with `chatter` (received from it unless `from` says
// otherwise), at `timestamp`.
inline std::shared_ptr<NBMessage> message(const std::string& id, const std::string& chatter, int64_t timestamp,
                                          bool isRead = false, const std::string& from = "") {
    auto body = NBTextMessageBody::initWithChatObject(NBChatText::initWithText("text " + id));
    auto sender = from.empty() ? chatter : from;
    auto receiver = from.empty() ? std::string("alice") : chatter;
    auto made = NBMessage::initMessageWithID(id, sender, receiver, {body});
    made->setConversationChatter(chatter);
    made->setTimestamp(timestamp);
    made->setIsRead(isRead);
    return made;
}

inline std::string idOf(const std::shared_ptr<NBMessage>& message) {
    return message ? message->messageId().value_or("<no id>") : "<none>";
}

struct ReportCounter : ConversationDelegate {
    std::atomic<int> reports{0};
    void didUnreadMessagesChanged() override { ++reports; }
};

// "alice" logged in with her store open.
class LoggedIn : public ::testing::Test {
protected:
    void SetUp() override { logIn(account); }
    DXDBManager& store = DXDBManager::sharedInstance();
    const std::string account = "alice";
};

}  // namespace convtest
