/*
 * Keeps one entry per request id in a map guarded by a mutex, each stamped with a rising serial.
 * Adding an entry may schedule a time-out on the queue, and that time-out holds the tracker only
 * weakly. An answer arriving through invokeForID or invokeForElement takes the entry out under the
 * lock and runs its handler after releasing it. Whichever of answer and time-out removes the entry
 * first is the only one that runs the handler.
 */
#include "platform/xmpp/IDTracker.h"

#include "platform/xmpp/JID.h"

namespace platform::xmpp {

// The constructor is private so that every tracker lives in a shared_ptr, which the weak_from_this
// call in add needs.
std::shared_ptr<IDTracker> IDTracker::create(std::shared_ptr<dispatch::Queue> queue) {
    return std::shared_ptr<IDTracker>(new IDTracker(std::move(queue)));
}

void IDTracker::addID(const std::string& id, Handler handler, double timeoutSeconds) {
    add(TrackingInfo{id, nullptr, timeoutSeconds}, std::move(handler));
}

void IDTracker::addElement(const ElementPtr& request, Handler handler, double timeoutSeconds) {
    add(TrackingInfo{request->id(), request, timeoutSeconds}, std::move(handler));
}

void IDTracker::add(TrackingInfo info, Handler handler) {
    uint64_t serial;
    {
        std::lock_guard lock(mutex_);
        serial = ++nextSerial_;
        // Adding an id that is already tracked replaces the older entry and drops its handler
        // uncalled; the new serial keeps the older time-out from removing the new entry.
        entries_[info.elementID] = Entry{std::move(handler), info, serial};
    }
    // A time-out of zero or less schedules nothing, so the entry stays until it is answered or
    // removed.
    if (info.timeout <= 0) return;
    queue_->after(info.timeout, [weak = weak_from_this(), id = info.elementID, serial] {
        auto self = weak.lock();
        if (!self) return;
        Entry entry;
        {
            std::lock_guard lock(self->mutex_);
            auto it = self->entries_.find(id);
            // A later entry with the same id has its own time-out.
            if (it == self->entries_.end() || it->second.serial != serial) return;
            entry = std::move(it->second);
            self->entries_.erase(it);
        }
        // The handler runs outside the lock with a null answer, so it may add or remove entries
        // itself.
        if (entry.handler) entry.handler(nullptr, entry.info);
    });
}

bool IDTracker::invokeForID(const std::string& id, const ElementPtr& answer) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return false;
        entry = std::move(it->second);
        entries_.erase(it);
    }
    if (entry.handler) entry.handler(answer, entry.info);
    return true;
}

bool IDTracker::invokeForElement(const ElementPtr& answer) {
    // A get or set that reuses a tracked id returns false here and leaves the entry in place.
    if (!answer || !answer->isIQ() || (answer->type() != "result" && answer->type() != "error")) return false;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(answer->id());
        if (it == entries_.end()) return false;
        if (auto& request = it->second.info.element) {
            // An answer must come from where the request went (no "to": our server or our account).
            auto to = request->attributeString("to");
            auto from = answer->attributeString("from");
            if (!to.empty() || !from.empty()) {
                auto toJID = JID::parse(to), fromJID = JID::parse(from);
                bool same = to == from || (toJID && fromJID && *toJID == *fromJID);
                bool ownAccount = to.empty() && fromJID && (fromJID->isServer() || fromJID->isBare());
                if (!same && !ownAccount) return false;
            }
        }
    }
    // The lock is released before invokeForID looks the id up again; if the entry went in between,
    // the result is false.
    return invokeForID(answer->id(), answer);
}

void IDTracker::removeID(const std::string& id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

void IDTracker::removeAllIDs() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

size_t IDTracker::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace platform::xmpp
