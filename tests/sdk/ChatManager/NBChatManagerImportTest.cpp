// The import of an account's records from the older store after its login.
#include <gtest/gtest.h>

#include <fstream>

#include "../Utility/database/OldStoreFixture.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::Value;

namespace {

using Ids = std::vector<std::string>;

// Tests NBChatManager::importDataToNewDatabase, which moves the logged-in account's messages,
// conversations, groups, receipts and ignored group ids from the older store into DXDBManager's
// store. Each test sets the login name through NBConfigManager and may fill the older store
// through the oldstore fixture. It then reads the outcome from both stores and from the import
// marks kept in UserDefaults under NBOldDBManager::kImportDefaultsKey. The marks hold a
// comma-separated "accounts" list that decides whether an account is imported again. SetUp logs in
// as carol, so each test imports carol unless it switches account first.
class ChatImportTest : public ::testing::Test {
protected:
    void SetUp() override { loginAs("carol"); }

    static void loginAs(const std::string& account) {
        NBConfigManager::shareManager()->setLoginInfo({{"username", account}});
    }
    // Reads the import marks. A missing key yields a null Value, which tests check with is_null()
    // to show that no import has been recorded.
    static Value marks() {
        return platform::UserDefaults::standardUserDefaults()
            .objectForKey(NBOldDBManager::kImportDefaultsKey)
            .value_or(Value(nullptr));
    }
    // Overwrites the marks so a test can start as if earlier imports had already listed some
    // accounts.
    static void setMarks(const Value& value) {
        platform::UserDefaults::standardUserDefaults().setObject(value, NBOldDBManager::kImportDefaultsKey);
    }
    static DXDBManager& store() { return DXDBManager::sharedInstance(); }
    // Wraps a name in std::optional because the store's fetch methods take the account as an
    // optional string.
    static std::optional<std::string> account(const std::string& name) { return name; }

    std::shared_ptr<NBChatManager> chat = NBChatManager::sharedInstance();
    NBOldDBManager& old = NBOldDBManager::sharedInstance();
};

// Without a username the import fails with 1002. With carol logged in and nothing written to the
// older store by this test, it returns no error and writes no marks.
TEST_F(ChatImportTest, WithoutLoginOrOlderStore) {
    NBConfigManager::shareManager()->setLoginInfo(Value::object());
    EXPECT_EQ(chat->importDataToNewDatabase(), NBError(1002, "Not logged"));
    loginAs("carol");
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    EXPECT_TRUE(marks().is_null());
}

TEST_F(ChatImportTest, AnAccountIsImportedOnceAndItsRecordsMove) {
    oldstore::writeTwoAccounts();
    // The marks claim that alice and bob are already imported and carry isInfoImport; the import
    // must keep that flag and append to the list.
    setMarks({{"accounts", "alice,bob"}, {"isInfoImport", true}});

    loginAs("bob");  // already listed: nothing happens
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    // The list is unchanged, so a listed account neither reruns the import nor appears twice.
    EXPECT_EQ(marks()["accounts"], "alice,bob");

    // carol is not listed, so this run imports her records and appends her name after bob.
    loginAs("carol");
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    EXPECT_EQ(marks()["accounts"], "alice,bob,carol");
    EXPECT_EQ(marks()["isInfoImport"], true);

    // The counts follow carol's fixture records: two messages with dave, one in group g1, two
    // conversations, three groups, one receipt of each type 0 and 1, and ignored groups g1 and g2.
    auto messages = store().fetchAllMessagesForChatter("dave", account("carol"));
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->size(), 2u);
    EXPECT_EQ(store().fetchAllMessagesForChatter("g1", account("carol"))->size(), 1u);
    auto conversations = store().fetchAllConversationsForAccount(account("carol"));
    ASSERT_TRUE(conversations);
    EXPECT_EQ(conversations->size(), 2u);
    EXPECT_EQ(store().fetchAllGroupsForAccount(account("carol"), nullptr)->size(), 3u);
    EXPECT_EQ(store().fetchReceiptsForType(0, account("carol"))->size(), 1u);
    EXPECT_EQ(store().fetchReceiptsForType(1, account("carol"))->size(), 1u);
    EXPECT_EQ(store().fetchIgnoredGroupIdsForAccount(account("carol")), (Ids{"g1", "g2"}));

    // Gone from the older store; alice's records and buddy row keep the file.
    EXPECT_TRUE(old.loadAllMessagesWithAccount("carol").empty());
    EXPECT_EQ(old.loadAllMessagesWithAccount("alice").size(), 3u);
    EXPECT_TRUE(NBOldDBManager::existsOldDB());

    // Not again: records written into the older store now stay there.
    SQLite::Database db(NBOldDBManager::oldDBPath(), SQLite::OPEN_READWRITE);
    oldstore::addMessage(db, "carol", "dave", "carol", "later");
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    // One message, the row just added, shows that the second call moved nothing for an account
    // already listed.
    EXPECT_EQ(old.loadAllMessagesWithAccount("carol").size(), 1u);
}

// With no marks stored at all, the import creates a dictionary holding only the accounts key,
// without isInfoImport.
TEST_F(ChatImportTest, WithoutMarksANewDictionaryListsTheAccount) {
    oldstore::writeTwoAccounts();
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    EXPECT_EQ(marks(), (Value{{"accounts", "carol"}}));
}

TEST_F(ChatImportTest, WhatTheServerAlreadyGaveIsOnlyDeleted) {
    oldstore::writeTwoAccounts();
    // With both flags set, carol's groups and ignored group ids are deleted from the older store
    // without being copied, while her messages still move.
    NBPushManager::sharedInstance()->setHasFetchedPushConfigFromServer(true);
    chat->setHasFetchedMyGroupsFromServer(true);
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    EXPECT_EQ(store().fetchIgnoredGroupIdsForAccount(account("carol")), std::nullopt);
    EXPECT_TRUE(store().fetchAllGroupsForAccount(account("carol"), nullptr)->empty());
    EXPECT_EQ(old.loadIgnoredGroupIdsWithAccount("carol"), std::nullopt);
    EXPECT_TRUE(old.loadAllGroupsWithAccount("carol").empty());
    EXPECT_EQ(store().fetchAllMessagesForChatter("dave", account("carol"))->size(), 2u);
}

TEST_F(ChatImportTest, TheLastAccountsImportRemovesTheFile) {
    oldstore::writeTwoAccounts();
    // Once alice's buddy rows are gone, nothing of hers is left after her records move, so whether
    // the file survives depends only on carol's records.
    old.deleteAllBuddysWithAccount("alice");
    loginAs("alice");
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    EXPECT_TRUE(NBOldDBManager::existsOldDB());  // carol's records
    loginAs("carol");
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    EXPECT_FALSE(NBOldDBManager::existsOldDB());
    // The list follows import order, alice then carol, because no marks existed before.
    EXPECT_EQ(marks()["accounts"], "alice,carol");
}

// Records leave the older store only once the new store has committed them.
TEST_F(ChatImportTest, RecordsTheNewStoreCouldNotTakeStayForTheNextLogin) {
    oldstore::writeTwoAccounts();
    // Opening carol's new store gives the blocking connection a path; the open is expected to
    // return nothing, meaning no error.
    ASSERT_FALSE(DXDBManager::openNimbrelDatabaseWithAccount(std::string("carol")));
    {
        // An exclusive transaction on a second connection keeps the import's writes from
        // committing, yet the import still returns no error.
        SQLite::Database blocker(*store().dbPath(), SQLite::OPEN_READWRITE);
        blocker.exec("BEGIN EXCLUSIVE");
        EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
        blocker.exec("ROLLBACK");
    }
    // All of carol's records are still in the older store and no marks are written, so she is not
    // recorded as imported.
    EXPECT_EQ(old.loadAllMessagesWithAccount("carol").size(), 3u);
    EXPECT_EQ(old.loadAllConversationsWithAccount("carol").size(), 2u);
    EXPECT_EQ(old.loadAllGroupsWithAccount("carol").size(), 3u);
    EXPECT_EQ(old.loadIgnoredGroupIdsWithAccount("carol"), (Ids{"g1", "g2"}));
    EXPECT_TRUE(marks().is_null());

    // With the lock released, the same call succeeds, moves the records and lists carol.
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    EXPECT_TRUE(old.loadAllMessagesWithAccount("carol").empty());
    EXPECT_EQ(store().fetchAllMessagesForChatter("dave", account("carol"))->size(), 2u);
    EXPECT_EQ(marks()["accounts"], "carol");
}

TEST_F(ChatImportTest, ACorruptOlderStoreStaysAndTheImportReportsNoError) {
    std::filesystem::create_directories(std::filesystem::path(NBOldDBManager::oldDBPath()).parent_path());
    // A file of 4096 'x' bytes is not a readable SQLite database. The import returns no error and
    // leaves the file and its size untouched.
    std::ofstream(NBOldDBManager::oldDBPath()) << std::string(4096, 'x');
    EXPECT_EQ(chat->importDataToNewDatabase(), std::nullopt);
    EXPECT_TRUE(NBOldDBManager::existsOldDB());
    EXPECT_EQ(std::filesystem::file_size(NBOldDBManager::oldDBPath()), 4096u);
}

}  // namespace
