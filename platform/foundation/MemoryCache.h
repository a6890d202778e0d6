#pragma once
// An in-memory object cache: text keys to shared objects, with an optional total cost limit
// (least recently used entries go first when it is exceeded) and optional emptying when the
// application gets a memory warning or enters the background.
//
// Every access runs on the cache's own serial queue: entering, removing and emptying are
// exclusive steps, lookups run there too, and the caller waits for the result. Walks see a
// snapshot of the entries in the order of last use (least recently used first); code inside a
// walk may call any operation of the cache, but removals it wants applied after the walk should
// use removeObjectForKeyAsync.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform {

// Posted by the application on a memory warning and when it enters the background.
inline constexpr const char* ApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";

namespace detail {
// Registers `onMemoryWarning` and `onBackground` for the two application notifications under
// `owner`, and removes them again.
void observeApplicationEvents(const void* owner, std::function<void()> onMemoryWarning,
                              std::function<void()> onBackground);
void stopObservingApplicationEvents(const void* owner);
}  // namespace detail

template <class T>
class MemoryCache : public std::enable_shared_from_this<MemoryCache<T>> {
public:
    using Object = std::shared_ptr<T>;
    using Walk = std::function<void(const std::string& key, const Object& object)>;

    // A new cache; it empties itself on memory warnings and in the background until told not to.
    static std::shared_ptr<MemoryCache> make(const std::string& label) {
        std::shared_ptr<MemoryCache> cache(new MemoryCache(label));
        std::weak_ptr<MemoryCache> weak = cache;
        detail::observeApplicationEvents(
            cache.get(),
            [weak] {
                if (auto strong = weak.lock()) strong->didReceiveMemoryWarning();
            },
            [weak] {
                if (auto strong = weak.lock()) strong->didEnterBackground();
            });
        return cache;
    }

    // The process-wide cache of this object type.
    static const std::shared_ptr<MemoryCache>& sharedCache() {
        static const std::shared_ptr<MemoryCache> shared = make("com.brevano.memorycache.shared");
        return shared;
    }

    ~MemoryCache() { detail::stopObservingApplicationEvents(this); }
    MemoryCache(const MemoryCache&) = delete;
    MemoryCache& operator=(const MemoryCache&) = delete;

    // 0: no limit. Entered costs add up; over the limit the least recently used entries go.
    void setTotalCostLimit(uint64_t limit) {
        queue_->sync([&] {
            costLimit_ = limit;
            trimLocked();
        });
    }
    uint64_t totalCostLimit() const {
        uint64_t limit = 0;
        queue_->sync([&] { limit = costLimit_; });
        return limit;
    }
    void setShouldRemoveAllObjectsOnMemoryWarning(bool on) { removeOnMemoryWarning_ = on; }
    bool shouldRemoveAllObjectsOnMemoryWarning() const { return removeOnMemoryWarning_; }
    void setShouldRemoveAllObjectsWhenEnteringBackground(bool on) { removeInBackground_ = on; }
    bool shouldRemoveAllObjectsWhenEnteringBackground() const { return removeInBackground_; }

    // The object, or null; a hit counts as a use.
    Object objectForKey(const std::string& key) {
        Object found;
        queue_->sync([&] { found = touchLocked(key); });
        return found;
    }
    bool containsObjectForKey(const std::string& key) {
        bool found = false;
        queue_->sync([&] { found = index_.count(key) != 0; });
        return found;
    }

    // Enters the object under the key, replacing what was there. A null object removes the key.
    void setObject(const Object& object, const std::string& key, uint64_t cost = 0) {
        queue_->sync([&] { setLocked(object, key, cost); });
    }
    // Enters the object only when the key is free; answers the entry now under the key (the
    // object found there, or the given one). One exclusive step, so two callers racing with
    // different objects end up holding the same one.
    Object setObjectIfAbsent(const Object& object, const std::string& key, uint64_t cost = 0) {
        Object result;
        queue_->sync([&] {
            result = touchLocked(key);
            if (!result && object) {
                setLocked(object, key, cost);
                result = object;
            }
        });
        return result;
    }

    void removeObjectForKey(const std::string& key) {
        queue_->sync([&] { removeLocked(key); });
    }
    // Returns at once; the removal runs on the cache's queue after what is queued before it.
    void removeObjectForKeyAsync(const std::string& key) {
        queue_->async([self = this->shared_from_this(), key] { self->removeLocked(key); });
    }
    void removeAllObjects() {
        queue_->sync([&] { clearLocked(); });
    }
    // Removes every entry the test answers true for, as one exclusive step.
    void removeObjectsPassingTest(const std::function<bool(const std::string& key, const Object& object)>& test) {
        queue_->sync([&] {
            for (auto it = entries_.begin(); it != entries_.end();) {
                auto next = std::next(it);
                if (test(it->key, it->object)) removeLocked(it->key);
                it = next;
            }
        });
    }

    // Calls `walk` for every entry, least recently used first, as one exclusive step; returns
    // when it has run. Walking is not a use.
    void enumerateObjects(const Walk& walk) {
        queue_->sync([&] { walkLocked(walk); });
    }
    // The same, later, on the cache's queue; then `completion`. Returns at once.
    void enumerateObjectsAsync(Walk walk, std::function<void()> completion) {
        queue_->async([self = this->shared_from_this(), walk = std::move(walk), completion = std::move(completion)] {
            if (walk) self->walkLocked(walk);
            if (completion) completion();
        });
    }

    size_t count() const {
        size_t n = 0;
        queue_->sync([&] { n = index_.size(); });
        return n;
    }
    uint64_t totalCost() const {
        uint64_t cost = 0;
        queue_->sync([&] { cost = totalCost_; });
        return cost;
    }

    void didReceiveMemoryWarning() {
        if (removeOnMemoryWarning_) removeAllObjects();
    }
    void didEnterBackground() {
        if (removeInBackground_) removeAllObjects();
    }

private:
    struct Entry {
        std::string key;
        Object object;
        uint64_t cost = 0;
    };
    using Entries = std::list<Entry>;  // least recently used first

    explicit MemoryCache(const std::string& label) : queue_(dispatch::Queue::serial(label)) {}

    // The methods below run on the queue.
    Object touchLocked(const std::string& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        entries_.splice(entries_.end(), entries_, found->second);
        return found->second->object;
    }
    void setLocked(const Object& object, const std::string& key, uint64_t cost) {
        removeLocked(key);
        if (!object) return;
        auto entry = entries_.insert(entries_.end(), Entry{key, object, cost});
        index_.emplace(entry->key, entry);
        totalCost_ += cost;
        trimLocked();
    }
    // `key` may be the entry's own key, so the entry goes last.
    void removeLocked(const std::string& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return;
        auto entry = found->second;
        totalCost_ -= entry->cost;
        index_.erase(found);
        entries_.erase(entry);
    }
    void clearLocked() {
        index_.clear();
        entries_.clear();
        totalCost_ = 0;
    }
    void trimLocked() {
        while (costLimit_ > 0 && totalCost_ > costLimit_ && !entries_.empty()) removeLocked(entries_.front().key);
    }
    void walkLocked(const Walk& walk) {
        // A snapshot, so that the walk may change the cache.
        std::vector<std::pair<std::string, Object>> snapshot;
        snapshot.reserve(entries_.size());
        for (const auto& e : entries_) snapshot.emplace_back(e.key, e.object);
        for (const auto& [key, object] : snapshot) walk(key, object);
    }

    std::shared_ptr<dispatch::Queue> queue_;
    std::atomic<bool> removeOnMemoryWarning_{true};
    std::atomic<bool> removeInBackground_{true};
    // Touched on the queue only.
    uint64_t costLimit_ = 0;
    uint64_t totalCost_ = 0;
    Entries entries_;
    // Keyed by views of the entries' own keys (list nodes never move), so each key is held once.
    std::unordered_map<std::string_view, typename Entries::iterator> index_;
};

}  // namespace platform
