#pragma once
// The SDK's entry point to calls: it hands out the call manager.
#include <memory>

#include "sdk/ChatManager/NBCallManager.h"

class NBSDKFull {
public:
    // Made once, under a lock; the call manager exists as soon as it does.
    static NBSDKFull& sharedInstance();
    std::shared_ptr<ICallManager> callManager();

private:
    NBSDKFull();
    std::shared_ptr<ICallManager> callManager_;
};
