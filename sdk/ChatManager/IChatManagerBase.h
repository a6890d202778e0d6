#pragma once
// Registration of the application's chat-manager delegates.
#include <memory>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"

class IChatManagerBase {
public:
    virtual ~IChatManagerBase() = default;
    // Held weakly and called on `queue` (the main queue when none is given). A delegate added
    // twice is called twice; a null one is ignored.
    virtual void addDelegate(const std::shared_ptr<IChatManagerDelegate>& delegate,
                             std::shared_ptr<platform::dispatch::Queue> queue = nullptr) = 0;
    // Removes every registration of the delegate; events already on their way to it are dropped.
    virtual void removeDelegate(const IChatManagerDelegate* delegate) = 0;
};
