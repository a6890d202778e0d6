#pragma once
// The device: its system version (which some screens compare against), settable for tests.
#include <string>

namespace ui {

class Device {
public:
    static std::string systemVersion();
    static void setSystemVersion(const std::string& version);
    // Numeric comparison, part by part ("7.0" < "7.1" < "10.0").
    static bool systemVersionAtLeast(const std::string& version);
};

}  // namespace ui
