/*
 * Turns each buddy, block-list and login callback of the session into a BuddyEvent tagged with a
 * short name, and queues it through the EventRecorder base. Each override copies its arguments
 * into the event, so tests can inspect them after the callback has returned. Three free helpers
 * support the tests: one logs the session off and waits for the login state to reach none, and two
 * look up a group's members or a buddy by jid in the recorded lists.
 */
#pragma once
// What the friend and block-list tests of the session share: a listener that records the buddy
// events (and the login answer) in arrival order.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EventRecorder.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

namespace buddytest {

// One record type serves every callback. Only the fields that callback sets are filled; the rest
// keep their defaults (empty string or list, nullopt, false, null), so tests tell the kinds apart
// by name.
struct BuddyEvent {
    explicit BuddyEvent(std::string eventName) : name(std::move(eventName)) {}
    std::string name;  // "login", "request", "acceptedBy", "acceptSucceed", "rejectedBy", "removedBy", "update",
                       // "fetched", "list", "groups", "online", "blocked", "blockFailure"
    std::string jid;
    std::optional<std::string> message;
    XMPPBuddyList list;
    std::optional<XMPPBuddyList> changed;
    XMPPBuddyGroupList groups;
    std::vector<std::string> jids;
    std::optional<NBError> error;
    // Holds isAdd for "list" events and the online state for "online" events; it stays false for
    // every other kind.
    bool flag = false;
    std::shared_ptr<XMPPBuddyData> buddy;
};

class BuddyRecorder : public XMPPDelegate, public testsupport::EventRecorder<BuddyEvent> {
public:
    void xmppDidLoginWithInfoError(XMPPManager&, const platform::Value&, const std::optional<NBError>& error) override {
        BuddyEvent e{"login"};
        e.error = error;
        add(std::move(e));
    }
    void xmppDidReceiveBuddyRequest(XMPPManager&, const std::string& from,
                                    const std::optional<std::string>& message) override {
        BuddyEvent e{"request"};
        e.jid = from;
        e.message = message;
        add(std::move(e));
    }
    void xmppDidAcceptedByBuddy(XMPPManager&, const std::string& jid) override {
        BuddyEvent e{"acceptedBy"};
        e.jid = jid;
        add(std::move(e));
    }
    void xmppDidAcceptBuddySucceed(XMPPManager&, const std::string& jid) override {
        BuddyEvent e{"acceptSucceed"};
        e.jid = jid;
        add(std::move(e));
    }
    void xmppDidRejectedByBuddy(XMPPManager&, const std::string& jid) override {
        BuddyEvent e{"rejectedBy"};
        e.jid = jid;
        add(std::move(e));
    }
    void xmppDidRemovedByBuddy(XMPPManager&, const std::string& jid) override {
        BuddyEvent e{"removedBy"};
        e.jid = jid;
        add(std::move(e));
    }
    void xmppDidUpdateBuddy(XMPPManager&, const std::shared_ptr<XMPPBuddyData>& buddy) override {
        BuddyEvent e{"update"};
        // The jid is copied out next to the shared buddy, so tests can match on the jid alone.
        e.jid = buddy->jid();
        e.buddy = buddy;
        add(std::move(e));
    }
    void xmppDidFetchedBuddyList(XMPPManager&, const BuddyList& list) override {
        BuddyEvent e{"fetched"};
        e.list = list;
        add(std::move(e));
    }
    void xmppDidUpdateBuddyList(XMPPManager&, const BuddyList& list, const std::optional<BuddyList>& changed,
                                bool isAdd) override {
        BuddyEvent e{"list"};
        e.list = list;
        e.changed = changed;
        e.flag = isAdd;
        add(std::move(e));
    }
    void xmppDidUpdateGroupList(XMPPManager&, const BuddyGroupList& groups) override {
        BuddyEvent e{"groups"};
        e.groups = groups;
        add(std::move(e));
    }
    void xmppDidChangedOnlineStatus(XMPPManager&, bool online, const std::shared_ptr<XMPPBuddyData>& buddy) override {
        BuddyEvent e{"online"};
        e.jid = buddy->jid();
        e.flag = online;
        e.buddy = buddy;
        add(std::move(e));
    }
    void xmppDidFetchBlockedListSucceed(XMPPManager&, const std::vector<std::string>& jids) override {
        BuddyEvent e{"blocked"};
        e.jids = jids;
        add(std::move(e));
    }
    void xmppDidFetchBlockedListFailure(XMPPManager&, const std::optional<NBError>& error) override {
        BuddyEvent e{"blockFailure"};
        e.error = error;
        add(std::move(e));
    }
};

// Logs off and waits until the session has ended.
inline void endSession(XMPPManager& session) {
    // Returns at once when the state is already none, so no logoff is sent for a session that
    // never logged in.
    if (session.loginState() == XMPPLoginStateNone) return;
    session.logoff();
    // Polls every 5 ms for at most 5 seconds. If the state never reaches none it returns anyway
    // without reporting, and the caller carries on.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (session.loginState() != XMPPLoginStateNone && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The members of the group with this name; none when there is no such group.
inline std::optional<std::vector<std::string>> membersOf(const XMPPBuddyGroupList& groups, const std::string& name) {
    // The first group with an exactly matching name wins, and later groups with the same name are
    // ignored. An empty member list is still returned as a value, which tells it apart from a
    // missing group.
    for (auto& g : groups)
        if (g->groupName() == name) return g->members();
    return std::nullopt;
}

// Returns the first buddy whose jid matches exactly, or nullptr when none does.
inline std::shared_ptr<XMPPBuddyData> buddyWithJid(const XMPPBuddyList& list, const std::string& jid) {
    for (auto& b : list)
        if (b->jid() == jid) return b;
    return nullptr;
}

}  // namespace buddytest
