/*
 * Records each StreamDelegate callback as a named Event, with its stanza element or error, so
 * stream tests can block until a given callback has happened. Every override appends one Event
 * through add into a shared EventRecorder, and waitFor, waitForElement and count query that log
 * from the test thread. Two public fields shape what the recorder answers back to the stream:
 * trustAnswer opts into manual trust evaluation and decides it, and handledIqNamespace picks which
 * IQs are reported as handled.
 */
#pragma once
// A stream listener that records what it hears, for the stream and module tests.
#include <functional>
#include <optional>
#include <string>

#include "EventRecorder.h"
#include "platform/xmpp/Stream.h"

namespace platform::xmpp::testing {

// Names of events, in the order they happened, with waits for them.
using EventLog = testsupport::EventRecorder<std::string>;

class Recorder : public StreamDelegate {
public:
    // name is the callback's label such as "iq" or "disconnect"; element is set only by stanza
    // callbacks, error only by disconnect and failed sends.
    struct Event {
        std::string name;
        ElementPtr element;
        std::optional<Error> error;
    };

    // Waits for an event with this name; returns it or nothing on time-out.
    std::optional<Event> waitFor(const std::string& name, double seconds = testsupport::kEventWaitSeconds) {
        return events_.waitFor(name, 1, seconds);
    }
    std::optional<Event> waitForElement(const std::string& name, const std::function<bool(const Element&)>& match,
                                        double seconds = testsupport::kEventWaitSeconds) {
        // The predicate checks element before calling match, so element-less events such as
        // "connect" never reach match and never satisfy this wait.
        return events_.waitFor([&](const Event& e) { return e.name == name && e.element && match(*e.element); }, 1,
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
        // Manual trust evaluation is switched on only when a test gave an answer; otherwise the
        // settings stay as the stream passed them.
        if (trustAnswer) settings.manualTrustEvaluation = true;
        add({"willSecure", nullptr, {}});
    }
    void xmppStreamDidReceiveTrust(Stream&, const std::shared_ptr<ServerTrust>& trust,
                                   std::function<void(bool)> completion) override {
        add({"trust", nullptr, {}});
        // The stream is accepted only when the test's answer is true and the trust's own
        // evaluation also says Proceed; either refusal gives false.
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
        // An empty namespace means no IQ is reported handled; otherwise an IQ counts as handled
        // when it has a child in that namespace.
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

    testsupport::EventRecorder<Event> events_;
};

}  // namespace platform::xmpp::testing
