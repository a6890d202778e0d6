#pragma once
// The device manager's listener protocols. Every callback is optional.
#include <cstdint>

// Network changes (the other protocols come with the device's media and sensors).
class NBDeviceManagerNetworkDelegate {
public:
    virtual ~NBDeviceManagerNetworkDelegate() = default;
    // Types: 0 none, 1 mobile data, 2 Wi-Fi.
    virtual void didConnectionChanged(int64_t /*newType*/, int64_t /*previousType*/) {}
};

class NBDeviceManagerDelegate : public NBDeviceManagerNetworkDelegate {};

class IDeviceManagerDelegate : public NBDeviceManagerDelegate {};
