#pragma once
// A group as the application sees it. The record holds nothing but its internal part
// (NBGroupInternal); every property is read from that part on each call, a few of them derived
// with the logged-in user name.
//
// One live record per group id: groupWithId answers the record somebody still holds, so state
// learned through one holder is seen by all. The id table never keeps a record alive.
//
// Its push flag asks the source of ignored group ids it was made with (NBIgnoredGroupIds.h); a
// live record answered by groupWithId keeps the source it was made with.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/Group/NBGroupInternal.h"
#include "sdk/Group/NBGroupOccupant.h"
#include "sdk/Group/NBGroupStyleSetting.h"
#include "sdk/Group/NBIgnoredGroupIds.h"

class INBGroup {
public:
    virtual ~INBGroup() = default;
    virtual std::shared_ptr<NBGroupInternal> internal() const = 0;
    virtual void setInternal(std::shared_ptr<NBGroupInternal> internal) = 0;
};

class NBGroup : public INBGroup, public std::enable_shared_from_this<NBGroup> {
public:
    using UsernameList = NBGroupInternal::UsernameList;

    // The live record of `groupId`, or a new one (entered in the id table) asking
    // `ignoredGroupIds` when nobody holds one. Safe from any thread.
    static std::shared_ptr<NBGroup> groupWithId(const std::string& groupId,
                                                NBIgnoredGroupIdsSource ignoredGroupIds = nullptr);
    // A new record with a new internal part for `groupId`, outside the id table.
    static std::shared_ptr<NBGroup> initWithGroupId(const std::string& groupId,
                                                    NBIgnoredGroupIdsSource ignoredGroupIds = nullptr);

    // The record's end is its group's end: its internal part cancels its waits and lets go of
    // its room, even while an operation still holds the part.
    ~NBGroup() override;
    NBGroup(const NBGroup&) = delete;
    NBGroup& operator=(const NBGroup&) = delete;

    // Never null for a record made here; after setInternal(nullptr) every property reads empty.
    // A replaced part ends (see NBGroupInternal::end).
    std::shared_ptr<NBGroupInternal> internal() const override;
    void setInternal(std::shared_ptr<NBGroupInternal> internal) override;

    // Equal when `other` is a record with the same group id.
    bool isEqual(const std::shared_ptr<const NBGroup>& other) const;

    // Read from the internal part.
    std::string groupId() const;
    std::string groupSubject() const;
    std::string groupDescription() const;
    int64_t groupOccupantsCount() const;
    int64_t groupOnlineOccupantsCount() const;
    NBGroupStyleSetting groupSetting() const;
    // True unless the group id is among the ignored ones of the record's source (true without one).
    bool isPushNotificationEnabled() const;
    // "" while unknown.
    std::string owner() const;
    std::optional<NBGroupOccupant> occupantWithUsername(const std::string& username) const;

    // False for styles 0 and 1, true for every other value.
    bool isPublic() const;
    // The logged-in user is among the admins, which is how a member who blocked the group's
    // messages is recorded.
    bool isBlocked() const;
    // The members followed by the admins (members who blocked the group are members too).
    UsernameList members() const;
    // The ban list, shown only to the owner: none unless the logged-in user is the known owner.
    std::optional<UsernameList> bans() const;
    // Empty while the owner is unknown; otherwise the owner, the admins, then the members.
    UsernameList occupants() const;

private:
    explicit NBGroup(NBIgnoredGroupIdsSource ignoredGroupIds) : ignoredGroupIds_(std::move(ignoredGroupIds)) {}

    const NBIgnoredGroupIdsSource ignoredGroupIds_;
    mutable std::mutex mutex_;  // guards internal_ alone; setInternal may race with the readers
    std::shared_ptr<NBGroupInternal> internal_;
};
