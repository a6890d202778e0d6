/*
 * Keeps one process-wide system version string and one held orientation in file-local globals.
 * Version checks split both strings into numeric parts and compare them as vectors. A turn steps
 * through a four-entry anticlockwise table, and any actual change of orientation posts the change
 * notification.
 */
#include "platform/ui/Device.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace ui {

namespace {

std::string current = "7.1";
DeviceOrientation held = DeviceOrientation::Portrait;

// Splits at dots into longs and stops at the first character that is neither digit nor dot. "7.1b"
// gives [7, 1] and "7." gives [7]. A string that starts with a non-digit still yields one 0,
// because the value is pushed before the check.
std::vector<long> parts(const std::string& v) {
    std::vector<long> out;
    const char* p = v.c_str();
    while (*p) {
        char* end = nullptr;
        out.push_back(std::strtol(p, &end, 10));
        if (end == p) break;
        p = *end == '.' ? end + 1 : end;
        if (*end != '.') break;
    }
    return out;
}

// The orientations in the order an anticlockwise turn goes through them.
constexpr DeviceOrientation kAnticlockwise[] = {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft,
                                                DeviceOrientation::PortraitUpsideDown,
                                                DeviceOrientation::LandscapeRight};

DeviceOrientation quarterTurn(DeviceOrientation from, int steps) {
    int at = 0;
    while (kAnticlockwise[at] != from) ++at;
    // Adding 4 keeps the sum positive for a step of -1; Portrait (0) turned right gives (0 - 1 +
    // 4) % 4 = 3, LandscapeRight.
    return kAnticlockwise[(at + steps + 4) % 4];
}

}  // namespace

InterfaceOrientation interfaceOrientationFor(DeviceOrientation d) {
    switch (d) {
        case DeviceOrientation::Portrait:
            return InterfaceOrientation::Portrait;
        case DeviceOrientation::PortraitUpsideDown:
            return InterfaceOrientation::PortraitUpsideDown;
        case DeviceOrientation::LandscapeLeft:
            return InterfaceOrientation::LandscapeRight;
        case DeviceOrientation::LandscapeRight:
            return InterfaceOrientation::LandscapeLeft;
    }
    // Reached only for a value outside the four enumerators.
    return InterfaceOrientation::Portrait;
}

std::string Device::systemVersion() { return current; }
void Device::setSystemVersion(const std::string& version) { current = version; }

// Both lists are padded with zeros so missing parts count as 0. "7" equals "7.0", and "7.1"
// against "7.0.5" compares [7,1,0] with [7,0,5], which is true.
bool Device::systemVersionAtLeast(const std::string& version) {
    auto a = parts(current), b = parts(version);
    size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a >= b;
}

DeviceOrientation Device::orientation() { return held; }

void Device::setOrientation(DeviceOrientation orientation) {
    // Setting the held orientation again posts nothing.
    if (orientation == held) return;
    held = orientation;
    platform::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
}

void Device::turnLeft() { setOrientation(quarterTurn(held, 1)); }
void Device::turnRight() { setOrientation(quarterTurn(held, -1)); }

}  // namespace ui
