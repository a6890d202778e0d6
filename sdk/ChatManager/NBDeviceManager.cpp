#include "sdk/ChatManager/NBDeviceManager.h"

std::shared_ptr<NBDeviceManager> NBDeviceManager::sharedInstance() {
    // Lives for the process, like the network it watches.
    static const auto* instance = new std::shared_ptr<NBDeviceManager>([] {
        auto manager = std::shared_ptr<NBDeviceManager>(new NBDeviceManager());
        manager->networkMonitor_ = NBNetworkMonitor::create();
        manager->networkMonitor_->setNetworkMonitorDelegate(manager);
        manager->networkMonitor_->startMonitor();
        return manager;
    }());
    return *instance;
}

NBDeviceManager::~NBDeviceManager() = default;

void NBDeviceManager::addDelegate(const std::shared_ptr<NBDeviceManagerDelegate>& delegate,
                                  std::shared_ptr<platform::dispatch::Queue> queue) {
    std::lock_guard lock(delegatesLock_);
    delegates_.add(delegate, std::move(queue));
}

void NBDeviceManager::removeDelegate(const NBDeviceManagerDelegate* delegate) {
    if (!delegate) return;
    std::lock_guard lock(delegatesLock_);
    delegates_.remove(delegate);
}

void NBDeviceManager::networkMonitor(NBNetworkMonitor&, int64_t newType, int64_t previousType) {
    delegates_.invoke([=](NBDeviceManagerDelegate& d) { d.didConnectionChanged(newType, previousType); });
}
