// The group service against the scripted XMPP server on a clock scaled 100 times: my groups
// reconciled with the server's room list, its time-out and a second fetch, and an accepted
// application whose room stays silent while chats go on being acknowledged.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "ChatPipelineSupport.h"
#include "sdk/ChatManager/LBSCommandProcessor.h"
#include "sdk/Group/GroupCommandProcessor.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

using pipelinetest::FakeXmppServer;
using platform::xmpp::Element;

// The pipeline recorder with the group events this test reads.
class GroupRecorder : public pipelinetest::Recorder {
public:
    // Each group-list update is recorded under "groupList" with the list's size (0 when no list
    // came) and the error, so a test can check both the order of events and how many groups were
    // announced.
    void didUpdateGroupList(const std::optional<GroupList>& groups, const Error& e) override {
        add("groupList", groups ? groups->size() : 0, e);
    }
    // Only the arrival of the acceptance is recorded; the group name and the other string are
    // dropped, with count 0 and no error.
    void didReceiveAcceptApplyToJoinGroupGroupname(const std::string&, const std::string&) override {
        add("accepted", 0, std::nullopt);
    }
    // The acceptance that ends with an error keeps that error, so a test can inspect what was
    // reported after the room stayed silent.
    void didReceiveAcceptApplyToJoinGroupGroupnameError(const std::string&, const std::string&,
                                                        const Error& e) override {
        add("acceptedWithError", 0, e);
    }
    // One recorded event or test mark: its name, the group count (0 for anything but a list
    // update) and the error it came with.
    struct Entry {
        std::string name;
        size_t count;
        Error error;
    };
    // Returns a copy taken under the lock, so the test thread reads a stable snapshot while the
    // delegate queue may still be appending.
    std::vector<Entry> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Drops everything recorded so far; SetUp uses it so each test sees only the events it causes.
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    // Only the names, in arrival order, for comparing event sequences and printing them when a
    // wait fails.
    std::vector<std::string> order() {
        std::vector<std::string> names;
        for (auto& e : entries()) names.push_back(e.name);
        return names;
    }
    // A mark of the test's own, in order with the events.
    void mark(std::string name) { add(std::move(name), 0, std::nullopt); }

private:
    // Delegate callbacks and test marks all pass through this one locked append, so a mark made on
    // the test thread lands in the same order as events delivered on the delegate queue.
    void add(std::string name, size_t count, Error error) {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::move(name), count, std::move(error)});
    }
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Fixture on top of the pipeline test: it registers the group recorder, logs in, loads the stored
// data and waits for the first list announcement before any test body runs.
class GroupServiceTest : public pipelinetest::PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        // The recorder is added on a serial queue before login and loading, so the list update
        // that loading announces is caught and callbacks arrive one at a time in order.
        chat->addDelegate(groups, platform::dispatch::Queue::serial("test.groups"));
        login();
        ASSERT_FALSE(chat->loadDataFromDatabase());
        // Loading announced the (empty) stored list; the tests start after it.
        ASSERT_TRUE(sessiontest::eventually([&] { return !groups->entries().empty(); }));
        // Clearing after that first announcement means a test's first recorded entry is one its
        // own actions caused.
        groups->clear();
    }

    // Matches a disco#items query with no node attribute (absent or empty). A query naming a node
    // is left for other responders.
    static bool isRoomList(const Element& e) {
        auto query = e.name() == "iq" ? e.element("query", "http://jabber.org/protocol/disco#items") : nullptr;
        return query && query->attributeString("node").empty();
    }
    // Answers every request for my rooms with these rooms (group id, subject).
    void answerRoomList(std::vector<std::pair<std::string, std::string>> rooms) {
        server->answer(isRoomList, [rooms](const Element& iq) {
            std::string items;
            for (const auto& [id, subject] : rooms)
                items += "<item jid='org#app_" + id + "@conference.example.com' name='" + subject + "'/>";
            return std::vector<std::string>{"<iq type='result' from='conference.example.com' id='" + iq.id() +
                                            "'><query xmlns='http://jabber.org/protocol/disco#items'>" + items +
                                            "</query></iq>"};
        });
    }
    // Sorted, so comparisons ignore the order in which the manager or the database returns groups.
    static std::vector<std::string> ids(const std::vector<std::shared_ptr<NBGroup>>& list) {
        std::vector<std::string> result;
        for (const auto& group : list) result.push_back(group->groupId());
        std::sort(result.begin(), result.end());
        return result;
    }
    // A held and stored group of style `style`.
    std::shared_ptr<NBGroup> holdStored(const std::string& id, int64_t style) {
        // The setting and an "old" subject are set before storing, so a later fetch can show which
        // fields the server's answer replaces and which it keeps.
        auto group = NBGroup::groupWithId(id);
        NBGroupStyleSetting setting;
        setting.setGroupStyle(style);
        group->internal()->setGroupSetting(setting);
        group->internal()->setGroupSubject("old " + id);
        // EXPECT rather than ASSERT because this helper returns a value; a failed insert is
        // reported and the test goes on.
        EXPECT_TRUE(DXDBManager::sharedInstance().insertGroup(group));
        auto held = chat->groupList();
        held.push_back(group);
        // The chat manager's held groups are replaced by the current ones plus this group, so
        // groups held earlier stay held.
        chat->_resetLoginGroups(held);
        return group;
    }
    std::vector<std::string> storedIds() {
        // Reads the stored rows for account "alice"; when no rows come back, the result is an
        // empty list.
        auto rows = DXDBManager::sharedInstance().fetchAllGroupsForAccount(std::string("alice"), nullptr);
        return rows ? ids(*rows) : std::vector<std::string>{};
    }

    // A fresh recorder for each test, shared with the chat manager through addDelegate.
    std::shared_ptr<GroupRecorder> groups = std::make_shared<GroupRecorder>();
};

TEST_F(GroupServiceTest, MyGroupsAreReconciledWithTheRoomList) {
    // Two groups held and stored before the fetch: 100 stays in the server's answer and 200 does
    // not.
    auto kept = holdStored("100", 3);
    auto gone = holdStored("200", 2);
    // The vanished group's conversation leaves the list; its message stays in the store.
    auto message = pipelinetest::textMessage("200", "kept");
    message->setIsGroup(true);
    ASSERT_TRUE(chat->insertMessageToDB(message, true));
    ASSERT_TRUE(chat->conversationForChatter("200"));
    // The server reports 100 with a new subject, a new room 300, and an item whose id is empty;
    // the expected lists below hold only 100 and 300.
    answerRoomList({{"100", "Kept"}, {"300", "New"}, {"", "no id"}});

    std::optional<NBError> error;
    auto list = chat->fetchMyGroupsListWithError(&error);
    ASSERT_FALSE(error) << error->description();
    ASSERT_TRUE(list);
    EXPECT_EQ(ids(*list), (std::vector<std::string>{"100", "300"}));
    EXPECT_EQ(ids(chat->groupList()), (std::vector<std::string>{"100", "300"}));
    EXPECT_TRUE(chat->hasFetchedMyGroupsFromServer());
    auto held = chat->_loginGroupById("100");
    EXPECT_EQ(held, kept);  // the same object, its setting kept, its subject renewed
    EXPECT_EQ(held->groupSetting().groupStyle(), 3);
    EXPECT_EQ(held->groupSubject(), "Kept");
    EXPECT_EQ(chat->_loginGroupById("300")->groupSubject(), "New");
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"100"}));  // no row made for the new one
    // Group 200 vanished from the room list, so its conversation is gone, yet the check below
    // still finds its message.
    EXPECT_FALSE(chat->conversationForChatter("200"));
    EXPECT_TRUE(DXDBManager::sharedInstance().fetchMessageForID(message->messageId().value_or("")));
}

TEST_F(GroupServiceTest, AnEmptyRoomListEmptiesMyGroups) {
    // A stored group and an empty room list show that reconciliation removes stored rows too, not
    // only held ones.
    holdStored("100", 1);
    answerRoomList({});
    std::optional<NBError> error;
    auto list = chat->fetchMyGroupsListWithError(&error);
    ASSERT_FALSE(error);
    EXPECT_TRUE(list && list->empty());
    EXPECT_TRUE(chat->groupList().empty());
    // In contrast with the first test, where the new group got no row, here the stored row for 100
    // is deleted.
    EXPECT_TRUE(storedIds().empty());
}

TEST_F(GroupServiceTest, AnUnansweredFetchTimesOutAndASecondOneIsCancelled) {
    auto held = holdStored("100", 1);
    // A second fetch starts once the first one's request is out.
    std::promise<void> requested;
    auto requestOut = requested.get_future();
    // The responder only signals that the request is out; it returns no stanzas, so the first
    // fetch can end only by timing out.
    server->answer(isRoomList, [&requested](const Element&) {
        requested.set_value();
        return std::vector<std::string>{};
    });
    std::optional<std::vector<std::shared_ptr<NBGroup>>> second;
    std::optional<NBError> secondError;
    // The second fetch waits for that signal, so it starts while the first one is still waiting
    // for its answer.
    std::thread other([&] {
        requestOut.wait();
        second = chat->fetchMyGroupsListWithError(&secondError);
    });
    // Both bounds are in clock seconds: at least 59 shows a wait of about 60 ran, and under 120
    // shows the second fetch did not add a second wait of its own.
    const double began = platform::Clock::now();
    std::optional<NBError> error;
    auto list = chat->fetchMyGroupsListWithError(&error);
    const double waited = platform::Clock::now() - began;
    // Joined before reading second and secondError, which the other thread writes.
    other.join();
    EXPECT_FALSE(list);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCode(), 1004);
    EXPECT_EQ(error->description(), "server timeout");
    EXPECT_GE(waited, 59);
    EXPECT_LT(waited, 120);  // one wait, not two
    ASSERT_TRUE(secondError);
    // The cancelled fetch still returns the held list, here group 100.
    EXPECT_EQ(secondError->errorCode(), 1010);
    ASSERT_TRUE(second);
    EXPECT_EQ(ids(*second), (std::vector<std::string>{"100"}));
    EXPECT_EQ(chat->groupList(), std::vector<std::shared_ptr<NBGroup>>{held});
    // A fetch that timed out or was cancelled does not count as having fetched from the server.
    EXPECT_FALSE(chat->hasFetchedMyGroupsFromServer());
}

TEST_F(GroupServiceTest, ChatsAreAcknowledgedWhileAnAcceptedApplicationWaitsForItsRoom) {
    acknowledgeChats();
    // The room never answers the join nor the information request: each waits its 40 s.
    server->send(
        "<message from='org#app_owner@example.com/phone' to='org#app_alice@example.com' id='a1'>"
        "<x xmlns='http://jabber.org/protocol/muc#user'><accept to='org#app_500@conference.example.com' "
        "from='org#app_owner@example.com' fromNick='Study'><reason/></accept></x></message>");
    // Waiting for the presence sent to a resource of room 500 (a prefix test with rfind at 0)
    // shows that handling of the acceptance has begun before the chat is sent.
    ASSERT_TRUE(server->waitForStanza([](const Element& e) {
        return e.name() == "presence" && e.attributeString("to").rfind("org#app_500@conference.example.com/", 0) == 0;
    }));
    std::optional<NBError> error;
    // 4 s of real time for the send's bound, however loaded the machine (0.4 s at the usual scale).
    platform::Clock::useScaled(10);
    const double began = platform::Clock::now();
    chat->sendMessage(pipelinetest::textMessage("bob", "meanwhile"), nullptr, &error);
    EXPECT_FALSE(error);
    EXPECT_LT(platform::Clock::now() - began, 40);  // not held behind the room's waits
    // The mark goes in only after sendMessage returned, so its place in the order shows whether
    // the send finished before the acceptance's callbacks.
    groups->mark("sent");
    // Waits up to 30 for the three expected entries and prints the recorded names if they never
    // come.
    ASSERT_TRUE(sessiontest::eventually([&] { return groups->entries().size() >= 3; }, 30))
        << testing::PrintToString(groups->order());
    // The send was acknowledged before the acceptance ended; the acceptance reports 14 then 15,
    // and no list update since its information request failed.
    EXPECT_EQ(groups->order(), (std::vector<std::string>{"sent", "accepted", "acceptedWithError"}));
    // The final acceptedWithError entry is checked to carry an empty Error.
    EXPECT_FALSE(groups->entries().back().error);
    // The accepted room never becomes one of the held groups.
    EXPECT_FALSE(chat->_loginGroupById("500"));
}

TEST_F(GroupServiceTest, BlockingAGroupTwiceKeepsOneEntryForTheUser) {
    auto group = holdStored("600", 1);
    group->internal()->setOwner("bob");
    group->internal()->setMembers({"alice", "carol"});
    // Every muc#admin query gets an empty result echoing its id, so both block calls and the
    // unblock succeed.
    server->answer(
        [](const Element& e) { return e.name() == "iq" && e.element("query", "http://jabber.org/protocol/muc#admin"); },
        [](const Element& iq) {
            return std::vector<std::string>{"<iq type='result' from='org#app_600@conference.example.com' id='" +
                                            iq.id() + "'/>"};
        });
    for (int i = 0; i < 2; ++i) {
        std::optional<NBError> error;
        // Each call returns the same held group object, including the second block of an already
        // blocked group.
        EXPECT_EQ(chat->blockGroup("600", &error), group);
        EXPECT_FALSE(error) << error->description();
    }
    EXPECT_TRUE(group->isBlocked());
    // After two blocks alice appears once among the admins and has left the members, while carol
    // stays a member.
    EXPECT_EQ(group->internal()->admins(), std::vector<std::string>{"alice"});
    EXPECT_EQ(group->internal()->members(), std::vector<std::string>{"carol"});
    std::optional<NBError> error;
    chat->unblockGroup("600", &error);
    EXPECT_FALSE(error);
    EXPECT_FALSE(group->isBlocked());
    // Unblocking puts alice back among the members, after carol.
    EXPECT_EQ(group->internal()->members(), (std::vector<std::string>{"carol", "alice"}));
}

TEST_F(GroupServiceTest, DisconnectedFetchesGiveTheCurrentLists) {
    auto held = holdStored("100", 1);
    network->setState({0, false});  // no reconnection
    server->dropConnection();
    // The fetches below run only once the session reports that it is disconnected.
    ASSERT_TRUE(sessiontest::eventually([&] { return !session->isConnected(); }));
    std::optional<NBError> error;
    // While disconnected the fetch reports 1003 and still hands back the held list.
    auto mine = chat->fetchMyGroupsListWithError(&error);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NBError(1003, "server not reachable."));
    EXPECT_EQ(mine, std::optional(std::vector<std::shared_ptr<NBGroup>>{held}));
    // The public-group fetch gets the same error and an empty list.
    auto publicGroups = chat->fetchAllPublicGroupsWithError(&error);
    EXPECT_EQ(*error, NBError(1003, "server not reachable."));
    EXPECT_TRUE(publicGroups && publicGroups->empty());
}

// The checks every operation on one of my groups makes before any request, and the ones that
// take any group id.
TEST_F(GroupServiceTest, ChecksBeforeAnyRequest) {
    using Operation = std::function<std::optional<NBError>(const std::string& id)>;
    // Adapts a call that takes an id and an error pointer into an Operation that returns the error
    // it set.
    auto withError = [](auto call) {
        return [call](const std::string& id) {
            std::optional<NBError> error;
            call(id, &error);
            return error;
        };
    };
    const std::vector<std::string> names{"bob"};
    // Each operation here needs a held group: an empty id gives 1018, and an id that is not held
    // ("999") gives 404 with the text paired with it.
    const std::vector<std::pair<Operation, const char*>> held = {
        {withError([&](auto& id, auto* e) { chat->leaveGroup(id, e); }), "Group does not exist"},
        {withError([&](auto& id, auto* e) { chat->destroyGroup(id, e); }), "Group does not exist"},
        {withError([&](auto& id, auto* e) { chat->addOccupants(names, id, "", e); }),
         "You are not a member of this group"},
        {withError([&](auto& id, auto* e) { chat->removeOccupants(names, id, e); }),
         "You are not a member of this group"},
        {withError([&](auto& id, auto* e) { chat->blockOccupants(names, id, e); }),
         "You are not a member of this group"},
        {withError([&](auto& id, auto* e) { chat->unblockOccupants(names, id, e); }),
         "You are not a member of this group"},
        {withError([&](auto& id, auto* e) { chat->changeGroupSubject("s", id, e); }),
         "You are not a member of this group"},
        {withError([&](auto& id, auto* e) { chat->changeDescription("d", id, e); }),
         "You are not a member of this group"},
    };
    // No group is held at this point, so "999" reaches the not-held check for every operation.
    for (const auto& [operation, notHeldText] : held) {
        EXPECT_EQ(operation(""), NBError(1018, "Invalid Group ID"));
        EXPECT_EQ(operation("999"), NBError(404, notHeldText));
    }
    // These take any group id, so only the empty-id check is tested for them.
    const std::vector<Operation> anyId = {
        withError([&](auto& id, auto* e) { chat->fetchGroupInfo(id, e); }),
        withError([&](auto& id, auto* e) { chat->fetchOccupantList(id, e); }),
        withError([&](auto& id, auto* e) { chat->fetchGroupBansList(id, e); }),
        withError([&](auto& id, auto* e) { chat->joinPublicGroup(id, e); }),
        withError([&](auto& id, auto* e) { chat->applyJoinPublicGroup(id, "g", "m", e); }),
        withError([&](auto& id, auto* e) { chat->acceptInvitationFromGroup(id, e); }),
        withError([&](auto& id, auto* e) { chat->acceptApplyJoinGroup(id, "g", "bob", e); }),
        withError([&](auto& id, auto* e) { chat->searchPublicGroupWithGroupId(id, e); }),
        withError([&](auto& id, auto* e) { chat->blockGroup(id, e); }),
    };
    for (const auto& operation : anyId) EXPECT_EQ(operation(""), NBError(1018, "Invalid Group ID"));
    std::optional<NBError> error;
    // Both calls report 404 "Method does not exist".
    chat->changePassword("p", "1", &error);
    EXPECT_EQ(error, NBError(404, "Method does not exist"));
    chat->changeAffiliation(1, names, "1", &error);
    EXPECT_EQ(error, NBError(404, "Method does not exist"));
    // Removing only oneself, or nobody, sends nothing.
    holdStored("100", 1);
    // Removing only alice, or blocking nobody, succeeds with no error; the short wait below finds
    // no muc#admin query sent.
    EXPECT_TRUE(chat->removeOccupants({"alice"}, "100", &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(chat->blockOccupants({}, "100", &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(server->waitForStanza(
        [](const Element& e) { return e.name() == "iq" && e.element("query", "http://jabber.org/protocol/muc#admin"); },
        0.2));
}

TEST_F(GroupServiceTest, TheSendPipelineReadsTheUsersNicknameFromMyGroups) {
    // The nickname is read from the occupant map of a held group.
    auto group = holdStored("100", 4);
    group->internal()->addOccupantToMap(NBGroupOccupant::occupantWithUsername("alice", "mask"));
    EXPECT_EQ(chat->nickForAccount("alice", "100"), "mask");
    // An occupant missing from the map and a group that is not held both give no nickname.
    EXPECT_EQ(chat->nickForAccount("bob", "100"), std::nullopt);
    EXPECT_EQ(chat->nickForAccount("alice", "999"), std::nullopt);
    // An empty group id gives an empty nickname rather than none.
    EXPECT_EQ(chat->nickForAccount("alice", ""), "");
}

// Uses the shared manager without the fixture and without logging in; each operation returns
// nothing and reports 1002 "Not logged".
TEST(GroupServiceLoggedOut, EveryOperationOnMyGroupsNeedsALogin) {
    auto chat = NBChatManager::sharedInstance();
    std::optional<NBError> error;
    NBGroupStyleSetting setting;
    EXPECT_FALSE(chat->createGroupWithSubject("s", "d", {}, "", setting, &error));
    EXPECT_EQ(error, NBError(1002, "Not logged"));
    EXPECT_FALSE(chat->leaveGroup("1", &error));
    EXPECT_EQ(error, NBError(1002, "Not logged"));
    EXPECT_FALSE(chat->fetchMyGroupsListWithError(&error));
    EXPECT_EQ(error, NBError(1002, "Not logged"));
    EXPECT_FALSE(chat->blockGroup("1", &error));
    EXPECT_EQ(error, NBError(1002, "Not logged"));
}

// The manager holds exactly two processors, the location processor at index 0 and the group
// processor at index 1; dynamic_pointer_cast checks each one's type.
TEST(GroupCommandProcessors, TheChatManagerKeepsTheLocationThenTheGroupProcessor) {
    const auto& processors = NBChatManager::sharedInstance()->commandProcessors();
    ASSERT_EQ(processors.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<LBSCommandProcessor>(processors[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<GroupCommandProcessor>(processors[1]));
}

}  // namespace
