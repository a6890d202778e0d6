#pragma once
// The process-wide holder of one weakly held object.
#include <memory>
#include <mutex>

class ObjectWeakContainer {
public:
    static ObjectWeakContainer& sharedInstance();
    // None once the object is gone.
    std::shared_ptr<void> obj() const;
    void setObj(std::weak_ptr<void> obj);

private:
    ObjectWeakContainer() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<void> obj_;
};
