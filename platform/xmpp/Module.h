#pragma once
// Base of the stream's modules: a work queue of its own, attachment to one stream (whose events it
// receives on that queue), and a multicast list of its own listeners.
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/xmpp/Stream.h"

namespace platform::xmpp {

class Module : public StreamDelegate, public std::enable_shared_from_this<Module> {
public:
    // Works on `queue`, or on a serial queue of its own when none is given.
    explicit Module(std::shared_ptr<dispatch::Queue> queue = nullptr);
    ~Module() override;

    const std::shared_ptr<dispatch::Queue>& moduleQueue() const { return queue_; }

    // Attaches the module to `stream`; false when it is already attached to one.
    bool activate(const std::shared_ptr<Stream>& stream);
    // Detaches it; nothing when it is not attached.
    void deactivate();
    std::shared_ptr<Stream> xmppStream() const;

    // Runs `block` on the module queue and waits for it (directly when already on that queue).
    void runOnModuleQueue(const std::function<void()>& block) const;

protected:
    // Called on the module queue's caller, after attaching and before detaching.
    virtual void didActivate(Stream&) {}
    virtual void willDeactivate(Stream&) {}

private:
    std::shared_ptr<dispatch::Queue> queue_;
    mutable std::mutex mutex_;
    std::weak_ptr<Stream> stream_;
};

// A module with its listener protocol `Delegate`: each listener is called on the queue it gave.
template <class Delegate>
class ModuleWithDelegates : public Module {
public:
    using Module::Module;
    void addDelegate(const std::shared_ptr<Delegate>& delegate, std::shared_ptr<dispatch::Queue> queue) {
        multicastDelegate_.add(delegate, std::move(queue));
    }
    void removeDelegate(const Delegate* delegate) { multicastDelegate_.remove(delegate); }
    MulticastDelegate<Delegate>& multicastDelegate() { return multicastDelegate_; }

protected:
    MulticastDelegate<Delegate> multicastDelegate_;
};

}  // namespace platform::xmpp
