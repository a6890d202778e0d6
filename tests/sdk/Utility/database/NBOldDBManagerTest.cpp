// Reading and deleting the older store's records.
#include "sdk/Utility/database/NBOldDBManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "OldStoreFixture.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Group/NBGroupInternal.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Utility/database/NBReceipt.h"

namespace {

using Ids = std::vector<std::string>;

// The manager is one shared instance. Each test's state lives in the file on disk, not in the
// fixture.
class OldStoreTest : public ::testing::Test {
protected:
    NBOldDBManager& old = NBOldDBManager::sharedInstance();
};

TEST_F(OldStoreTest, NoFileMeansNothingToReadOrDelete) {
    EXPECT_FALSE(NBOldDBManager::existsOldDB());
    EXPECT_FALSE(old.loadLoginInfo());
    EXPECT_TRUE(old.loadAllMessagesWithAccount("alice").empty());
    // With no file there is nothing to delete, so the call returns false and creates nothing.
    EXPECT_FALSE(old.deleteOldDB());
    EXPECT_FALSE(NBOldDBManager::existsOldDB());  // not made by reading
}

TEST_F(OldStoreTest, RecordsConvertAsTheirAccountsOwnThem) {
    oldstore::writeTwoAccounts();
    ASSERT_TRUE(NBOldDBManager::existsOldDB());

    // carol's three messages come back in insertion order: received m1, sent m2, group m3.
    auto messages = old.loadAllMessagesWithAccount("carol");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]->conversationChatter(), "dave");  // received: the sender
    EXPECT_EQ(messages[1]->conversationChatter(), "dave");  // sent: the receiver
    EXPECT_EQ(messages[2]->conversationChatter(), "g1");    // group: the group id
    EXPECT_EQ(messages[0]->messageId(), "carol-m1");
    EXPECT_EQ(messages[0]->timestamp(), 1700000000000);
    // The row's deliveryState of 2 reads back as the delivered state.
    EXPECT_EQ(messages[0]->deliveryState(), NBMessageDeliveryStateDelivered);
    EXPECT_TRUE(messages[0]->isReadAcked());
    // The ext column holds the JSON {"k":"v"}, parsed into a map.
    EXPECT_EQ((*messages[0]->ext())["k"], "v");
    EXPECT_TRUE(messages[2]->isGroup());

    auto groups = old.loadAllGroupsWithAccount("carol");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]->internal()->owner(), "carol");  // the first of a list
    EXPECT_EQ(groups[0]->internal()->members(), (Ids{"dave"}));
    EXPECT_EQ(groups[0]->internal()->bans(), (Ids{"eve"}));
    // 50 and 2 are the last two columns of the g1 row.
    EXPECT_EQ(groups[0]->groupSetting().groupMaxUsersCount(), 50);
    EXPECT_EQ(groups[0]->groupSetting().groupStyle(), 2);
    EXPECT_EQ(groups[1]->internal()->owner(), "");                 // an empty list: no owner
    EXPECT_EQ(groups[1]->groupSetting().groupMaxUsersCount(), 0);  // missing: 0, not the default
    EXPECT_EQ(groups[2]->internal()->owner(), "dave");             // a text as it is

    auto conversations = old.loadAllConversationsWithAccount("carol");
    ASSERT_EQ(conversations.size(), 2u);
    EXPECT_EQ(conversations[0]->chatter(), "dave");
    ASSERT_TRUE(conversations[0]->latestMessage());
    // The dave conversation's latest-message column was filled with the highest message rowid at
    // insert time, which is carol's own m3.
    EXPECT_EQ(conversations[0]->latestMessage()->messageId(), "carol-m3");
    EXPECT_TRUE(conversations[1]->isGroup());
    // The group conversation stores NULL there, so it has no latest message.
    EXPECT_FALSE(conversations[1]->latestMessage());

    auto requests = old.loadAllReceiptReqsWithAccount("carol");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->chatId(), "r1");
    // Both receipt rows store 0 in their last column, yet responses read back as type 1. The type
    // comes from which table the row is in.
    EXPECT_EQ(requests[0]->type(), 0);
    EXPECT_EQ(old.loadAllReceiptRespsWithAccount("carol").at(0)->type(), 1);

    auto buddies = old.loadAllBuddysWithAccount("alice");
    ASSERT_EQ(buddies.size(), 1u);
    EXPECT_EQ(buddies[0]->username(), "dave");
    // followState 3 is the buddy row's last column. Only alice has a buddy row.
    EXPECT_EQ(buddies[0]->followState(), 3);
    EXPECT_TRUE(old.loadAllBuddysWithAccount("carol").empty());
}

TEST_F(OldStoreTest, IgnoredGroupIdsAndInformation) {
    oldstore::writeTwoAccounts();
    // The stored text "g1,g2" is split on commas. Loading deletes it, so a second call finds
    // nothing.
    EXPECT_EQ(old.loadAndDeleteIgnoredGroupIdsWithAccount("carol"), (Ids{"g1", "g2"}));
    EXPECT_EQ(old.loadAndDeleteIgnoredGroupIdsWithAccount("carol"), std::nullopt);
    EXPECT_EQ(old.loadIgnoredGroupIdsWithAccount("nobody"), std::nullopt);
    auto login = old.loadLoginInfo();  // the last record
    ASSERT_TRUE(login);
    EXPECT_EQ((*login)["username"], "carol");
    // The configuration is deciphered from the second column of the same last information record.
    EXPECT_EQ((*old.loadConfigInfo())["PushNickname"], "Carol");
    EXPECT_TRUE(old.loadLoginInfo());  // still there
}

TEST_F(OldStoreTest, AMessageWhoseBodiesDoNotParseIsLeftOutAndDeletedWithTheOthers) {
    {
        auto db = oldstore::create();
        oldstore::addMessage(db, "carol", "dave", "carol", "good");
        oldstore::addMessage(db, "carol", "dave", "carol", "bad", false, "not json");
    }
    // The row whose bodies are "not json" is left out of the result, but, as the next check shows,
    // it is deleted with the good one.
    auto messages = old.loadAndDeleteAllMessagesWithAccount("carol");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->messageId(), "good");
    EXPECT_TRUE(old.loadAllMessagesWithAccount("carol").empty());
    // Only those two messages were ever written, so once they are gone the file can be removed.
    EXPECT_TRUE(old.deleteOldDB());
}

TEST_F(OldStoreTest, BuddyRowsKeepTheFileReceiptsAloneDoNot) {
    oldstore::writeTwoAccounts();
    for (const char* account : {"alice", "carol"}) {
        old.loadAndDeleteAllMessagesWithAccount(account);
        old.loadAndDeleteAllConversationsWithAccount(account);
        old.loadAndDeleteAllGroupsWithAccount(account);
    }
    // Every message, conversation and group row is gone, but the one buddy row still blocks
    // removing the file.
    EXPECT_FALSE(old.deleteOldDB());  // alice's buddy row
    EXPECT_TRUE(NBOldDBManager::existsOldDB());
    old.deleteAllBuddysWithAccount("alice");
    // Receipt rows, ignored-group rows and information rows do not block removal the way buddy
    // rows do.
    EXPECT_TRUE(old.deleteOldDB());  // receipts and information left
    EXPECT_FALSE(NBOldDBManager::existsOldDB());
}

// A plain text file at the store's path gives empty reads, and the manager refuses to delete it.
TEST_F(OldStoreTest, AFileThatIsNoStoreIsKept) {
    std::filesystem::create_directories(std::filesystem::path(NBOldDBManager::oldDBPath()).parent_path());
    std::ofstream(NBOldDBManager::oldDBPath()) << "this is not an SQLite file, it is long enough to have a header";
    EXPECT_TRUE(old.loadAllMessagesWithAccount("carol").empty());
    EXPECT_FALSE(old.loadLoginInfo());
    EXPECT_FALSE(old.deleteOldDB());
    EXPECT_TRUE(NBOldDBManager::existsOldDB());
}

}  // namespace
