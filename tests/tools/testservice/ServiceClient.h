#pragma once
// Helpers for the tests of the local messaging service: REST calls with the project's HTTP client,
// fresh accounts made through REST, and logged-in XMPP clients (the project's stream) that record
// every stanza they receive and wait for the one a test expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EventRecorder.h"
#include "TestService.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "platform/net/Http.h"
#include "platform/xmpp/Element.h"
#include "platform/xmpp/Stream.h"

namespace testservice {

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;

inline constexpr const char* kReceipts = "urn:xmpp:receipts";
inline constexpr const char* kMuc = "http://jabber.org/protocol/muc";
inline constexpr const char* kMucUser = "http://jabber.org/protocol/muc#user";
inline constexpr const char* kMucAdmin = "http://jabber.org/protocol/muc#admin";
inline constexpr const char* kMucOwner = "http://jabber.org/protocol/muc#owner";
inline constexpr const char* kDiscoInfo = "http://jabber.org/protocol/disco#info";
inline constexpr const char* kDiscoItems = "http://jabber.org/protocol/disco#items";
inline constexpr const char* kDataForms = "jabber:x:data";

// A name no earlier test used on this service (the service lives for the whole test run).
inline std::string uniqueName(const std::string& prefix) {
    static std::mt19937_64 random{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string name = prefix;
    for (int i = 0; i < 10; ++i) name += digits[random() % 16];
    return name;
}

struct RestReply {
    long status = 0;
    platform::Value json;  // null when the body is not JSON
    platform::Bytes body;
};

// A REST call whose body is sent as it stands (it need not be JSON).
inline RestReply restWithText(platform::net::Method method, const std::string& url, std::string_view body,
                              const platform::net::Headers& headers = {}) {
    platform::net::Request request;
    request.method = method;
    request.url = url;
    request.headers = headers;
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("User-Agent", "Nimbrel-SDK(iOS) 2.1.0");
    request.setBody(body);
    request.timeoutSeconds = 20;
    auto response = platform::net::sendSynchronous(request);
    RestReply reply{response.status, nullptr, response.body};
    reply.json = platform::Value::parse(response.text(), nullptr, false);
    if (reply.json.is_discarded()) reply.json = nullptr;
    return reply;
}

inline RestReply rest(platform::net::Method method, const std::string& url, const platform::Value& body = nullptr,
                      const platform::net::Headers& headers = {}) {
    return restWithText(method, url, body.is_null() ? "" : body.dump(), headers);
}

inline platform::net::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// An account made through REST.
struct User {
    std::string name;  // REST user name
    std::string password;
    std::string jid;  // "<app key>_<name>@<chat domain>"
};

inline User registerUser(const TestService& service, const std::string& prefix) {
    User user{uniqueName(prefix), "pw-" + uniqueName(""), ""};
    auto reply = rest(platform::net::Method::Post, service.restBaseUrl + "/users",
                      {{"username", user.name}, {"password", user.password}});
    EXPECT_EQ(reply.status, 200) << reply.json.dump();
    user.jid = service.appKey + "_" + user.name + "@" + service.chatDomain;
    return user;
}

inline std::string fetchToken(const TestService& service, const User& user) {
    auto reply = rest(platform::net::Method::Post, service.restBaseUrl + "/token",
                      {{"grant_type", "password"}, {"username", user.name}, {"password", user.password}});
    EXPECT_EQ(reply.status, 200) << reply.json.dump();
    return reply.json.is_object() ? reply.json.value("access_token", "") : "";
}

// A logged-in XMPP client that never sends presence, as the SDK does.
class Client : public platform::xmpp::StreamDelegate {
public:
    static std::shared_ptr<Client> login(const TestService& service, const User& user,
                                         const std::string& resource = "phone") {
        platform::xmpp::Stream::addTrustedCertificateAuthorities(service.caFile);
        auto client = std::shared_ptr<Client>(new Client(user));
        auto& stream = client->stream_;
        stream->setHostName(service.host);
        stream->setHostPort(service.c2sPort);
        stream->setMyJID(*platform::xmpp::JID::parse(user.jid + "/" + resource));
        stream->setStartTLSPolicy(platform::xmpp::Stream::StartTLSPolicy::Required);
        stream->addDelegate(client, platform::dispatch::Queue::serial("test.client." + user.name));
        client->loggedIn_ = stream->connectWithTimeout(20) && client->waitForEvent("connect") &&
                            stream->authenticateWithPassword(user.password) &&
                            client->waitForFirstEvent({"authenticate", "notAuthenticate"}) == "authenticate";
        return client;
    }
    ~Client() override { stream_->disconnect(); }

    bool loggedIn() const { return loggedIn_; }
    const User& user() const { return user_; }
    std::string fullJid() const { return stream_->myJID().full(); }
    platform::xmpp::Stream& stream() { return *stream_; }

    void send(const ElementPtr& stanza) { stream_->sendElement(stanza); }
    void send(const std::string& xml) {
        auto stanza = Element::parse(xml);
        ASSERT_TRUE(stanza) << xml;
        send(stanza);
    }

    // The first stanza received so far or within `seconds` that matches; null on time-out.
    ElementPtr waitFor(const std::function<bool(const Element&)>& match, double seconds = 10) {
        return stanzas_.waitFor([&](const ElementPtr& e) { return match(*e); }, 1, seconds).value_or(nullptr);
    }
    // Every stanza received so far that matches.
    std::vector<ElementPtr> received(const std::function<bool(const Element&)>& match) {
        std::vector<ElementPtr> found;
        for (const auto& e : stanzas_.events())
            if (match(*e)) found.push_back(e);
        return found;
    }
    bool waitForEvent(const std::string& name, double seconds = 20) {
        return waitForFirstEvent({name}, seconds) == name;
    }
    // The first of these events that happened, or "" on time-out.
    std::string waitForFirstEvent(const std::vector<std::string>& names, double seconds = 20) {
        auto isOne = [&](const std::string& e) { return std::find(names.begin(), names.end(), e) != names.end(); };
        return events_.waitFor(isOne, 1, seconds).value_or("");
    }
    ElementPtr streamError() {
        std::lock_guard lock(mutex_);
        return streamError_;
    }

    // Sends an IQ (with a fresh id) and waits for its answer; null on time-out.
    ElementPtr request(const std::string& xml, double seconds = 10) {
        auto iq = Element::parse(xml);
        EXPECT_TRUE(iq) << xml;
        if (!iq) return nullptr;
        const auto id = platform::xmpp::Stream::uuid();
        iq->setAttribute("id", id);
        send(iq);
        return waitFor([&](const Element& e) { return e.isIQ() && e.id() == id; }, seconds);
    }

    void xmppStreamDidConnect(platform::xmpp::Stream&) override { events_.add("connect"); }
    void xmppStreamDidAuthenticate(platform::xmpp::Stream&) override { events_.add("authenticate"); }
    void xmppStreamDidNotAuthenticate(platform::xmpp::Stream&, const ElementPtr&) override {
        events_.add("notAuthenticate");
    }
    void xmppStreamDidDisconnect(platform::xmpp::Stream&, const std::optional<platform::xmpp::Error>&) override {
        events_.add("disconnect");
    }
    void xmppStreamDidReceiveError(platform::xmpp::Stream&, const ElementPtr& error) override {
        {
            std::lock_guard lock(mutex_);
            streamError_ = error;
        }
        events_.add("streamError");
    }
    bool xmppStreamDidReceiveIQ(platform::xmpp::Stream&, const ElementPtr& iq) override {
        stanzas_.add(iq);
        return iq->type() == "result" || iq->type() == "error";
    }
    void xmppStreamDidReceiveMessage(platform::xmpp::Stream&, const ElementPtr& m) override { stanzas_.add(m); }
    void xmppStreamDidReceivePresence(platform::xmpp::Stream&, const ElementPtr& p) override { stanzas_.add(p); }

private:
    explicit Client(User user) : user_(std::move(user)) {}

    User user_;
    std::shared_ptr<platform::xmpp::Stream> stream_ = platform::xmpp::Stream::create();
    bool loggedIn_ = false;
    testsupport::EventRecorder<ElementPtr> stanzas_;
    testsupport::EventRecorder<std::string> events_;
    std::mutex mutex_;  // guards streamError_
    ElementPtr streamError_;
};

// A stream that has closed or been told to close is still routed messages until the service has let
// its session go. Pings the session's full address from `prober` until the service itself answers
// that no such session exists; false if it still does after `seconds`.
inline bool waitUntilSessionDropped(Client& prober, const std::string& fullJid, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
        const std::string id = "gone-" + std::to_string(n);
        prober.send("<iq type='get' id='" + id + "' to='" + fullJid + "'><ping xmlns='urn:xmpp:ping'/></iq>");
        auto answer = prober.waitFor([&](const Element& e) { return e.id() == id; }, 1);
        if (answer && answer->type() == "error") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
// The same, from a prober of its own.
inline bool waitUntilSessionDropped(const TestService& service, const std::string& fullJid, double seconds = 20) {
    auto prober = Client::login(service, registerUser(service, "probe"));
    return prober->loggedIn() && waitUntilSessionDropped(*prober, fullJid, seconds);
}

// Matchers.
inline std::function<bool(const Element&)> messageWithBody(const std::string& body) {
    return [body](const Element& e) { return e.isMessage() && e.childText("body") == body; };
}
inline std::function<bool(const Element&)> acknowledgementOf(const std::string& clientId) {
    return [clientId](const Element& e) {
        auto received = e.element("received", kReceipts);
        return e.isMessage() && received && received->stringValue() == clientId && received->hasAttribute("mid");
    };
}

}  // namespace testservice
