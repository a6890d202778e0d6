// Push options and silenced groups of the chat manager: the push manager holds and changes them;
// the chat manager adds its call forms and its delegate events.
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBCompletion.h"
#include "sdk/ChatManager/NBPushManager.h"

using platform::dispatch::Queue;

// The push manager's answer is returned, not the options passed in, and the push manager fills the
// error slot through the pointer.
NBChatManager::PushOptions NBChatManager::updatePushOptions(const PushOptions& options, std::optional<NBError>* error) {
    return NBPushManager::sharedInstance()->updateServerPushNotification(options, error);
}

void NBChatManager::asyncUpdatePushOptions(const PushOptions& options) {
    // The task holds the manager weakly, so a manager released before the global queue runs the
    // task sends no update and no event.
    Queue::global()->async([service = weak(this), options] {
        auto self = service.lock();
        if (!self) return;
        std::optional<NBError> error;
        auto held = self->updatePushOptions(options, &error);
        // Both values are copied into the event, so each delegate gets the options the push
        // manager returned together with the error, on its own queue.
        self->events().invoke([held, error](IChatManagerDelegate& d) { d.didUpdatePushOptions(held, error); });
    });
}

// Unlike the other completion forms, the update runs on the caller's thread.
void NBChatManager::asyncUpdatePushOptions(const PushOptions& options, PushOptionsCompletion completion,
                                           PushQueue queue) {
    // There is no hop to another queue, so the caller blocks until the push manager answers; only
    // the completion is handed to the given queue.
    std::optional<NBError> error;
    auto held = updatePushOptions(options, &error);
    nb_complete(queue, completion, held, error);
}

std::optional<NBChatManager::GroupIds> NBChatManager::ignoreGroupPushNotification(const std::string& groupId,
                                                                                  bool ignore,
                                                                                  std::optional<NBError>* error) {
    return NBPushManager::sharedInstance()->ignoreGroupPushNotification(groupId, ignore, error);
}

void NBChatManager::asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore) {
    // Unlike the options form, the task holds the manager strongly, so the manager lives until the
    // task has run and the event is always sent.
    auto self = shared(this);
    Queue::global()->async([self, groupId, isIgnore] {
        std::optional<NBError> error;
        auto groupIds = self->ignoreGroupPushNotification(groupId, isIgnore, &error);
        // The group ids go out exactly as the push manager returned them, with the error beside
        // them.
        self->events().invoke(
            [groupIds, error](IChatManagerDelegate& d) { d.didIgnoreGroupPushNotification(groupIds, error); });
    });
}

void NBChatManager::asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore,
                                                     IgnoredGroupsCompletion completion, PushQueue queue) {
    auto self = shared(this);
    // The completion and its queue are copied into the task: the update runs on the global queue,
    // then nb_complete delivers the result on the given queue.
    Queue::global()->async([self, groupId, isIgnore, completion, queue] {
        std::optional<NBError> error;
        auto groupIds = self->ignoreGroupPushNotification(groupId, isIgnore, &error);
        nb_complete(queue, completion, groupIds, error);
    });
}

// These read straight from the push manager; the chat manager keeps no copy, so they show whatever
// the push manager holds now.
NBChatManager::PushOptions NBChatManager::pushNotificationOptions() {
    return NBPushManager::sharedInstance()->pushNotificationOptions();
}

NBChatManager::GroupIds NBChatManager::ignoredGroupIds() { return NBPushManager::sharedInstance()->ignoredGroupIds(); }
