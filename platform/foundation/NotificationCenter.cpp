/*
 * Keeps observers as shared records in one vector under one mutex, in the order they were added.
 * Adding and removing hold the mutex. post copies out the matching records under the mutex and
 * calls their blocks after releasing it, so a block may add or remove observers without
 * deadlocking. Each record's removed flag is set during removal and checked just before each call,
 * which stops later calls to a removed observer within a post already running.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace platform {

struct NotificationCenter::Observer {
    Observer(Token token, std::string name, const void* object, const void* owner, Block block)
        : token(token), name(std::move(name)), object(object), owner(owner), block(std::move(block)) {}

    Token token;
    std::string name;
    const void* object;
    const void* owner;
    Block block;
    // Atomic because post reads it without the mutex while a removal on another thread may set it.
    std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: queue threads post and remove observers until the process ends.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const void* object, Block block,
                                                          const void* owner) {
    std::lock_guard lock(mutex_);
    // Tokens count up from 1, so none is 0.
    Token token = nextToken_++;
    observers_.push_back(std::make_shared<Observer>(token, name, object, owner, std::move(block)));
    return token;
}

template <typename Match>
void NotificationCenter::removeIf(Match match) {
    std::vector<std::shared_ptr<Observer>> removed;  // their blocks are destroyed outside the lock
    // The guard is made after removed, so it unlocks before removed is destroyed.
    std::lock_guard lock(mutex_);
    // stable_partition moves the matches to the tail and keeps the rest in order of addition,
    // which is the order post calls them in.
    auto end = std::stable_partition(observers_.begin(), observers_.end(),
                                     [&](const std::shared_ptr<Observer>& o) { return !match(*o); });
    for (auto it = end; it != observers_.end(); ++it) {
        (*it)->removed = true;
        removed.push_back(std::move(*it));
    }
    observers_.erase(end, observers_.end());
}

size_t NotificationCenter::observerCount(const void* owner) {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(observers_.begin(), observers_.end(),
                                [owner](const std::shared_ptr<Observer>& o) { return o->owner == owner; }));
}

void NotificationCenter::removeObserver(Token token) {
    removeIf([token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::removeObserver(const void* owner) {
    // A null owner would match every registration added without an owner, so it removes nothing.
    if (!owner) return;
    removeIf([owner](const Observer& o) { return o.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name, const void* object) {
    if (!owner) return;
    removeIf([&](const Observer& o) {
        return o.owner == owner && (name.empty() || o.name == name) && (!object || o.object == object);
    });
}

void NotificationCenter::post(const std::string& name, const void* object, const Value& userInfo) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_) {
            // An observer with no sender matches any sender; one with a sender matches only posts
            // from that same pointer.
            if (observer->name == name && (!observer->object || observer->object == object))
                matching.push_back(observer);
        }
    }
    Notification notification{name, object, userInfo};
    for (const auto& observer : matching) {
        if (!observer->removed) observer->block(notification);
    }
}

}  // namespace platform
