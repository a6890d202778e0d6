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

// Events recorded from any thread, in the order they happened, with waits (real time) for one of
// them.
template <typename Event>
class EventList {
public:
    void add(Event e) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
        }
        cv_.notify_all();
    }
    // The first event that matches; nothing on time-out.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& match, double seconds) {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (auto& e : events_)
                if (match(e)) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t count(const std::function<bool(const Event&)>& match) {
        std::lock_guard lock(mutex_);
        return size_t(std::count_if(events_.begin(), events_.end(), match));
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// Names of events, in the order they happened, with a wait for one of them.
class EventLog {
public:
    void add(const std::string& name) { names_.add(name); }
    bool waitFor(const std::string& name, double seconds = 10) {
        return names_.waitFor([&](const std::string& n) { return n == name; }, seconds).has_value();
    }

private:
    EventList<std::string> names_;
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
        return events_.waitFor([&](const Event& e) { return e.name == name; }, seconds);
    }
    std::optional<Event> waitForElement(const std::string& name, const std::function<bool(const Element&)>& match,
                                        double seconds = 10) {
        return events_.waitFor([&](const Event& e) { return e.name == name && e.element && match(*e.element); },
                               seconds);
    }
    size_t count(const std::string& name) {
        return events_.count([&](const Event& e) { return e.name == name; });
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
    void add(Event e) { events_.add(std::move(e)); }

    EventList<Event> events_;
};

}  // namespace platform::xmpp::testing
