#pragma once
// Outstanding IQ requests by id: each entry's handler runs on the tracker's queue with the answer,
// or with no answer once the entry's time-out (platform clock) has passed. Either way the handler
// learns the id it was tracking.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/xmpp/Element.h"

namespace platform::xmpp {

struct TrackingInfo {
    std::string elementID;
    ElementPtr element;  // the request, when it was tracked by element
    double timeout = 0;  // seconds; 0 or less: none
};

class IDTracker : public std::enable_shared_from_this<IDTracker> {
public:
    // `answer` is null when the entry timed out.
    using Handler = std::function<void(const ElementPtr& answer, const TrackingInfo& info)>;

    static std::shared_ptr<IDTracker> create(std::shared_ptr<dispatch::Queue> queue);

    void addID(const std::string& id, Handler handler, double timeoutSeconds);
    void addElement(const ElementPtr& request, Handler handler, double timeoutSeconds);

    // Runs and removes the entry for the id with this answer (on the caller's thread, which should
    // be the tracker's queue); false when no entry has this id.
    bool invokeForID(const std::string& id, const ElementPtr& answer);
    // The same for an IQ result or error; the answer's sender must match the request's addressee
    // when the request was tracked by element.
    bool invokeForElement(const ElementPtr& answer);

    void removeID(const std::string& id);
    void removeAllIDs();
    size_t count() const;

private:
    explicit IDTracker(std::shared_ptr<dispatch::Queue> queue) : queue_(std::move(queue)) {}
    struct Entry {
        Handler handler;
        TrackingInfo info;
        uint64_t serial;
    };
    void add(TrackingInfo info, Handler handler);

    std::shared_ptr<dispatch::Queue> queue_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    uint64_t nextSerial_ = 0;
};

}  // namespace platform::xmpp
