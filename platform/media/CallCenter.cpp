/*
 * Sends a reported call to every live call centre. reportCall() snapshots the weak registry that
 * create() fills, copies each centre's handler under that centre's lock, and queues the handler
 * with its own copy of the call on the global queue.
 */
#include "platform/media/CallCenter.h"

#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform::media {
namespace {

std::mutex centerRegistryMutex;
std::vector<std::weak_ptr<CallCenter>> centerRegistry;

}  // namespace

std::shared_ptr<CallCenter> CallCenter::create() {
    std::shared_ptr<CallCenter> center(new CallCenter());
    std::lock_guard lock(centerRegistryMutex);
    std::erase_if(centerRegistry, [](auto& weak) { return weak.expired(); });
    centerRegistry.push_back(center);
    return center;
}

void CallCenter::setCallEventHandler(std::function<void(const CellularCall&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void CallCenter::reportCall(const CellularCall& call) {
    std::vector<std::shared_ptr<CallCenter>> centers;
    {
        std::lock_guard lock(centerRegistryMutex);
        for (auto& weak : centerRegistry)
            if (auto center = weak.lock()) centers.push_back(center);
    }
    for (auto& center : centers) {
        std::function<void(const CellularCall&)> handler;
        {
            std::lock_guard lock(center->mutex_);
            // Copying the handler lets it run, and be replaced, without this lock held.
            handler = center->handler_;
        }
        if (handler) dispatch::Queue::global()->async([handler, call] { handler(call); });
    }
}

}  // namespace platform::media
