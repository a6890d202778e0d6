#pragma once
// The device's persistent identifier: made once per installation and kept in the library folder,
// so that every call, in this and later runs, answers the same text.
#include <string>

namespace platform {

std::string deviceIdentifier();

}  // namespace platform
