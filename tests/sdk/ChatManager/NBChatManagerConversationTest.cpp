// The chat manager's conversation table: finding or making conversations, inserting and removing
// them, saving messages through them, the unread totals and the events the delegates receive.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "tests/sdk/Model/ConversationTestSupport.h"

using namespace convtest;
using platform::RunLoop;
using platform::dispatch::Queue;

namespace {

// Test delegate that counts list and unread events and keeps the last list it was given. Every
// accessor takes the same mutex, so the test thread reads counts that agree with what event
// delivery wrote.
class ConversationRecorder : public IChatManagerDelegate {
public:
    void didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>& conversations) override {
        std::lock_guard lock(mutex_);
        ++listUpdates_;
        // Kept whole so that lastListChatters can report the latest list after any number of
        // events.
        lastList_ = conversations;
    }
    void didUnreadMessagesCountChanged() override {
        std::lock_guard lock(mutex_);
        ++unreadChanges_;
    }
    int listUpdates() {
        std::lock_guard lock(mutex_);
        return listUpdates_;
    }
    int unreadChanges() {
        std::lock_guard lock(mutex_);
        return unreadChanges_;
    }
    // Chatter names are returned as a set, so comparisons ignore the order of the delivered list.
    std::set<std::string> lastListChatters() {
        std::lock_guard lock(mutex_);
        std::set<std::string> chatters;
        for (const auto& c : lastList_) chatters.insert(c->chatter());
        return chatters;
    }
    // Only the counters are cleared: lastList_ still holds the list delivered before the reset.
    void reset() {
        std::lock_guard lock(mutex_);
        listUpdates_ = unreadChanges_ = 0;
    }

private:
    std::mutex mutex_;
    int listUpdates_ = 0;
    int unreadChanges_ = 0;
    std::vector<std::shared_ptr<NBConversation>> lastList_;
};

// Delivers everything already posted to the main queue (events come in sending order).
void drainMainQueue() {
    // The marker block is queued behind everything already posted to the main queue. The queue
    // runs in order, so once the marker has run, every earlier event has been delivered. The main
    // run loop is driven on this thread until then, with a limit of 10. If the ASSERT fails, it
    // returns only from this helper.
    bool reached = false;
    Queue::main()->async([&reached] { reached = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reached; }, 10));
}

// Logged-in fixture that registers the recorder with no queue of its own, so its events arrive
// through the main queue. The pool is cleared so messages pooled by earlier tests cannot satisfy
// messageWithMessageId lookups here.
class ChatConversations : public LoggedIn {
protected:
    void SetUp() override {
        LoggedIn::SetUp();
        NBMessagePool::clearPool();
        manager->addDelegate(recorder);
    }

    // Chatters of the in-memory table only, which is not the store.
    std::set<std::string> tableChatters() {
        std::set<std::string> chatters;
        for (const auto& c : manager->conversations()) chatters.insert(c->chatter());
        return chatters;
    }

    // A conversation kept in the table with `unread` unread messages, events settled.
    std::shared_ptr<NBConversation> keptWithUnread(const std::string& chatter, int unread) {
        // conversationForChatter puts the chatter in the table. The loop then adds messages with
        // ids such as bob0 and bob1, which later tests look up in the pool. Draining and resetting
        // leaves every count at zero, even with unread 0, where only the list event from creating
        // the conversation was queued.
        auto conversation = manager->conversationForChatter(chatter, false);
        for (int i = 0; i < unread; ++i)
            EXPECT_TRUE(
                conversation->internal()->insertMessage(message(chatter + std::to_string(i), chatter, i + 1), true));
        drainMainQueue();
        recorder->reset();
        return conversation;
    }

    std::shared_ptr<NBChatManager> manager = NBChatManager::sharedInstance();
    std::shared_ptr<ConversationRecorder> recorder = std::make_shared<ConversationRecorder>();
};

}  // namespace

TEST_F(ChatConversations, FindingLowerCasesAndKeepsOneConversationPerChatter) {
    auto bob = manager->conversationForChatter("BoB", false);
    ASSERT_NE(bob, nullptr);
    // The chatter is stored lower-cased, so "BoB" and "bob" name one conversation.
    EXPECT_EQ(bob->chatter(), "bob");
    EXPECT_EQ(manager->conversationForChatter("bob", false), bob);
    EXPECT_EQ(manager->conversationForChatter(std::string("bob")), bob);
    EXPECT_EQ(manager->conversationForChatter(std::string("BoB")), nullptr) << "the memory lookup takes keys as given";
    EXPECT_EQ(manager->conversationForChatter("", false), nullptr);
    EXPECT_EQ(manager->conversationForChatter(std::string("")), nullptr);
    EXPECT_TRUE(store.fetchConversationForChatter("bob", account));
    // Read before any draining: this shows the creation's list event is only queued on the main
    // queue.
    EXPECT_EQ(recorder->listUpdates(), 0) << "events are never delivered synchronously";

    drainMainQueue();
    EXPECT_EQ(recorder->listUpdates(), 1);
    EXPECT_EQ(recorder->lastListChatters(), std::set<std::string>{"bob"});
}

TEST_F(ChatConversations, AKeptConversationOfTheOtherKindGivesWayToTheStoredOne) {
    // The first call keeps a conversation that is not a group. Asking again with the group flag
    // set replaces it with one read from its store row.
    auto single = manager->conversationForChatter("room", false);
    auto asGroup = manager->conversationForChatter("room", true);
    ASSERT_NE(asGroup, nullptr);
    EXPECT_NE(asGroup, single);
    EXPECT_FALSE(asGroup->isGroup()) << "the stored flag is not compared";
    EXPECT_EQ(manager->conversationForChatter(std::string("room")), asGroup);
    drainMainQueue();
    // Only the first creation sent an event; replacing it with the stored one sent none.
    EXPECT_EQ(recorder->listUpdates(), 1) << "taking a stored conversation sends no event";
}

TEST_F(ChatConversations, WithoutAppendingTheRowIsWrittenButTheTableIsLeftAlone) {
    // With the last argument false, the row is written but the conversation is not added to the
    // table.
    auto carol = manager->_conversationForChatter("Carol", false, false);
    ASSERT_NE(carol, nullptr);
    EXPECT_TRUE(store.fetchConversationForChatter("carol", account));
    EXPECT_TRUE(manager->conversations().empty());

    auto kept = manager->conversationForChatter("carol", false);
    EXPECT_NE(kept, carol) << "read again from the store";
    EXPECT_EQ(tableChatters(), std::set<std::string>{"carol"});
    drainMainQueue();
    // Reading a stored row into the table sends no list event, as in the previous test.
    EXPECT_EQ(recorder->listUpdates(), 0);
}

TEST_F(ChatConversations, InsertingConversations) {
    auto bob = manager->conversationForChatter("bob", false);
    drainMainQueue();
    recorder->reset();
    // With the database closed, every store write fails from here until logIn below.
    DXDBManager::closeNimbrelDatabase();
    EXPECT_TRUE(manager->insertConversationToDB(NBConversation::initWithChatter("bob", false), true))
        << "a chatter already kept needs no store";
    EXPECT_EQ(manager->conversationForChatter(std::string("bob")), bob);
    EXPECT_FALSE(manager->insertConversationToDB(NBConversation::initWithChatter("dave", false), true));
    // Logs in again so that the store can be written for the rest of the test.
    logIn(account);

    ASSERT_TRUE(store.insertConversation(NBConversation::initWithChatter("erin", false)->row(), account));
    EXPECT_FALSE(manager->insertConversationToDB(NBConversation::initWithChatter("erin", false), true))
        << "the row exists already";
    EXPECT_TRUE(manager->insertConversationToDB(NBConversation::initWithChatter("dave", false), true));
    EXPECT_FALSE(manager->insertConversationToDB(nullptr, true));

    std::vector<std::shared_ptr<NBConversation>> batch{
        NBConversation::initWithChatter("bob", false), NBConversation::initWithChatter("", false),
        NBConversation::initWithChatter("frank", false), NBConversation::initWithChatter("gina", false)};
    // Only frank and gina count. bob is already kept, and the empty chatter is skipped.
    EXPECT_EQ(manager->insertConversationsToDB(batch, true), 2u);
    EXPECT_EQ(tableChatters(), (std::set<std::string>{"bob", "dave", "frank", "gina"}));
    drainMainQueue();
    // One event for dave's insert and one for the whole batch. erin's refused insert sends none.
    EXPECT_EQ(recorder->listUpdates(), 2);
}

TEST_F(ChatConversations, RemovingOneConversation) {
    // Not in memory: the row goes, no event.
    ASSERT_TRUE(manager->_conversationForChatter("stranger", false, false));
    // Arguments are chatter, whether to delete its messages, and whether to notify. A conversation
    // that is only in the store loses its row without any list event.
    EXPECT_TRUE(manager->removeConversationByChatter("stranger", true, true));
    EXPECT_FALSE(store.fetchConversationForChatter("stranger", account));
    drainMainQueue();
    EXPECT_EQ(recorder->listUpdates(), 0);
    EXPECT_FALSE(manager->removeConversationByChatter("", true, true));

    // Keeping the messages: no unread event even with unread messages.
    keptWithUnread("bob", 2);
    // Keeping the messages leaves both the stored rows and the pooled messages in place. No unread
    // event is sent even though bob had two unread messages.
    EXPECT_TRUE(manager->removeConversationByChatter("bob", false, true));
    EXPECT_EQ(manager->conversationForChatter(std::string("bob")), nullptr);
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 2u);
    EXPECT_NE(NBMessagePool::messageWithMessageId("bob0"), nullptr);
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 0);
    EXPECT_EQ(recorder->listUpdates(), 1);

    // With the messages: both events, rows and pooled messages gone.
    keptWithUnread("carol", 2);
    // Deleting the messages clears the rows and the pool. It sends one unread event and one list
    // event, and that list is empty because bob was already gone.
    EXPECT_TRUE(manager->removeConversationByChatter("carol", true, true));
    EXPECT_EQ(store.allMessagesCountForChatter("carol"), 0u);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("carol0"), nullptr);
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 1);
    EXPECT_EQ(recorder->listUpdates(), 1);
    EXPECT_TRUE(recorder->lastListChatters().empty());
}

TEST_F(ChatConversations, RemovingSeveralConversationsCountsTheChattersPassed) {
    keptWithUnread("bob", 1);
    keptWithUnread("carol", 0);
    keptWithUnread("dave", 0);
    // The result is 3 for three chatters passed, the empty one included. bob's single unread
    // message gives one unread event, and the whole batch gives one list event.
    EXPECT_EQ(manager->removeConversationsByChatters({"bob", "", "carol"}, true, true), 3u);
    EXPECT_EQ(tableChatters(), std::set<std::string>{"dave"});
    EXPECT_EQ(NBMessagePool::messageWithMessageId("bob0"), nullptr);
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 1);
    EXPECT_EQ(recorder->listUpdates(), 1);
    EXPECT_EQ(manager->removeConversationsByChatters({}, true, true), 0u);
}

TEST_F(ChatConversations, RemovingAllConversations) {
    keptWithUnread("bob", 2);
    // With notify false, bob's messages leave the store but his two pooled messages, bob0 and
    // bob1, remain, and no events are sent.
    EXPECT_TRUE(manager->removeAllConversationsWithDeleteMessages(true, false));
    EXPECT_TRUE(manager->conversations().empty());
    EXPECT_EQ(store.unreadMessagesCount(), 0u);
    EXPECT_EQ(NBMessagePool::allCachedMessages().size(), 2u) << "without notice the pool is left alone";
    drainMainQueue();
    EXPECT_EQ(recorder->listUpdates(), 0);

    keptWithUnread("carol", 1);
    // With notify true, the whole pool is emptied, including bob's leftovers, and one event of
    // each kind is sent.
    EXPECT_TRUE(manager->removeAllConversationsWithDeleteMessages(true, true));
    EXPECT_TRUE(NBMessagePool::allCachedMessages().empty());
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 1);
    EXPECT_EQ(recorder->listUpdates(), 1);

    // The table is emptied even when the store refuses.
    keptWithUnread("dave", 0);
    DXDBManager::closeNimbrelDatabase();
    // The store write fails, yet the in-memory table is still cleared.
    EXPECT_FALSE(manager->removeAllConversationsWithDeleteMessages(false, true));
    EXPECT_TRUE(manager->conversations().empty());
}

TEST_F(ChatConversations, AMessageToTheLoggedInAccountIsFiledUnderItsSender) {
    // The message arrives from "Bob" to "ALICE" with no chatter set. It is filed under the
    // lower-cased sender "bob", whose kept conversation then counts it as unread and latest.
    auto incoming = message("in1", "x", 10);
    incoming->setFrom("Bob");
    incoming->setTo("ALICE");
    incoming->setConversationChatter(std::nullopt);
    ASSERT_TRUE(manager->insertMessageToDB(incoming, true));
    EXPECT_EQ(incoming->conversationChatter(), "bob");
    auto bob = manager->conversationForChatter(std::string("bob"));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->unreadMessagesCount(), 1u);
    EXPECT_EQ(bob->latestMessage(), incoming);

    auto outgoing = message("out1", "x", 20, true);
    outgoing->setFrom("alice");
    outgoing->setTo("Carol");
    // An outgoing message is filed under its lower-cased recipient, "carol". saveMessage stores
    // the row but adds no conversation to the table.
    ASSERT_TRUE(manager->saveMessage(outgoing));
    EXPECT_EQ(outgoing->conversationChatter(), "carol");
    EXPECT_EQ(manager->conversationForChatter(std::string("carol")), nullptr) << "saved without appending";
    EXPECT_NE(store.fetchMessageForID("out1"), nullptr);
    EXPECT_FALSE(manager->insertMessageToDB(nullptr, true));
}

TEST_F(ChatConversations, SavingManyMessagesLeavesKeptConversationsAsTheyWere) {
    auto bob = keptWithUnread("bob", 1);
    std::vector<std::shared_ptr<NBMessage>> batch{message("b2", "bob", 20), message("c1", "Carol", 30),
                                                  message("c2", "carol", 40), message("none", "", 50)};
    // The message with an empty chatter is not saved, which leaves 3. carol's conversation enters
    // the table without a list event.
    EXPECT_EQ(manager->insertMessagesToDB(batch), 3);
    EXPECT_EQ(store.allMessagesCountForChatter("bob"), 2u);
    // bob's kept object still shows 1 although the store now holds 2 of his messages.
    EXPECT_EQ(bob->unreadMessagesCount(), 1u) << "kept conversations are not updated";
    auto carol = manager->conversationForChatter(std::string("carol"));
    ASSERT_NE(carol, nullptr);
    drainMainQueue();
    EXPECT_EQ(recorder->listUpdates(), 0);

    // The overload that takes a chatter updates that chatter's kept conversation, giving 2 unread.
    // An empty batch returns false.
    EXPECT_TRUE(manager->insertMessagesToDB({message("d1", "dave", 10), message("d2", "dave", 20)}, "dave", true));
    EXPECT_EQ(manager->conversationForChatter(std::string("dave"))->unreadMessagesCount(), 2u);
    EXPECT_FALSE(manager->insertMessagesToDB({}, "dave", true));
}

TEST_F(ChatConversations, UpdatingAMessageCountsItOnce) {
    auto bob = keptWithUnread("bob", 1);
    auto m = NBMessagePool::messageWithMessageId("bob0");
    ASSERT_NE(m, nullptr);

    // bob0 is already counted, so updating it unchanged changes neither the count nor the events.
    ASSERT_TRUE(manager->updateMessageToDB(m));
    EXPECT_EQ(bob->unreadMessagesCount(), 1u) << "an unread message already counted is not counted again";
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 0);

    m->setIsRead(true);
    ASSERT_TRUE(manager->updateMessageToDB(m));
    // After bob0 is marked read and updated, the memory count follows the store, which is 0.
    EXPECT_EQ(bob->unreadMessagesCount(), store.unreadMessagesCountForChatter("bob"));

    auto later = message("later", "bob", 99);
    ASSERT_TRUE(manager->updateMessageToDB(later));
    EXPECT_EQ(bob->latestMessage(), later);
    EXPECT_EQ(bob->unreadMessagesCount(), 1u);
    EXPECT_EQ(store.unreadMessagesCountForChatter("bob"), 1u);
    drainMainQueue();
    // Two unread events: one for marking bob0 read and one for the new unread message "later".
    EXPECT_EQ(recorder->unreadChanges(), 2);

    // A conversation read from the store already counts the row it was read with.
    auto fresh = message("fresh", "erin", 5);
    ASSERT_TRUE(manager->updateMessageToDB(fresh));
    // The message and its row stay, and only erin's conversation is removed, with no notice.
    ASSERT_TRUE(manager->removeConversationByChatter("erin", false, false));
    ASSERT_TRUE(store.insertConversation(NBConversation::initWithChatter("erin", false)->row(), account));
    ASSERT_TRUE(manager->updateMessageToDB(fresh));
    // The conversation re-read from erin's row already includes "fresh", so the second update must
    // not raise its count to 2.
    EXPECT_EQ(manager->conversationForChatter(std::string("erin"))->unreadMessagesCount(), 1u);
}

TEST_F(ChatConversations, RemovingAChattersMessages) {
    auto bob = keptWithUnread("bob", 2);
    // With no notice argument, the messages, the cached latest message and the pooled copies go,
    // and no unread event is sent.
    EXPECT_TRUE(manager->removeAllMessagesByChatter("bob"));
    EXPECT_EQ(bob->unreadMessagesCount(), 0u);
    EXPECT_EQ(bob->latestMessage(), nullptr);
    EXPECT_EQ(NBMessagePool::messageWithMessageId("bob0"), nullptr);
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 0) << "no notice asked for";

    keptWithUnread("carol", 1);
    EXPECT_TRUE(manager->removeAllMessagesByChatter("carol", true));
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 1);
    // An empty chatter is refused.
    EXPECT_FALSE(manager->removeAllMessagesByChatter("", true));
}

TEST_F(ChatConversations, TotalsAreCountedFromTheStore) {
    auto bob = keptWithUnread("bob", 2);
    auto carol = keptWithUnread("carol", 1);
    carol->setEnableUnreadMessagesCountEvent(false);
    // The in-memory count is set to 40 to show the totals below ignore it. carol's disabled event
    // has no effect on the totals either.
    bob->internal()->setUnreadMessagesCount(40);  // memory is not consulted
    ASSERT_TRUE(store.insertMessage(message("quiet", "bob", 50), "bob", account));
    // 2 for bob, 1 for carol and 1 for "quiet", which was written straight to the store, gives 4.
    // bob alone has 2 + 1 = 3.
    EXPECT_EQ(manager->totalUnreadMessagesCount(), 4u);
    EXPECT_EQ(manager->unreadMessagesCountForConversation("bob"), 3u);
    EXPECT_EQ(manager->saveAllConversations(), 0);
    EXPECT_EQ(manager->unreadConversationsCount(), 0);
}

TEST_F(ChatConversations, LoadingAllConversationsReplacesTheTable) {
    keptWithUnread("bob", 1);
    // Afterwards the store holds only carol's row, with one unread message, while the table still
    // holds bob.
    ASSERT_TRUE(store.deleteConversationForChatter("bob", false, account));
    ASSERT_TRUE(store.insertConversation(NBConversation::initWithChatter("carol", false)->row(), account));
    ASSERT_TRUE(store.insertMessage(message("c1", "carol", 5), "carol", account));

    auto loaded = manager->loadAllConversationsFromDatabaseWithAppend2Chat(true);
    ASSERT_TRUE(loaded);
    // The loaded result has only carol, the table is replaced to match, and her count comes from
    // the store. One list event is sent.
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ(tableChatters(), std::set<std::string>{"carol"});
    EXPECT_EQ(manager->conversationForChatter(std::string("carol"))->unreadMessagesCount(), 1u);
    drainMainQueue();
    EXPECT_EQ(recorder->listUpdates(), 1);

    DXDBManager::closeNimbrelDatabase();
    // A failed load returns nullopt and leaves the previous table in place.
    EXPECT_EQ(manager->loadAllConversations(), std::nullopt);
    EXPECT_EQ(tableChatters(), std::set<std::string>{"carol"});
}

// A received message's conversation made before the login's load of the table (the service hands
// over stored messages right after the session is bound) keeps its object while the message is
// being stored: the message joins the conversation that is listed, which is then not empty.
TEST_F(ChatConversations, LoadingAllConversationsKeepsOneStoringAReceivedMessage) {
    auto dave = manager->conversationForChatter(std::string("dave"), false);
    ASSERT_TRUE(dave);
    // Marks dave as storing a message, so the load below keeps this object instead of re-reading
    // its row.
    dave->internal()->willStoreMessage();
    auto received = message("d1", "dave", 5);
    ASSERT_TRUE(store.insertMessage(received, "dave", account));

    auto loaded = manager->loadAllConversationsFromDatabaseWithAppend2Chat(true);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), 1u);
    EXPECT_EQ(manager->conversationForChatter(std::string("dave")), dave);
    // Ends the store, and the conversation takes the message as its latest.
    dave->internal()->didStoreMessage(received, true, false);
    EXPECT_EQ(manager->conversationForChatter(std::string("dave"))->latestMessage(), received);

    // Stored, it is read afresh like any other.
    manager->loadAllConversationsFromDatabaseWithAppend2Chat(true);
    // No store is running now, so the next load replaces dave with a fresh object.
    EXPECT_NE(manager->conversationForChatter(std::string("dave")), dave);
}

TEST_F(ChatConversations, SearchResultsArePooled) {
    auto found = message("s1", "bob", 5);
    ASSERT_TRUE(store.insertMessage(found, "bob", account));
    auto results = manager->searchMessagesWithCriteria("TEXT S1");
    ASSERT_EQ(results.size(), 1u);
    // The search result is the same object the pool returns for that id.
    EXPECT_EQ(NBMessagePool::messageWithMessageId("s1"), results[0]);
    // Limited to carol, the search skips bob's message.
    EXPECT_EQ(manager->searchMessagesWithCriteria("text", "carol").size(), 0u);
}

TEST_F(ChatConversations, AConversationsReportReachesTheDelegates) {
    auto bob = manager->conversationForChatter("bob", false);
    // A conversation made by the manager reports to it, so its unread changes reach the manager's
    // delegates.
    EXPECT_EQ(bob->internal()->delegate(), manager);
    // Flushes the list event from creating bob, so the next drain delivers only the insert's
    // event.
    drainMainQueue();
    ASSERT_TRUE(bob->internal()->insertMessage(message("b1", "bob", 1), true));
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 1);
    // With the event disabled, a further unread message sends nothing, so the count stays at 1.
    bob->setEnableUnreadMessagesCountEvent(false);
    ASSERT_TRUE(bob->internal()->insertMessage(message("b2", "bob", 2), true));
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 1);
}

TEST_F(ChatConversations, ConversationsTakenFromTheStoreReportToTheTable) {
    for (const char* chatter : {"carol", "dave"}) {
        ASSERT_TRUE(store.insertConversation(NBConversation::initWithChatter(chatter, false)->row(), account));
        ASSERT_TRUE(store.insertMessage(message(std::string(chatter) + "1", chatter, 5), chatter, account));
    }
    auto carol = manager->conversationForChatter("carol", false);  // read from its row
    // Conversations read from stored rows get the manager as delegate, whether found singly or by
    // a full load.
    EXPECT_EQ(carol->internal()->delegate(), manager);
    auto loaded = manager->loadAllConversationsFromDatabaseWithAppend2Chat(true);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 2u);
    for (const auto& conversation : *loaded) EXPECT_EQ(conversation->internal()->delegate(), manager);
    drainMainQueue();
    recorder->reset();
    // dave here is the object from the load; marking it read reaches the recorder as one unread
    // event.
    EXPECT_TRUE(manager->conversationForChatter(std::string("dave"))->markAllMessagesAsRead(true));
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 1);
}

TEST_F(ChatConversations, ADelegateAddedTwiceHearsTwiceUntilRemoved) {
    // The recorder is now registered twice, counting SetUp's registration, so one call is heard
    // twice.
    manager->addDelegate(recorder);
    manager->didUnreadMessagesChanged();
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 2);
    // Removing by pointer drops both registrations, since the count stays at 2 afterwards.
    manager->removeDelegate(recorder.get());
    manager->didUnreadMessagesChanged();
    drainMainQueue();
    EXPECT_EQ(recorder->unreadChanges(), 2);
}

// A delegate on its own queue that calls back into the chat manager from its events: the events
// must reach it outside the table lock.
TEST_F(ChatConversations, ADelegateMayCallBackIntoTheChatManagerFromItsEvents) {
    // Counts its events and calls back into the shared manager from each of them. onItsQueue
    // becomes false if any list event runs off the queue it was added with.
    class Reentrant : public IChatManagerDelegate {
    public:
        explicit Reentrant(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
        void didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>& list) override {
            onItsQueue = onItsQueue && queue_->isCurrent();
            auto manager = NBChatManager::sharedInstance();
            manager->conversations();
            for (const auto& c : list) manager->conversationForChatter(c->chatter());
            ++handled;
        }
        void didUnreadMessagesCountChanged() override {
            NBChatManager::sharedInstance()->totalUnreadMessagesCount();
            ++handled;
        }
        std::atomic<int> handled{0};
        std::atomic<bool> onItsQueue{true};

    private:
        std::shared_ptr<Queue> queue_;
    };
    auto queue = Queue::serial("test.reentrant");
    auto reentrant = std::make_shared<Reentrant>(queue);
    manager->addDelegate(reentrant, queue);

    keptWithUnread("bob", 1);  // list, unread
    ASSERT_TRUE(manager->insertConversationToDB(NBConversation::initWithChatter("carol", false), true));  // list
    ASSERT_TRUE(manager->removeConversationByChatter("bob", true, true));  // unread, list
    // Polls for up to 500 × 10 ms for five events: list and unread from keptWithUnread, list from
    // carol's insert, and unread and list from bob's removal. recorder->reset has no effect on
    // this delegate.
    for (int i = 0; i < 500 && reentrant->handled < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(reentrant->handled, 5);
    EXPECT_TRUE(reentrant->onItsQueue);
}

TEST_F(ChatConversations, EightThreadsKeepTheUnreadCountEqualToTheStore) {
    auto bob = manager->conversationForChatter("bob", false);
    constexpr int kThreads = 8;
    constexpr int kMessages = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Ids carry the thread number, so all 8 × 40 messages are distinct. Every message goes
        // from bob to alice, so all of them are filed under bob.
        threads.emplace_back([this, bob, t] {
            for (int i = 0; i < kMessages; ++i) {
                auto id = "t" + std::to_string(t) + "-" + std::to_string(i);
                auto m = message(id, "x", t * 1000 + i);
                m->setFrom("bob");
                m->setTo("alice");
                // A failed ASSERT here ends only this thread's loop.
                ASSERT_TRUE(manager->insertMessageToDB(m, true));
                // Marking, direct inserts and read-all calls interleave across threads with
                // inserts through the manager, all on the one bob object.
                if (i % 2 == 0) bob->markMessageWithId(id, true);
                if (i % 3 == 0) bob->internal()->insertMessage(message(id + "-direct", "bob", t * 1000 + i), true);
                if (i % 13 == 12) bob->markAllMessagesAsRead(true);
                if (i % 17 == 16) bob->markMessagesAsRead(false);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store.allMessagesCountForChatter("bob"),
              static_cast<uint64_t>(kThreads * (kMessages + kMessages / 3 + 1)));
    // The memory count must equal the store's count, however the threads interleaved.
    EXPECT_EQ(bob->unreadMessagesCount(), store.unreadMessagesCountForChatter("bob"));
    EXPECT_EQ(manager->conversationForChatter(std::string("bob")), bob);
}
