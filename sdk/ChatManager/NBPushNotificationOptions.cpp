/*
 * Reads the service's user record into these options, builds the body that changes them on the
 * server, and picks the silenced group ids out of a user record. A single truth test reads flags,
 * numbers and texts alike. While no-disturb is all day, the hour reads rewrite the window to 0 and
 * 24. Each public method here takes the record's lock; windowHour relies on its caller holding it.
 */
#include "sdk/ChatManager/NBPushNotificationOptions.h"

#include "platform/foundation/TextCase.h"
#include "sdk/Utility/catagory/NSDictionary+SafeValue.h"

using platform::Value;

namespace {

// A value's truth: a flag, a non-zero number, or a text starting (after blanks, a sign and zeros)
// with Y, T or 1-9. Anything else is false.
bool truthOf(const Value& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_float()) return value.get<double>() != 0;
    if (value.is_number()) return safeIntegerValueForKey(Value{{"v", value}}, "v") != 0;
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return false;
    // Example: " -007" skips the blank, the sign and the zeros and stops at '7', so it is true.
    // "0" runs to the end and is false, and "no" is false.
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

uint64_t NBPushNotificationOptions::windowHour(uint64_t& hour, uint64_t allDay) {
    // Stores the all-day hour into the field too, so the field keeps 0 or 24 after a later status
    // change.
    if (noDisturbStatus_ == kNoDisturbAllDay) hour = allDay;
    return hour;
}

uint64_t NBPushNotificationOptions::noDisturbingStartH() {
    std::lock_guard lock(mutex_);
    return windowHour(noDisturbingStartH_, 0);
}

uint64_t NBPushNotificationOptions::noDisturbingEndH() {
    std::lock_guard lock(mutex_);
    return windowHour(noDisturbingEndH_, 24);
}

void NBPushNotificationOptions::updateFromUserRecord(const Value& record) {
    if (!record.is_object()) return;
    std::lock_guard lock(mutex_);
    if (auto nickname = safeStringValueForKey(record, "nickname"); !nickname.empty() && record["nickname"].is_string())
        nickname_ = nickname;
    displayStyle_ = safeIntegerValueForKey(record, "notification_display_style");
    const auto noDisturbing = record.find("notification_no_disturbing");
    // A missing or false switch clears both hours to kNoHour and turns no-disturb off. The minutes
    // are left as they were.
    if (noDisturbing != record.end() && truthOf(*noDisturbing)) {
        auto take = [&](const char* key, uint64_t& field) {
            // A key absent from the record leaves that field's earlier value.
            if (record.contains(key)) field = uint64_t(safeIntegerValueForKey(record, key));
        };
        take("notification_no_disturbing_start", noDisturbingStartH_);
        take("notification_no_disturbing_startM", noDisturbingStartM_);
        take("notification_no_disturbing_end", noDisturbingEndH_);
        take("notification_no_disturbing_endM", noDisturbingEndM_);
        // The status follows from the hours: start 0 and end 24 is all day, while start 22 and end
        // 7 is a window.
        noDisturbStatus_ = noDisturbingStartH_ == 0 && noDisturbingEndH_ == 24 ? kNoDisturbAllDay : kNoDisturbWindow;
    } else {
        noDisturbingStartH_ = kNoHour;
        noDisturbingEndH_ = kNoHour;
        noDisturbStatus_ = kNoDisturbOff;
    }
}

Value NBPushNotificationOptions::serverBody() {
    std::lock_guard lock(mutex_);
    Value body = Value::object();
    // A status still at -1 sends no no-disturb keys at all.
    if (noDisturbStatus_ >= 0) {
        body["notification_no_disturbing"] = noDisturbStatus_ != kNoDisturbOff;
        if (noDisturbStatus_ != kNoDisturbOff) {
            body["notification_no_disturbing_start"] = windowHour(noDisturbingStartH_, 0);
            body["notification_no_disturbing_end"] = windowHour(noDisturbingEndH_, 24);
        }
    }
    if (displayStyle_ >= 0) body["notification_display_style"] = displayStyle_;
    if (nickname_ && !nickname_->empty()) body["nickname"] = *nickname_;
    return body;
}

std::vector<std::string> NBPushNotificationOptions::ignoredGroupIdsFromUserRecord(const Value& record) {
    std::vector<std::string> groupIds;
    if (!record.is_object()) return groupIds;
    const size_t prefixLength = std::string(kIgnoreKeyPrefix).size();
    for (const auto& [key, value] : record.items()) {
        // Example: "Notification_Ignore_42" set to "yes" yields "42". A key that is only the
        // prefix adds nothing.
        if (platform::lowercaseString(key).find(kIgnoreKeyPrefix) == std::string::npos || !truthOf(value)) continue;
        if (key.size() > prefixLength) groupIds.push_back(key.substr(prefixLength));
    }
    return groupIds;
}
