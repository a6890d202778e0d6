// The pool of live messages: one object per id, removal by id and by chatter, marking, and no
// eviction behind the chat manager's back.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "ConversationTestSupport.h"
#include "platform/foundation/NotificationCenter.h"

using namespace convtest;

namespace {

class MessagePool : public ::testing::Test {
protected:
    // The pool is process-wide, so each test starts from an empty pool and does not see messages
    // left by other tests.
    void SetUp() override { NBMessagePool::clearPool(); }
};

// Gathers the pooled ids into a set, so that comparisons ignore the pool's order.
std::set<std::string> pooledIds() {
    std::set<std::string> ids;
    for (const auto& m : NBMessagePool::allCachedMessages()) ids.insert(idOf(m));
    return ids;
}

}  // namespace

// By default an add keeps the object already stored under that id. Passing false as the second
// argument replaces it, and an unknown id answers nullptr.
TEST_F(MessagePool, TheFirstObjectOfAnIdStaysUnlessReplacedOnPurpose) {
    auto first = message("m1", "bob", 1);
    auto second = message("m1", "bob", 2);
    NBMessagePool::addMessageToPool(first);
    NBMessagePool::addMessageToPool(second);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("m1"), first);

    NBMessagePool::addMessageToPool(second, false);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("m1"), second);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("unknown"), nullptr);
}

// Eight distinct objects with one id are added at once from eight threads. Exactly one entry must
// remain; which candidate wins is not checked.
TEST_F(MessagePool, RacingAddsOfOneIdAllKeepTheSameObject) {
    std::vector<std::shared_ptr<NBMessage>> candidates;
    for (int i = 0; i < 8; ++i) candidates.push_back(message("race", "bob", i));
    std::vector<std::thread> threads;
    for (auto& candidate : candidates)
        threads.emplace_back([&candidate] { NBMessagePool::addMessageToPool(candidate); });
    for (auto& t : threads) t.join();
    auto kept = NBMessagePool::messageWithMessageId("race");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(NBMessagePool::allCachedMessages().size(), 1u);
}

// Entries are filed under the id the message had when it was added. After an id change the message
// must be removed and added again, and then only the new id finds it.
TEST_F(MessagePool, AMessageWhoseIdChangedIsFoundUnderTheNewIdOnly) {
    auto m = message("local-id", "bob", 1);
    NBMessagePool::addMessageToPool(m);
    NBMessagePool::removeMessageWithMessageId("local-id");
    m->setMessageId("server-id");
    NBMessagePool::addMessageToPool(m);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("local-id"), nullptr);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("server-id"), m);
}

// A null message, a message with no id and a message with an empty id are all dropped without
// error.
TEST_F(MessagePool, MessagesWithoutAnIdAreNotEntered) {
    auto noId = message("x", "bob", 1);
    noId->setMessageId(std::nullopt);
    NBMessagePool::addMessageToPool(noId);
    NBMessagePool::addMessageToPool(nullptr);
    auto emptyId = message("", "bob", 1);
    NBMessagePool::addMessageToPool(emptyId);
    EXPECT_TRUE(NBMessagePool::allCachedMessages().empty());
}

TEST_F(MessagePool, ChatterOperationsMatchTheChatterExactly) {
    for (auto m : {message("a1", "alice", 1), message("a2", "alice", 2), message("b1", "bob", 3)})
        NBMessagePool::addMessageToPool(m);

    // Marking sets isRead to the given flag on every pooled message of that chatter and leaves
    // other chatters untouched.
    NBMessagePool::markAllMessagesForChatter("alice", true);
    EXPECT_TRUE(NBMessagePool::messageWithMessageId("a1")->isRead());
    EXPECT_FALSE(NBMessagePool::messageWithMessageId("b1")->isRead());
    NBMessagePool::markAllMessagesForChatter("alice", false);
    EXPECT_FALSE(NBMessagePool::messageWithMessageId("a2")->isRead());

    // Chatter names are compared case-sensitively, so "Alice" removes nothing.
    NBMessagePool::removeAllMessagesForChatter("Alice");
    EXPECT_EQ(pooledIds(), (std::set<std::string>{"a1", "a2", "b1"}));
    NBMessagePool::removeAllMessagesForChatter("alice");
    EXPECT_EQ(pooledIds(), (std::set<std::string>{"b1"}));

    NBMessagePool::clearPool();
    EXPECT_TRUE(NBMessagePool::allCachedMessages().empty());
}

// After a thousand entries and posted memory-warning and background notifications, every message
// is still present, including the first one added.
TEST_F(MessagePool, NothingIsEvictedByCostMemoryWarningsOrTheBackground) {
    for (int i = 0; i < 1000; ++i) NBMessagePool::addMessageToPool(message("m" + std::to_string(i), "bob", i));
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::ApplicationDidReceiveMemoryWarningNotification);
    center.post(platform::ApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(NBMessagePool::allCachedMessages().size(), 1000u);
    EXPECT_NE(NBMessagePool::messageWithMessageId("m0"), nullptr);
}

TEST_F(MessagePool, TheAsynchronousWalkVisitsEveryMessageThenCompletes) {
    for (int i = 0; i < 5; ++i) NBMessagePool::addMessageToPool(message("w" + std::to_string(i), "bob", i));
    std::atomic<int> visited{0};
    std::atomic<bool> completed{false};
    std::atomic<int> visitedAtCompletion{-1};
    // The walk runs asynchronously: the first callback runs once per message, and the second runs
    // when the walk is done.
    NBMessagePool::enumerateObjectsWithBlock([&](NBMessagePool&, const std::shared_ptr<NBMessage>&) { ++visited; },
                                             [&](NBMessagePool&) {
                                                 visitedAtCompletion = visited.load();
                                                 completed = true;
                                             });
    // Polls for up to 500 times 10 ms, about five seconds, since the walk finishes on another
    // thread.
    for (int i = 0; i < 500 && !completed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(completed);
    // The completion saw all five visits, so it runs only after the last message was visited.
    EXPECT_EQ(visitedAtCompletion, 5);
}
