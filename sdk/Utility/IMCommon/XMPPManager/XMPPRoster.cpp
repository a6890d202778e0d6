/*
 * Keeps the account's roster in a roster storage and turns presence subscriptions into friend
 * events for the listeners. A fetch sends a roster get through the ID tracker. Its answer, or its
 * time-out, reaches handleFetchAnswer, which clears and repopulates the storage once per fetch and
 * then replays the presences held back while the fetch was out. Roster pushes and later presences
 * go straight to the storage, except presences that a registered room module claims. The state
 * flags and configuration switches live in two bytes that are meant to be touched only on the
 * module queue. Disconnecting resets the fetch flags, so the next authentication fetches afresh.
 */
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoster.h"

#include <cassert>

#include "platform/foundation/Logging.h"

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::JID;
using platform::xmpp::Stream;

std::shared_ptr<XMPPRoster> XMPPRoster::create(std::shared_ptr<platform::xmpp::RosterMemoryStorage> storage,
                                               std::shared_ptr<platform::dispatch::Queue> queue) {
    assert(storage && "XMPPRoster needs a roster storage");
    auto roster = std::shared_ptr<XMPPRoster>(new XMPPRoster(std::move(queue)));
    // The tracker runs on the roster's own module queue, so fetch answers and time-outs arrive
    // there too.
    roster->tracker_ = platform::xmpp::IDTracker::create(roster->moduleQueue());
    // If configuration is refused, storage_ stays null, and every storage call below is skipped by
    // its null check.
    if (storage && storage->configureWithParent(roster))
        roster->storage_ = std::move(storage);
    else
        platform::logError("XMPPRoster: the roster storage refused to be configured");
    return roster;
}

// --- flags and switches

void XMPPRoster::assertOnModuleQueue() const {
    // In a build without assertions, this only logs and the caller carries on.
    if (!moduleQueue()->isCurrent()) {
        platform::logError("Invoked on incorrect queue");
        assert(false && "Invoked on incorrect queue");
    }
}

bool XMPPRoster::flag(uint8_t bit) const {
    assertOnModuleQueue();
    return (flags_ & bit) != 0;
}

void XMPPRoster::setFlag(uint8_t bit, bool on) {
    assertOnModuleQueue();
    flags_ = on ? uint8_t(flags_ | bit) : uint8_t(flags_ & ~bit);
}

bool XMPPRoster::config(uint8_t bit) const {
    assertOnModuleQueue();
    return (config_ & bit) != 0;
}

bool XMPPRoster::readConfig(uint8_t bit) const {
    bool on = false;
    // The lambda writes a local by reference, so the read must finish before returning; the header
    // says reads wait on the module queue.
    runOnModuleQueue([&] { on = config(bit); });
    return on;
}

void XMPPRoster::writeConfig(uint8_t bit, bool on) {
    // Capturing the shared pointer keeps the roster alive until the queued write runs.
    auto self = std::static_pointer_cast<XMPPRoster>(shared_from_this());
    moduleQueue()->async(
        [self, bit, on] { self->config_ = on ? uint8_t(self->config_ | bit) : uint8_t(self->config_ & ~bit); });
}

bool XMPPRoster::autoFetchRoster() const { return readConfig(kAutoFetch); }
void XMPPRoster::setAutoFetchRoster(bool on) { writeConfig(kAutoFetch, on); }
bool XMPPRoster::autoAcceptKnownPresenceSubscriptionRequests() const { return readConfig(kAutoAccept); }
void XMPPRoster::setAutoAcceptKnownPresenceSubscriptionRequests(bool on) { writeConfig(kAutoAccept, on); }
bool XMPPRoster::allowRosterlessOperation() const { return readConfig(kRosterless); }
void XMPPRoster::setAllowRosterlessOperation(bool on) { writeConfig(kRosterless, on); }
bool XMPPRoster::autoClearAllUsersAndResources() const { return readConfig(kAutoClear); }
void XMPPRoster::setAutoClearAllUsersAndResources(bool on) { writeConfig(kAutoClear, on); }

bool XMPPRoster::hasRequestedRoster() const {
    bool on = false;
    runOnModuleQueue([&] { on = flag(kRequested); });
    return on;
}

bool XMPPRoster::hasRoster() const {
    bool on = false;
    runOnModuleQueue([&] { on = flag(kHeld); });
    return on;
}

bool XMPPRoster::isPopulating() const {
    bool on = false;
    runOnModuleQueue([&] { on = flag(kPopulating); });
    return on;
}

// --- sending

bool XMPPRoster::isMe(const JID& jid) const {
    auto stream = xmppStream();
    // With no stream, nothing counts as me; send() then drops the stanza anyway.
    return stream && jid.isEqual(stream->myJID(), JID::Bare);
}

void XMPPRoster::send(const ElementPtr& stanza) const {
    if (auto stream = xmppStream()) stream->sendElement(stanza);
}

void XMPPRoster::sendPresence(const std::string& type, const JID& to, const std::optional<std::string>& status) const {
    auto presence = Element::make("presence");
    presence->setAttribute("type", type);
    // Presence subscriptions always go to the bare address, so a full JID such as user@host/phone
    // targets user@host.
    presence->setAttribute("to", to.bare());
    if (status) presence->addChild(Element::makeWithText("status", *status));
    send(presence);
}

// Every IQ needs an id (RFC 6120 8.1.3): a server refuses a set without one.
ElementPtr XMPPRoster::rosterSet(const JID& jid) {
    auto iq = Element::make("iq");
    iq->setAttribute("type", "set");
    iq->setAttribute("id", Stream::uuid());
    auto item = iq->addChild("query", kRosterNamespace)->addChild("item");
    // The item carries only the bare address; callers then add groups, a name or
    // subscription="remove" to this same item.
    item->setAttribute("jid", jid.bare());
    return iq;
}

void XMPPRoster::addUser(const std::optional<JID>& jid, const std::string& reason, bool isAccept) {
    // The short form files no groups and always asks for the peer's presence.
    addUser(jid, {}, reason, isAccept, true);
}

void XMPPRoster::addUser(const std::optional<JID>& jid, const std::vector<std::string>& groups,
                         const std::string& reason, bool isAccept, bool subscribeToPresence) {
    if (!jid || isMe(*jid)) return;
    auto iq = rosterSet(*jid);
    auto item = iq->element("query")->element("item");
    for (const auto& group : groups) item->addChild(Element::makeWithText("group", group));
    send(iq);
    // The roster set is sent before the subscribe, so the item exists when the subscription state
    // comes back.
    if (subscribeToPresence) subscribePresenceToUser(jid, reason, isAccept);
}

void XMPPRoster::subscribePresenceToUser(const std::optional<JID>& jid, const std::string& reason, bool isAccept) {
    if (!jid || isMe(*jid)) return;
    // isAccept replaces the reason with "[resp:true]", which the peer's handlePresence reads as an
    // acceptance and answers on its own when auto-accept is on.
    sendPresence("subscribe", *jid, isAccept ? std::string(kAcceptStatus) : reason);
}

void XMPPRoster::unsubscribePresenceFromUser(const std::optional<JID>& jid) {
    if (!jid || isMe(*jid)) return;
    sendPresence("unsubscribe", *jid);
}

void XMPPRoster::revokePresencePermissionFromUser(const std::optional<JID>& jid) {
    if (!jid || isMe(*jid)) return;
    sendPresence("unsubscribed", *jid);
}

void XMPPRoster::removeUser(const std::optional<JID>& jid) {
    if (!jid || isMe(*jid)) return;
    auto iq = rosterSet(*jid);
    iq->element("query")->element("item")->setAttribute("subscription", "remove");
    send(iq);
}

void XMPPRoster::setNickname(const std::string& nickname, const std::optional<JID>& jid) {
    if (!jid) return;
    auto iq = rosterSet(*jid);
    iq->element("query")->element("item")->setAttribute("name", nickname);
    send(iq);
}

void XMPPRoster::acceptPresenceSubscriptionRequestFrom(const std::optional<JID>& jid, bool addToRoster) {
    if (!jid) return;
    // Unlike the other senders, this one does not check isMe; the addUser call that follows does
    // check it.
    sendPresence("subscribed", *jid);
    // Adding back with isAccept set makes the subscribe carry the acceptance status, so the
    // requester's roster answers it automatically.
    if (addToRoster) addUser(jid, "", true);
}

void XMPPRoster::rejectPresenceSubscriptionRequestFrom(const std::optional<JID>& jid) {
    if (!jid) return;
    sendPresence("unsubscribed", *jid);
}

// --- fetching and populating

void XMPPRoster::fetchRoster() {
    auto self = std::static_pointer_cast<XMPPRoster>(shared_from_this());
    moduleQueue()->async([self] {
        // A get that is still out blocks another; kRequested is cleared only when
        // handleFetchAnswer runs, or on disconnect.
        if (self->flag(kRequested)) return;
        auto stream = self->xmppStream();
        if (!stream) return;
        auto iq = Element::make("iq");
        iq->setAttribute("type", "get");
        iq->setAttribute("id", stream->generateUUID());
        iq->addChild("query", kRosterNamespace);
        // A time-out counts as an answer without items.
        self->tracker_->addElement(
            iq,
            [weak = std::weak_ptr(self)](const ElementPtr& answer, const platform::xmpp::TrackingInfo&) {
                if (auto roster = weak.lock()) roster->handleFetchAnswer(answer);
            },
            kFetchTimeout);
        self->setFlag(kRequested, true);
        // Clearing kHeld makes the coming answer wipe and repopulate the storage, even when an
        // earlier roster was held.
        self->setFlag(kHeld, false);
        stream->sendElement(iq);
    });
}

void XMPPRoster::handleFetchAnswer(const ElementPtr& answer) {
    auto stream = xmppStream();
    auto self = std::static_pointer_cast<XMPPRoster>(shared_from_this());
    // Runs only for the first answer of a fetch. The storage is cleared before population begins,
    // so entries missing from the new roster do not survive.
    if (!flag(kHeld)) {
        if (storage_ && stream) storage_->clearAllUsersAndResources(*stream);
        setFlag(kPopulating, true);
        multicastDelegate_.invoke([self](XMPPRosterDelegate& d) { d.xmppRosterDidBeginPopulating(*self); });
        if (storage_ && stream) storage_->beginRosterPopulation(*stream);
    }
    // A null answer, which is the time-out, still runs the begin and end steps, leaving an empty
    // roster marked as held.
    if (answer)
        if (auto query = answer->element("query", kRosterNamespace))
            for (const auto& item : query->elements("item")) {
                // Listeners hear each item before the storage stores it.
                multicastDelegate_.invoke(
                    [self, item](XMPPRosterDelegate& d) { d.xmppRosterDidReceiveRosterItem(*self, item); });
                if (storage_ && stream) storage_->handleRosterItem(item, *stream);
            }
    if (!flag(kHeld)) {
        setFlag(kHeld, true);
        setFlag(kPopulating, false);
        multicastDelegate_.invoke([self](XMPPRosterDelegate& d) { d.xmppRosterDidEndPopulating(*self); });
        if (storage_ && stream) storage_->endRosterPopulation(*stream);
        // Moving the list out and clearing it leaves earlyPresences_ empty before the replay. Now
        // that kHeld is set, these presences reach the storage in arrival order. For example, two
        // presences buffered during the fetch are handled right after the end-of-population event.
        auto early = std::move(earlyPresences_);
        earlyPresences_.clear();
        for (const auto& presence : early) handlePresence(presence);
    }
    // Cleared last, so a fetchRoster queued meanwhile is still refused until this answer is fully
    // applied.
    setFlag(kRequested, false);
}

// --- incoming stanzas

bool XMPPRoster::xmppStreamDidReceiveIQ(Stream& stream, const ElementPtr& iq) {
    auto query = iq->element("query", kRosterNamespace);
    // Returning false leaves IQs without a roster query to the other modules.
    if (!query) return false;
    const std::string type = iq->type();
    if (type == "set") {
        // Only my own server or account may change my roster.
        const std::string from = iq->attributeString("from");
        if (!from.empty()) {
            auto sender = JID::parse(from);
            // A push from any other sender is not claimed (false); an empty "from" is accepted as
            // coming from my own server.
            if (!sender || !sender->isBare() || !sender->isEqual(stream.myJID(), JID::Bare)) return false;
        }
        auto self = std::static_pointer_cast<XMPPRoster>(shared_from_this());
        multicastDelegate_.invoke([self, iq](XMPPRosterDelegate& d) { d.xmppRosterDidReceiveRosterPush(*self, iq); });
        for (const auto& item : query->elements("item")) {
            multicastDelegate_.invoke(
                [self, item](XMPPRosterDelegate& d) { d.xmppRosterDidReceiveRosterItem(*self, item); });
            const std::string subscription = item->attributeString("subscription");
            // Before the roster is held, only items with a real subscription or a pending outgoing
            // request are stored. For example, subscription="both" or ask="subscribe" is stored,
            // while subscription="none" without ask is skipped. Once the roster is held, every
            // item is stored.
            const bool rosterItem =
                (!subscription.empty() && subscription != "none") || item->attributeString("ask") == "subscribe";
            if (storage_ && (flag(kHeld) || rosterItem)) storage_->handleRosterItem(item, stream);
        }
    } else if (type == "result") {
        // The tracker matches the result by its id to the fetch callback.
        tracker_->invokeForElement(iq);
    }
    // An error answer is not taken as the answer: the get ends by its time-out.
    return true;
}

void XMPPRoster::xmppStreamDidReceivePresence(Stream&, const ElementPtr& presence) {
    // Until a roster is held, presences are buffered only while a fetch is out and are otherwise
    // dropped, unless rosterless operation is on.
    if (!flag(kHeld) && !config(kRosterless)) {
        if (flag(kRequested)) earlyPresences_.push_back(presence);
        return;
    }
    handlePresence(presence);
}

void XMPPRoster::handlePresence(const ElementPtr& presence) {
    const std::string type = presence->type();
    auto from = JID::parse(presence->attributeString("from"));
    auto self = std::static_pointer_cast<XMPPRoster>(shared_from_this());
    if (type == "subscribe") {
        auto status = presence->element("status");
        // Only a "subscribe" that has a sender, carries exactly "[resp:true]" and arrives with
        // auto-accept on is answered here. Anything else, including that status with auto-accept
        // off, becomes a friend request for the listeners.
        if (from && status && status->stringValue() == kAcceptStatus && config(kAutoAccept)) {
            const JID bare = from->bareJID();
            sendPresence("subscribed", bare);
            multicastDelegate_.invoke(
                [self, bare](XMPPRosterDelegate& d) { d.xmppRosterDidAcceptedByBuddy(*self, bare); });
        } else {
            multicastDelegate_.invoke([self, presence](XMPPRosterDelegate& d) {
                d.xmppRosterDidReceivePresenceSubscriptionRequest(*self, presence);
            });
        }
        return;
    }
    if (type == "unsubscribed") {
        if (!from) return;
        const JID bare = from->bareJID();
        // Listeners get the bare address, so one event covers every resource of the peer.
        multicastDelegate_.invoke([self, bare](XMPPRosterDelegate& d) { d.xmppRosterDidRemovedByBuddy(*self, bare); });
        return;
    }
    // Room presences are checked only now, so a room's subscribe or unsubscribed still reaches the
    // friend events above. Every other type goes to the storage.
    if (isRoomPresence(*presence)) return;
    auto stream = xmppStream();
    if (storage_ && stream) storage_->handlePresence(presence, *stream);
}

bool XMPPRoster::isRoomPresence(const Element& presence) const {
    // Expired module pointers are skipped. The first live recognizer that claims the presence
    // wins.
    for (const auto& weak : mucModules_)
        if (auto module = weak.lock())
            if (auto muc = std::dynamic_pointer_cast<XMPPRoomPresenceRecognizer>(module))
                if (muc->isMUCRoomPresence(presence)) return true;
    return false;
}

void XMPPRoster::xmppStreamDidSendPresence(Stream& stream, const ElementPtr& presence) {
    if (presence->type() != "unavailable" || presence->hasAttribute("to")) return;
    if (storage_) storage_->clearAllResources(stream);
    earlyPresences_.clear();
}

// --- stream life

void XMPPRoster::xmppStreamDidAuthenticate(Stream&) {
    // With auto-fetch off, the application must call fetchRoster itself.
    if (config(kAutoFetch)) fetchRoster();
}

void XMPPRoster::xmppStreamDidDisconnect(Stream& stream, const std::optional<platform::xmpp::Error>&) {
    if (storage_) {
        // Auto-clear drops the users as well; otherwise the users stay and only the online
        // resources go.
        if (config(kAutoClear))
            storage_->clearAllUsersAndResources(stream);
        else
            storage_->clearAllResources(stream);
    }
    // Resetting both flags lets the next authentication fetch again, and makes its answer
    // repopulate the storage from empty.
    setFlag(kRequested, false);
    setFlag(kHeld, false);
    earlyPresences_.clear();
}

void XMPPRoster::didActivate(Stream& stream) {
    // Collects every stream module that can recognise room presences, and replaces the list on the
    // module queue.
    std::vector<std::weak_ptr<platform::xmpp::Module>> rooms;
    for (const auto& module : stream.modules())
        if (std::dynamic_pointer_cast<XMPPRoomPresenceRecognizer>(module)) rooms.push_back(module);
    moduleQueue()->async(
        [self = std::static_pointer_cast<XMPPRoster>(shared_from_this()), rooms] { self->mucModules_ = rooms; });
}

// Dropping the tracked ids means a pending fetch callback will not fire after deactivation.
void XMPPRoster::willDeactivate(Stream&) { tracker_->removeAllIDs(); }

void XMPPRoster::xmppStreamDidRegisterModule(Stream&, const std::shared_ptr<platform::xmpp::Module>& module) {
    // Only modules that can recognise room presences are kept, and they are held weakly.
    if (std::dynamic_pointer_cast<XMPPRoomPresenceRecognizer>(module)) mucModules_.push_back(module);
}

void XMPPRoster::xmppStreamWillUnregisterModule(Stream&, const std::shared_ptr<platform::xmpp::Module>& module) {
    // Removes the leaving module, and also any entries whose module has already expired.
    std::erase_if(mucModules_, [&](const std::weak_ptr<platform::xmpp::Module>& m) {
        auto held = m.lock();
        return !held || held == module;
    });
}

void XMPPRoster::notifyRosterStorageEvent(std::function<void(platform::xmpp::RosterStorageDelegate&)> event) {
    // Listeners derive from the storage delegate, so each storage event is replayed on every
    // listener.
    multicastDelegate_.invoke([event = std::move(event)](XMPPRosterDelegate& d) { event(d); });
}
