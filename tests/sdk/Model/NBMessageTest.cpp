// Messages: ids and time stamps, lower-cased sides, the body list and its weak links back.
#include "sdk/Model/NBMessage.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/foundation/Date.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessageBodies.h"

namespace {

class MessageTest : public ::testing::Test {
protected:
    // The login name has a capital letter, so that the tests can show it lower-cased in the from
    // field.
    void SetUp() override { NBConfigManager::shareManager()->setLoginInfo({{"username", "Bob"}}); }
    // Undoes the clock that setNow fixes, so that later tests read real time.
    void TearDown() override { platform::DeviceSettings::reset(); }

    static std::shared_ptr<NBTextMessageBody> textBody(const std::string& text) {
        return NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text));
    }
};

// The timestamp is the creation time in milliseconds, rounded half up, and the id is that stamp in
// lower-case hex. For example, 1449740000000.4 rounds down to 1449740000000, which is
// 0x1518b3cdb00, while 1449740100000.6 rounds up to …001, which is 1518b3e61a1.
TEST_F(MessageTest, StampAndIdComeFromTheCreationTimeRoundedHalfUp) {
    struct Case {
        double milliseconds;
        int64_t timestamp;
        const char* id;
    } cases[] = {
        {1449740000000.4, 1449740000000, "1518b3cdb00"},
        {1449740100000.6, 1449740100001, "1518b3e61a1"},
    };
    for (const auto& c : cases) {
        // setNow takes seconds, so the milliseconds are divided by 1000.
        platform::DeviceSettings::setNow(c.milliseconds / 1000);
        auto message = NBMessage::initWithReceiver("alice", {});
        EXPECT_EQ(message->timestamp(), c.timestamp);
        EXPECT_EQ(message->messageId(), c.id);
    }
}

// A second message made in the same millisecond takes the next hex value as its id (…db00, then
// …db01) but keeps the creation time as its stamp. Uniqueness must also hold when four threads
// create messages at once.
TEST_F(MessageTest, MessagesOfOneMillisecondGetDistinctIds) {
    platform::DeviceSettings::setNow(1449740000000.4 / 1000);
    auto first = NBMessage::initWithReceiver("alice", {});
    auto second = NBMessage::initWithReceiver("alice", {});
    EXPECT_EQ(first->messageId(), "1518b3cdb00");
    EXPECT_EQ(second->messageId(), "1518b3cdb01");
    EXPECT_EQ(second->timestamp(), 1449740000000);  // the stamp stays the creation time

    // Also from many threads at once.
    std::vector<std::shared_ptr<NBMessage>> made(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread fills only the slots congruent to its own number modulo 4, so the
            // threads never write the same element.
            for (int i = t; i < 400; i += 4) made[size_t(i)] = NBMessage::initWithReceiver("alice", {});
        });
    for (auto& thread : threads) thread.join();
    std::set<std::string> ids;
    for (const auto& message : made) ids.insert(*message->messageId());
    EXPECT_EQ(ids.size(), 400u);
    // None of the 400 ids repeats the two already handed out, so the counter behind the ids
    // carries over from the earlier calls.
    EXPECT_FALSE(ids.count("1518b3cdb00") || ids.count("1518b3cdb01"));
}

// from and to are always stored lower-cased. The conversation chatter is lower-cased by
// initWithReceiver and initMessageWithID, but setConversationChatter and the sender form of
// initWithReceiver keep the case given.
TEST_F(MessageTest, SidesAreLowerCased) {
    auto message = NBMessage::initWithReceiver("Alice", {});
    EXPECT_EQ(message->from(), "bob");
    EXPECT_EQ(message->to(), "alice");
    EXPECT_EQ(message->conversationChatter(), "alice");
    EXPECT_EQ(message->deliveryState(), NBMessageDeliveryStatePending);
    EXPECT_FALSE(message->isRead() || message->isGroup() || message->ext() || message->groupSenderName());

    message->setTo("MiXeD");
    message->setConversationChatter("MiXeD");
    EXPECT_EQ(message->to(), "mixed");
    EXPECT_EQ(message->conversationChatter(), "MiXeD");

    // With an explicit sender, from is that sender lower-cased rather than the login name, while
    // the chatter keeps "Group1" as passed.
    auto withSender = NBMessage::initWithReceiver("Group1", "Carol", {});
    EXPECT_EQ(withSender->from(), "carol");
    EXPECT_EQ(withSender->to(), "group1");
    EXPECT_EQ(withSender->conversationChatter(), "Group1");

    // A message rebuilt from an id keeps the id's case, lower-cases from and chatter, and gets
    // timestamp 0 instead of the clock.
    auto rebuilt = NBMessage::initMessageWithID("ABC", "Carol", "Dave", {});
    EXPECT_EQ(rebuilt->messageId(), "ABC");
    EXPECT_EQ(rebuilt->from(), "carol");
    EXPECT_EQ(rebuilt->conversationChatter(), "dave");
    EXPECT_EQ(rebuilt->timestamp(), 0);

    // Without a username in the login info, from reads "" rather than nullopt. A bare init()
    // leaves from, to and the id unset.
    NBConfigManager::shareManager()->setLoginInfo(platform::Value::object());
    EXPECT_EQ(NBMessage::initWithReceiver("alice", {})->from(), "");
    auto empty = NBMessage::init();
    EXPECT_FALSE(empty->from() || empty->to() || empty->messageId());
}

// The older names isAcked and isDelivered read and write the same flags as isReadAcked and
// isDeliveredAcked.
TEST_F(MessageTest, OlderFlagNamesAreTheReceiptFlags) {
    auto message = NBMessage::init();
    message->setIsAcked(true);
    EXPECT_TRUE(message->isReadAcked());
    message->setIsReadAcked(false);
    EXPECT_FALSE(message->isAcked());
    message->setIsDelivered(true);
    EXPECT_TRUE(message->isDeliveredAcked());
}

TEST_F(MessageTest, BodyListJoinsAndLeavesBodies) {
    auto first = textBody("one"), second = textBody("two");
    // The null entry is skipped, so two bodies remain, and each body is linked back to its
    // message.
    auto message = NBMessage::initWithReceiver("alice", {first, nullptr, second});
    ASSERT_EQ(message->messageBodies().size(), 2u);
    EXPECT_EQ(first->message(), message);

    // messageBodies() hands out a copy: the snapshot keeps two entries after the add, and adding
    // null changes nothing.
    auto snapshot = message->messageBodies();
    auto third = textBody("three");
    EXPECT_EQ(message->addMessageBody(third).size(), 3u);
    EXPECT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(message->addMessageBody(nullptr).size(), 3u);

    // Removing a body returns the new list and clears that body's link back to the message.
    EXPECT_EQ(message->removeMessageBody(first).size(), 2u);
    EXPECT_EQ(first->message(), nullptr);

    // A body not in the list is only unlinked.
    auto stranger = textBody("x");
    auto other = NBMessage::initWithReceiver("carol", {stranger});
    // A body owned by another message is not in this list, so the list keeps its two bodies. The
    // stranger's link is still cleared, and the other message keeps its list.
    EXPECT_EQ(message->removeMessageBody(stranger).size(), 2u);
    EXPECT_EQ(stranger->message(), nullptr);
    EXPECT_EQ(other->messageBodies().size(), 1u);

    // Replacing the list unlinks every dropped body and links the kept one.
    message->setMessageBodies({first});
    EXPECT_EQ(second->message(), nullptr);
    EXPECT_EQ(third->message(), nullptr);
    EXPECT_EQ(first->message(), message);
    message->setMessageBodies({});
    EXPECT_TRUE(message->messageBodies().empty());
}

// Body-to-message and payload-to-body are weak links, so dropping the last strong owner at the end
// of the scope frees all three objects.
TEST_F(MessageTest, LinksBackAreWeakSoAReleasedMessageFreesEverything) {
    std::weak_ptr<NBMessage> weakMessage;
    std::weak_ptr<INBMessageBody> weakBody;
    std::weak_ptr<NBChatText> weakPayload;
    {
        auto payload = NBChatText::initWithText("hi");
        auto body = NBTextMessageBody::initWithChatObject(payload);
        // The link from payload to body has to be set by hand; building the body does not set it,
        // as the end of this test shows.
        payload->setMessageBody(body);
        auto message = NBMessage::initWithReceiver("alice", {body});
        weakMessage = message, weakBody = body, weakPayload = payload;
        EXPECT_EQ(payload->messageBody(), body);
        EXPECT_EQ(body->message(), message);
    }
    EXPECT_TRUE(weakMessage.expired());
    EXPECT_TRUE(weakBody.expired());
    EXPECT_TRUE(weakPayload.expired());

    // A body outlives its message without keeping it.
    auto body = textBody("kept");
    // The message is a temporary destroyed at the end of this statement, so the body's weak link
    // to it reads null afterward.
    NBMessage::initWithReceiver("alice", {body});
    EXPECT_EQ(body->message(), nullptr);
    // Building a body gives its payload no link back by itself.
    auto payload = NBChatText::initWithText("x");
    auto wrapped = NBTextMessageBody::initWithChatObject(payload);
    EXPECT_EQ(payload->messageBody(), nullptr);
}

TEST_F(MessageTest, DescriptionIsJson) {
    // 1449740000 seconds gives the stamp 1449740000000 ms and the id 1518b3cdb00 checked below.
    platform::DeviceSettings::setNow(1449740000);
    auto message = NBMessage::initWithReceiver("alice", {textBody("hi")});
    message->setExt(platform::Value{{"k", 1}});
    message->setGroupSenderName("nick");  // written for group messages only
    auto description = platform::Value::parse(message->description());
    EXPECT_EQ(description["from"], "bob");
    EXPECT_EQ(description["to"], "alice");
    EXPECT_EQ(description["messageId"], "1518b3cdb00");
    EXPECT_EQ(description["timestamp"], 1449740000000);
    EXPECT_EQ(description["ext"]["k"], 1);
    EXPECT_EQ(description["isAcked"], false);
    EXPECT_FALSE(description.contains("groupSenderName"));
    // Bodies are written as an array of strings, each holding that body's own JSON description,
    // which is why the element is parsed a second time.
    ASSERT_EQ(description["bodies"].size(), 1u);
    EXPECT_EQ(platform::Value::parse(description["bodies"][0].get<std::string>())["msg"], "hi");
    // Only a group message writes groupSenderName, so it shows up once isGroup is set.
    message->setIsGroup(true);
    EXPECT_EQ(platform::Value::parse(message->description())["groupSenderName"], "nick");
}

}  // namespace
