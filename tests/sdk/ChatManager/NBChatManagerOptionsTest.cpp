// The per-user switches: defaults, when each is stored, and what a second process reads back.
#include <gtest/gtest.h>

#include "SdkClient.h"
#include "platform/foundation/HomeFolder.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::Value;

namespace {

// Checks NBChatManager's per-user switches: their defaults, which setters write DXDBManager's SDK
// settings at once and which only change memory. It also checks what saveSDKOptionsToDB writes and
// loadSDKOptionsFromDatabase reads back. The last test starts a second process through SdkClient
// on the same home folder and asks for its state, showing which switches survive a relaunch.
class ChatOptionsTest : public ::testing::Test {
protected:
    std::shared_ptr<NBChatManager> chat = NBChatManager::sharedInstance();
};

TEST_F(ChatOptionsTest, AFreshInstallationAcceptsInvitationsAndDoesNotLogInAutomatically) {
    EXPECT_TRUE(chat->isAutoAcceptGroupInvitation());
    EXPECT_FALSE(chat->isAutoLoginEnabled());
    EXPECT_FALSE(chat->isAutoFetchBuddyList());
    EXPECT_TRUE(chat->isAutoDeleteConversationWhenLeaveGroup());
    EXPECT_FALSE(chat->shouldSendDeliveryNotification());
    EXPECT_FALSE(chat->nickname());
}

TEST_F(ChatOptionsTest, SwitchesWhileLoggedOut) {
    chat->setIsAutoLoginEnabled(true);  // ignored: nobody is logged in
    EXPECT_FALSE(chat->isAutoLoginEnabled());
    EXPECT_FALSE(DXDBManager::loadSDKSettingInfo().contains("AutoLogin"));

    chat->setAutoFetchBuddyList(true);  // stored at once, logged in or not
    EXPECT_TRUE(chat->isAutoFetchBuddyList());
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo()["AutoFetchBuddyList"], true);

    chat->setIsAutoAcceptGroupInvitation(false);  // memory only while logged out
    EXPECT_FALSE(chat->isAutoAcceptGroupInvitation());
    EXPECT_FALSE(DXDBManager::loadSDKSettingInfo().contains("AutoAcceptGroupInvitation"));

    chat->setNickname("Alice");  // at once while logged out
    EXPECT_EQ(chat->nickname(), "Alice");
    chat->enableDeliveryNotification();
    EXPECT_TRUE(chat->shouldSendDeliveryNotification());

    chat->setIsAutoDeleteConversationWhenLeaveGroup(false);
    chat->loadSDKOptionsFromDatabase();  // the next launch
    // Auto-delete returns to true after the reload because it was never stored, while auto-fetch,
    // stored above, stays on.
    EXPECT_TRUE(chat->isAutoDeleteConversationWhenLeaveGroup());
    EXPECT_TRUE(chat->isAutoFetchBuddyList());
}

TEST_F(ChatOptionsTest, SavingWritesAutoLoginInvitationsAndANonEmptyNickname) {
    chat->saveAutoLoginEnabledToDB(true);
    chat->setIsAutoAcceptGroupInvitation(false);
    // AutoLogin and invitations are written, but PushNickname is left out while no nickname is
    // set.
    EXPECT_TRUE(chat->saveSDKOptionsToDB());
    auto stored = DXDBManager::loadSDKSettingInfo();
    EXPECT_EQ(stored["AutoLogin"], true);
    EXPECT_EQ(stored["AutoAcceptGroupInvitation"], false);
    EXPECT_FALSE(stored.contains("PushNickname"));
    // Once set, the nickname is written on the next save.
    chat->setNickname("Alice");
    chat->saveSDKOptionsToDB();
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo()["PushNickname"], "Alice");
}

TEST_F(ChatOptionsTest, ASecondProcessReadsTheStoredSwitches) {
    chat->saveAutoLoginEnabledToDB(true);
    chat->setIsAutoFetchBuddyList(true);
    chat->setIsAutoAcceptGroupInvitation(false);
    chat->setNickname("Alice");
    // Auto-delete and delivery notification are set only to show that the second process reads
    // their defaults.
    chat->setIsAutoDeleteConversationWhenLeaveGroup(false);
    chat->enableDeliveryNotification();
    chat->saveSDKOptionsToDB();

    auto second = testsupport::SdkClient::start();  // same home folder: the same device, relaunched
    ASSERT_TRUE(second);
    // request("state") returns the second process's switches as a Value keyed by name.
    auto state = second->request("state");
    EXPECT_EQ(state["autoLogin"], true);
    EXPECT_EQ(state["autoFetchBuddyList"], true);
    EXPECT_EQ(state["autoAcceptGroupInvitation"], false);
    EXPECT_EQ(state["nickname"], "Alice");
    EXPECT_EQ(state["autoDeleteConversationWhenLeaveGroup"], true);  // not stored
    EXPECT_EQ(state["deliveryNotification"], false);                 // not stored
}

}  // namespace
