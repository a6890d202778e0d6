// The chat manager's block list against the scripted XMPP server, which keeps privacy lists as a
// server does: the order of the checks, one operation at a time, and how each way of losing the
// list ends the operation waiting for it. The clock runs a hundred times faster.
#include <gtest/gtest.h>

#include <future>

#include "../Utility/IMCommon/XMPPManager/PrivacyListsTestSupport.h"
#include "ChatPipelineSupport.h"

using namespace pipelinetest;
using privacytest::kPrivacy;
using Usernames = std::vector<std::string>;

namespace {

constexpr const char* kNotFound =
    "<error code='404' type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>";

std::string denied(const std::string& user, int order) {
    return "<item type='jid' value='org#app_" + user + "@example.com' action='deny' order='" + std::to_string(order) +
           "'/>";
}

// Records every block list the delegates are given.
class BlockedLists : public NBChatManagerDelegate {
public:
    void didUpdateBlockedList(const std::optional<Usernames>& usernames) override {
        std::lock_guard lock(mutex_);
        lists_.push_back(usernames);
    }
    std::vector<std::optional<Usernames>> lists() {
        std::lock_guard lock(mutex_);
        return lists_;
    }
    // Waits for the `count`-th list.
    std::optional<std::optional<Usernames>> waitFor(size_t count) {
        if (!sessiontest::eventually([&] { return lists().size() >= count; })) return std::nullopt;
        return lists()[count - 1];
    }

private:
    std::mutex mutex_;
    std::vector<std::optional<Usernames>> lists_;
};

class ChatBlockListTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        privacy.install(*server);
        chat->addDelegate(blocked, platform::dispatch::Queue::serial("test.blocked"));
    }

    void setPrivacy(const std::function<void(privacytest::PrivacyLists&)>& change) {
        std::lock_guard lock(privacy.mutex);
        change(privacy);
    }
    // Waits until the server has the `count`-th get of a list's items.
    bool listRequested(size_t count) {
        size_t n = 0;
        return bool(server->waitForStanza(
            [&](const platform::xmpp::Element& e) {
                auto query = e.element("query", kPrivacy);
                return e.type() == "get" && query && query->element("list") && ++n == count;
            },
            5));
    }
    // A blocking fetch running on a thread of its own.
    std::future<std::pair<std::optional<Usernames>, std::optional<NBError>>> fetchInBackground() {
        return std::async(std::launch::async, [this] {
            std::optional<NBError> error;
            auto list = chat->fetchBlockedList(&error);
            return std::make_pair(list, error);
        });
    }

    privacytest::PrivacyLists privacy;
    std::shared_ptr<BlockedLists> blocked = std::make_shared<BlockedLists>();
};

TEST_F(ChatBlockListTest, ChecksComeInOrderAndASecondOperationIsCancelled) {
    privacy.lists["special"] = denied("alice", 2) + denied("bob", 3);
    login();
    // The list arrives after the login by itself.
    auto arrived = blocked->waitFor(1);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(*arrived, (Usernames{"alice", "bob"}));
    EXPECT_EQ(chat->blockBuddy("alice", 0), NBError(1025, "You can not blacklist yourself"));
    EXPECT_EQ(chat->blockBuddy("bob", 0), NBError(1037, "already exist in black list."));
    EXPECT_EQ(chat->blockBuddy("", 0), NBError(1026, "Username can not be empty"));
    EXPECT_EQ(chat->unblockBuddy(""), NBError(1026, "Username can not be empty"));

    // A fetch the server never answers holds the one operation; the others are cancelled at once.
    setPrivacy([](auto& p) { p.answerGets = false; });
    const size_t gets = 2;  // the login's and this one
    // At a tenth of the usual scale the 10 s between the two time-outs is a second of real time.
    platform::Clock::useScaled(10);
    const double start = platform::Clock::now();
    auto fetch = fetchInBackground();
    ASSERT_TRUE(listRequested(gets));
    EXPECT_EQ(chat->blockBuddy("carol", 1), NBError(1010, "cancelled"));
    EXPECT_EQ(chat->unblockBuddy("bob"), NBError(1010, "cancelled"));
    std::optional<NBError> error;
    EXPECT_EQ(chat->fetchBlockedList(&error), std::nullopt);
    EXPECT_EQ(error, NBError(1010, "cancelled"));
    // The session gives up on the list after 30 s, before the chat manager's own 40 s.
    auto [list, fetchError] = fetch.get();
    EXPECT_EQ(list, std::nullopt);
    EXPECT_EQ(fetchError, NBError(1004, "server timeout"));
    const double waited = platform::Clock::now() - start;
    EXPECT_GE(waited, 30.0);
    EXPECT_LT(waited, 40.0);
}

TEST_F(ChatBlockListTest, AMissingListEndsAFetchWithNothingAndABlockWith1040) {
    login();
    // No list on the server: a fetch ends in a 404, which gives no list and no error.
    std::optional<NBError> error;
    EXPECT_EQ(chat->fetchBlockedList(&error), std::nullopt);
    EXPECT_EQ(error, std::nullopt);

    // The list set is taken, but the list cannot be read back.
    setPrivacy([](auto& p) { p.getError = kNotFound; });
    EXPECT_EQ(chat->blockBuddy("bob", 0), NBError(1040, "block buddy failed"));
    EXPECT_EQ(chat->blockedList(), std::nullopt);
    // The awaited fetch sent no event; the block's end did.
    auto lists = blocked->waitFor(1);
    ASSERT_TRUE(lists);
    EXPECT_EQ(*lists, std::nullopt);
    EXPECT_EQ(blocked->lists().size(), 1u);
}

TEST_F(ChatBlockListTest, AStreamDropEndsTheWaitingFetchWith1039) {
    privacy.lists["special"] = denied("bob", 2);
    login();
    ASSERT_TRUE(blocked->waitFor(1));
    setPrivacy([](auto& p) { p.answerGets = false; });
    auto fetch = fetchInBackground();
    ASSERT_TRUE(listRequested(2));
    server->dropConnection();
    auto [list, error] = fetch.get();
    EXPECT_EQ(list, std::nullopt);
    EXPECT_EQ(error, NBError(1039, "server disconnect"));
}

TEST_F(ChatBlockListTest, AListChangedFromAnotherDeviceReachesTheDelegates) {
    privacy.lists["special"] = denied("bob", 2);
    login();
    ASSERT_TRUE(blocked->waitFor(1));
    setPrivacy([](auto& p) { p.lists["special"] = denied("bob", 2) + denied("carol", 3); });
    server->send("<iq type='set' id='other-1'><query xmlns='jabber:iq:privacy'><list name='special'/></query></iq>");
    auto changed = blocked->waitFor(2);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, (Usernames{"bob", "carol"}));
    EXPECT_EQ(chat->blockedList(), (Usernames{"bob", "carol"}));
}

TEST_F(ChatBlockListTest, AListReportedBeforeABlockDoesNotEndIt) {
    privacy.lists["special"] = denied("bob", 2);
    login();
    ASSERT_TRUE(blocked->waitFor(1));
    // The event queue is busy while another device changes the list: its report waits there.
    std::promise<void> release;
    chat->chatQueue()->async([done = release.get_future().share()] { done.wait(); });
    setPrivacy([](auto& p) { p.lists["special"] = denied("bob", 2) + denied("dave", 3); });
    server->send("<iq type='set' id='other-1'><query xmlns='jabber:iq:privacy'><list name='special'/></query></iq>");
    ASSERT_TRUE(sessiontest::eventually([&] { return session->blockedBuddyJIDs().size() == 2; }));

    auto block = std::async(std::launch::async, [this] { return chat->blockBuddy("carol", 0); });
    server->waitForStanza(
        [](const platform::xmpp::Element& e) {
            auto query = e.element("query", kPrivacy);
            return e.type() == "set" && query && query->element("list");
        },
        1);
    release.set_value();
    EXPECT_EQ(block.get(), std::nullopt);
    EXPECT_EQ(chat->blockedList(), (Usernames{"bob", "dave", "carol"}));
}

}  // namespace
