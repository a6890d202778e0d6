// A conversation keeps its unread count and latest message in step with the message rows and
// the pool: inserting, marking, removing, loading and paging.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ConversationTestSupport.h"
#include "platform/foundation/HomeFolder.h"

using namespace convtest;
namespace fs = std::filesystem;

namespace {

class Conversation : public LoggedIn {
protected:
    void SetUp() override {
        LoggedIn::SetUp();
        NBMessagePool::clearPool();
        conversation = NBConversation::initWithChatter("bob", false);
        internal = conversation->internal();
        internal->setDelegate(counter);
    }

    // Stores and pools messages of bob at the given times, the first `read` of them read.
    void seed(std::initializer_list<int64_t> times, size_t read = 0) {
        size_t i = 0;
        for (auto t : times) {
            ASSERT_TRUE(internal->insertMessage(message("m" + std::to_string(t), "bob", t, i++ < read), true));
        }
        counter->reports = 0;
    }

    std::shared_ptr<NBConversation> conversation;
    std::shared_ptr<NBConversationInternal> internal;
    std::shared_ptr<ReportCounter> counter = std::make_shared<ReportCounter>();
};

}  // namespace

TEST_F(Conversation, ChattersAreLowerCased) {
    auto mixed = NBConversation::initWithChatter("BoB", true);
    EXPECT_EQ(mixed->chatter(), "bob");
    EXPECT_TRUE(mixed->isGroup());
    EXPECT_TRUE(mixed->enableUnreadMessagesCountEvent());
    mixed->internal()->setChatter("CaRoL");
    EXPECT_EQ(mixed->chatter(), "carol");
    EXPECT_TRUE(mixed->isEqual(*NBConversation::initWithChatter("carol", false)));
}

TEST_F(Conversation, InsertingStoresPoolsCountsAndReports) {
    auto unread = message("u1", "bob", 100);
    ASSERT_TRUE(internal->insertMessage(unread, true));
    EXPECT_EQ(conversation->unreadMessagesCount(), 1u);
    EXPECT_EQ(conversation->latestMessage(), unread);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("u1"), unread);
    EXPECT_EQ(counter->reports, 1);

    // A read one counts nothing; an offline one (no event) counts without a report.
    ASSERT_TRUE(internal->insertMessage(message("r1", "bob", 200, true), true));
    ASSERT_TRUE(internal->insertMessage(message("o1", "bob", 300), true, false));
    EXPECT_EQ(conversation->unreadMessagesCount(), 2u);
    EXPECT_EQ(counter->reports, 1);
    EXPECT_EQ(store.unreadMessagesCountForChatter("bob"), 2u);
}

TEST_F(Conversation, InsertingOnlyIntoTheStoreLeavesMemoryAlone) {
    ASSERT_TRUE(internal->insertMessage(message("s1", "bob", 100), false));
    EXPECT_NE(store.fetchMessageForID("s1"), nullptr);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("s1"), nullptr);
    EXPECT_EQ(conversation->latestMessage(), nullptr);
    EXPECT_EQ(conversation->unreadMessagesCount(), 0u);
    EXPECT_EQ(counter->reports, 0);
}

TEST_F(Conversation, MessagesOfAnotherChatterOrWithoutLoginAreRefused) {
    EXPECT_FALSE(internal->insertMessage(message("c1", "carol", 100), true));
    EXPECT_EQ(store.fetchMessageForID("c1"), nullptr);
    EXPECT_FALSE(internal->insertMessage(nullptr, true));

    logOut();
    EXPECT_FALSE(internal->insertMessage(message("b1", "bob", 100), true));
    EXPECT_FALSE(internal->markAllMessagesAsRead(false));
    EXPECT_EQ(internal->loadAllMessagesFromDB(), std::nullopt);
    // Clearing still zeroes the count and reports, without touching any store.
    internal->setUnreadMessagesCount(3);
    EXPECT_EQ(internal->removeAllMessages(), 0u);
    EXPECT_EQ(conversation->unreadMessagesCount(), 0u);
    EXPECT_EQ(counter->reports, 1);
}

TEST_F(Conversation, TheLatestMessageRules) {
    auto first = message("t1", "bob", 500);
    ASSERT_TRUE(internal->insertMessage(first, true));
    ASSERT_TRUE(internal->insertMessage(message("tie", "bob", 500), true));
    EXPECT_EQ(conversation->latestMessage(), first) << "a tie keeps the current latest message";
    ASSERT_TRUE(internal->insertMessage(message("older", "bob", 400), true));
    EXPECT_EQ(conversation->latestMessage(), first);

    // A page whose newest message has the latest message's time replaces it.
    auto page = conversation->loadNumbersOfMessages(10, 501);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 3u);
    EXPECT_EQ(idOf(page->front()), "older");
    EXPECT_EQ(conversation->latestMessage()->timestamp(), 500);
    EXPECT_EQ(conversation->latestMessage(), page->back());

    // So does a batch's later message; a batch of five with three unread counts three, reports once.
    counter->reports = 0;
    std::vector<std::shared_ptr<NBMessage>> batch;
    for (int i = 0; i < 5; ++i) batch.push_back(message("batch" + std::to_string(i), "bob", 600 + i, i < 2));
    ASSERT_TRUE(internal->insertMessages(batch, true));
    EXPECT_EQ(conversation->latestMessage(), batch.back());
    EXPECT_EQ(conversation->unreadMessagesCount(), 6u);
    EXPECT_EQ(counter->reports, 1);
}

TEST_F(Conversation, PagingReturnsOlderMessagesOldestFirstWithPooledStates) {
    seed({10, 20, 30, 40});
    NBMessagePool::messageWithMessageId("m20")->setDeliveryState(NBMessageDeliveryStateFailed);

    auto page = conversation->loadNumbersOfMessages(2, 40);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 2u);
    EXPECT_EQ(idOf((*page)[0]), "m20");
    EXPECT_EQ(idOf((*page)[1]), "m30");
    EXPECT_EQ((*page)[0]->deliveryState(), NBMessageDeliveryStateFailed);
    EXPECT_EQ(conversation->latestMessage()->timestamp(), 40) << "an older page does not move the latest message";

    auto none = conversation->loadNumbersOfMessages(0, 1000);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto all = conversation->loadAllMessages();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 4u);
    EXPECT_FALSE(conversation->isMessageLoading());
}

TEST_F(Conversation, PagedMessagesEnterThePoolThePooledObjectWinning) {
    seed({10, 20, 30});
    auto live = NBMessagePool::messageWithMessageId("m30");
    NBMessagePool::removeMessageWithMessageId("m10");  // in the store only, as after a restart
    NBMessagePool::removeMessageWithMessageId("m20");

    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "page");
        auto page = all ? conversation->loadAllMessages() : conversation->loadNumbersOfMessages(10, 1000);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->size(), 3u);
        for (const auto& message : *page) EXPECT_EQ(NBMessagePool::messageWithMessageId(idOf(message)), message);
        EXPECT_EQ((*page)[2], live) << "the pooled object stands in for the stored row";

        // An acknowledgement applied through the pool shows on the page's own object.
        ASSERT_TRUE(internal->updateMessageWithIdReadAcked("m10", !all));
        EXPECT_EQ((*page)[0]->isReadAcked(), !all);
        NBMessagePool::removeMessageWithMessageId("m10");
    }
}

TEST_F(Conversation, LoadingByIdUsesThePooledObject) {
    seed({10, 20});
    ASSERT_TRUE(store.insertMessage(message("unpooled", "bob", 30), "bob", account));

    EXPECT_EQ(conversation->loadMessageWithId("m10"), NBMessagePool::messageWithMessageId("m10"));
    auto loaded = conversation->loadMessage("unpooled");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("unpooled"), loaded);

    auto list = conversation->loadMessagesWithIds({"m20", "missing", "unpooled"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], loaded);
    EXPECT_EQ(conversation->loadMessageWithId(""), nullptr);
}

TEST_F(Conversation, MarkingOneMessage) {
    seed({10, 20});
    auto m10 = NBMessagePool::messageWithMessageId("m10");
    ASSERT_TRUE(conversation->markMessage(m10, true));
    EXPECT_TRUE(m10->isRead());
    EXPECT_TRUE(store.fetchMessageForID("m10")->isRead());
    EXPECT_EQ(conversation->unreadMessagesCount(), 1u);
    EXPECT_EQ(counter->reports, 1);

    EXPECT_FALSE(conversation->markMessageWithId("m10", true)) << "already read";
    EXPECT_FALSE(conversation->markMessageWithId("nothing", true));
    ASSERT_TRUE(store.insertMessage(message("c1", "carol", 5), "carol", account));
    EXPECT_FALSE(conversation->markMessageWithId("c1", true)) << "another chatter's message";
    EXPECT_EQ(counter->reports, 1);

    // A message only in the store is fetched and pooled.
    ASSERT_TRUE(internal->insertMessage(message("stored", "bob", 30), false));
    ASSERT_TRUE(conversation->markMessageWithId("stored", true));
    EXPECT_NE(NBMessagePool::messageWithMessageId("stored"), nullptr);
    ASSERT_TRUE(conversation->markMessageWithId("m10", false));
    EXPECT_EQ(conversation->unreadMessagesCount(), 1u);
}

TEST_F(Conversation, MarkingAllMessages) {
    EXPECT_FALSE(conversation->markAllMessagesAsRead(true)) << "nothing unread";
    EXPECT_EQ(counter->reports, 0);

    seed({10, 20, 30}, 1);
    EXPECT_EQ(conversation->unreadMessagesCount(), 2u);
    EXPECT_EQ(conversation->markMessagesAsRead(true), 1u);
    EXPECT_EQ(conversation->unreadMessagesCount(), 0u);
    EXPECT_EQ(store.unreadMessagesCountForChatter("bob"), 0u);
    EXPECT_TRUE(NBMessagePool::messageWithMessageId("m30")->isRead());
    EXPECT_EQ(counter->reports, 1);

    // Marking unread counts every stored message, read ones included.
    ASSERT_TRUE(internal->insertMessage(message("quiet", "bob", 40, true), false));
    ASSERT_TRUE(conversation->markAllMessagesAsRead(false));
    EXPECT_EQ(conversation->unreadMessagesCount(), 4u);
    EXPECT_FALSE(NBMessagePool::messageWithMessageId("m10")->isRead());
}

TEST_F(Conversation, RemovingTheLatestMessageFallsBackToTheNewestLeft) {
    seed({10, 20, 30}, 3);
    ASSERT_TRUE(conversation->removeMessageWithId("m30"));
    EXPECT_EQ(idOf(conversation->latestMessage()), "m20");
    EXPECT_EQ(counter->reports, 1) << "the latest message changed, though it was read";
    EXPECT_EQ(NBMessagePool::messageWithMessageId("m30"), nullptr);

    ASSERT_TRUE(conversation->removeMessageWithId("m10"));
    EXPECT_EQ(counter->reports, 1) << "a read message that was not the latest";
    EXPECT_EQ(conversation->removeMessagesWithIds({"m20", "unknown"}), 1u);
    EXPECT_EQ(conversation->latestMessage(), nullptr);
    EXPECT_FALSE(conversation->removeMessageWithId("unknown"));
    EXPECT_FALSE(conversation->removeMessage(message("c1", "carol", 1)));
}

TEST_F(Conversation, TheUnreadCountNeverReadsNegative) {
    seed({10});
    internal->setUnreadMessagesCount(0);
    ASSERT_TRUE(conversation->removeMessageWithId("m10"));
    EXPECT_EQ(conversation->unreadMessagesCount(), 0u);
    EXPECT_EQ(internal->unreadMessagesCount(), 0);
    EXPECT_FALSE(conversation->markAllMessagesAsRead(true));
}

TEST_F(Conversation, RemovingAllMessages) {
    seed({10, 20});
    EXPECT_TRUE(conversation->removeAllMessages());
    EXPECT_EQ(conversation->unreadMessagesCount(), 0u);
    EXPECT_EQ(conversation->latestMessage(), nullptr);
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 0u);
    EXPECT_TRUE(NBMessagePool::allCachedMessages().empty());
    EXPECT_EQ(counter->reports, 1);
}

TEST_F(Conversation, ImageFilesGoWithTheirMessageAndTheThumbnailOnlyWithItsPicture) {
    auto dir = fs::path(platform::libraryPath()) / "pictures";
    fs::create_directories(dir);
    auto write = [&](const std::string& name) {
        std::ofstream(dir / name) << "bytes";
        return (dir / name).string();
    };
    auto imageMessage = [&](const std::string& id, const std::string& picture, const std::string& thumb) {
        auto body = NBImageMessageBody::initWithImage(NBChatImage::init(), NBChatImage::init());
        body->setLocalPath(picture);
        body->setThumbnailLocalPath(thumb);
        auto m = NBMessage::initMessageWithID(id, "bob", "alice", {body});
        m->setConversationChatter("bob");
        m->setTimestamp(10);
        return m;
    };

    auto whole = imageMessage("img1", write("a.jpg"), write("a_thumb.jpg"));
    ASSERT_TRUE(internal->insertMessage(whole, true));
    ASSERT_TRUE(conversation->removeMessage(whole));
    EXPECT_FALSE(fs::exists(dir / "a.jpg"));
    EXPECT_FALSE(fs::exists(dir / "a_thumb.jpg"));

    auto pictureGone = imageMessage("img2", (dir / "gone.jpg").string(), write("b_thumb.jpg"));
    ASSERT_TRUE(internal->insertMessage(pictureGone, true));
    ASSERT_TRUE(conversation->removeMessage(pictureGone));
    EXPECT_TRUE(fs::exists(dir / "b_thumb.jpg"));
}

TEST_F(Conversation, AcknowledgementsSetThePooledMessageAndTheRow) {
    seed({10});
    ASSERT_TRUE(internal->updateMessageWithIdReadAcked("m10", true));
    ASSERT_TRUE(internal->updateMessageWithIdDeliveredAcked("m10", true));
    EXPECT_TRUE(NBMessagePool::messageWithMessageId("m10")->isReadAcked());
    auto stored = store.fetchMessageForID("m10");
    EXPECT_TRUE(stored->isReadAcked());
    EXPECT_TRUE(stored->isDeliveredAcked());
    EXPECT_FALSE(internal->updateMessageWithIdReadAcked("", true));
}

TEST_F(Conversation, SettingsAreWrittenToTheRowAndCountsReloadFromTheStore) {
    ASSERT_TRUE(store.insertConversation(conversation->row(), account));
    conversation->setEnableUnreadMessagesCountEvent(false);
    conversation->setExt(platform::Value{{"groupSubject", "Maths"}});
    internal->setIsGroup(true);
    auto row = store.fetchConversationForChatter("bob", account);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->enableUnreadMessagesCountEvent);
    EXPECT_TRUE(row->isGroup);
    EXPECT_EQ((*row->ext)["groupSubject"], "Maths");

    // With the event off, counting goes on without reports.
    seed({10, 20});
    EXPECT_EQ(counter->reports, 0);
    internal->setUnreadMessagesCount(7);
    EXPECT_EQ(internal->loadUnreadMessagesCount(), 2u);
}

TEST_F(Conversation, LatestMessageFromOthersIsTheNewestReceivedOne) {
    ASSERT_TRUE(internal->insertMessage(message("in", "bob", 10), true));
    ASSERT_TRUE(internal->insertMessage(message("out", "bob", 20, true, "alice"), true));
    EXPECT_EQ(idOf(conversation->latestMessage()), "out");
    auto fromBob = conversation->latestMessageFromOthers();
    EXPECT_EQ(fromBob, NBMessagePool::messageWithMessageId("in"));
}

TEST_F(Conversation, AMessageFindsItsStoredConversation) {
    auto m = message("m1", "bob", 10);
    EXPECT_EQ(m->conversation(counter), nullptr) << "no row yet";
    ASSERT_TRUE(store.insertConversation(conversation->row(), account));
    ASSERT_TRUE(internal->insertMessage(m, true));
    auto found = m->conversation(counter);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, conversation);
    EXPECT_EQ(found->chatter(), "bob");
    EXPECT_EQ(found->unreadMessagesCount(), 1u);
    EXPECT_EQ(idOf(found->latestMessage()), "m1");
    counter->reports = 0;
    EXPECT_TRUE(found->markAllMessagesAsRead(true));
    EXPECT_EQ(counter->reports, 1) << "reports to the delegate it was handed";

    m->setConversationChatter("");
    EXPECT_EQ(m->conversation(counter), nullptr);
    m->setConversationChatter("bob");
    NBConfigManager::shareManager()->setLoginInfo(platform::Value{{"username", "mallory"}});
    EXPECT_EQ(m->conversation(counter), nullptr) << "another account";
}
