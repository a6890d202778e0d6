// The message store's receipt rows and the account's profile row.
#include "StoreTestSupport.h"

using namespace storetest;

namespace {

// Every receipt made here is from "alice" to "bob", so two receipts with the same chat id and type
// differ only in timestamp, which defaults to 0.
std::shared_ptr<NBReceipt> receipt(const std::string& id, int64_t type, int64_t timestamp = 0) {
    auto receipt = NBReceipt::init();
    receipt->setChatId(id);
    receipt->setFrom("alice");
    receipt->setTo("bob");
    receipt->setTimestamp(timestamp);
    receipt->setType(type);
    return receipt;
}

// Keeps the store's own row order. A `nullopt` result also gives an empty vector, so tests that
// must tell "no rows" from "no answer" compare against `std::nullopt` directly.
std::vector<std::string> idsOf(const std::optional<DXDBManager::Receipts>& receipts) {
    std::vector<std::string> ids;
    if (receipts)
        for (const auto& receipt : *receipts) ids.push_back(receipt->chatId());
    return ids;
}

using ReceiptRows = OpenStore;
using ProfileRow = OpenStore;

}  // namespace

TEST_F(ReceiptRows, AReceiptSurvivesAWriteAndARead) {
    auto message = textMessage("m1", "bob", "alice", 1);
    message->setConversationChatter("bob");
    message->setIsAnonymous(true);
    // The anonymous flag was set on the message, not the receipt, so the later `isAnonymous()`
    // check shows `createFromMessage` copied it and the row kept it.
    auto made = NBReceipt::createFromMessage(message, 1);
    EXPECT_EQ(made->from(), "alice");
    EXPECT_EQ(made->to(), "bob");
    EXPECT_EQ(made->conversationChatter(), "bob");
    made->setIsGroup(true);
    made->setTimestamp(1700000000123);
    ASSERT_TRUE(store.insertReceipt(made));

    auto read = store.fetchReceiptForID("m1", 1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->chatId(), "m1");
    EXPECT_EQ(read->from(), "alice");
    EXPECT_EQ(read->to(), "bob");
    EXPECT_TRUE(read->isGroup());
    EXPECT_TRUE(read->isAnonymous());
    EXPECT_EQ(read->timestamp(), 1700000000123);
    EXPECT_EQ(read->type(), 1);
    EXPECT_EQ(read->conversationChatter(), "");  // not stored
    // A null message gives a null receipt instead of failing.
    EXPECT_EQ(NBReceipt::createFromMessage(nullptr, 1), nullptr);
}

TEST_F(ReceiptRows, EqualReceiptsMakeEqualRowsAndGoTogether) {
    ASSERT_TRUE(store.insertReceipt(receipt("m1", 1, 10)));
    // Same chat id and type but a newer timestamp: the store adds a second row instead of
    // overwriting, which is why "m1" is listed twice below.
    EXPECT_TRUE(store.replaceReceipt(receipt("m1", 1, 20)));
    EXPECT_EQ(idsOf(store.fetchReceiptsForType(1, account)), (std::vector<std::string>{"m1", "m1"}));
    // With two matching rows, the single fetch returns the first one written, timestamp 10.
    EXPECT_EQ(store.fetchReceiptForID("m1", 1)->timestamp(), 10);

    ASSERT_TRUE(store.insertReceipt(receipt("m1", 0)));
    // This receipt has timestamp 0, yet both type-1 rows (10 and 20) go, while the type-0 row
    // written just before stays. Deletion matches on chat id and type, not on timestamp.
    EXPECT_TRUE(store.deleteReceipt(receipt("m1", 1)));
    EXPECT_EQ(idsOf(store.fetchReceiptsForType(1, account)), std::vector<std::string>());
    EXPECT_EQ(idsOf(store.fetchReceiptsForType(0, account)), std::vector<std::string>{"m1"});
}

TEST_F(ReceiptRows, TypesListsAndBatches) {
    // The id "b'c" carries a single quote, so the batch write, the id-list fetch and the batch
    // delete must all handle quoting.
    ASSERT_TRUE(store.insertReceipts({receipt("a", 1), receipt("b'c", 1), receipt("d", 0)}));
    store.replaceReceipts({receipt("e", 1)});
    EXPECT_EQ(idsOf(store.fetchReceiptsForType(1, account)), (std::vector<std::string>{"a", "b'c", "e"}));
    EXPECT_EQ(idsOf(store.fetchReceiptsForType(0, account)), std::vector<std::string>{"d"});

    // Empty ids are skipped and "d" is dropped because it is type 0. The result follows stored
    // order, "a" before "b'c", not the order the ids were asked in.
    EXPECT_EQ(idsOf(store.fetchReceiptsForIDs({"", "b'c", "d", "a"}, 1)), (std::vector<std::string>{"a", "b'c"}));
    auto onlyEmpty = store.fetchReceiptsForIDs({"", ""}, 1);
    ASSERT_TRUE(onlyEmpty);
    EXPECT_TRUE(onlyEmpty->empty());
    // A list of only empty ids gives an empty result, but no ids at all gives `nullopt`.
    EXPECT_EQ(store.fetchReceiptsForIDs({}, 1), std::nullopt);
    EXPECT_EQ(store.fetchReceiptForID("", 1), nullptr);

    store.deleteReceipts({receipt("a", 1), receipt("e", 1)});
    EXPECT_EQ(idsOf(store.fetchReceiptsForType(1, account)), std::vector<std::string>{"b'c"});
}

TEST_F(ReceiptRows, AccountOperationsOfAnotherAccountLeaveTheRows) {
    ASSERT_TRUE(store.insertReceipts({receipt("a", 1), receipt("b", 1)}));
    // The rows exist, but a fetch for an account other than the open one gets no answer at all.
    EXPECT_EQ(store.fetchReceiptsForType(1, "bob"), std::nullopt);
    EXPECT_FALSE(store.deleteAllReceiptsForType(1, "bob"));
    // A delete under either other name returns false, and the count check below shows both rows
    // are still there.
    EXPECT_FALSE(store.deleteAllReceiptsForType(1, "ALICE"));
    EXPECT_EQ(store.fetchReceiptsForType(1, account)->size(), 2u);
    EXPECT_TRUE(store.deleteAllReceiptsForType(1, account));
    EXPECT_EQ(store.fetchReceiptsForType(1, account)->size(), 0u);
}

TEST_F(ProfileRow, TheIgnoredGroupListIsKeptAcrossOpensEvenWhenEmptied) {
    // Before any write, the profile row has no list, so the fetch answers `nullopt`.
    EXPECT_EQ(store.fetchIgnoredGroupIdsForAccount(account), std::nullopt);
    store.updateIgnoredGroupIds({"g1", "g2"}, account);
    EXPECT_EQ(store.fetchIgnoredGroupIdsForAccount(account), (DXDBManager::Ids{"g1", "g2"}));

    // Another account's call writes nothing.
    store.updateIgnoredGroupIds({"g9"}, "bob");
    // Reading for the other account gives `nullopt`, and the open account's list is unchanged.
    EXPECT_EQ(store.fetchIgnoredGroupIdsForAccount("bob"), std::nullopt);
    EXPECT_EQ(store.fetchIgnoredGroupIdsForAccount(account), (DXDBManager::Ids{"g1", "g2"}));

    // Un-silencing the last group outlives a restart.
    store.updateIgnoredGroupIds({}, account);
    // Closing and reopening shows the emptied list was really written: it reads back as `nullopt`,
    // just like a list never set.
    DXDBManager::closeNimbrelDatabase();
    // Opening reports success as `nullopt`, so any value here would be an error.
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount(account), std::nullopt);
    EXPECT_EQ(store.fetchIgnoredGroupIdsForAccount(account), std::nullopt);
    // A fresh list written after the empty one must also survive a second restart.
    store.updateIgnoredGroupIds({"g3"}, account);
    DXDBManager::closeNimbrelDatabase();
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount(account), std::nullopt);
    EXPECT_EQ(store.fetchIgnoredGroupIdsForAccount(account), DXDBManager::Ids{"g3"});
}
