#pragma once
// Storage of a multi-user-chat room: told of the room's presences, messages, join and leave.
// Nothing reads a room's storage back, so the memory storage keeps nothing.
#include <memory>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/xmpp/Element.h"

namespace platform::xmpp {

class Module;

class RoomStorage {
public:
    virtual ~RoomStorage() = default;
    // A storage serves one room; false when it declines this one.
    virtual bool configureWithParent(const std::shared_ptr<Module>& room,
                                     const std::shared_ptr<dispatch::Queue>& queue) = 0;
    virtual void handlePresence(const ElementPtr& presence, Module& room) = 0;
    virtual void handleIncomingMessage(const ElementPtr& message, Module& room) = 0;
    virtual void handleOutgoingMessage(const ElementPtr& message, Module& room) = 0;
    // Whether handleDidJoinRoom is offered.
    virtual bool handlesJoin() const { return false; }
    virtual void handleDidJoinRoom(Module& /*room*/, const std::string& /*nickname*/) {}
    virtual void handleDidLeaveRoom(Module& room) = 0;
};

class RoomMemoryStorage : public RoomStorage {
public:
    bool configureWithParent(const std::shared_ptr<Module>& room,
                             const std::shared_ptr<dispatch::Queue>& queue) override;
    void handlePresence(const ElementPtr&, Module&) override {}
    void handleIncomingMessage(const ElementPtr&, Module&) override {}
    void handleOutgoingMessage(const ElementPtr&, Module&) override {}
    void handleDidLeaveRoom(Module&) override {}

private:
    std::weak_ptr<Module> room_;
    bool configured_ = false;
};

}  // namespace platform::xmpp
