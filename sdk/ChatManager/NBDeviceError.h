#pragma once
// The device layer's errors: platform errors whose domain is their text and whose code is their
// number (1010 "Is recording", 1011 "File not exist", ...). The chat manager passes them on as
// they are.
#include <cstdint>

#include "platform/foundation/PlatformError.h"

inline platform::PlatformError NBDeviceError(int64_t code, const char* text) {
    platform::PlatformError error{text, code};
    error.userInfo[platform::PlatformError::kLocalizedDescriptionKey] = text;
    return error;
}
