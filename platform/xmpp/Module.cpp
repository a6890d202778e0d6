/*
 * Ties a module to at most one stream through a weak pointer guarded by a mutex. activate stores
 * the stream, adds the module as a delegate on its queue, registers it and calls didActivate.
 * deactivate calls willDeactivate and then undoes these steps in reverse order.
 */
#include "platform/xmpp/Module.h"

#include <atomic>

namespace platform::xmpp {

Module::Module(std::shared_ptr<dispatch::Queue> queue) : queue_(std::move(queue)) {
    if (!queue_) {
        // The atomic counter gives each module made without a queue a distinctly labelled serial
        // queue.
        static std::atomic<int> counter{0};
        queue_ = dispatch::Queue::serial("xmpp.module." + std::to_string(++counter));
    }
}

Module::~Module() = default;

bool Module::activate(const std::shared_ptr<Stream>& stream) {
    if (!stream) return false;
    {
        std::lock_guard lock(mutex_);
        if (stream_.lock()) return false;
        stream_ = stream;
    }
    stream->addDelegate(shared_from_this(), queue_);
    stream->registerModule(shared_from_this());
    didActivate(*stream);
    return true;
}

void Module::deactivate() {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = stream_.lock();
        stream_.reset();
    }
    if (!stream) return;
    willDeactivate(*stream);
    stream->unregisterModule(this);
    stream->removeDelegate(this);
}

std::shared_ptr<Stream> Module::xmppStream() const {
    std::lock_guard lock(mutex_);
    return stream_.lock();
}

void Module::runOnModuleQueue(const std::function<void()>& block) const {
    // Running in place avoids a sync onto the current queue, which would wait on itself.
    if (queue_->isCurrent())
        block();
    else
        queue_->sync(block);
}

}  // namespace platform::xmpp
