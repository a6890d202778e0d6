/*
 * Gives one function-static instance whose weak pointer is read and replaced under a mutex, so
 * obj() returns either a live object or null.
 */
#include "app/Views/ObjectWeakContainer.h"

ObjectWeakContainer& ObjectWeakContainer::sharedInstance() {
    static ObjectWeakContainer container;
    return container;
}

std::shared_ptr<void> ObjectWeakContainer::obj() const {
    std::lock_guard lock(mutex_);
    return obj_.lock();
}

void ObjectWeakContainer::setObj(std::weak_ptr<void> obj) {
    std::lock_guard lock(mutex_);
    obj_ = std::move(obj);
}
