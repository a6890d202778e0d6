#include "sdk/Group/NBGroupInternal.h"

#include <algorithm>

#include "sdk/Core/NBSemaphoreTracker.h"

namespace {

struct IgnoredGroupIds {
    std::mutex mutex;
    NBGroupInternal::IgnoredGroupIdsSource source;
};

// Never destroyed: groups may still ask while the process exits.
IgnoredGroupIds& ignoredGroupIds() {
    static auto* ignored = new IgnoredGroupIds;
    return *ignored;
}

}  // namespace

std::shared_ptr<NBGroupInternal> NBGroupInternal::initWithGroupId(const std::string& groupId,
                                                                  const std::shared_ptr<NBGroup>& group) {
    return std::shared_ptr<NBGroupInternal>(new NBGroupInternal(groupId, group));
}

NBGroupInternal::NBGroupInternal(std::string groupId, const std::shared_ptr<NBGroup>& group)
    : groupId_(std::move(groupId)), group_(group) {}

NBGroupInternal::~NBGroupInternal() {
    // A waiter may hold the tracker itself: cancel explicitly rather than rely on its end.
    if (semaphoreTracker_) semaphoreTracker_->removeAll();
}

std::shared_ptr<NBGroup> NBGroupInternal::group() const {
    std::lock_guard lock(mutex_);
    return group_.lock();
}

void NBGroupInternal::setGroup(const std::shared_ptr<NBGroup>& group) {
    std::lock_guard lock(mutex_);
    group_ = group;
}

std::string NBGroupInternal::groupSubject() const {
    std::lock_guard lock(mutex_);
    return groupSubject_;
}

void NBGroupInternal::setGroupSubject(std::string subject) {
    std::lock_guard lock(mutex_);
    groupSubject_ = std::move(subject);
}

std::string NBGroupInternal::groupDescription() const {
    std::lock_guard lock(mutex_);
    return groupDescription_;
}

void NBGroupInternal::setGroupDescription(std::string description) {
    std::lock_guard lock(mutex_);
    groupDescription_ = std::move(description);
}

NBGroupStyleSetting NBGroupInternal::groupSetting() const {
    std::lock_guard lock(mutex_);
    return groupSetting_;
}

void NBGroupInternal::setGroupSetting(const NBGroupStyleSetting& setting) {
    std::lock_guard lock(mutex_);
    groupSetting_ = setting;
}

int64_t NBGroupInternal::groupOccupantsCount() const {
    std::lock_guard lock(mutex_);
    return groupOccupantsCount_;
}

void NBGroupInternal::setGroupOccupantsCount(int64_t count) {
    std::lock_guard lock(mutex_);
    groupOccupantsCount_ = count;
}

int64_t NBGroupInternal::groupOnlineOccupantsCount() const {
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
    occupantMap_.addOccupantToMap(occupant);
}

std::optional<NBGroupOccupant> NBGroupInternal::occupantWithUsername(const std::string& username) const {
    std::lock_guard lock(mutex_);
    return occupantMap_.occupantWithUsername(username);
}

std::shared_ptr<NBSemaphoreTracker> NBGroupInternal::semaphoreTracker() {
    std::lock_guard lock(mutex_);
    if (!semaphoreTracker_) semaphoreTracker_ = std::make_shared<NBSemaphoreTracker>();
    return semaphoreTracker_;
}

void NBGroupInternal::setSemaphoreTracker(std::shared_ptr<NBSemaphoreTracker> tracker) {
    std::lock_guard lock(mutex_);
    semaphoreTracker_ = std::move(tracker);
}

bool NBGroupInternal::isPushNotificationEnabled() const {
    IgnoredGroupIdsSource source;
    {
        auto& ignored = ignoredGroupIds();
        std::lock_guard lock(ignored.mutex);
        source = ignored.source;
    }
    if (!source) return true;
    const auto ids = source();  // outside the lock: the source takes its own
    return std::find(ids.begin(), ids.end(), groupId_) == ids.end();
}

void NBGroupInternal::setIgnoredGroupIdsSource(IgnoredGroupIdsSource source) {
    auto& ignored = ignoredGroupIds();
    std::lock_guard lock(ignored.mutex);
    ignored.source = std::move(source);
}
