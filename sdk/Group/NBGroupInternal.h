#pragma once
// The working half of a group, one per NBGroup: the group's known state (subject, description,
// style, counts, owner, admins, members, bans, occupant map) and its keyed waits. The record that
// owns it is held weakly.
//
// Every field is read and written under the part's own lock, from any thread: the store's
// callers, the room's listeners and the application read and write one group at the same time.
// Reads return copies; each list update replaces the list whole.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/Group/NBGroupOccupantMap.h"
#include "sdk/Group/NBGroupStyleSetting.h"

class NBGroup;
class NBSemaphoreTracker;

class NBGroupInternal {
public:
    using UsernameList = std::vector<std::string>;
    // Answers the group ids whose push notifications the user turned off.
    using IgnoredGroupIdsSource = std::function<std::vector<std::string>()>;

    // A part for `groupId` owned by `group` (held weakly), with an empty occupant map, the
    // default style setting, empty texts and lists and zero counts.
    static std::shared_ptr<NBGroupInternal> initWithGroupId(const std::string& groupId,
                                                            const std::shared_ptr<NBGroup>& group);
    // Cancels every wait still pending on this group: each blocked operation returns cancelled.
    ~NBGroupInternal();
    NBGroupInternal(const NBGroupInternal&) = delete;
    NBGroupInternal& operator=(const NBGroupInternal&) = delete;

    const std::string& groupId() const { return groupId_; }

    // The owning record, or null once it has ended.
    std::shared_ptr<NBGroup> group() const;
    void setGroup(const std::shared_ptr<NBGroup>& group);

    std::string groupSubject() const;
    void setGroupSubject(std::string subject);
    std::string groupDescription() const;
    void setGroupDescription(std::string description);
    NBGroupStyleSetting groupSetting() const;
    void setGroupSetting(const NBGroupStyleSetting& setting);
    int64_t groupOccupantsCount() const;
    void setGroupOccupantsCount(int64_t count);
    int64_t groupOnlineOccupantsCount() const;
    void setGroupOnlineOccupantsCount(int64_t count);

    // The owner's user name; "" while unknown.
    std::string owner() const;
    void setOwner(std::string owner);
    // Users with the admin affiliation: here, members who blocked the group's messages.
    UsernameList admins() const;
    void setAdmins(UsernameList admins);
    UsernameList members() const;
    void setMembers(UsernameList members);
    // Banned users.
    UsernameList bans() const;
    void setBans(UsernameList bans);

    NBGroupOccupantMap occupantMap() const;
    void setOccupantMap(NBGroupOccupantMap map);
    void addOccupantToMap(const NBGroupOccupant& occupant);
    std::optional<NBGroupOccupant> occupantWithUsername(const std::string& username) const;

    // This group's keyed waits, made on first use.
    std::shared_ptr<NBSemaphoreTracker> semaphoreTracker();
    void setSemaphoreTracker(std::shared_ptr<NBSemaphoreTracker> tracker);

    // True unless the group id is among the ignored groups of the push options.
    bool isPushNotificationEnabled() const;
    // The push manager installs its source of ignored group ids here; without one no group is
    // ignored. Kept as a hook so that the group records need not link the push manager.
    static void setIgnoredGroupIdsSource(IgnoredGroupIdsSource source);

private:
    NBGroupInternal(std::string groupId, const std::shared_ptr<NBGroup>& group);

    const std::string groupId_;

    mutable std::mutex mutex_;
    std::weak_ptr<NBGroup> group_;
    NBGroupOccupantMap occupantMap_;
    std::string groupSubject_;
    std::string groupDescription_;
    std::shared_ptr<NBSemaphoreTracker> semaphoreTracker_;
    NBGroupStyleSetting groupSetting_;
    int64_t groupOccupantsCount_ = 0;
    int64_t groupOnlineOccupantsCount_ = 0;
    UsernameList members_;
    UsernameList admins_;
    UsernameList bans_;
    std::string owner_;
};
