#pragma once
// The member logged in to the local messaging service with the SDK of this process, a peer in a
// child process, and the messages they exchange: every row of these tests comes from real traffic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "LoopbackTestSupport.h"
#include "SdkClient.h"
#include "SdkServiceSupport.h"
#include "TestService.h"
#include "app/Chat/MessageModel.h"
#include "app/Common/CommonHttp.h"
#include "app/Common/DataModel.h"
#include "platform/ui/testing/Testing.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/NBReceipt.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace rowstest {

using platform::Value;
using testsupport::SdkClient;

inline const char* kSiteBase = "http://127.0.0.1:1/site/";

class RowsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        if (!useTestService(service)) return;
        CommonHttp::setServerBaseURL(kSiteBase);
        me = testservice::registerUser(service, "rows");
        peerUser = testservice::registerUser(service, "peer");
        testsupport::pointSdkAtService(service);
        chat()->asyncLoginWithUsername(
            me.name, me.password, [](const auto&, const auto&) {}, nullptr);
        ASSERT_TRUE(waitFor([] { return chat()->isLoggedIn(); }, 30));
        peer = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + peerUser.name);
        ASSERT_TRUE(peer);
        ASSERT_TRUE(peer->useService(service)["error"].is_null());
        ASSERT_TRUE(peer->request("login " + peerUser.name + " " + peerUser.password)["error"].is_null());
    }

    static std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }
    static bool waitFor(const std::function<bool()>& condition, double seconds = 20) {
        return testsupport::runMainUntil(condition, seconds);
    }
    std::shared_ptr<NBConversation> conversation() const {
        return chat()->conversationForChatter(peerUser.name, false);
    }

    // The peer sends the message ({"text" | "image" | "voice" | "location" | "video" | "file",
    // "ext"}); the member's copy once it arrived, with its attachments' thumbnails fetched.
    std::shared_ptr<NBMessage> receive(Value message) {
        message["to"] = me.name;
        return receiveFromPeer("send", message);
    }
    // The same for another of the peer's requests that sends the member a message.
    std::shared_ptr<NBMessage> receiveFromPeer(const std::string& request, const Value& json) {
        std::set<std::string> before;
        for (const auto& m : conversation()->loadAllMessages().value_or(NBConversation::Messages{}))
            before.insert(m->messageId().value_or(""));
        auto reply = peer->request(request, json);
        EXPECT_TRUE(!reply.is_null() && reply["error"].is_null()) << reply.dump();
        std::string id;
        EXPECT_TRUE(waitFor([&] {
            for (const auto& m : conversation()->loadAllMessages().value_or(NBConversation::Messages{}))
                if (m->from() == peerUser.name && !before.count(m->messageId().value_or(""))) {
                    id = m->messageId().value_or("");
                    return true;
                }
            return false;
        }));
        // Read afresh until its thumbnail (if any) is fetched or given up.
        std::shared_ptr<NBMessage> received;
        waitFor([&] {
            received = conversation()->loadMessageWithId(id);
            return received && thumbnailSettled(*received);
        });
        return received;
    }

    // The member sends the bodies to the peer; the message once the service acknowledged it.
    std::shared_ptr<NBMessage> send(const NBMessage::Bodies& bodies, std::optional<Value> ext = std::nullopt) {
        auto message = NBMessage::initWithReceiver(peerUser.name, bodies);
        if (ext) message->setExt(*ext);
        chat()->asyncSendMessage(message, nullptr);
        EXPECT_TRUE(waitFor([&] { return message->deliveryState() == NBMessageDeliveryStateDelivered; }));
        return message;
    }
    std::shared_ptr<NBMessage> sendText(const std::string& text) {
        return send({NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text))});
    }

    // The peer reads the member's message; back once the SDK has stored the acknowledgement and
    // told its listeners (the message's flag alone comes before the store's row, and a test that
    // ended on it would leave the SDK writing while the process exits).
    void peerReads(const std::shared_ptr<NBMessage>& own) {
        struct ReadReceipts : IChatManagerDelegate {
            void didReceiveHasReadResponse(const std::shared_ptr<NBReceipt>& receipt) override {
                chatIds.push_back(receipt->chatId());
            }
            std::vector<std::string> chatIds;
        };
        auto receipts = std::make_shared<ReadReceipts>();
        chat()->addDelegate(receipts, nullptr);
        auto onPeer = peer->waitForEvent("didReceiveMessage");
        ASSERT_FALSE(onPeer.is_null());
        peer->request("read " + onPeer["message"]["id"].get<std::string>());
        EXPECT_TRUE(waitFor([&] {
            const auto& ids = receipts->chatIds;
            return std::find(ids.begin(), ids.end(), own->messageId().value_or("")) != ids.end();
        }));
        chat()->removeDelegate(receipts.get());
        EXPECT_TRUE(own->isReadAcked());
    }

    static bool thumbnailSettled(const NBMessage& message) {
        for (const auto& body : message.messageBodies()) {
            if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body))
                return image->thumbnailDownloadStatus() != NBAttachmentDownloadStatusDownloading;
        }
        return true;
    }

    TestService service;
    testservice::User me, peerUser;
    std::unique_ptr<SdkClient> peer;
};

}  // namespace rowstest
