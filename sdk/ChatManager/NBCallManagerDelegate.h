#pragma once
// The call manager's listener protocol. The call engine reports every status change of a call
// session through it.
#include <cstdint>
#include <memory>
#include <optional>

#include "sdk/Core/NBError.h"

class NBCallSession;

class NBCallManagerCallDelegate {
public:
    virtual ~NBCallManagerCallDelegate() = default;
    // Reasons: 0 none in particular, 3 hung up or cancelled, 4 rejected, 5 busy.
    virtual void callSessionStatusChanged(const std::shared_ptr<NBCallSession>& /*session*/, int64_t /*reason*/,
                                          const std::optional<NBError>& /*error*/) {}
};

using NBCallManagerDelegate = NBCallManagerCallDelegate;
