/*
 * Gives the device a stable identifier. It returns the text stored in the library folder when that
 * text is non-empty, and otherwise makes 16 random bytes and stores them atomically for later
 * calls. A mutex keeps concurrent callers in this process from each making their own.
 */
#include "platform/foundation/DeviceIdentifier.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "platform/foundation/HomeFolder.h"

namespace platform {

namespace {

std::string newIdentifier() {
    std::random_device random;
    std::string text;
    for (int i = 0; i < 16; ++i) {
        char hex[3];
        // Each byte becomes two uppercase hex digits, so the identifier is 32 characters long.
        std::snprintf(hex, sizeof hex, "%02X", unsigned(random() & 0xFF));
        text += hex;
    }
    return text;
}

}  // namespace

std::string deviceIdentifier() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string path = libraryPath() + "/device_identifier";
    // Up to 256 bytes are read. A missing, empty or larger file makes a new identifier and
    // replaces what is there.
    if (auto stored = readFileBytes(path, 256); stored && !stored->empty())
        return std::string(stored->begin(), stored->end());
    std::string identifier = newIdentifier();
    writeFileAtomically(path, identifier);
    return identifier;
}

}  // namespace platform
