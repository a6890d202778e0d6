#pragma once
// The named notifications that reach an open chat screen from the group detail and the call screen.
// "RemoveAllMessages" and "ExitGroup" carry the group id as their user info (a text);
// "insertCallMessage" carries the call-history message as its object, valid while the post runs.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"

class NBMessage;

namespace chatnotifications {

inline constexpr const char* kRemoveAllMessages = "RemoveAllMessages";
inline constexpr const char* kExitGroup = "ExitGroup";
inline constexpr const char* kInsertCallMessage = "insertCallMessage";

// Posts the group's notification ("RemoveAllMessages" or "ExitGroup") with its id.
inline void postGroupNotification(const char* name, const std::string& groupId) {
    platform::NotificationCenter::defaultCenter().post(name, nullptr, platform::Value(groupId));
}
// The group id a group notification carries; none when it carries no text.
inline std::optional<std::string> groupIdOf(const platform::Notification& notification) {
    if (!notification.userInfo.is_string()) return std::nullopt;
    return notification.userInfo.get<std::string>();
}

inline void postInsertCallMessage(const std::shared_ptr<NBMessage>& message) {
    platform::NotificationCenter::defaultCenter().post(kInsertCallMessage, message ? &message : nullptr);
}
// The message of an "insertCallMessage" post; none without an object.
inline std::shared_ptr<NBMessage> callMessageOf(const platform::Notification& notification) {
    if (!notification.object) return nullptr;
    return *static_cast<const std::shared_ptr<NBMessage>*>(notification.object);
}

}  // namespace chatnotifications
