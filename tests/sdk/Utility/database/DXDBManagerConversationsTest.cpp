// The message store's conversation rows, with the latest message and unread count worked out
// from the message rows.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "StoreTestSupport.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"

using namespace storetest;
using platform::Value;
namespace fs = std::filesystem;

namespace {

class ConversationRows : public OpenStore {
protected:
    // `total` messages from the chatter at times 1..total, the first `read` of them read.
    void addMessages(const std::string& chatter, int total, int read) {
        // Message ids are chatter plus index, and times are index × 10, so a higher index is
        // always newer.
        DXDBManager::Messages messages;
        for (int i = 1; i <= total; ++i) {
            auto message = textMessage(chatter + std::to_string(i), chatter, account, i * 10);
            message->setIsRead(i <= read);
            messages.push_back(message);
        }
        // In a void helper a failed ASSERT only leaves the helper; the calling test goes on
        // running.
        ASSERT_TRUE(store.insertMessages(messages, chatter, account));
    }

    std::vector<std::string> chattersOf(const std::optional<std::vector<NBConversationRow>>& rows) {
        std::vector<std::string> chatters;
        // Rows come back in store order, and nullopt gives no chatters.
        if (rows)
            for (const auto& row : *rows) chatters.push_back(row.chatter);
        return chatters;
    }
};

}  // namespace

TEST_F(ConversationRows, AFetchCarriesTheNewestMessageAndTheUnreadCount) {
    NBConversationRow row = conversationRow("bob");
    row.enableUnreadMessagesCountEvent = true;
    ASSERT_TRUE(store.insertConversation(row, account));
    // Five messages with the first two read leave 3 unread, and bob5, at time 50, is the newest.
    addMessages("bob", 5, 2);

    auto fetched = store.fetchConversationForChatter("bob", account);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->chatter, "bob");
    EXPECT_FALSE(fetched->isGroup);
    // The flag set before insertion is stored and read back.
    EXPECT_TRUE(fetched->enableUnreadMessagesCountEvent);
    EXPECT_EQ(fetched->unreadMessagesCount, 3u);
    ASSERT_NE(fetched->latestMessage, nullptr);
    EXPECT_EQ(fetched->latestMessage->messageId(), "bob5");

    ASSERT_TRUE(store.insertConversation(conversationRow("carol"), account));
    auto empty = store.fetchConversationForChatter("carol", account);
    ASSERT_TRUE(empty);
    // A row without messages has no latest message and no unread messages.
    EXPECT_EQ(empty->latestMessage, nullptr);
    EXPECT_EQ(empty->unreadMessagesCount, 0u);
    // A chatter without a row gives nullopt, not an empty row.
    EXPECT_EQ(store.fetchConversationForChatter("nobody", account), std::nullopt);
}

TEST_F(ConversationRows, AllConversationsPutThoseWithMessagesFirst) {
    for (const char* chatter : {"empty1", "bob", "empty2", "carol"})
        ASSERT_TRUE(store.insertConversation(conversationRow(chatter), account));
    addMessages("bob", 3, 0);
    addMessages("carol", 2, 2);
    addMessages("stranger", 4, 0);  // messages without a conversation row make no conversation

    auto all = store.fetchAllConversationsForAccount(account);
    ASSERT_TRUE(all);
    // Four rows, one for each conversation inserted; the stranger's messages add none.
    ASSERT_EQ(all->size(), 4u);
    std::map<std::string, NBConversationRow> byChatter;
    for (const auto& row : *all) byChatter[row.chatter] = row;
    EXPECT_EQ(byChatter["bob"].unreadMessagesCount, 3u);
    EXPECT_EQ(byChatter["bob"].latestMessage->messageId(), "bob3");
    EXPECT_EQ(byChatter["carol"].unreadMessagesCount, 0u);
    EXPECT_EQ(byChatter["carol"].latestMessage->messageId(), "carol2");
    // Both with messages come before both without.
    auto chatters = chattersOf(all);
    // Only the set of the first two is checked, because the order between bob and carol is not
    // pinned.
    std::set<std::string> firstTwo(chatters.begin(), chatters.begin() + 2);
    EXPECT_EQ(firstTwo, (std::set<std::string>{"bob", "carol"}));
    EXPECT_EQ(byChatter["empty1"].latestMessage, nullptr);

    // Another account's fresh store has none; the first account's call is refused now.
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount("dave"), std::nullopt);
    // After the other account is opened, the store answers for it and refuses calls that name the
    // earlier account.
    auto none = store.fetchAllConversationsForAccount("dave");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(store.fetchAllConversationsForAccount(account), std::nullopt);
}

TEST_F(ConversationRows, InsertsUpdatesAndTheExtension) {
    ASSERT_TRUE(store.insertConversation(
        conversationRow("g1", true, Value({{"groupSubject", "Maths"}, {"isPublic", true}})), account));
    // A second row for the chatter fails and leaves the first alone.
    EXPECT_FALSE(store.insertConversation(conversationRow("g1", false), account));
    auto fetched = store.fetchConversationForChatter("g1", account);
    EXPECT_TRUE(fetched->isGroup);
    EXPECT_EQ(fetched->ext, Value({{"groupSubject", "Maths"}, {"isPublic", true}}));

    EXPECT_TRUE(store.updateConversationForChatterToGroup("g1", false, account));
    EXPECT_TRUE(store.updateConversationForChatterToUnreadCountEvent("g1", true, account));
    // An empty object ext is stored as an empty string in the extention column and read back as
    // nullopt.
    EXPECT_TRUE(store.updateConversationForChatterToExt("g1", Value::object(), account));
    fetched = store.fetchConversationForChatter("g1", account);
    EXPECT_FALSE(fetched->isGroup);
    EXPECT_TRUE(fetched->enableUnreadMessagesCountEvent);
    EXPECT_EQ(fetched->ext, std::nullopt);
    // Reads the raw column through a direct connection to the store file, outside the manager.
    EXPECT_EQ(openFile(storeFile(account)).execAndGet("SELECT extention FROM Conversation").getString(), "");
    // An ext whose text is not valid UTF-8 is rejected.
    EXPECT_FALSE(store.updateConversationForChatterToExt("g1", Value({{"k", std::string("\xff")}}), account));

    // Updating a chatter without a row succeeds and changes nothing.
    EXPECT_TRUE(store.updateConversationForChatterToGroup("nobody", true, account));
    EXPECT_EQ(store.fetchConversationForChatter("nobody", account), std::nullopt);

    // Batch insert: a failing row is skipped, the batch still succeeds.
    EXPECT_TRUE(
        store.insertConversations({conversationRow("g1"), conversationRow("x"), conversationRow("y")}, account));
    // g1 from before plus x and y make 3.
    EXPECT_EQ(store.fetchAllConversationsForAccount(account)->size(), 3u);
    // An empty batch reports failure.
    EXPECT_FALSE(store.insertConversations({}, account));
}

TEST_F(ConversationRows, TheAccountCheckIsCaseSensitive) {
    ASSERT_TRUE(store.insertConversation(conversationRow("bob"), account));
    for (const DXDBManager::Account& other :
         {DXDBManager::Account("Alice"), DXDBManager::Account(), DXDBManager::Account("bob")}) {
        EXPECT_FALSE(store.insertConversation(conversationRow("carol"), other));
        EXPECT_EQ(store.fetchConversationForChatter("bob", other), std::nullopt);
        EXPECT_EQ(store.fetchAllConversationsForAccount(other), std::nullopt);
        EXPECT_FALSE(store.updateConversationForChatterToGroup("bob", true, other));
        EXPECT_FALSE(store.deleteConversationForChatter("bob", true, other));
        EXPECT_FALSE(store.deleteAllConversationsForAccount(other, true));
    }
    EXPECT_TRUE(store.fetchConversationForChatter("bob", account));
}

TEST_F(ConversationRows, DeletingWithAndWithoutMessages) {
    // The login info names the account before the chat folders are looked up.
    NBConfigManager::shareManager()->setLoginInfo({{"username", account}});
    for (const char* chatter : {"bob", "carol"}) {
        ASSERT_TRUE(store.insertConversation(conversationRow(chatter), account));
        addMessages(chatter, 2, 0);
    }
    std::string bobFiles = *DirectoryUtils::chatDirForChatter("bob", NBMessageBodyTypeFile);
    std::ofstream(bobFiles + "/a.txt") << "a";

    // Without the messages flag, only the conversation row goes; messages and files stay.
    EXPECT_TRUE(store.deleteConversationForChatter("bob", false, account));
    EXPECT_EQ(store.fetchConversationForChatter("bob", account), std::nullopt);
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 2u);
    EXPECT_TRUE(fs::exists(bobFiles + "/a.txt"));

    ASSERT_TRUE(store.insertConversation(conversationRow("bob"), account));
    // With the flag, bob's messages and chat files go and carol's are left.
    EXPECT_TRUE(store.deleteConversationForChatter("bob", true, account));
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 0u);
    EXPECT_FALSE(fs::exists(bobFiles + "/a.txt"));
    EXPECT_EQ(store.allMessagesCountForChatter("carol"), 2u);

    // A list with chatters that have no row still succeeds.
    EXPECT_TRUE(store.deleteConversationForChatters({"nobody", "carol"}, true, account));
    EXPECT_EQ(store.allMessagesCountForChatter("carol"), 0u);
    EXPECT_FALSE(store.deleteConversationForChatters({}, true, account));
}

TEST_F(ConversationRows, DeletingEverythingTakesTheChatFolder) {
    NBConfigManager::shareManager()->setLoginInfo({{"username", account}});
    ASSERT_TRUE(store.insertConversation(conversationRow("bob"), account));
    addMessages("bob", 2, 0);
    addMessages("stranger", 1, 0);
    std::string root = DirectoryUtils::chatRootDir();
    std::ofstream(*DirectoryUtils::chatDirForChatter("bob", NBMessageBodyTypeImage) + "/p.jpg") << "p";

    EXPECT_TRUE(store.deleteAllConversationsForAccount(account, false));
    // Without the flag, the unread messages stay: bob's 2 plus the stranger's 1, which has no row.
    EXPECT_EQ(store.unreadMessagesCount(), 3u);
    EXPECT_TRUE(fs::exists(root));

    ASSERT_TRUE(store.insertConversation(conversationRow("bob"), account));
    // With the flag, every message goes, the stranger's among them, and so does the whole chat
    // root folder.
    EXPECT_TRUE(store.deleteAllConversationsForAccount(account, true));
    EXPECT_TRUE(store.fetchAllConversationsForAccount(account)->empty());
    EXPECT_EQ(store.unreadMessagesCount(), 0u);
    EXPECT_FALSE(fs::exists(root));
}
