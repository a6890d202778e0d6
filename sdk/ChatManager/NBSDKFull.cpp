/*
 * Process-wide holder of the call manager, made once; construction fetches the manager and caches
 * it for every later call.
 */
#include "sdk/ChatManager/NBSDKFull.h"

NBSDKFull& NBSDKFull::sharedInstance() {
    static NBSDKFull instance;
    return instance;
}

NBSDKFull::NBSDKFull() { callManager(); }

std::shared_ptr<ICallManager> NBSDKFull::callManager() {
    if (!callManager_) callManager_ = NBCallManager::sharedInstance();
    return callManager_;
}
