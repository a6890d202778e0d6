/*
 * Binds the memory storage to one room: a null room is refused, and once bound only that same room
 * is accepted again.
 */
#include "platform/xmpp/RoomStorage.h"

#include "platform/xmpp/Module.h"

namespace platform::xmpp {

bool RoomMemoryStorage::configureWithParent(const std::shared_ptr<Module>& room,
                                            const std::shared_ptr<dispatch::Queue>&) {
    if (!room) return false;
    if (configured_ && room_.lock() != room) return false;
    room_ = room;
    configured_ = true;
    return true;
}

}  // namespace platform::xmpp
