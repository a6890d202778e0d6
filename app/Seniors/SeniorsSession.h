#pragma once
// What the seniors' screens read of the session and of reply records.
#include <string>

#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "platform/foundation/Value.h"

namespace seniors {

// The logged-in member's id as text.
inline std::string userId() { return Utility::convertToString(DataModel::getModel().UserId()); }

// The member `key` of a record; an empty value when the record is no object or lacks it.
inline const platform::Value& member(const platform::Value& data, const char* key) {
    static const platform::Value none;
    return data.is_object() && data.contains(key) ? data[key] : none;
}

}  // namespace seniors
