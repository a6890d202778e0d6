#pragma once
// The device manager's listener protocols. Every callback is optional.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/PlatformError.h"
#include "sdk/Core/NBError.h"

// Network changes.
class NBDeviceManagerNetworkDelegate {
public:
    virtual ~NBDeviceManagerNetworkDelegate() = default;
    // Types: 0 none, 1 mobile data, 2 Wi-Fi.
    virtual void didConnectionChanged(int64_t /*newType*/, int64_t /*previousType*/) {}
};

// Voice recording and playback, sounds and vibration. Errors are the device layer's own
// (domain: the text, code: the number).
class NBDeviceManagerMediaDelegate {
public:
    virtual ~NBDeviceManagerMediaDelegate() = default;
    virtual void didPlaySystemSound(uint32_t /*soundId*/) {}
    virtual void didPlayAudio(const std::string& /*path*/, const std::optional<platform::PlatformError>& /*error*/) {}
    // The AMR file, or none; whole seconds.
    virtual void didRecordAudio(const std::optional<std::string>& /*path*/, int64_t /*duration*/,
                                const std::optional<platform::PlatformError>& /*error*/) {}
    virtual void didCancelRecordAudio(const std::optional<std::string>& /*path*/,
                                      const std::optional<NBError>& /*error*/) {}
    // An incoming phone call (whether or not a recording runs).
    virtual void didInterruptionRecordAudio() {}
};

class NBDeviceManagerProximitySensorDelegate {
public:
    virtual ~NBDeviceManagerProximitySensorDelegate() = default;
    // True when the device is close to the user.
    virtual void proximitySensorChanged(bool /*isCloseToUser*/) {}
};

// The parts are virtual bases, so that a listener can take one part from a base of its own (the
// chat manager's login service takes the network part).
class NBDeviceManagerDelegate : public virtual NBDeviceManagerNetworkDelegate,
                                public virtual NBDeviceManagerMediaDelegate,
                                public virtual NBDeviceManagerProximitySensorDelegate {};

class IDeviceManagerDelegate : public NBDeviceManagerDelegate {};
