#pragma once
// Push options and silenced groups as the application reaches them through the chat manager; the
// push manager holds both. The blocking forms run their REST call on the caller's thread; the
// asynchronous ignore forms and the delegate form of the options run on a global queue, while the
// options' completion form blocks its caller and then posts the block to the given queue (the main
// queue when none).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/NBPushNotificationOptions.h"
#include "sdk/Core/NBError.h"

class IChatManagerPushNotification : public virtual IChatManagerBase {
public:
    using PushOptions = std::shared_ptr<NBPushNotificationOptions>;
    using GroupIds = std::vector<std::string>;
    using PushOptionsCompletion = std::function<void(const PushOptions&, const std::optional<NBError>&)>;
    using IgnoredGroupsCompletion = std::function<void(const std::optional<GroupIds>&, const std::optional<NBError>&)>;
    using PushQueue = std::shared_ptr<platform::dispatch::Queue>;

    // The held options after the service took these; none on a REST failure.
    virtual PushOptions updatePushOptions(const PushOptions& options, std::optional<NBError>* error) = 0;
    virtual void asyncUpdatePushOptions(const PushOptions& options) = 0;
    virtual void asyncUpdatePushOptions(const PushOptions& options, PushOptionsCompletion completion,
                                        PushQueue queue) = 0;
    // The new list of silenced groups; none on failure.
    virtual std::optional<GroupIds> ignoreGroupPushNotification(const std::string& groupId, bool ignore,
                                                                std::optional<NBError>* error) = 0;
    virtual void asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore) = 0;
    virtual void asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore,
                                                  IgnoredGroupsCompletion completion, PushQueue queue) = 0;
    // The held options record itself.
    virtual PushOptions pushNotificationOptions() = 0;
    // A copy of the silenced groups.
    virtual GroupIds ignoredGroupIds() = 0;
    virtual GroupIds ignoredGroupList() { return ignoredGroupIds(); }
};
