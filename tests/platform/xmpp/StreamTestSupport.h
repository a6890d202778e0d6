#pragma once
// A stream listener that records what it hears, for the stream and module tests.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/xmpp/Stream.h"

namespace platform::xmpp::testing {

// Names of events, in the order they happened, with a wait for one of them.
class EventLog {
public:
    void add(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            names_.push_back(name);
        }
        cv_.notify_all();
    }
    bool waitFor(const std::string& name, double seconds = 10) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                            [&] { return std::find(names_.begin(), names_.end(), name) != names_.end(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> names_;
};

class Recorder : public StreamDelegate {
public:
    struct Event {
        std::string name;
        ElementPtr element;
        std::optional<Error> error;
    };

    // Waits (real time) for an event with this name; returns it or nothing on time-out.
    std::optional<Event> waitFor(const std::string& name, double seconds = 10) {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (auto& e : events_)
                if (e.name == name) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::optional<Event> waitForElement(const std::string& name, const std::function<bool(const Element&)>& match,
                                        double seconds = 10) {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (auto& e : events_)
                if (e.name == name && e.element && match(*e.element)) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t count(const std::string& name) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (auto& e : events_) n += e.name == name;
        return n;
    }

    // Set before connecting: take part in the trust decision with this answer.
    std::optional<bool> trustAnswer;
    // IQs in this namespace are reported as handled.
    std::string handledIqNamespace;

    void xmppStreamDidConnect(Stream&) override { add({"connect", nullptr, {}}); }
    void xmppStreamDidDisconnect(Stream&, const std::optional<Error>& e) override { add({"disconnect", nullptr, e}); }
    void xmppStreamWillSecureWithSettings(Stream&, TLSSettings& settings) override {
        if (trustAnswer) settings.manualTrustEvaluation = true;
        add({"willSecure", nullptr, {}});
    }
    void xmppStreamDidReceiveTrust(Stream&, const std::shared_ptr<ServerTrust>& trust,
                                   std::function<void(bool)> completion) override {
        add({"trust", nullptr, {}});
        bool ok = *trustAnswer && trust->evaluate() == ServerTrust::Result::Proceed;
        completion(ok);
    }
    void xmppStreamDidSecure(Stream&) override { add({"secure", nullptr, {}}); }
    void xmppStreamDidAuthenticate(Stream&) override { add({"authenticate", nullptr, {}}); }
    void xmppStreamDidNotAuthenticate(Stream&, const ElementPtr& e) override { add({"notAuthenticate", e, {}}); }
    void xmppStreamDidRegister(Stream&) override { add({"register", nullptr, {}}); }
    void xmppStreamDidNotRegister(Stream&, const ElementPtr& e) override { add({"notRegister", e, {}}); }
    void xmppStreamDidReceiveError(Stream&, const ElementPtr& e) override { add({"streamError", e, {}}); }
    bool xmppStreamDidReceiveIQ(Stream&, const ElementPtr& e) override {
        add({"iq", e, {}});
        return !handledIqNamespace.empty() && e->elementWithXmlns(handledIqNamespace);
    }
    void xmppStreamDidReceiveMessage(Stream&, const ElementPtr& e) override { add({"message", e, {}}); }
    void xmppStreamDidReceivePresence(Stream&, const ElementPtr& e) override { add({"presence", e, {}}); }
    void xmppStreamDidSendMessage(Stream&, const ElementPtr& e) override { add({"sentMessage", e, {}}); }
    void xmppStreamDidFailToSendMessage(Stream&, const ElementPtr& e, const Error& error) override {
        add({"failedMessage", e, error});
    }

private:
    void add(Event e) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
        }
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

}  // namespace platform::xmpp::testing
