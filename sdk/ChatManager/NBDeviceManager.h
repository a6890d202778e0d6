#pragma once
// The process-wide device manager: the network monitor and a list of listeners, each called on
// its own queue (the main queue when it gave none), in the order the events happened.
#include <memory>
#include <mutex>

#include "platform/dispatch/MulticastDelegate.h"
#include "sdk/ChatManager/NBDeviceManagerDelegate.h"
#include "sdk/ChatManager/NBNetworkMonitor.h"

class IDeviceManagerBase {
public:
    virtual ~IDeviceManagerBase() = default;
    virtual void addDelegate(const std::shared_ptr<NBDeviceManagerDelegate>& delegate,
                             std::shared_ptr<platform::dispatch::Queue> queue) = 0;
    virtual void removeDelegate(const NBDeviceManagerDelegate* delegate) = 0;
};

class NBDeviceManager : public IDeviceManagerBase,
                        public NBNetworkMonitorDelegate,
                        public std::enable_shared_from_this<NBDeviceManager> {
public:
    // Created, with its network monitor started, on first use.
    static std::shared_ptr<NBDeviceManager> sharedInstance();
    ~NBDeviceManager() override;

    void addDelegate(const std::shared_ptr<NBDeviceManagerDelegate>& delegate,
                     std::shared_ptr<platform::dispatch::Queue> queue) override;
    void removeDelegate(const NBDeviceManagerDelegate* delegate) override;

    const std::shared_ptr<NBNetworkMonitor>& networkMonitor() const { return networkMonitor_; }

    // Passes a change of the monitor on to every listener.
    void networkMonitor(NBNetworkMonitor& monitor, int64_t newType, int64_t previousType) override;

private:
    NBDeviceManager() = default;

    std::shared_ptr<NBNetworkMonitor> networkMonitor_;
    std::mutex delegatesLock_;  // registration
    platform::MulticastDelegate<NBDeviceManagerDelegate> delegates_;
};
