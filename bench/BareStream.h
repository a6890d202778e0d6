#pragma once
// A bare XMPP stream on the local messaging service, with no SDK above it: the anchor the chat
// benchmarks measure the SDK against. Used inside the benchmark's own process and by the
// bench_bare_stream program, which runs one such stream in a process of its own.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/xmpp/JID.h"
#include "platform/xmpp/Stream.h"

namespace barestream {

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::Stream;

// Steady-clock nanoseconds: one clock for every process of the machine.
inline int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the chats a stream receives and the server's acknowledgements, with the time of each.
class Counter : public platform::xmpp::StreamDelegate {
public:
    void xmppStreamDidAuthenticate(Stream&) override { bump(authenticated_); }
    void xmppStreamDidReceiveMessage(Stream&, const ElementPtr& message) override {
        if (message->type() == "chat" && message->element("body"))
            bump(chats_, steadyNow());
        else if (message->element("received", "urn:xmpp:receipts") && message->element("body"))
            bump(acks_);
    }
    // Waits (real time) until `count` chats (or acknowledgements) arrived since the stream opened;
    // the time of the last.
    std::optional<int64_t> waitForChats(size_t count, double seconds) { return waitFor(chats_, count, seconds); }
    bool waitForAcks(size_t count, double seconds) { return waitFor(acks_, count, seconds).has_value(); }
    bool waitForAuthentication(double seconds) { return waitFor(authenticated_, 1, seconds).has_value(); }
    size_t chats() {
        std::lock_guard lock(mutex_);
        return chats_.size();
    }
    size_t acks() {
        std::lock_guard lock(mutex_);
        return acks_.size();
    }

private:
    void bump(std::vector<int64_t>& list, int64_t at = 0) {
        {
            std::lock_guard lock(mutex_);
            list.push_back(at);
        }
        changed_.notify_all();
    }
    std::optional<int64_t> waitFor(std::vector<int64_t>& list, size_t count, double seconds) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return list.size() >= count; }))
            return std::nullopt;
        return list[count - 1];
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int64_t> chats_, acks_, authenticated_;
};

struct BareStream {
    std::shared_ptr<Stream> stream = Stream::create();
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
};

// Connects and authenticates `jid` (with a resource) on the service; null when either fails.
inline std::unique_ptr<BareStream> openStream(const std::string& host, uint16_t port, const std::string& jid,
                                              const std::string& password) {
    auto bare = std::make_unique<BareStream>();
    bare->stream->setHostName(host);
    bare->stream->setHostPort(port);
    bare->stream->setMyJID(*platform::xmpp::JID::parse(jid));
    bare->stream->setStartTLSPolicy(Stream::StartTLSPolicy::Preferred);
    bare->stream->addDelegate(bare->counter, platform::dispatch::Queue::serial("bench." + jid));
    if (!bare->stream->connectWithTimeout(40)) return nullptr;
    for (int i = 0; i < 400 && !bare->stream->isConnected(); ++i) usleep(10000);
    if (!bare->stream->authenticateWithPassword(password) || !bare->counter->waitForAuthentication(40)) return nullptr;
    return bare;
}

inline ElementPtr chat(const std::string& toJid, const std::string& id, const std::string& body) {
    auto message = Element::make("message");
    message->setAttribute("type", "chat");
    message->setAttribute("to", toJid);
    message->setAttribute("id", id);
    message->addChild(Element::makeWithText("body", body));
    return message;
}

}  // namespace barestream
