// The message store's message rows: writing, reading back, updating, deleting, paging, counting
// and searching.
#include <filesystem>
#include <fstream>

#include "StoreTestSupport.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"

using namespace storetest;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// A missing result and an empty result both give an empty vector, and a message with no id gives
// "". So comparing against an empty vector cannot tell a failed fetch from no matches.
std::vector<std::string> idsOf(const std::optional<DXDBManager::Messages>& messages) {
    std::vector<std::string> ids;
    if (messages)
        for (const auto& message : *messages) ids.push_back(message->messageId().value_or(""));
    return ids;
}

class MessageRows : public OpenStore {
protected:
    // Opens a separate connection to the store file for raw SQL. It closes when the returned
    // object goes out of scope.
    SQLite::Database file() { return openFile(storeFile(account)); }
};

}  // namespace

TEST_F(MessageRows, EveryFieldSurvivesAWriteAndARead) {
    auto message = textMessage("m1", "Bob", "Alice", 1234567890123, "hi there");
    message->setIsGroup(true);
    message->setGroupSenderName("bobby");
    message->setRequireEncryption(true);
    message->setIsEncryptedOnServer(true);
    message->setDeliveryState(NBMessageDeliveryStateFailed);
    message->setIsRead(true);
    message->setIsReadAcked(true);
    message->setIsDeliveredAcked(true);
    message->setIsAnonymous(true);
    message->setExt(Value({{"isPlayed", true}, {"nickname", "b"}}));
    ASSERT_TRUE(store.insertMessage(message, "group1", account));

    auto read = store.fetchMessageForID("m1");
    ASSERT_NE(read, nullptr);
    // The test expects the sender and receiver to be stored in lower case: Bob and Alice come back
    // as bob and alice. The conversation chatter comes from the insert's argument, group1.
    EXPECT_EQ(read->from(), "bob");
    EXPECT_EQ(read->to(), "alice");
    EXPECT_EQ(read->conversationChatter(), "group1");
    EXPECT_TRUE(read->isGroup());
    EXPECT_EQ(read->groupSenderName(), "bobby");
    EXPECT_TRUE(read->requireEncryption());
    EXPECT_TRUE(read->isEncryptedOnServer());
    EXPECT_EQ(read->deliveryState(), NBMessageDeliveryStateFailed);
    EXPECT_EQ(read->timestamp(), 1234567890123);
    EXPECT_TRUE(read->isRead());
    EXPECT_TRUE(read->isReadAcked());
    EXPECT_TRUE(read->isDeliveredAcked());
    EXPECT_TRUE(read->isAnonymous());
    EXPECT_EQ(read->ext(), message->ext());
    EXPECT_EQ(textOf(read), "hi there");
}

TEST_F(MessageRows, StoredFormsOfSenderNameExtensionAndBodies) {
    auto oneToOne = textMessage("m1", "bob", "alice", 1);
    // A group sender name on a message that is not a group message is not stored. An empty
    // extension object is stored as the empty string and read back as no extension.
    oneToOne->setGroupSenderName("ignored");
    oneToOne->setExt(Value::object());
    auto group = textMessage("m2", "bob", "g1", 2);
    group->setIsGroup(true);
    group->setGroupSenderName("bobby");
    // A message with no bodies stores its body column as the empty string.
    auto bare = NBMessage::initMessageWithID("m3", "bob", "alice", {});
    ASSERT_TRUE(store.insertMessages({oneToOne, group, bare}, "alice", account));

    auto db = file();
    EXPECT_EQ(db.execAndGet("SELECT groupSenderName FROM MessageV1 WHERE messageId='m1'").getString(), "");
    EXPECT_EQ(db.execAndGet("SELECT groupSenderName FROM MessageV1 WHERE messageId='m2'").getString(), "bobby");
    EXPECT_EQ(db.execAndGet("SELECT ext FROM MessageV1 WHERE messageId='m1'").getString(), "");
    EXPECT_EQ(db.execAndGet("SELECT messageBodies FROM MessageV1 WHERE messageId='m3'").getString(), "");
    // Bodies are stored as a JSON array of objects holding the body type and the text. The
    // comparison parses both sides, so key order and spacing do not matter.
    EXPECT_EQ(Value::parse(db.execAndGet("SELECT messageBodies FROM MessageV1 WHERE messageId='m1'").getString()),
              Value::parse(R"([{"messageBodyType":1,"text":"hello"}])"));
    EXPECT_EQ(store.fetchMessageForID("m1")->ext(), std::nullopt);
    EXPECT_TRUE(store.fetchMessageForID("m3")->messageBodies().empty());
}

TEST_F(MessageRows, UnreadableStoredTextsReadAsNoBodiesAndNoExtension) {
    ASSERT_TRUE(store.insertMessage(textMessage("m1", "bob", "alice", 1), "bob", account));
    // Writes texts into both JSON columns that do not parse, to check what a read does with them.
    file().exec("UPDATE MessageV1 SET messageBodies='[{broken', ext='not json' WHERE messageId='m1'");
    auto read = store.fetchMessageForID("m1");
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->messageBodies().empty());
    EXPECT_EQ(read->ext(), std::nullopt);
}

TEST_F(MessageRows, DuplicateIdsFailAloneAndAreSkippedInABatch) {
    ASSERT_TRUE(store.insertMessage(textMessage("m1", "bob", "alice", 1, "first"), "bob", account));
    // A single insert of an existing id fails. The batch below skips the duplicate m1 and still
    // succeeds, so three rows remain and m1 keeps its first text.
    EXPECT_FALSE(store.insertMessage(textMessage("m1", "bob", "alice", 2, "second"), "bob", account));
    EXPECT_TRUE(
        store.insertMessages({textMessage("m0", "bob", "alice", 0), textMessage("m1", "bob", "alice", 3, "third"),
                              textMessage("m2", "bob", "alice", 4)},
                             "bob", account));
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 3u);
    EXPECT_EQ(textOf(store.fetchMessageForID("m1")), "first");

    // A replace overwrites the row that has the id.
    EXPECT_TRUE(store.replaceMessage(textMessage("m1", "bob", "alice", 5, "replaced"), "bob"));
    EXPECT_EQ(textOf(store.fetchMessageForID("m1")), "replaced");
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 3u);
    // A null message is refused.
    EXPECT_FALSE(store.replaceMessage(nullptr, "bob"));
}

TEST_F(MessageRows, ChattersGivenToInsertsAndKeptByBatches) {
    auto single = textMessage("m1", "bob", "carol", 1);
    ASSERT_TRUE(store.insertMessage(single, "bob", account));
    // The single insert uses its chatter argument, bob, even though the message is addressed to
    // carol.
    EXPECT_EQ(store.fetchMessageForID("m1")->conversationChatter(), "bob");

    auto own = textMessage("m2", "bob", "carol", 2);
    own->setConversationChatter("carol");
    auto none = textMessage("m3", "bob", "carol", 3);
    // In a batch, a message that already names its chatter keeps it. Only a message with none gets
    // the argument.
    ASSERT_TRUE(store.insertMessages({own, none}, "bob", account));
    EXPECT_EQ(store.fetchMessageForID("m2")->conversationChatter(), "carol");
    EXPECT_EQ(store.fetchMessageForID("m3")->conversationChatter(), "bob");
}

TEST_F(MessageRows, RefusedCallsDoNotTouchTheStore) {
    auto message = textMessage("m1", "bob", "alice", 1);
    // Each call here is refused before writing: an empty chatter, an account that differs from the
    // open one, no account, an empty batch, or empty bodies. The final count of zero shows nothing
    // reached the table.
    EXPECT_FALSE(store.insertMessage(message, "", account));
    EXPECT_FALSE(store.insertMessage(message, "bob", "Alice"));  // case-sensitive account check
    EXPECT_FALSE(store.insertMessage(message, "bob", std::nullopt));
    EXPECT_FALSE(store.insertMessages({}, "bob", account));
    EXPECT_FALSE(store.insertMessages({message}, "", account));
    // No account argument is given here, so this batch is refused like the insert with
    // std::nullopt above.
    EXPECT_FALSE(store.insertMessages({message}, "carol"));
    EXPECT_FALSE(store.updateMessageForIDToRead("", true));
    EXPECT_FALSE(store.updateMessageForIDToNewID("m1", ""));
    EXPECT_FALSE(store.updateMessageForIDToBodies("m1", {}));
    EXPECT_EQ(store.fetchMessagesForIDs({}), std::nullopt);
    EXPECT_EQ(store.fetchLatestMessageForChatter("bob", "carol"), nullptr);
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 0u);
}

// ---- Paging

TEST_F(MessageRows, ThePageQueryGivesOlderRowsOldestFirst) {
    // Message x is inserted under bob, then moved to carol through raw SQL. The page queries below
    // must leave it out even at INT64_MAX.
    ASSERT_TRUE(store.insertMessages({textMessage("a", "bob", "alice", 100), textMessage("b", "bob", "alice", 200),
                                      textMessage("c", "bob", "alice", 300), textMessage("x", "carol", "alice", 250)},
                                     "bob", account));
    // The last message belongs to another conversation.
    file().exec("UPDATE MessageV1 SET conversationChatter='carol' WHERE messageId='x'");

    struct Case {
        int64_t from;
        int64_t limit;
        std::vector<std::string> ids;
    };
    // Each case gives the upper time, the limit and the expected ids. Only rows strictly older
    // than the time are taken, and the newest of them up to the limit. They come back oldest
    // first: from 301 with limit 2, c at 300 and b at 200 are picked and returned as b, c.
    for (const Case& c : std::vector<Case>{
             {301, 2, {"b", "c"}},
             {300, 10, {"a", "b"}},  // the row at the time itself is not older
             {201, 10, {"a", "b"}},  // one 1 ms older is
             {100, 10, {}},
             {301, 0, {}},
             {INT64_MAX, 10, {"a", "b", "c"}},
             {INT64_MIN, 10, {}},
         }) {
        EXPECT_EQ(idsOf(store.fetchMessagesForChatter("bob", c.from, c.limit, account)), c.ids)
            << "from " << c.from << " limit " << c.limit;
    }
    // Checked without idsOf. Limit 0 gives an empty list, while a negative limit or an account
    // that is not open gives nullopt.
    EXPECT_EQ(store.fetchMessagesForChatter("bob", 301, 0, account), DXDBManager::Messages());
    EXPECT_EQ(store.fetchMessagesForChatter("bob", 301, -1, account), std::nullopt);
    EXPECT_EQ(store.fetchMessagesForChatter("bob", 301, 2, "bob"), std::nullopt);
}

TEST_F(MessageRows, ThePageAndLatestQueriesUseAnIndex) {
    auto db = file();
    for (const char* query :
         {"SELECT * FROM 'MessageV1' WHERE conversationChatter=? AND mtimestamp<=? ORDER BY mtimestamp DESC LIMIT ?,?",
          "SELECT * FROM 'MessageV1' WHERE conversationChatter=? ORDER BY mtimestamp DESC LIMIT 0,1"}) {
        std::string plan;
        // EXPLAIN QUERY PLAN returns one row per step, and the detail column describes each step
        // in SQLite's own words.
        SQLite::Statement explain(db, std::string("EXPLAIN QUERY PLAN ") + query);
        while (explain.executeStep()) plan += explain.getColumn("detail").getString() + "\n";
        // The named index must be used. The plan must have no SCAN, meaning no full pass over the
        // table, and no TEMP B-TREE, meaning no separate sort for the ORDER BY. So the index has
        // to serve both the chatter match and the time order.
        EXPECT_NE(plan.find("USING INDEX MessageV1_chatter_time_index"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
}

// ---- Updating

TEST_F(MessageRows, SingleColumnUpdates) {
    ASSERT_TRUE(store.insertMessage(textMessage("m1", "bob", "alice", 1), "bob", account));
    EXPECT_TRUE(store.updateMessageForIDToRead("m1", true));
    EXPECT_TRUE(store.updateMessageForIDToReadAcked("m1", true));
    EXPECT_TRUE(store.updateMessageForIDToDelivered("m1", true));
    EXPECT_TRUE(store.updateMessageForIDToState("m1", NBMessageDeliveryStateDelivered));
    EXPECT_TRUE(store.updateMessageForIDToExt("m1", Value({{"isPlayed", true}})));
    auto text = NBTextMessageBody::initWithChatObject(NBChatText::initWithText("edited"));
    EXPECT_TRUE(store.updateMessageForIDToBodies("m1", {text}));

    auto read = store.fetchMessageForID("m1");
    EXPECT_TRUE(read->isRead());
    EXPECT_TRUE(read->isReadAcked());
    EXPECT_TRUE(read->isDeliveredAcked());
    EXPECT_EQ(read->deliveryState(), NBMessageDeliveryStateDelivered);
    EXPECT_EQ(read->ext(), Value({{"isPlayed", true}}));
    EXPECT_EQ(textOf(read), "edited");

    EXPECT_TRUE(store.updateMessageForIDToExt("m1", std::nullopt));
    // Clearing the extension with std::nullopt stores the empty string. The query takes the one
    // row in the table.
    EXPECT_EQ(file().execAndGet("SELECT ext FROM MessageV1").getString(), "");
    // Text that the JSON writer refuses (not UTF-8) writes nothing.
    EXPECT_FALSE(store.updateMessageForIDToExt("m1", Value({{"k", std::string("\xff\xfe")}})));
    // An update of an id that has no row still succeeds.
    EXPECT_TRUE(store.updateMessageForIDToRead("nobody", true));
}

TEST_F(MessageRows, RenamingAnIdMovesTheRowUnlessTheNewIdIsTaken) {
    ASSERT_TRUE(store.insertMessages(
        {textMessage("local", "alice", "bob", 1, "mine"), textMessage("taken", "alice", "bob", 2, "other")}, "bob",
        account));
    // Renaming to an id that another row already uses fails and leaves both rows as they were. A
    // free id moves the row, and the old id then finds nothing.
    EXPECT_FALSE(store.updateMessageForIDToNewID("local", "taken"));
    EXPECT_EQ(textOf(store.fetchMessageForID("local")), "mine");
    EXPECT_EQ(textOf(store.fetchMessageForID("taken")), "other");

    EXPECT_TRUE(store.updateMessageForIDToNewID("local", "server-1"));
    EXPECT_EQ(store.fetchMessageForID("local"), nullptr);
    EXPECT_EQ(textOf(store.fetchMessageForID("server-1")), "mine");
}

TEST_F(MessageRows, MarkingAllReadTouchesOnlyTheRowsWithTheOtherValue) {
    auto read = textMessage("r", "bob", "alice", 1);
    read->setIsRead(true);
    ASSERT_TRUE(store.insertMessages({read, textMessage("u1", "bob", "alice", 2), textMessage("u2", "bob", "alice", 3)},
                                     "bob", account));
    ASSERT_TRUE(store.insertMessage(textMessage("o", "carol", "alice", 4), "carol", account));
    {
        auto db = file();
        // The trigger copies the id of each row that an UPDATE changes into the touched table.
        // This shows which rows a bulk update actually rewrote.
        db.exec("CREATE TABLE touched (id)");
        db.exec(
            "CREATE TRIGGER log_update AFTER UPDATE ON MessageV1 BEGIN INSERT INTO touched VALUES (NEW.messageId); "
            "END");
    }
    // Returns the logged ids in sorted order and clears the log, so each check sees only the call
    // just before it.
    auto touched = [&] {
        auto db = file();
        std::vector<std::string> ids;
        SQLite::Statement rows(db, "SELECT id FROM touched ORDER BY id");
        while (rows.executeStep()) ids.push_back(rows.getColumn(0).getString());
        db.exec("DELETE FROM touched");
        return ids;
    };

    // Only u1 and u2 are rewritten, because r is already read. Carol's message is untouched and
    // stays unread.
    EXPECT_TRUE(store.updateAllMessagesForChatter("bob", true, account));
    EXPECT_EQ(touched(), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(store.unreadMessagesCountForChatter("bob"), 0u);
    EXPECT_EQ(store.unreadMessagesCountForChatter("carol"), 1u);

    ASSERT_TRUE(store.updateMessageForIDToRead("u1", false));
    // Clears the log entry left by the single update above.
    touched();
    // Marking the chat unread rewrites r and u2; u1 is already unread, so it is skipped.
    EXPECT_TRUE(store.updateAllMessagesForChatter("bob", false, account));
    EXPECT_EQ(touched(), (std::vector<std::string>{"r", "u2"}));
    // With an account that is not open, the call fails and no row is touched.
    EXPECT_FALSE(store.updateAllMessagesForChatter("bob", true, "carol"));
    EXPECT_EQ(touched(), std::vector<std::string>());
}

TEST_F(MessageRows, IdListsAreValuesWhateverTheyHold) {
    ASSERT_TRUE(store.insertMessages({textMessage("a", "bob", "alice", 1), textMessage("b'c", "bob", "alice", 2),
                                      textMessage("d", "bob", "alice", 3)},
                                     "bob", account));
    // An id built to break out of a quoted list matches nothing and changes nothing else.
    EXPECT_TRUE(store.deleteMessagesForIDs({"x') OR ('1'='1"}));
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 3u);

    // Ids are matched as values, so the quote in b'c is harmless. Of the four ids, only b'c and a
    // have rows, giving 2.
    EXPECT_EQ(idsOf(store.fetchMessagesForIDs({"b'c", "", "a", "zzz"})).size(), 2u);
    EXPECT_EQ(idsOf(store.fetchMessagesForIDs({""})), std::vector<std::string>());
    EXPECT_TRUE(store.updateMessagesForIDs({"a", "b'c"}, true));
    // Only d is still unread, so the count is 1.
    EXPECT_EQ(store.unreadMessagesCountForChatter("bob"), 1u);
    EXPECT_TRUE(store.deleteMessages({store.fetchMessageForID("b'c"), store.fetchMessageForID("d")}));
    EXPECT_EQ(idsOf(store.fetchAllMessagesForChatter("bob", account)), std::vector<std::string>{"a"});
}

// ---- Latest, counts, deletion

TEST_F(MessageRows, LatestMessagesAndCounts) {
    auto fromBobElsewhere = textMessage("g", "bob", "group1", 500);
    ASSERT_TRUE(store.insertMessage(fromBobElsewhere, "group1", account));
    auto mine = textMessage("mine", "alice", "bob", 400);
    mine->setIsRead(true);
    ASSERT_TRUE(store.insertMessages(
        {textMessage("b1", "bob", "alice", 100), textMessage("b2", "bob", "alice", 300), mine}, "bob", account));

    // Within the bob conversation, mine at 400 is newest, even though it was sent by alice.
    EXPECT_EQ(store.fetchLatestMessageForChatter("bob", account)->messageId(), "mine");
    // From the other side: the newest message whose sender is bob, whatever its conversation.
    EXPECT_EQ(store.fetchLatestReceiveMessageForChatter("bob", account)->messageId(), "g");
    EXPECT_EQ(store.fetchLatestMessageForChatter("nobody", account), nullptr);
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 3u);
    // b1 and b2 are unread and mine was inserted as read, giving 2. The count of 3 across all
    // conversations adds g, which is unread.
    EXPECT_EQ(store.unreadMessagesCountForChatter("bob"), 2u);
    EXPECT_EQ(store.unreadMessagesCountForChatter(""), 0u);
    EXPECT_EQ(store.unreadMessagesCount(), 3u);
}

TEST_F(MessageRows, DeletingAChattersMessagesTakesItsAttachmentFoldersOnlyWithTheRightAccount) {
    // Names alice as the login account before the chat folder is looked up and filled with a file.
    NBConfigManager::shareManager()->setLoginInfo({{"username", account}});
    ASSERT_TRUE(store.insertMessages({textMessage("b1", "bob", "alice", 1), textMessage("b2", "bob", "alice", 2)},
                                     "bob", account));
    ASSERT_TRUE(store.insertMessage(textMessage("c1", "carol", "alice", 3), "carol", account));
    std::string folder = *DirectoryUtils::chatDirForChatter("bob", NBMessageBodyTypeImage);
    std::ofstream(folder + "/picture.jpg") << "jpeg";

    // An account that is not open makes the delete fail. The rows and the folder's file both
    // remain.
    EXPECT_FALSE(store.deleteAllMessagesForChatter("bob", "carol"));
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 2u);
    EXPECT_TRUE(fs::exists(folder + "/picture.jpg"));

    // With the right account, bob's rows and his folder's file go, while carol's message stays.
    EXPECT_TRUE(store.deleteAllMessagesForChatter("bob", account));
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 0u);
    EXPECT_EQ(store.allMessagesCountForChatter("carol"), 1u);
    EXPECT_FALSE(fs::exists(folder + "/picture.jpg"));

    EXPECT_TRUE(store.deleteMessageForID("c1"));
    EXPECT_EQ(store.allMessagesCountForChatter("carol"), 0u);
}

// ---- Search

TEST_F(MessageRows, SearchMatchesTextsAndAddressesRegardlessOfCase) {
    auto location = NBLocationMessageBody::initWithChatObject(
        NBChatLocation::initWithLatitude(39.9, 116.4, std::string("Beijing West Station")));
    // The location message has no chatter of its own, so the batch gives it bob. Its address is
    // what the search must match.
    auto place = NBMessage::initMessageWithID("loc", "bob", "alice", {location});
    place->setTimestamp(300);
    place->setConversationChatter(std::nullopt);
    ASSERT_TRUE(store.insertMessages({textMessage("t1", "bob", "alice", 100, "meet at the STATION"),
                                      textMessage("t2", "bob", "alice", 200, "nothing here"), place},
                                     "bob", account));
    ASSERT_TRUE(store.insertMessage(textMessage("t3", "carol", "alice", 400, "station again"), "carol", account));

    // Matching ignores case and covers the text and the address. Results come oldest first: t1 at
    // 100, loc at 300, t3 at 400. Passing a chatter of bob leaves out t3.
    EXPECT_EQ(idsOf(store.searchMessagesWithCriteria("station", "bob")), (std::vector<std::string>{"t1", "loc"}));
    EXPECT_EQ(idsOf(store.searchMessagesWithCriteria("Station")), (std::vector<std::string>{"t1", "loc", "t3"}));
    EXPECT_EQ(idsOf(store.searchMessagesWithCriteria("airport")), std::vector<std::string>());
    // An empty search term is refused with nullopt. A term with no matches gives an empty result.
    EXPECT_EQ(store.searchMessagesWithCriteria(""), std::nullopt);
}

// ---- The message's own writes

TEST_F(MessageRows, MarkingFailedChangesOnlyDeliveringOwnMessagesAndRunningDownloads) {
    // With alice as the login name, own1 and own2 are the account's own messages, and in1 is a
    // received one.
    NBConfigManager::shareManager()->setLoginInfo({{"username", account}});

    auto delivered = textMessage("own1", "alice", "bob", 1);
    delivered->setDeliveryState(NBMessageDeliveryStateDelivered);
    auto delivering = textMessage("own2", "alice", "bob", 2);
    delivering->setDeliveryState(NBMessageDeliveryStateDelivering);
    auto image = NBImageMessageBody::init();
    image->setThumbnailDownloadStatus(NBAttachmentDownloadStatusDownloading);
    image->setAttachmentDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    auto received = NBMessage::initMessageWithID("in1", "bob", "alice", {image});
    ASSERT_TRUE(store.insertMessages({delivered, delivering, received}, "bob", account));

    // A message that is already delivered is not changed, and the call reports false.
    EXPECT_FALSE(delivered->updateMessageStatusFailedToDB());
    EXPECT_EQ(store.fetchMessageForID("own1")->deliveryState(), NBMessageDeliveryStateDelivered);

    EXPECT_TRUE(delivering->updateMessageStatusFailedToDB());
    EXPECT_EQ(delivering->deliveryState(), NBMessageDeliveryStateFailed);
    EXPECT_EQ(store.fetchMessageForID("own2")->deliveryState(), NBMessageDeliveryStateFailed);

    // For a received message, only a download still running is marked failed. The attachment that
    // had not started keeps its status, both on the object and in its row.
    EXPECT_TRUE(received->updateMessageStatusFailedToDB());
    EXPECT_EQ(image->thumbnailDownloadStatus(), NBAttachmentDownloadStatusFailed);
    EXPECT_EQ(image->attachmentDownloadStatus(), NBAttachmentDownloadStatusNotStarted);
    // The cast checks that the first stored body reads back as an image body before its statuses
    // are compared.
    auto stored = std::dynamic_pointer_cast<NBImageMessageBody>(store.fetchMessageForID("in1")->messageBodies().at(0));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->thumbnailDownloadStatus(), NBAttachmentDownloadStatusFailed);
    EXPECT_EQ(stored->attachmentDownloadStatus(), NBAttachmentDownloadStatusNotStarted);
    // Nothing left running: nothing to change.
    EXPECT_FALSE(received->updateMessageStatusFailedToDB());
}

TEST_F(MessageRows, TheMessagesOwnWritesGoToTheOpenStore) {
    auto message = textMessage("m1", "bob", "alice", 1);
    ASSERT_TRUE(store.insertMessage(message, "bob", account));
    message->setDeliveryState(NBMessageDeliveryStateDelivered);
    message->setExt(Value({{"isPlayed", true}}));
    message->setMessageBodies({NBTextMessageBody::initWithChatObject(NBChatText::initWithText("changed"))});
    // Each of these calls writes one field of the message to the open store. The read below checks
    // all three.
    EXPECT_TRUE(message->updateMessageDeliveryStateToDB());
    EXPECT_TRUE(message->updateMessageExtToDB());
    EXPECT_TRUE(message->updateMessageBodiesToDB());
    auto read = store.fetchMessageForID("m1");
    EXPECT_EQ(read->deliveryState(), NBMessageDeliveryStateDelivered);
    EXPECT_EQ(read->ext(), Value({{"isPlayed", true}}));
    EXPECT_EQ(textOf(read), "changed");

    // With the store closed, the message's own writes report false.
    DXDBManager::closeNimbrelDatabase();
    EXPECT_FALSE(message->updateMessageExtToDB());
}
