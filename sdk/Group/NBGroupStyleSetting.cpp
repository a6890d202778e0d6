/*
 * Only the lower-case setter clamps, e.g. 1000 becomes 500.
 */
#include "sdk/Group/NBGroupStyleSetting.h"

#include <algorithm>

void NBGroupStyleSetting::setgroupMaxUsersCount(int64_t count) {
    groupMaxUsersCount_ = std::clamp(count, kMinClampedMaxUsersCount, kMaxClampedMaxUsersCount);
}
