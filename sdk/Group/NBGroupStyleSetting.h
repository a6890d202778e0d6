#pragma once
// What kind of group a group is and how many members it may have. A plain value: holders copy it,
// and it takes no locks of its own.
#include <cstdint>

// The numbers are stored (the store's "groupStyle" column) and fill the room configuration form:
// never renumber them.
enum NBGroupStyle : int64_t {
    NBGroupStylePrivateOnlyOwnerInvite = 0,
    NBGroupStylePrivateMemberCanInvite = 1,
    NBGroupStylePublicJoinNeedApproval = 2,
    NBGroupStylePublicOpenJoin = 3,
    NBGroupStylePublicAnonymous = 4,
};

class NBGroupStyleSetting {
public:
    static constexpr int64_t kDefaultMaxUsersCount = 200;
    static constexpr int64_t kMinClampedMaxUsersCount = 3;
    static constexpr int64_t kMaxClampedMaxUsersCount = 500;

    // Style 0, at most 200 members.
    NBGroupStyleSetting() = default;

    // Any number is kept; only the values of NBGroupStyle have a meaning.
    int64_t groupStyle() const { return groupStyle_; }
    void setGroupStyle(int64_t style) { groupStyle_ = style; }

    int64_t groupMaxUsersCount() const { return groupMaxUsersCount_; }
    // Kept as given, without any check: creation values, the store and the room use this one.
    void setGroupMaxUsersCount(int64_t count) { groupMaxUsersCount_ = count; }
    // The other setter (mind the lower-case "g"): clamps the count to 3..500.
    void setgroupMaxUsersCount(int64_t count);

    bool operator==(const NBGroupStyleSetting&) const = default;

private:
    int64_t groupStyle_ = NBGroupStylePrivateOnlyOwnerInvite;
    int64_t groupMaxUsersCount_ = kDefaultMaxUsersCount;
};
