#pragma once
// The chat manager's utility events: on-demand downloads and the connection state.
#include <cstdint>
#include <memory>
#include <optional>

#include "sdk/ChatManager/NBChatManagerDelegateBase.h"
#include "sdk/Core/NBError.h"

class NBMessage;

class NBChatManagerUtilDelegate : public virtual NBChatManagerDelegateBase {
public:
    // The asynchronous fetches without completion ended.
    virtual void didFetchMessage(const std::shared_ptr<NBMessage>& /*message*/,
                                 const std::optional<NBError>& /*error*/) {}
    virtual void didFetchMessageThumbnail(const std::shared_ptr<NBMessage>& /*message*/,
                                          const std::optional<NBError>& /*error*/) {}
    // 0 connected, 1 disconnected (no network).
    virtual void didConnectionStateChanged(uint64_t /*state*/) {}
};
