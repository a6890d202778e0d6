#pragma once
// What a group tells its delegate (the chat manager): that this client is out of the group.
#include <cstdint>
#include <memory>

class NBGroup;

// Why this client is out of a group.
enum NBGroupLeaveReason : int64_t {
    NBGroupLeaveReasonBeRemoved = 1,  // removed by the owner
    NBGroupLeaveReasonUserLeave = 2,  // left of its own accord
    NBGroupLeaveReasonDestroyed = 3,  // the group was destroyed
};

// A member's affiliation in a group's room: 0 "member", 1 "admin", 2 "owner".
enum NBGroupOccupantRole : int64_t {
    NBGroupOccupantRoleMember = 0,
    NBGroupOccupantRoleAdmin = 1,  // here: a member who blocked the group's messages
    NBGroupOccupantRoleOwner = 2,
};

class NBGroupDelegate {
public:
    virtual ~NBGroupDelegate() = default;
    // Called on the group's queue. `group` is null when the record has ended meanwhile.
    virtual void groupDidLeaveWithReason(const std::shared_ptr<NBGroup>& /*group*/, NBGroupLeaveReason /*reason*/) {}
};
