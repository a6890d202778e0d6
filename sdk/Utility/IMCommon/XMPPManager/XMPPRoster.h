#pragma once
// The roster module: the roster (get, set and push, presence subscription) kept in a roster
// storage, with the SDK's friend conventions on top. A "subscribe" whose status is "[resp:true]" is
// the peer accepting my request and is answered automatically; any other "subscribe" is a friend
// request; an "unsubscribed" is a refusal or a removal.
//
// Everything runs on the module queue: stanza handling, fetches, time-outs and every callback. The
// stanza-sending operations run on the caller's thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/xmpp/IDTracker.h"
#include "platform/xmpp/Module.h"
#include "platform/xmpp/RosterMemoryStorage.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomPresenceRecognizer.h"

class XMPPRoster;

// The roster's listeners; they also hear the storage's events (population, users, resources).
class XMPPRosterDelegate : public platform::xmpp::RosterStorageDelegate {
public:
    virtual void xmppRosterDidReceivePresenceSubscriptionRequest(XMPPRoster&, const platform::xmpp::ElementPtr&) {}
    // The peer (bare address) accepted my request; "subscribed" has already been answered.
    virtual void xmppRosterDidAcceptedByBuddy(XMPPRoster&, const platform::xmpp::JID&) {}
    // The peer (bare address) refused my request or removed me.
    virtual void xmppRosterDidRemovedByBuddy(XMPPRoster&, const platform::xmpp::JID&) {}
    virtual void xmppRosterDidReceiveRosterPush(XMPPRoster&, const platform::xmpp::ElementPtr& /*iq*/) {}
    virtual void xmppRosterDidBeginPopulating(XMPPRoster&) {}
    virtual void xmppRosterDidEndPopulating(XMPPRoster&) {}
    virtual void xmppRosterDidReceiveRosterItem(XMPPRoster&, const platform::xmpp::ElementPtr& /*item*/) {}
};

class XMPPRoster : public platform::xmpp::ModuleWithDelegates<XMPPRosterDelegate>,
                   public platform::xmpp::RosterStorageParent {
public:
    static constexpr const char* kRosterNamespace = "jabber:iq:roster";
    static constexpr const char* kAcceptStatus = "[resp:true]";
    static constexpr double kFetchTimeout = 60;

    // The storage is required. A storage that refuses to serve this roster is logged and not kept.
    static std::shared_ptr<XMPPRoster> create(std::shared_ptr<platform::xmpp::RosterMemoryStorage> storage,
                                              std::shared_ptr<platform::dispatch::Queue> queue = nullptr);

    std::shared_ptr<platform::xmpp::RosterMemoryStorage> xmppRosterStorage() const { return storage_; }

    // --- friend stanzas (none for a missing address or my own bare address)
    void addUser(const std::optional<platform::xmpp::JID>& jid, const std::string& reason, bool isAccept);
    void addUser(const std::optional<platform::xmpp::JID>& jid, const std::vector<std::string>& groups,
                 const std::string& reason, bool isAccept, bool subscribeToPresence = true);
    void subscribePresenceToUser(const std::optional<platform::xmpp::JID>& jid, const std::string& reason,
                                 bool isAccept);
    void unsubscribePresenceFromUser(const std::optional<platform::xmpp::JID>& jid);
    void revokePresencePermissionFromUser(const std::optional<platform::xmpp::JID>& jid);
    void removeUser(const std::optional<platform::xmpp::JID>& jid);
    void setNickname(const std::string& nickname, const std::optional<platform::xmpp::JID>& jid);
    void acceptPresenceSubscriptionRequestFrom(const std::optional<platform::xmpp::JID>& jid, bool addToRoster);
    void rejectPresenceSubscriptionRequestFrom(const std::optional<platform::xmpp::JID>& jid);

    // Sends a roster get (queued) unless one is outstanding; the answer, or 60 s of silence, populates.
    void fetchRoster();
    bool hasRequestedRoster() const;
    bool hasRoster() const;
    bool isPopulating() const;

    // The configuration switches: reads wait on the module queue, writes are queued.
    bool autoFetchRoster() const;
    void setAutoFetchRoster(bool on);
    bool autoAcceptKnownPresenceSubscriptionRequests() const;
    void setAutoAcceptKnownPresenceSubscriptionRequests(bool on);
    bool allowRosterlessOperation() const override;
    void setAllowRosterlessOperation(bool on);
    bool autoClearAllUsersAndResources() const;
    void setAutoClearAllUsersAndResources(bool on);

    // --- stream events (module queue)
    void xmppStreamDidAuthenticate(platform::xmpp::Stream&) override;
    bool xmppStreamDidReceiveIQ(platform::xmpp::Stream&, const platform::xmpp::ElementPtr& iq) override;
    void xmppStreamDidReceivePresence(platform::xmpp::Stream&, const platform::xmpp::ElementPtr& presence) override;
    void xmppStreamDidSendPresence(platform::xmpp::Stream&, const platform::xmpp::ElementPtr& presence) override;
    void xmppStreamDidDisconnect(platform::xmpp::Stream&, const std::optional<platform::xmpp::Error>&) override;
    void xmppStreamDidRegisterModule(platform::xmpp::Stream&, const std::shared_ptr<platform::xmpp::Module>&) override;
    void xmppStreamWillUnregisterModule(platform::xmpp::Stream&,
                                        const std::shared_ptr<platform::xmpp::Module>&) override;

    // --- storage events go to the roster's listeners
    void notifyRosterStorageEvent(std::function<void(platform::xmpp::RosterStorageDelegate&)> event) override;

protected:
    explicit XMPPRoster(std::shared_ptr<platform::dispatch::Queue> queue) : ModuleWithDelegates(std::move(queue)) {}
    void didActivate(platform::xmpp::Stream&) override;
    void willDeactivate(platform::xmpp::Stream&) override;

private:
    enum Config : uint8_t { kAutoFetch = 1, kAutoAccept = 2, kRosterless = 4, kAutoClear = 8 };
    enum Flag : uint8_t { kRequested = 1, kHeld = 2, kPopulating = 4 };

    // Flag and switch accessors of the module queue; anywhere else they fail an assertion.
    bool flag(uint8_t bit) const;
    void setFlag(uint8_t bit, bool on);
    bool config(uint8_t bit) const;
    bool readConfig(uint8_t bit) const;
    void writeConfig(uint8_t bit, bool on);
    void assertOnModuleQueue() const;

    bool isMe(const platform::xmpp::JID& jid) const;
    void send(const platform::xmpp::ElementPtr& stanza) const;
    void sendPresence(const std::string& type, const platform::xmpp::JID& to,
                      const std::optional<std::string>& status = std::nullopt) const;
    static platform::xmpp::ElementPtr rosterSet(const platform::xmpp::JID& jid);
    void handleFetchAnswer(const platform::xmpp::ElementPtr& answer);
    void handlePresence(const platform::xmpp::ElementPtr& presence);
    bool isRoomPresence(const platform::xmpp::Element& presence) const;

    std::shared_ptr<platform::xmpp::RosterMemoryStorage> storage_;
    std::shared_ptr<platform::xmpp::IDTracker> tracker_;
    uint8_t config_ = kAutoFetch | kAutoAccept | kAutoClear;
    uint8_t flags_ = 0;
    std::vector<platform::xmpp::ElementPtr> earlyPresences_;
    std::vector<std::weak_ptr<platform::xmpp::Module>> mucModules_;
};
