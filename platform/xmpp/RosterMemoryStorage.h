#pragma once
// In-memory roster storage: the roster's users by bare address with their resources, fed by the
// roster module with roster items and presences. Its events go to the roster's listeners through
// the parent it was configured with.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/xmpp/Element.h"
#include "platform/xmpp/JID.h"

namespace platform::xmpp {

class Stream;

struct RosterResource {
    JID jid;
    ElementPtr presence;
    Date presenceDate;
    int64_t priority = 0;
};

// A snapshot of one user.
struct RosterUser {
    JID jid;  // bare
    std::string nickname;
    std::vector<std::string> groups;
    std::string subscription = "none";
    std::string ask;
    bool isOnline = false;
    bool isPendingApproval = false;
    // 0 none, 1 "to", 2 "from", 3 "both".
    int subscriptionState = 0;
    std::map<std::string, RosterResource> resources;  // by resource
    std::optional<RosterResource> primaryResource;    // highest priority, then latest presence
};
using RosterUserPtr = std::shared_ptr<const RosterUser>;

class RosterMemoryStorage;

// The storage's events, sent to the roster's listeners.
class RosterStorageDelegate {
public:
    virtual ~RosterStorageDelegate() = default;
    virtual void xmppRosterDidPopulate(RosterMemoryStorage&) {}
    virtual void xmppRosterDidAddUser(RosterMemoryStorage&, const RosterUserPtr&) {}
    virtual void xmppRosterDidUpdateUser(RosterMemoryStorage&, const RosterUserPtr&) {}
    virtual void xmppRosterDidRemoveUser(RosterMemoryStorage&, const RosterUserPtr&) {}
    virtual void xmppRosterDidAddResource(RosterMemoryStorage&, const RosterResource&, const RosterUserPtr&) {}
    virtual void xmppRosterDidUpdateResource(RosterMemoryStorage&, const RosterResource&, const RosterUserPtr&) {}
    virtual void xmppRosterDidRemoveResource(RosterMemoryStorage&, const RosterResource&, const RosterUserPtr&) {}
};

// What the storage needs of the roster that owns it.
class RosterStorageParent {
public:
    virtual ~RosterStorageParent() = default;
    // Delivers a storage event to the roster's listeners.
    virtual void notifyRosterStorageEvent(std::function<void(RosterStorageDelegate&)> event) = 0;
    // Presences from addresses not in the roster add a user without subscription.
    virtual bool allowRosterlessOperation() const = 0;
};

class RosterMemoryStorage : public std::enable_shared_from_this<RosterMemoryStorage> {
public:
    static std::shared_ptr<RosterMemoryStorage> create();

    // A storage serves one roster; false when another parent already has it.
    bool configureWithParent(const std::shared_ptr<RosterStorageParent>& parent);

    void beginRosterPopulation(Stream& stream);
    void endRosterPopulation(Stream& stream);
    bool isPopulating() const;
    void handleRosterItem(const ElementPtr& item, Stream& stream);
    void handlePresence(const ElementPtr& presence, Stream& stream);
    void clearAllUsersAndResources(Stream& stream);
    void clearAllResources(Stream& stream);

    RosterUserPtr userForJID(const JID& jid) const;
    bool userExistsWithJID(const JID& jid) const;
    std::vector<RosterUserPtr> unsortedUsers() const;

private:
    RosterMemoryStorage() = default;
    void notify(std::function<void(RosterStorageDelegate&, RosterMemoryStorage&)> event);
    static void refresh(RosterUser& user);

    mutable std::mutex mutex_;
    std::weak_ptr<RosterStorageParent> parent_;
    bool configured_ = false;
    bool populating_ = false;
    std::map<std::string, RosterUser> users_;  // by bare address
};

}  // namespace platform::xmpp
