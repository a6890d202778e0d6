/*
 * Each chat-manager delegate callback becomes an Event and is handed to the inherited
 * EventRecorder, which tests then query by name and order. Offline-message callbacks keep only
 * their messages' ids, the login callbacks keep their info and error, and the connection-state
 * callback fills the numeric state field. Every event goes through the private add, which stamps
 * it with platform::Clock::now() before storing it, so tests can compare when events arrived.
 */
#pragma once
// What the chat-manager tests share: a delegate that records every event with the clock time it
// arrived at, and the set-up of a logged-in user against the scripted XMPP server.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "platform/dispatch/Clock.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/Model/NBMessage.h"

namespace chattest {

struct Event {
    // Every parameter has a default, so a callback can build an event from its name alone, as in
    // add({"will"}).
    Event(std::string eventName = {}, std::vector<std::string> ids = {}, std::optional<platform::Value> eventInfo = {},
          std::optional<NBError> eventError = {})
        : name(std::move(eventName)),
          messageIds(std::move(ids)),
          info(std::move(eventInfo)),
          error(std::move(eventError)) {}
    std::string name;
    // didRegisterNewAccount also puts the registered name here as the only entry.
    std::vector<std::string> messageIds;  // batches
    std::optional<platform::Value> info;
    std::optional<NBError> error;
    // Set only for "connectionState" events and zero for all others.
    uint64_t state = 0;
    // Written by Recorder::add, never by the constructor.
    double clock = 0;
};

class Recorder : public NBChatManagerDelegate, public testsupport::EventRecorder<Event> {
public:
    using Messages = std::vector<std::shared_ptr<NBMessage>>;
    void willReceiveOfflineMessages() override { add({"will"}); }
    void didReceiveOfflineMessages(const Messages& m) override { add(batch("batch", m)); }
    void didReceiveOfflineCmdMessages(const Messages& m) override { add(batch("cmdBatch", m)); }
    void didFinishedReceiveOfflineMessages(const Messages& m) override { add(batch("finished", m)); }
    void didFinishedReceiveOfflineCmdMessages(const Messages& m) override { add(batch("cmdFinished", m)); }
    void didUnreadMessagesCountChanged() override { add({"unread"}); }
    void willAutoLoginWithInfo(const std::optional<platform::Value>& i, const std::optional<NBError>& e) override {
        add({"willAutoLogin", {}, i, e});
    }
    void didAutoLoginWithInfo(const std::optional<platform::Value>& i, const std::optional<NBError>& e) override {
        add({"didAutoLogin", {}, i, e});
    }
    void didLoginWithInfo(const std::optional<platform::Value>& i, const std::optional<NBError>& e) override {
        add({"didLogin", {}, i, e});
    }
    void didLogoffWithError(const std::optional<NBError>& e) override { add({"didLogoff", {}, {}, e}); }
    void didRemovedFromServer() override { add({"removed"}); }
    void didLoginFromOtherDevice() override { add({"otherDevice"}); }
    void didConnectionStateChanged(uint64_t state) override {
        Event e{"connectionState"};
        e.state = state;
        add(e);
    }
    // The second string is dropped, and the account name goes into messageIds so tests can match
    // on it.
    void didRegisterNewAccount(const std::string& name, const std::string&, const std::optional<NBError>& e) override {
        add({"didRegister", {name}, {}, e});
    }

private:
    static Event batch(const char* name, const Messages& messages) {
        Event e{name};
        // A message without an id adds an empty string, so the list stays as long as the batch.
        for (auto& m : messages) e.messageIds.push_back(m->messageId().value_or(""));
        return e;
    }
    void add(Event e) {
        // Stamping here, rather than in each callback, gives every recorded event its arrival
        // time.
        e.clock = platform::Clock::now();
        EventRecorder::add(std::move(e));
    }
};

}  // namespace chattest
