#include "sdk/Core/NBError.h"

#include <ostream>

#include "platform/foundation/PlatformError.h"

NBError::NBError(int64_t code, std::string description) : errorCode_(code), description_(std::move(description)) {}

NBError NBError::errorWithCode(int64_t code, std::string description) { return NBError(code, std::move(description)); }

NBError NBError::errorWithNSError(const platform::PlatformError& error) {
    return NBError(error.code, error.fullDescription());
}

std::ostream& operator<<(std::ostream& out, const NBError& error) { return out << error.description(); }
