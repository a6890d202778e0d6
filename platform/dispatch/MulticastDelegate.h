#pragma once
// A list of listeners, each called on its own queue. Listeners are held weakly: a listener that is
// gone (or removed) by the time its event comes up is skipped.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform {

template <class Listener>
class MulticastDelegate {
public:
    // Holds `listener` weakly with its queue (null queue = main queue). Registering twice means
    // being called twice.
    void add(const std::shared_ptr<Listener>& listener, std::shared_ptr<dispatch::Queue> queue = nullptr) {
        if (!listener) return;
        std::lock_guard lock(mutex_);
        pruneLocked();
        entries_.push_back({listener, listener.get(), std::move(queue), std::make_shared<std::atomic<bool>>(true)});
    }

    // Removes every registration of `listener`; events already posted to it are dropped too.
    void remove(const Listener* listener) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& e) {
            if (e.raw != listener) return false;
            e.registered->store(false);
            return true;
        });
    }

    void removeAll() {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) e.registered->store(false);
        entries_.clear();
    }

    // Posts `event` asynchronously on each live listener's queue, in sending order per listener.
    // A listener that is gone when its turn comes is skipped. Never calls a listener synchronously.
    void invoke(std::function<void(Listener&)> event) {
        auto shared = std::make_shared<const std::function<void(Listener&)>>(std::move(event));
        std::vector<Entry> targets;
        {
            std::lock_guard lock(mutex_);
            pruneLocked();
            targets = entries_;
        }
        for (auto& e : targets) {
            auto queue = e.queue ? e.queue : dispatch::Queue::main();
            queue->async([listener = e.listener, registered = e.registered, shared] {
                if (!registered->load()) return;
                if (auto strong = listener.lock()) (*shared)(*strong);
            });
        }
    }

    size_t count() const {  // live registrations
        std::lock_guard lock(mutex_);
        size_t live = 0;
        for (auto& e : entries_) live += e.listener.expired() ? 0 : 1;
        return live;
    }

private:
    struct Entry {
        std::weak_ptr<Listener> listener;
        const Listener* raw;  // identity for remove(); never dereferenced
        std::shared_ptr<dispatch::Queue> queue;
        std::shared_ptr<std::atomic<bool>> registered;
    };

    void pruneLocked() {
        std::erase_if(entries_, [](const Entry& e) { return e.listener.expired(); });
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace platform
