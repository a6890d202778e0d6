#include "sdk/Group/NBGroup.h"

#include <algorithm>
#include <unordered_map>

#include "sdk/Core/NBConfigManager.h"

namespace {

// Group id -> the live record. Entries are held weakly; the record's deleter removes its own
// entry, so the table holds only records somebody still holds (or is about to release).
struct GroupTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<NBGroup>> groups;
};

// Never destroyed: records held by other process-wide objects may end after static destruction.
GroupTable& groupTable() {
    static auto* table = new GroupTable;
    return *table;
}

// The logged-in user name; none when nobody is logged in, so that an unknown owner or an empty
// name in a list never matches.
std::optional<std::string> loginAccount() {
    auto account = NBConfigManager::shareManager()->loginAccount();
    if (account && account->empty()) return std::nullopt;
    return account;
}

bool contains(const NBGroup::UsernameList& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::shared_ptr<NBGroup> NBGroup::initWithGroupId(const std::string& groupId, NBIgnoredGroupIdsSource ignoredGroupIds) {
    std::shared_ptr<NBGroup> group(new NBGroup(std::move(ignoredGroupIds)));
    group->internal_ = NBGroupInternal::initWithGroupId(groupId, group);
    return group;
}

std::shared_ptr<NBGroup> NBGroup::groupWithId(const std::string& groupId, NBIgnoredGroupIdsSource ignoredGroupIds) {
    auto& table = groupTable();
    std::lock_guard lock(table.mutex);
    auto& entry = table.groups[groupId];
    if (auto live = entry.lock()) return live;

    // The deleter forgets the entry, unless a newer record of the id has taken it meanwhile.
    std::shared_ptr<NBGroup> group(new NBGroup(std::move(ignoredGroupIds)), [groupId](NBGroup* ending) {
        {
            auto& table = groupTable();
            std::lock_guard lock(table.mutex);
            auto found = table.groups.find(groupId);
            if (found != table.groups.end() && found->second.expired()) table.groups.erase(found);
        }
        delete ending;  // outside the lock: ending the internal part releases its waiters
    });
    group->internal_ = NBGroupInternal::initWithGroupId(groupId, group);
    entry = group;
    return group;
}

NBGroup::~NBGroup() {
    if (internal_) internal_->end();
}

std::shared_ptr<NBGroupInternal> NBGroup::internal() const {
    std::lock_guard lock(mutex_);
    return internal_;
}

void NBGroup::setInternal(std::shared_ptr<NBGroupInternal> internal) {
    {
        std::lock_guard lock(mutex_);
        internal_.swap(internal);
    }
    // The previous part ends here, outside the lock.
    if (internal && internal != this->internal()) internal->end();
}

bool NBGroup::isEqual(const std::shared_ptr<const NBGroup>& other) const {
    return other && other->groupId() == groupId();
}

std::string NBGroup::groupId() const {
    auto part = internal();
    return part ? part->groupId() : std::string();
}

std::string NBGroup::groupSubject() const {
    auto part = internal();
    return part ? part->groupSubject() : std::string();
}

std::string NBGroup::groupDescription() const {
    auto part = internal();
    return part ? part->groupDescription() : std::string();
}

int64_t NBGroup::groupOccupantsCount() const {
    auto part = internal();
    return part ? part->groupOccupantsCount() : 0;
}

int64_t NBGroup::groupOnlineOccupantsCount() const {
    auto part = internal();
    return part ? part->groupOnlineOccupantsCount() : 0;
}

NBGroupStyleSetting NBGroup::groupSetting() const {
    auto part = internal();
    return part ? part->groupSetting() : NBGroupStyleSetting();
}

bool NBGroup::isPushNotificationEnabled() const {
    auto part = internal();
    if (!part || !ignoredGroupIds_) return true;
    const auto ids = ignoredGroupIds_();  // outside the record's lock: the source takes its own
    return !contains(ids, part->groupId());
}

std::string NBGroup::owner() const {
    auto part = internal();
    return part ? part->owner() : std::string();
}

std::optional<NBGroupOccupant> NBGroup::occupantWithUsername(const std::string& username) const {
    auto part = internal();
    return part ? part->occupantWithUsername(username) : std::nullopt;
}

bool NBGroup::isPublic() const {
    const auto style = groupSetting().groupStyle();
    return style != NBGroupStylePrivateOnlyOwnerInvite && style != NBGroupStylePrivateMemberCanInvite;
}

bool NBGroup::isBlocked() const {
    auto part = internal();
    const auto account = loginAccount();
    return part && account && contains(part->admins(), *account);
}

NBGroup::UsernameList NBGroup::members() const {
    auto part = internal();
    if (!part) return {};
    auto names = part->members();
    const auto admins = part->admins();
    names.insert(names.end(), admins.begin(), admins.end());
    return names;
}

std::optional<NBGroup::UsernameList> NBGroup::bans() const {
    auto part = internal();
    const auto account = loginAccount();
    if (!part || !account || part->owner() != *account) return std::nullopt;
    return part->bans();
}

NBGroup::UsernameList NBGroup::occupants() const {
    auto part = internal();
    if (!part) return {};
    auto owner = part->owner();
    if (owner.empty()) return {};
    UsernameList names{std::move(owner)};
    const auto admins = part->admins();
    const auto members = part->members();
    names.insert(names.end(), admins.begin(), admins.end());
    names.insert(names.end(), members.begin(), members.end());
    return names;
}
