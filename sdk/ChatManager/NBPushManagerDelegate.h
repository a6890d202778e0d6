#pragma once
// The push manager's listener protocols. Every callback is optional; each arrives on the queue the
// listener registered with (the main queue when it gave none).
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sdk/Core/NBError.h"

class NBPushManagerDelegateBase {
public:
    virtual ~NBPushManagerDelegateBase() = default;
};

class NBPushManagerDelegateChat : public virtual NBPushManagerDelegateBase {
public:
    // The answer of an asynchronous ignore of group pushes: the new list, or none with the error.
    virtual void didIgnoreGroupPushNotification(const std::optional<std::vector<std::string>>& /*groupIds*/,
                                                const std::optional<NBError>& /*error*/) {}
};

class NBPushManagerDelegateDevice : public virtual NBPushManagerDelegateBase {
public:
    // Every payload handed in by a hook, and the remote notification of the launch options.
    virtual void didReceiveRemoteNotification(const platform::Value& /*payload*/) {}
    // After an asynchronous registration (with the token given), and without a token when the
    // system refused to grant one.
    virtual void didRegisterDeviceWithToken(const std::optional<platform::Bytes>& /*token*/,
                                            const std::optional<NBError>& /*error*/) {}
    // Declared for the application; never sent.
    virtual void didUnregisterDeviceWithError(const std::optional<NBError>& /*error*/) {}
    virtual void didBindDeviceWithError(const std::optional<NBError>& /*error*/) {}
    virtual void didUnbindDeviceWithError(const std::optional<NBError>& /*error*/) {}
};

class NBPushManagerDelegate : public NBPushManagerDelegateChat, public NBPushManagerDelegateDevice {};
