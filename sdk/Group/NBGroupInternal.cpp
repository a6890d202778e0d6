/*
 * Builds a group's working part and ties it to its chat room and the session, then serves its
 * state through locked accessors. initWithGroupId makes the part, turns the group id into a room
 * address through the username converter, builds the room on the global queue, points the room
 * back at the part, seeds its texts and starts listening. end() cancels pending waits and then
 * undoes the listening. The destructor calls end(), so a dropped part also stops listening.
 * Subject, description, style and counts prefer the room's values whenever a room exists and fall
 * back to the fields kept here.
 */
#include "sdk/Group/NBGroupInternal.h"

#include "platform/xmpp/RoomStorage.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

std::shared_ptr<NBGroupInternal> NBGroupInternal::initWithGroupId(const std::string& groupId,
                                                                  const std::shared_ptr<NBGroup>& group) {
    // Plain new, because the constructor is private and std::make_shared cannot reach it.
    std::shared_ptr<NBGroupInternal> part(new NBGroupInternal(groupId, group));
    // With an empty id the part has no room, so every room-backed getter below reads only the
    // local fields.
    if (groupId.empty()) return part;

    // An address that does not parse leaves the part room-less, the same as an empty id.
    auto address = platform::xmpp::JID::parse(part->usernameConverter()->groupId2Key(groupId, nullptr));
    if (!address) return part;
    // The room gets in-memory storage and the part's group_queue(), which is the global queue.
    part->xmppRoom_ = XMPPRoom::initWithRoomStorage(std::make_shared<platform::xmpp::RoomMemoryStorage>(), *address,
                                                    part->group_queue());
    if (!part->xmppRoom_) return part;
    part->xmppRoom_->setGroupInternal(part);
    // This copies the part's texts into the room so both start equal. The constructor set only the
    // id and the group, so these texts are still empty here.
    part->xmppRoom_->setRoomSubject(part->groupSubject_);
    part->xmppRoom_->setRoomDescription(part->groupDescription_);
    // This must come after the part is owned by a shared_ptr, because registerNotifications calls
    // shared_from_this(). That is why it is not in the constructor.
    part->registerNotifications();
    return part;
}

NBGroupInternal::NBGroupInternal(std::string groupId, const std::shared_ptr<NBGroup>& group)
    : groupId_(std::move(groupId)), group_(group) {}

// end() undoes the registration through the raw this pointer, so it still works here, where
// shared_from_this() no longer can.
NBGroupInternal::~NBGroupInternal() { end(); }

void NBGroupInternal::registerNotifications() {
    if (!xmppRoom_) return;
    // Clears any earlier registration first, so the part is never added twice as a delegate to the
    // session or the room.
    unregisterNotifications();
    // Both on the room's own serial queue: this part's events run one at a time, in order.
    auto self = shared_from_this();
    // The flag is raised before any delegate is added, so unregisterNotifications already sees
    // this registration as soon as the part can receive events.
    registered_ = true;
    XMPPManager::sharedInstance()->addDelegate(self, xmppRoom_->moduleQueue());
    xmppRoom_->addDelegate(self, xmppRoom_->moduleQueue());
    XMPPManager::sharedInstance()->activateRoom(xmppRoom_);
}

void NBGroupInternal::unregisterNotifications() {
    // Only a registration is undone: a room that was never activated is not detached (which would
    // race with its coming activation).
    if (!xmppRoom_ || !registered_.exchange(false)) return;
    XMPPManager::sharedInstance()->deactivateRoom(xmppRoom_);
    xmppRoom_->removeDelegate(this);
    XMPPManager::sharedInstance()->removeDelegate(this);
}

void NBGroupInternal::end() {
    // Only the first call goes on; for example, a destructor that runs after an explicit end()
    // does nothing.
    if (ended_.exchange(true)) return;
    std::shared_ptr<NBSemaphoreTracker> tracker;
    {
        // The tracker is copied under the lock and cancelled outside it, so the part's lock is not
        // held while waits are cancelled. A part that never made a tracker has nothing to cancel,
        // and end() does not create one.
        std::lock_guard lock(mutex_);
        tracker = semaphoreTracker_;
    }
    // A waiter may hold the tracker itself: cancel explicitly rather than rely on its end.
    if (tracker) tracker->removeAll();
    unregisterNotifications();
}

std::shared_ptr<XMPPRoom> NBGroupInternal::xmppRoom() const { return xmppRoom_; }

std::shared_ptr<platform::dispatch::Queue> NBGroupInternal::group_queue() const {
    // Every part returns the same global queue, while room and session events use the room's
    // moduleQueue().
    return platform::dispatch::Queue::global();
}

std::shared_ptr<IUsernameConverter> NBGroupInternal::usernameConverter() {
    std::lock_guard lock(mutex_);
    // Made on the first call, then the same converter is returned each time after that.
    if (!usernameConverter_) usernameConverter_ = std::make_shared<NBUsernameConverter>();
    return usernameConverter_;
}

XMPPChatroomConfigInfo NBGroupInternal::configuration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

void NBGroupInternal::setConfiguration(XMPPChatroomConfigInfo configuration) {
    std::lock_guard lock(mutex_);
    configuration_ = std::move(configuration);
}

std::shared_ptr<NBGroupDelegate> NBGroupInternal::delegate() const {
    std::lock_guard lock(mutex_);
    // Returns null once the delegate has been destroyed, since only a weak reference is kept.
    return delegate_.lock();
}

void NBGroupInternal::setDelegate(const std::shared_ptr<NBGroupDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

bool NBGroupInternal::isDestroyingOrLeavingGroup() const {
    std::lock_guard lock(mutex_);
    return isDestroyingOrLeavingGroup_;
}

void NBGroupInternal::setIsDestroyingOrLeavingGroup(bool value) {
    std::lock_guard lock(mutex_);
    isDestroyingOrLeavingGroup_ = value;
}

std::shared_ptr<NBGroup> NBGroupInternal::group() const {
    std::lock_guard lock(mutex_);
    return group_.lock();
}

void NBGroupInternal::setGroup(const std::shared_ptr<NBGroup>& group) {
    std::lock_guard lock(mutex_);
    group_ = group;
}

// The room's texts, setting and counts win while a room exists; the room is never called under
// this part's lock (its readers run on the room's queue).
std::string NBGroupInternal::groupSubject() const {
    // While a room exists, the local field is still written by the setter but is never read here.
    if (xmppRoom_) return xmppRoom_->roomSubject();
    std::lock_guard lock(mutex_);
    return groupSubject_;
}

void NBGroupInternal::setGroupSubject(std::string subject) {
    // The room is updated first, outside the lock, and then the local copy is written under the
    // lock.
    if (xmppRoom_) xmppRoom_->setRoomSubject(subject);
    std::lock_guard lock(mutex_);
    groupSubject_ = std::move(subject);
}

std::string NBGroupInternal::groupDescription() const {
    if (xmppRoom_) return xmppRoom_->roomDescription();
    std::lock_guard lock(mutex_);
    return groupDescription_;
}

void NBGroupInternal::setGroupDescription(std::string description) {
    if (xmppRoom_) xmppRoom_->setRoomDescription(description);
    std::lock_guard lock(mutex_);
    groupDescription_ = std::move(description);
}

NBGroupStyleSetting NBGroupInternal::groupSetting() const {
    if (xmppRoom_) return xmppRoom_->roomSetting();
    std::lock_guard lock(mutex_);
    return groupSetting_;
}

void NBGroupInternal::setGroupSetting(const NBGroupStyleSetting& setting) {
    if (xmppRoom_) xmppRoom_->setRoomSetting(setting);
    std::lock_guard lock(mutex_);
    groupSetting_ = setting;
}

// The room's counts once it has learned them from the server; until then the ones kept here (the
// store's, for a group loaded from it).
int64_t NBGroupInternal::groupOccupantsCount() const {
    // A zero count from the room counts as not yet known. For example, if the room reports 0 and
    // the local count is 12, the result is 12; if the room reports 5, the result is 5. The setter
    // below writes only the local value.
    if (xmppRoom_)
        if (const auto count = xmppRoom_->roomOccupantsCount()) return count;
    std::lock_guard lock(mutex_);
    return groupOccupantsCount_;
}

void NBGroupInternal::setGroupOccupantsCount(int64_t count) {
    std::lock_guard lock(mutex_);
    groupOccupantsCount_ = count;
}

int64_t NBGroupInternal::groupOnlineOccupantsCount() const {
    if (xmppRoom_)
        if (const auto count = xmppRoom_->roomOnlineOccupantsCount()) return count;
    std::lock_guard lock(mutex_);
    return groupOnlineOccupantsCount_;
}

void NBGroupInternal::setGroupOnlineOccupantsCount(int64_t count) {
    std::lock_guard lock(mutex_);
    groupOnlineOccupantsCount_ = count;
}

std::string NBGroupInternal::owner() const {
    std::lock_guard lock(mutex_);
    return owner_;
}

void NBGroupInternal::setOwner(std::string owner) {
    std::lock_guard lock(mutex_);
    owner_ = std::move(owner);
}

NBGroupInternal::UsernameList NBGroupInternal::admins() const {
    std::lock_guard lock(mutex_);
    return admins_;
}

void NBGroupInternal::setAdmins(UsernameList admins) {
    std::lock_guard lock(mutex_);
    admins_ = std::move(admins);
}

NBGroupInternal::UsernameList NBGroupInternal::members() const {
    std::lock_guard lock(mutex_);
    return members_;
}

void NBGroupInternal::setMembers(UsernameList members) {
    std::lock_guard lock(mutex_);
    members_ = std::move(members);
}

NBGroupInternal::UsernameList NBGroupInternal::bans() const {
    std::lock_guard lock(mutex_);
    return bans_;
}

void NBGroupInternal::setBans(UsernameList bans) {
    std::lock_guard lock(mutex_);
    bans_ = std::move(bans);
}

NBGroupOccupantMap NBGroupInternal::occupantMap() const {
    std::lock_guard lock(mutex_);
    return occupantMap_;
}

void NBGroupInternal::setOccupantMap(NBGroupOccupantMap map) {
    std::lock_guard lock(mutex_);
    occupantMap_ = std::move(map);
}

void NBGroupInternal::addOccupantToMap(const NBGroupOccupant& occupant) {
    std::lock_guard lock(mutex_);
    // The map's own insert runs under the part's lock, so concurrent readers see either the old
    // map or the updated one.
    occupantMap_.addOccupantToMap(occupant);
}

std::optional<NBGroupOccupant> NBGroupInternal::occupantWithUsername(const std::string& username) const {
    std::lock_guard lock(mutex_);
    return occupantMap_.occupantWithUsername(username);
}

std::shared_ptr<NBSemaphoreTracker> NBGroupInternal::semaphoreTracker() {
    std::lock_guard lock(mutex_);
    // Created on first use. end() cancels only the tracker stored at that moment, so a tracker set
    // later is not cancelled.
    if (!semaphoreTracker_) semaphoreTracker_ = std::make_shared<NBSemaphoreTracker>();
    return semaphoreTracker_;
}

void NBGroupInternal::setSemaphoreTracker(std::shared_ptr<NBSemaphoreTracker> tracker) {
    std::lock_guard lock(mutex_);
    semaphoreTracker_ = std::move(tracker);
}
