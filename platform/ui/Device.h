#pragma once
// The device: its system version (which some screens compare against), settable for tests, and how
// it is held, with the four orientations an interface can show in.
#include <string>

namespace ui {

// How the device is held: upright, upside down, or turned a quarter turn to the left (its top
// pointing left, the home button on the right) or to the right.
enum class DeviceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

// Which way up the interface is drawn. A landscape one turns against the device: held turned left,
// the device shows its interface turned right (LandscapeRight), and the other way about.
enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

// Sets of interface orientations (a screen's allowed ones).
enum InterfaceOrientationMask : unsigned {
    InterfaceOrientationMaskPortrait = 1 << 0,
    InterfaceOrientationMaskPortraitUpsideDown = 1 << 1,
    InterfaceOrientationMaskLandscapeLeft = 1 << 2,
    InterfaceOrientationMaskLandscapeRight = 1 << 3,
    InterfaceOrientationMaskLandscape = InterfaceOrientationMaskLandscapeLeft | InterfaceOrientationMaskLandscapeRight,
    InterfaceOrientationMaskAll = 15
};

inline unsigned interfaceOrientationMask(InterfaceOrientation o) { return 1u << unsigned(o); }
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
InterfaceOrientation interfaceOrientationFor(DeviceOrientation held);

// Posted on the default centre, with no sender, when the device is held another way.
inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class Device {
public:
    static std::string systemVersion();
    static void setSystemVersion(const std::string& version);
    // Numeric comparison, part by part ("7.0" < "7.1" < "10.0").
    static bool systemVersionAtLeast(const std::string& version);

    // Portrait until it is turned. Main thread only.
    static DeviceOrientation orientation();
    static void setOrientation(DeviceOrientation held);
    // A quarter turn anticlockwise (to the left) or clockwise from how it is held.
    static void turnLeft();
    static void turnRight();
};

}  // namespace ui
