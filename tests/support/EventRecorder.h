#pragma once
// Events recorded from any thread in the order they arrived, with waits for them. A test's
// listener derives from it (or holds one) and adds an event per callback.
//
// The waits block on a condition, so a listener delivered on the main queue is waited for through
// the run loop instead (testsupport::runMainUntil over events() or count()). Their time-outs only
// catch a hang: a test that expects an event not to come passes a short one of its own.
#include <algorithm>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How long a wait for an event lasts at most: long enough for a busy machine, short enough to end
// a test that hangs.
inline constexpr double kEventWaitSeconds = 30;

// The name an event is waited for by: its `name`, or the event itself when it is only a name.
template <typename Event>
const std::string& eventName(const Event& e) {
    return e.name;
}
inline const std::string& eventName(const std::string& e) { return e; }

template <typename Event>
class EventRecorder {
public:
    using Match = std::function<bool(const Event&)>;

    void add(Event e) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
        }
        arrived_.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (auto& e : events()) all.push_back(eventName(e));
        return all;
    }
    std::vector<Event> named(const std::string& name) const {
        std::vector<Event> found;
        for (auto& e : events())
            if (eventName(e) == name) found.push_back(e);
        return found;
    }
    size_t count(const Match& match) const {
        std::lock_guard lock(mutex_);
        return size_t(std::count_if(events_.begin(), events_.end(), match));
    }

    // Waits for the `count`-th event that matches (or has this name); nothing on time-out. The count
    // is an integer type so that a number of seconds cannot be taken for it.
    template <std::integral Count = size_t>
    std::optional<Event> waitFor(const Match& match, Count count = 1, double seconds = kEventWaitSeconds) {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        arrived_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            Count n = 0;
            for (auto& e : events_)
                if (match(e) && ++n == count) return (found = e).has_value();
            return false;
        });
        return found;
    }
    template <std::integral Count = size_t>
    std::optional<Event> waitFor(const std::string& name, Count count = 1, double seconds = kEventWaitSeconds) {
        return waitFor([&](const Event& e) { return eventName(e) == name; }, count, seconds);
    }
    // Waits until `count` events arrived in all.
    bool waitForCount(size_t count, double seconds = kEventWaitSeconds) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return events_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Event> events_;
};

}  // namespace testsupport
