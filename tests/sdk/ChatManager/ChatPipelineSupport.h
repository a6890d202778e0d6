#pragma once
// What the pipeline tests share: a delegate that records the chat events, and alice logged in to
// the scripted XMPP server on a clock scaled 100 times (a stored token spares the REST token
// request). The server acknowledges nothing unless a test says so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../Utility/IMCommon/XMPPManager/SessionTestSupport.h"
#include "EventRecorder.h"
#include "FakeXmppServer.h"
#include "LoopbackHttpServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/NBReceipt.h"

namespace pipelinetest {

using platform::Value;
using platform::xmpp::testing::FakeXmppServer;

struct Event {
    Event(std::string eventName, std::shared_ptr<NBMessage> eventMessage = nullptr,
          std::optional<NBError> eventError = std::nullopt, std::shared_ptr<NBReceipt> eventReceipt = nullptr,
          std::string messageId = {}, std::string eventChatter = {})
        : name(std::move(eventName)),
          message(std::move(eventMessage)),
          error(std::move(eventError)),
          receipt(std::move(eventReceipt)),
          id(std::move(messageId)),
          chatter(std::move(eventChatter)) {}
    std::string name;
    std::shared_ptr<NBMessage> message;
    std::optional<NBError> error;
    std::shared_ptr<NBReceipt> receipt;
    std::string id, chatter;
    float progress = 0;
    std::vector<std::shared_ptr<NBMessage>> messages;
};

class Recorder : public NBChatManagerDelegate, public testsupport::EventRecorder<Event> {
public:
    using Messages = std::vector<std::shared_ptr<NBMessage>>;
    void willSendMessage(const MessagePtr& m, const std::optional<NBError>& e) override { add({"willSend", m, e}); }
    void didSendMessage(const MessagePtr& m, const std::optional<NBError>& e) override { add({"didSend", m, e}); }
    void didReceiveMessage(const MessagePtr& m) override { add({"message", m}); }
    void didReceiveCmdMessage(const MessagePtr& m) override { add({"cmd", m}); }
    void didReceiveMessageId(const std::string& id, const std::string& chatter,
                             const std::optional<NBError>& e) override {
        add({"refused", nullptr, e, nullptr, id, chatter});
    }
    void didFetchingMessageAttachments(const MessagePtr& m, float p) override {
        Event e{"fetching", m};
        e.progress = p;
        add(e);
    }
    void didMessageAttachmentsStatusChanged(const MessagePtr& m, const std::optional<NBError>& e) override {
        add({"attachments", m, e});
    }
    void didReceiveHasReadResponse(const std::shared_ptr<NBReceipt>& r) override { add({"read", nullptr, {}, r}); }
    void didReceiveHasDeliveredResponse(const std::shared_ptr<NBReceipt>& r) override {
        add({"delivered", nullptr, {}, r});
    }
    void didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>&) override {
        add({"conversations"});
    }
    void didUnreadMessagesCountChanged() override { add({"unread"}); }
    void willReceiveOfflineMessages() override { add({"willOffline"}); }
    void didReceiveOfflineMessages(const Messages& m) override { add(batch("offline", m)); }
    void didFinishedReceiveOfflineMessages(const Messages& m) override { add(batch("offlineFinished", m)); }
    void willAutoReconnect() override { add({"willReconnect"}); }
    void didAutoReconnectFinishedWithError(const std::optional<NBError>& e) override {
        add({"didReconnect", nullptr, e});
    }
    void didFetchMessage(const MessagePtr& m, const std::optional<NBError>& e) override { add({"didFetch", m, e}); }

private:
    static Event batch(const char* name, const Messages& messages) {
        Event e{name};
        e.messages = messages;
        return e;
    }
};

// A progress receiver that records every value per body.
class ProgressLog : public INBChatProgressDelegate {
public:
    void setProgress(float progress, const std::shared_ptr<NBMessage>&,
                     const std::shared_ptr<INBMessageBody>& body) override {
        std::lock_guard lock(mutex_);
        values[body.get()].push_back(progress);
    }
    std::vector<float> of(const std::shared_ptr<INBMessageBody>& body) {
        std::lock_guard lock(mutex_);
        return values[body.get()];
    }
    std::mutex mutex_;
    std::map<const INBMessageBody*, std::vector<float>> values;
};

constexpr const char* kReceipts = "urn:xmpp:receipts";

// The server's acknowledgement of the client's id `id` with the server's id `mid` ("" for none).
inline std::string serverAck(const std::string& id, const std::string& mid) {
    return "<message from='example.com'><body>x</body><received xmlns='urn:xmpp:receipts'" +
           (mid.empty() ? std::string() : " mid='" + mid + "'") + ">" + id + "</received></message>";
}

// XML text escaping for payloads put into stanzas.
inline std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '\'')
            out += "&apos;";
        else
            out += c;
    }
    return out;
}

// A one-to-one chat to alice from `peer` with the payload text as body.
inline std::string chatTo(const std::string& peer, const std::string& id, const std::string& payload,
                          const std::string& extra = "") {
    return "<message type='chat' from='org#app_" + peer + "@example.com/mobile' to='org#app_alice@example.com' id='" +
           id + "'><body>" + escaped(payload) + "</body>" + extra + "</message>";
}

inline std::string textPayload(const std::string& from, const std::string& to, const std::string& text) {
    return Value{{"from", from}, {"to", to}, {"bodies", Value::array({{{"type", "txt"}, {"msg", text}}})}}.dump();
}

inline std::shared_ptr<NBMessage> textMessage(const std::string& to, const std::string& text) {
    return NBMessage::initWithReceiver(to, {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text))});
}

// The service's file store on loopback: uploads to ".../chatfiles" are kept under "u<n>" with the
// secret "s<n>"; downloads of ".../chatfiles/<uuid>" (the path's escapes decoded, its "org/app"
// in any case) answer the kept bytes (404 for an unknown uuid or a wrong secret). Every request's headers are recorded.
// While `hold` is set, each request waits until it is cleared.
class FileServer {
public:
    struct Request {
        std::string method, path;
        httplib::Headers headers;
    };

    FileServer() {
        // Room for more held requests than the automatic downloads run at once.
        server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server_.set_keep_alive_max_count(1);
        server_.Post(R"(/org/app/chatfiles)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            std::string uuid;
            {
                std::lock_guard lock(mutex_);
                uuid = "u" + std::to_string(files_.size() + 1);
                files_[uuid] = request.has_file("file") ? request.get_file_value("file").content : "";
            }
            const std::string uri = "http://127.0.0.1:" + std::to_string(port_) + "/org/app/chatfiles";
            response.set_content(
                Value{{"uri", uri},
                      {"entities", Value::array({{{"uuid", uuid}, {"share-secret", "s" + uuid.substr(1)}}})}}
                    .dump(),
                "application/json");
        });
        // The organisation and application are read in any case, as the service reads them.
        server_.Get(R"(/([^/]+/[^/]+)/chatfiles/(\w+))",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        record(request);
                        std::lock_guard lock(mutex_);
                        const std::string uuid = request.matches[2];
                        auto file = files_.find(uuid);
                        if (platform::lowercaseString(request.matches[1].str()) != "org/app" || file == files_.end() ||
                            request.get_header_value("share-secret") != "s" + uuid.substr(1)) {
                            response.status = 404;
                            return;
                        }
                        response.set_content(file->second, "application/octet-stream");
                    });
        port_ = testsupport::serveOnLoopback(server_, thread_);
    }
    ~FileServer() {
        setHold(false);
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& uuid) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/org/app/chatfiles/" + uuid;
    }
    // Adds a file for downloads; answers its uuid.
    std::string put(const std::string& bytes) {
        std::lock_guard lock(mutex_);
        const std::string uuid = "u" + std::to_string(files_.size() + 1);
        files_[uuid] = bytes;
        return uuid;
    }
    std::string file(const std::string& uuid) {
        std::lock_guard lock(mutex_);
        return files_.count(uuid) ? files_[uuid] : "";
    }
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    size_t waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void setHold(bool hold) {
        {
            std::lock_guard lock(mutex_);
            hold_ = hold;
        }
        cv_.notify_all();
    }
    // Lets exactly one held request go on.
    void releaseOne() {
        {
            std::lock_guard lock(mutex_);
            ++released_;
        }
        cv_.notify_all();
    }

private:
    void record(const httplib::Request& request) {
        std::unique_lock lock(mutex_);
        requests_.push_back({request.method, request.path, request.headers});
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [&] {
            if (released_ > 0) {
                --released_;
                return true;
            }
            return !hold_;
        });
        --waiting_;
    }

    httplib::Server server_;
    std::thread thread_;
    std::atomic<int> port_ = 0;  // set once serving; the upload handler names it in its reply
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::string> files_;
    std::vector<Request> requests_;
    bool hold_ = false;
    size_t released_ = 0;
    size_t waiting_ = 0;
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useScaled(100);
        network = sessiontest::installNetwork();
        platform::xmpp::Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        NBConfigManager::shareManager()->setAppkey("org#app");
        chat->addDelegate(recorder, platform::dispatch::Queue::serial("test.delegate"));
        DXDBManager::updateLoginInfo({{"username", "alice"}, {"password", "secret"}, {"token", "stored-token"}});
        FakeXmppServer::Options options;
        options.users = {{"org#app_alice", "secret"}};
        server = std::make_unique<FakeXmppServer>(options);
        sessiontest::applyConfig(
            sessiontest::sessionConfig("example.com", "127.0.0.1", server->port(), configExtras()));
        NBConfigManager::shareManager()->apiServerModel()->setActivityHost(nullptr);
    }

    // The session is ended before the servers go, so that no reconnect runs into the process's exit.
    void TearDown() override {
        std::optional<NBError> error;
        if (chat->isLoggedIn()) chat->logoffWithUnbindDeviceToken(false, &error);
        network->setState({0, false});
        sessiontest::eventually(
            [&] { return session->loginState() == XMPPLoginStateNone && !session->isReconnectPending(); });
        session->xmppQueue()->sync([] {});
    }

    virtual Value configExtras() { return {{"NIMBREL_API_ADDRESS", "127.0.0.1:" + std::to_string(files.port())}}; }

    void login() {
        // The login runs on real time: its TLS handshake takes what it takes (long under the
        // sanitizers on a busy machine), and the login's wait for it is not the test's subject. The
        // rest runs a hundred times faster.
        platform::Clock::useReal();
        std::optional<NBError> error;
        ASSERT_TRUE(chat->loginWithUsername("alice", "secret", &error)) << error->description();
        ASSERT_TRUE(server->waitForBound());
        platform::Clock::useScaled(100);
    }

    // Acknowledges every chat the client sends, with "S-<id>" as the server's id.
    void acknowledgeChats() {
        server->answer(
            [](const platform::xmpp::Element& e) {
                return e.name() == "message" && e.element("body") && e.type() == "chat";
            },
            [](const platform::xmpp::Element& e) {
                return std::vector<std::string>{serverAck(e.id(), "S-" + e.id())};
            });
    }

    // The chat stanzas the server received with this id so far.
    size_t chatsReceived(const std::string& id) {
        size_t count = 0;
        server->waitForStanza(
            [&](const platform::xmpp::Element& e) {
                if (e.name() == "message" && e.id() == id && e.element("body") && !e.type().empty()) ++count;
                return false;
            },
            0);
        return count;
    }

    std::shared_ptr<NBChatManager> chat = NBChatManager::sharedInstance();
    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::shared_ptr<platform::net::ManualReachabilitySource> network;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    FileServer files;
    std::unique_ptr<FakeXmppServer> server;
};

}  // namespace pipelinetest
