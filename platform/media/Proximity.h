#pragma once
// The device's proximity sensor. There is none in production: switching monitoring on leaves it
// off. A test installs one and moves it; while monitoring is on, each change posts
// kProximityStateDidChangeNotification on the main thread (default centre, no sender).
namespace platform::media {

inline constexpr const char* kProximityStateDidChangeNotification = "UIDeviceProximityStateDidChangeNotification";

class Proximity {
public:
    static bool isMonitoringEnabled();
    // Stays off without a sensor.
    static void setMonitoringEnabled(bool enabled);
    // True when something is close to the sensor (the user's ear).
    static bool state();

    // ---- Driven by tests.
    static void installSensor(bool installed = true);
    static void moveTo(bool near);
};

}  // namespace platform::media
