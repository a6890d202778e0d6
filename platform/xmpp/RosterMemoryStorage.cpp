/*
 * Keeps the roster's users by bare address in a mutex-guarded map, fed roster items and presences
 * by the roster, and reports each change through the configured parent. Each handler edits the map
 * under the lock, copies the affected user into a snapshot and only then notifies, so no event is
 * sent while the mutex is held. Between beginRosterPopulation and endRosterPopulation roster items
 * update the map silently and one populate event is sent at the end. refresh recomputes the
 * derived fields after every edit.
 */
#include "platform/xmpp/RosterMemoryStorage.h"

#include "platform/xmpp/Stream.h"

namespace platform::xmpp {

std::shared_ptr<RosterMemoryStorage> RosterMemoryStorage::create() {
    return std::shared_ptr<RosterMemoryStorage>(new RosterMemoryStorage());
}

bool RosterMemoryStorage::configureWithParent(const std::shared_ptr<RosterStorageParent>& parent) {
    std::lock_guard lock(mutex_);
    // Configuring again with the same parent succeeds; a different parent is refused, including
    // any new parent once the first one has expired.
    if (configured_ && parent_.lock() != parent) return false;
    parent_ = parent;
    configured_ = true;
    return true;
}

void RosterMemoryStorage::notify(std::function<void(RosterStorageDelegate&, RosterMemoryStorage&)> event) {
    std::shared_ptr<RosterStorageParent> parent;
    {
        std::lock_guard lock(mutex_);
        // The parent is held weakly; it is locked here and called after the mutex is released.
        parent = parent_.lock();
    }
    if (!parent) return;
    parent->notifyRosterStorageEvent([self = shared_from_this(), event](RosterStorageDelegate& d) { event(d, *self); });
}

void RosterMemoryStorage::refresh(RosterUser& user) {
    const auto& s = user.subscription;
    // Maps the subscription to 1 for to, 2 for from, 3 for both, and 0 for none or any other text.
    user.subscriptionState = s == "to" ? 1 : s == "from" ? 2 : s == "both" ? 3 : 0;
    // Pending approval is an outgoing subscribe not yet granted: subscription from with ask
    // subscribe gives true, while subscription to with ask subscribe gives false.
    user.isPendingApproval = (s == "none" || s == "from") && user.ask == "subscribe";
    user.isOnline = !user.resources.empty();
    user.primaryResource.reset();
    // Keeps the highest priority and breaks ties by the later presence date: resources at 5
    // (older), 5 (newer) and 10 give the one at 10, while two at 5 give the newer. With no
    // resources primaryResource stays empty.
    for (const auto& [name, r] : user.resources) {
        if (!user.primaryResource || r.priority > user.primaryResource->priority ||
            (r.priority == user.primaryResource->priority && r.presenceDate > user.primaryResource->presenceDate))
            user.primaryResource = r;
    }
}

void RosterMemoryStorage::beginRosterPopulation(Stream&) {
    std::lock_guard lock(mutex_);
    populating_ = true;
}

void RosterMemoryStorage::endRosterPopulation(Stream&) {
    {
        std::lock_guard lock(mutex_);
        populating_ = false;
    }
    notify([](RosterStorageDelegate& d, RosterMemoryStorage& s) { d.xmppRosterDidPopulate(s); });
}

bool RosterMemoryStorage::isPopulating() const {
    std::lock_guard lock(mutex_);
    return populating_;
}

void RosterMemoryStorage::handleRosterItem(const ElementPtr& item, Stream&) {
    auto jid = JID::parse(item->attributeString("jid"));
    if (!jid) return;
    std::string key = jid->bare();
    RosterUserPtr snapshot;
    enum { None, Added, Updated, Removed } change = None;
    {
        std::lock_guard lock(mutex_);
        auto it = users_.find(key);
        if (item->attributeString("subscription") == "remove") {
            if (it == users_.end()) return;
            // The copy is taken before erasing so the removal event still shows the user's last
            // state.
            snapshot = std::make_shared<RosterUser>(it->second);
            users_.erase(it);
            change = Removed;
        } else {
            change = it == users_.end() ? Added : Updated;
            // operator[] creates the entry for a new user; an existing user's resources are kept,
            // since only roster fields are overwritten.
            RosterUser& user = users_[key];
            user.jid = jid->bareJID();
            user.nickname = item->attributeString("name");
            user.subscription = item->attributeString("subscription");
            if (user.subscription.empty()) user.subscription = "none";
            user.ask = item->attributeString("ask");
            user.groups.clear();
            for (auto& g : item->elements("group")) user.groups.push_back(g->stringValue());
            refresh(user);
            snapshot = std::make_shared<RosterUser>(user);
        }
        if (populating_) return;  // a population reports itself once, at its end
    }
    if (change == Added)
        notify([snapshot](RosterStorageDelegate& d, RosterMemoryStorage& s) { d.xmppRosterDidAddUser(s, snapshot); });
    if (change == Updated)
        notify(
            [snapshot](RosterStorageDelegate& d, RosterMemoryStorage& s) { d.xmppRosterDidUpdateUser(s, snapshot); });
    if (change == Removed)
        notify(
            [snapshot](RosterStorageDelegate& d, RosterMemoryStorage& s) { d.xmppRosterDidRemoveUser(s, snapshot); });
}

void RosterMemoryStorage::handlePresence(const ElementPtr& presence, Stream& stream) {
    auto from = JID::parse(presence->attributeString("from"));
    if (!from) return;
    std::string type = presence->type();
    if (!type.empty() && type != "unavailable") return;  // subscriptions and errors are the roster's
    // Presences from the account's own bare address are never stored.
    if (from->isEqual(stream.myJID(), JID::Bare)) return;
    std::shared_ptr<RosterStorageParent> parent;
    {
        std::lock_guard lock(mutex_);
        parent = parent_.lock();
    }
    bool rosterless = parent && parent->allowRosterlessOperation();

    RosterUserPtr added, snapshot;
    std::optional<RosterResource> resource;
    enum { None, AddedResource, UpdatedResource, RemovedResource } change = None;
    {
        std::lock_guard lock(mutex_);
        auto it = users_.find(from->bare());
        if (it == users_.end()) {
            // Without rosterless operation unknown addresses are dropped; an unavailable presence
            // never creates a user, even with it.
            if (!rosterless || type == "unavailable") return;
            RosterUser user;
            user.jid = from->bareJID();
            refresh(user);
            it = users_.emplace(from->bare(), user).first;
            // This snapshot has no resources; the resource event that follows carries the updated
            // user.
            added = std::make_shared<RosterUser>(user);
        }
        RosterUser& user = it->second;
        if (type == "unavailable") {
            auto r = user.resources.find(from->resource());
            if (r == user.resources.end()) return;
            resource = r->second;
            user.resources.erase(r);
            change = RemovedResource;
        } else {
            // Priority defaults to 0, and the arrival time is what refresh uses to break priority
            // ties.
            RosterResource r{*from, presence, Date::now(), 0};
            auto priority = presence->element("priority");
            // strtoll gives 0 for text that is not a number, so a malformed priority counts as 0.
            if (priority) r.priority = std::strtoll(priority->stringValue().c_str(), nullptr, 10);
            // A repeated presence from the same resource replaces the stored one and reports an
            // update, not an add.
            change = user.resources.count(from->resource()) ? UpdatedResource : AddedResource;
            user.resources[from->resource()] = r;
            resource = r;
        }
        refresh(user);
        snapshot = std::make_shared<RosterUser>(user);
    }
    if (added) notify([added](RosterStorageDelegate& d, RosterMemoryStorage& s) { d.xmppRosterDidAddUser(s, added); });
    // Every path that reaches this point has set resource.
    auto r = *resource;
    if (change == AddedResource)
        notify([r, snapshot](RosterStorageDelegate& d, RosterMemoryStorage& s) {
            d.xmppRosterDidAddResource(s, r, snapshot);
        });
    if (change == UpdatedResource)
        notify([r, snapshot](RosterStorageDelegate& d, RosterMemoryStorage& s) {
            d.xmppRosterDidUpdateResource(s, r, snapshot);
        });
    if (change == RemovedResource)
        notify([r, snapshot](RosterStorageDelegate& d, RosterMemoryStorage& s) {
            d.xmppRosterDidRemoveResource(s, r, snapshot);
        });
}

void RosterMemoryStorage::clearAllUsersAndResources(Stream&) {
    std::lock_guard lock(mutex_);
    users_.clear();
}

// Users stay but lose every resource, so refresh marks each offline with no primary resource; no
// events are sent.
void RosterMemoryStorage::clearAllResources(Stream&) {
    std::lock_guard lock(mutex_);
    for (auto& [key, user] : users_) {
        user.resources.clear();
        refresh(user);
    }
}

RosterUserPtr RosterMemoryStorage::userForJID(const JID& jid) const {
    std::lock_guard lock(mutex_);
    auto it = users_.find(jid.bare());
    return it == users_.end() ? nullptr : std::make_shared<RosterUser>(it->second);
}

bool RosterMemoryStorage::userExistsWithJID(const JID& jid) const {
    std::lock_guard lock(mutex_);
    return users_.count(jid.bare()) > 0;
}

std::vector<RosterUserPtr> RosterMemoryStorage::unsortedUsers() const {
    std::lock_guard lock(mutex_);
    std::vector<RosterUserPtr> out;
    for (const auto& [key, user] : users_) out.push_back(std::make_shared<RosterUser>(user));
    return out;
}

}  // namespace platform::xmpp
