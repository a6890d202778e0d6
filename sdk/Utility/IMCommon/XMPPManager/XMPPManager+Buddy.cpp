// Friends on the session: requests, acceptance, refusal and removal through the roster module,
// and the session's buddy list and buddy groups kept from the roster's events.
#include <algorithm>
#include <map>

#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

using platform::xmpp::ElementPtr;
using platform::xmpp::JID;
using platform::xmpp::RosterMemoryStorage;
using platform::xmpp::RosterUser;
using platform::xmpp::RosterUserPtr;

namespace {

// Keeps the session's friends in step with the roster module. Add, remove, accept and reject
// requests are passed to the roster on the session's queue, and the roster answers later through
// the event callbacks below. A populate event rebuilds buddyList_ and groupList_ from scratch.
// Single adds, removes, updates and presence changes edit the held entries in place, each list
// under its own lock. Readers get deep copies of the lists, and delegates get copies or strings,
// so nothing outside holds the shared entries; kDefaultGroupName names the group that collects
// buddies without groups.
constexpr const char* kDefaultGroupName = "default";

// Deep copy: each entry is cloned into a new shared object, so a caller can change the result
// without touching the list held under buddyListLock_.
XMPPBuddyList copies(const XMPPBuddyList& list) {
    XMPPBuddyList out;
    out.reserve(list.size());
    for (const auto& buddy : list) out.push_back(std::make_shared<XMPPBuddyData>(*buddy));
    return out;
}

// The same deep copy for groups, taken before a group list leaves groupListLock_.
XMPPBuddyGroupList copies(const XMPPBuddyGroupList& list) {
    XMPPBuddyGroupList out;
    out.reserve(list.size());
    for (const auto& group : list) out.push_back(std::make_shared<XMPPBuddyGroupData>(*group));
    return out;
}

// Matches the stored jid string exactly, so callers pass a bare JID; returns end() when the jid is
// absent.
XMPPBuddyList::iterator findBuddy(XMPPBuddyList& list, const std::string& jid) {
    return std::find_if(list.begin(), list.end(), [&](const auto& buddy) { return buddy->jid() == jid; });
}

// Every group named by a buddy, and "default" with the buddies that have none.
XMPPBuddyGroupList groupsOfBuddies(const XMPPBuddyList& buddies) {
    // std::map keeps names sorted, so the groups come out in name order. A buddy in two groups
    // appears in both member lists, and buddies with an empty jid are left out.
    std::map<std::string, std::vector<std::string>> members;
    std::vector<std::string> ungrouped;
    for (const auto& buddy : buddies) {
        if (buddy->jid().empty()) continue;
        if (buddy->groups().empty()) ungrouped.push_back(buddy->jid());
        for (const auto& name : buddy->groups()) members[name].push_back(buddy->jid());
    }
    // Assigned even when no buddy is ungrouped, so the result always has a "default" group,
    // possibly empty.
    members[kDefaultGroupName] = std::move(ungrouped);
    XMPPBuddyGroupList groups;
    for (auto& [name, jids] : members) groups.push_back(std::make_shared<XMPPBuddyGroupData>(name, std::move(jids)));
    return groups;
}

}  // namespace

// --- requests

bool XMPPManager::runRosterRequest(const std::string& jid,
                                   const std::function<void(XMPPRoster&, const std::optional<JID>&)>& request) {
    // Returns false only when not connected. A missing roster still gives true with nothing sent,
    // and the request is passed the parsed address as an optional.
    if (!isConnected()) return false;
    auto address = JID::parse(jid);
    auto roster = xmppRoster();
    auto work = [&] {
        if (roster) request(*roster, address);
    };
    // Runs inline when already on the session's queue rather than syncing onto the queue it is
    // running on. Otherwise sync keeps the caller blocked, so the references captured by work and
    // by request stay valid until it returns.
    if (xmppQueue_->isCurrent())
        work();
    else
        xmppQueue_->sync(work);
    return true;
}

// The shorter overloads pass no groups and isAccept false.
bool XMPPManager::addBuddy(const std::string& jid, const std::string& message) { return addBuddy(jid, message, {}); }

bool XMPPManager::addBuddy(const std::string& jid, const std::string& message, const std::vector<std::string>& groups) {
    return addBuddy(jid, message, groups, false);
}

bool XMPPManager::addBuddy(const std::string& jid, const std::string& message, const std::vector<std::string>& groups,
                           bool isAccept) {
    return runRosterRequest(jid, [&](XMPPRoster& roster, const std::optional<JID>& address) {
        roster.addUser(address, groups, message, isAccept);
    });
}

// With removeFromRemoteParty the roster entry itself is removed. Without it, only the presence
// subscription to that user is dropped and the entry stays.
bool XMPPManager::removeBuddy(const std::string& jid, bool removeFromRemoteParty) {
    return runRosterRequest(jid, [&](XMPPRoster& roster, const std::optional<JID>& address) {
        if (removeFromRemoteParty)
            roster.removeUser(address);
        else
            roster.unsubscribePresenceFromUser(address);
    });
}

bool XMPPManager::acceptBuddyRequest(const std::string& jid, bool addToRoster) {
    return runRosterRequest(jid, [&](XMPPRoster& roster, const std::optional<JID>& address) {
        roster.acceptPresenceSubscriptionRequestFrom(address, addToRoster);
    });
}

bool XMPPManager::rejectBuddyRequest(const std::string& jid, const std::string& /*reason*/) {
    return runRosterRequest(jid, [&](XMPPRoster& roster, const std::optional<JID>& address) {
        roster.rejectPresenceSubscriptionRequestFrom(address);
    });
}

// With no roster this gives no error and fetches nothing; a roster that has already been requested
// gives BuddyListRequested. The list itself arrives later through xmppRosterDidPopulate.
std::optional<NBError> XMPPManager::fetchBuddyList() {
    auto roster = xmppRoster();
    if (!roster) return std::nullopt;
    if (roster->hasRequestedRoster()) return NBError::make(NBErrorCode::BuddyListRequested);
    roster->fetchRoster();
    return std::nullopt;
}

// The lock is held only while copying, so the returned list never shares entries with buddyList_.
XMPPBuddyList XMPPManager::buddyList() const {
    std::lock_guard lock(buddyListLock_);
    return copies(buddyList_);
}

XMPPBuddyGroupList XMPPManager::buddyGroupList() const {
    std::lock_guard lock(groupListLock_);
    return copies(groupList_);
}

// --- roster events

void XMPPManager::xmppRosterDidPopulate(RosterMemoryStorage& storage) {
    // Users for which createBuddyFromRosterUser returns null are left out.
    XMPPBuddyList list;
    for (const auto& user : storage.unsortedUsers())
        if (auto buddy = XMPPBuddyData::createBuddyFromRosterUser(*user)) list.push_back(buddy);
    {
        std::lock_guard lock(buddyListLock_);
        buddyList_ = list;
    }
    // The two locks are taken one after the other, never together, and the groups are rebuilt from
    // the new list rather than patched.
    XMPPBuddyGroupList groups = groupsOfBuddies(list);
    {
        std::lock_guard lock(groupListLock_);
        groupList_ = groups;
    }
    // While reconnecting, the update notifications are held back and only the fetched list goes
    // out. changed equals the full list, since every entry counts as new.
    if (loginState() != XMPPLoginStateReconnecting) {
        auto changed = copies(list);
        notify([all = copies(list), changed](XMPPDelegate& d) {
            d.xmppDidUpdateBuddyList(*sharedInstance(), all, changed, true);
        });
        notify([groups = copies(groups)](XMPPDelegate& d) { d.xmppDidUpdateGroupList(*sharedInstance(), groups); });
    }
    notify([all = copies(list)](XMPPDelegate& d) { d.xmppDidFetchedBuddyList(*sharedInstance(), all); });
}

void XMPPManager::xmppRosterDidAddUser(RosterMemoryStorage&, const RosterUserPtr& user) {
    rosterUserAddedOrRemoved(*user, true);
}

void XMPPManager::xmppRosterDidRemoveUser(RosterMemoryStorage&, const RosterUserPtr& user) {
    rosterUserAddedOrRemoved(*user, false);
}

void XMPPManager::rosterUserAddedOrRemoved(const RosterUser& user, bool isAdd) {
    // A user that yields no buddy still triggers the buddy-list notification, with changed left
    // empty, but no group change.
    auto buddy = XMPPBuddyData::createBuddyFromRosterUser(user);
    XMPPBuddyList all;
    {
        std::lock_guard lock(buddyListLock_);
        if (buddy) {
            // On add, an entry with the same jid is replaced rather than duplicated. Removing an
            // unknown jid changes nothing.
            auto held = findBuddy(buddyList_, buddy->jid());
            if (isAdd && held != buddyList_.end())
                *held = buddy;
            else if (isAdd)
                buddyList_.push_back(buddy);
            else if (held != buddyList_.end())
                buddyList_.erase(held);
        }
        all = copies(buddyList_);
    }
    std::optional<XMPPBuddyList> changed;
    if (buddy) changed = XMPPBuddyList{std::make_shared<XMPPBuddyData>(*buddy)};
    notify(
        [all, changed, isAdd](XMPPDelegate& d) { d.xmppDidUpdateBuddyList(*sharedInstance(), all, changed, isAdd); });
    if (!buddy) return;

    // Only the groups the buddy names are touched, so an ungrouped buddy never changes "default"
    // here. Groups left empty by a removal stay in the list, and the group notification goes out
    // only when an add created a group.
    bool groupMade = false;
    XMPPBuddyGroupList groups;
    {
        std::lock_guard lock(groupListLock_);
        for (const auto& name : buddy->groups()) {
            auto group = std::find_if(groupList_.begin(), groupList_.end(),
                                      [&](const auto& g) { return g->groupName() == name; });
            if (isAdd) {
                if (group == groupList_.end()) {
                    groupList_.push_back(std::make_shared<XMPPBuddyGroupData>(name, std::vector<std::string>{}));
                    // push_back may reallocate, so the iterator is taken again from the new end.
                    group = groupList_.end() - 1;
                    groupMade = true;
                }
                // members() is copied, edited and set back; a jid that is already present is not
                // added twice.
                auto members = (*group)->members();
                if (std::find(members.begin(), members.end(), buddy->jid()) == members.end()) {
                    members.push_back(buddy->jid());
                    (*group)->setMembers(std::move(members));
                }
            } else if (group != groupList_.end()) {
                auto members = (*group)->members();
                std::erase(members, buddy->jid());
                (*group)->setMembers(std::move(members));
            }
        }
        groups = copies(groupList_);
    }
    if (groupMade) notify([groups](XMPPDelegate& d) { d.xmppDidUpdateGroupList(*sharedInstance(), groups); });
}

void XMPPManager::xmppRosterDidUpdateUser(RosterMemoryStorage&, const RosterUserPtr& user) {
    // The outcome is decided before the setters below, because a rejection is recognised by the
    // held entry still pending approval while the update clears it with state 0. State 2 or 3
    // counts as accepted, and anything else as a plain update.
    enum { Updated, Accepted, Rejected } outcome = Updated;
    std::shared_ptr<XMPPBuddyData> snapshot;
    {
        std::lock_guard lock(buddyListLock_);
        auto held = findBuddy(buddyList_, user->jid.bare());
        // Users not in the held list are ignored, with no notification.
        if (held == buddyList_.end()) return;
        auto& buddy = **held;
        if (buddy.isPendingApproval() && !user->isPendingApproval && user->subscriptionState == 0)
            outcome = Rejected;
        else if (user->subscriptionState == 2 || user->subscriptionState == 3)
            outcome = Accepted;
        // An empty nickname is stored as no nickname.
        buddy.setNickname(user->nickname.empty() ? std::nullopt : std::optional(user->nickname));
        buddy.setIsPendingApproval(user->isPendingApproval);
        buddy.setSubscriptionState(user->subscriptionState);
        snapshot = std::make_shared<XMPPBuddyData>(buddy);
    }
    const std::string jid = snapshot->jid();
    // Exactly one notification goes out per update, and it is made after the lock is released,
    // from the snapshot.
    switch (outcome) {
        case Rejected:
            notify([jid](XMPPDelegate& d) { d.xmppDidRejectedByBuddy(*sharedInstance(), jid); });
            break;
        case Accepted:
            notify([jid](XMPPDelegate& d) { d.xmppDidAcceptBuddySucceed(*sharedInstance(), jid); });
            break;
        case Updated:
            notify([snapshot](XMPPDelegate& d) { d.xmppDidUpdateBuddy(*sharedInstance(), snapshot); });
            break;
    }
}

// The lookup uses the bare JID, so any resource is dropped; unknown JIDs are ignored.
void XMPPManager::setBuddyState(const JID& jid, int64_t state) {
    std::lock_guard lock(buddyListLock_);
    auto held = findBuddy(buddyList_, jid.bare());
    if (held != buddyList_.end()) (*held)->setSubscriptionState(state);
}

// The held entry gets state 1 before delegates are told, and they receive the bare JID.
void XMPPManager::xmppRosterDidAcceptedByBuddy(XMPPRoster&, const JID& jid) {
    setBuddyState(jid, 1);
    notify([bare = jid.bare()](XMPPDelegate& d) { d.xmppDidAcceptedByBuddy(*sharedInstance(), bare); });
}

void XMPPManager::xmppRosterDidRemovedByBuddy(XMPPRoster&, const JID& jid) {
    setBuddyState(jid, 0);
    notify([bare = jid.bare()](XMPPDelegate& d) { d.xmppDidRemovedByBuddy(*sharedInstance(), bare); });
}

void XMPPManager::xmppRosterDidReceivePresenceSubscriptionRequest(XMPPRoster&, const ElementPtr& presence) {
    // The from attribute is passed as sent, not reduced to a bare JID. A missing or empty status
    // leaves the message empty.
    const std::string from = presence->attributeString("from");
    std::optional<std::string> message;
    if (auto status = presence->element("status"); status && !status->stringValue().empty())
        message = status->stringValue();
    notify([from, message](XMPPDelegate& d) { d.xmppDidReceiveBuddyRequest(*sharedInstance(), from, message); });
}

void XMPPManager::xmppRosterDidAddResource(RosterMemoryStorage&, const platform::xmpp::RosterResource&,
                                           const RosterUserPtr& user) {
    changeOnlineStatus(user);
}

void XMPPManager::xmppRosterDidRemoveResource(RosterMemoryStorage&, const platform::xmpp::RosterResource&,
                                              const RosterUserPtr& user) {
    changeOnlineStatus(user);
}

void XMPPManager::changeOnlineStatus(const RosterUserPtr& user) {
    auto me = ownBareJID(xmppStream().get());
    // Resource changes on the user's own bare JID are ignored.
    if (me && user->jid.isEqual(*me, JID::Bare)) return;
    std::shared_ptr<XMPPBuddyData> snapshot;
    {
        std::lock_guard lock(buddyListLock_);
        auto held = findBuddy(buddyList_, user->jid.bare());
        // Only held buddies are updated. The snapshot is taken under the lock, so the delegate
        // sees the entry as it was set.
        if (held == buddyList_.end()) return;
        (*held)->setIsOnline(user->isOnline);
        snapshot = std::make_shared<XMPPBuddyData>(**held);
    }
    notify([online = user->isOnline, snapshot](XMPPDelegate& d) {
        d.xmppDidChangedOnlineStatus(*sharedInstance(), online, snapshot);
    });
}
