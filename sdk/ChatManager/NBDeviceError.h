#pragma once
// The device layer's errors: platform errors whose domain is their text and whose code is their
// number (1010 "Is recording", 1011 "File not exist", ...), both from the SDK's error table. The
// chat manager passes them on as they are.
#include <string>

#include "platform/foundation/PlatformError.h"
#include "sdk/Core/NBError.h"

inline platform::PlatformError NBDeviceError(const NBErrorText& error) {
    const std::string text(error.text);
    platform::PlatformError made{text, static_cast<int64_t>(error.code)};
    made.userInfo[platform::PlatformError::kLocalizedDescriptionKey] = text;
    return made;
}

inline platform::PlatformError NBDeviceError(NBErrorCode code) { return NBDeviceError({code, nbErrorMainText(code)}); }
