#pragma once
// Named notifications within the process.
//
// An observer is a block registered for a notification name and, optionally, one sender object
// (nullptr: any sender). post() runs the matching blocks synchronously on the posting thread, in
// the order they were added. Observers may be added and removed from any thread, also from inside
// a block while a post is running: a removed observer is not called again, even later in that
// same post, and an observer added during a post is first called by the next post. A removal does
// not wait for a call already running on another thread, so blocks should hold what they use
// (for example a weak pointer to their owner).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender
    Value userInfo;                // null when the poster gave none
};

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    using Token = uint64_t;  // never 0

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers a block for the name and sender (nullptr: any sender). The owner (usually the
    // observing object's this) lets removeObserver(owner) take all of its registrations at once.
    Token addObserver(const std::string& name, const void* object, Block block, const void* owner = nullptr);

    void removeObserver(Token token);
    // Every registration of the owner.
    void removeObserver(const void* owner);
    // The owner's registrations for this name ("": any name) and this sender (nullptr: any sender).
    void removeObserver(const void* owner, const std::string& name, const void* object);

    void post(const std::string& name, const void* object = nullptr, const Value& userInfo = Value());
    // How many registrations the owner still holds (an owner that is gone must hold none).
    size_t observerCount(const void* owner);

private:
    struct Observer;
    template <typename Match>
    void removeIf(Match match);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    Token nextToken_ = 1;
};

}  // namespace platform
