#include "platform/ui/Device.h"

#include <cstdlib>
#include <vector>

namespace ui {

namespace {

std::string current = "7.1";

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

}  // namespace

std::string Device::systemVersion() { return current; }
void Device::setSystemVersion(const std::string& version) { current = version; }

bool Device::systemVersionAtLeast(const std::string& version) {
    auto a = parts(current), b = parts(version);
    size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a >= b;
}

}  // namespace ui
