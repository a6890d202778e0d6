/*
 * Builds NBError values from SDK codes, named texts, service texts and platform errors, and finds
 * each code's main text in kNBErrorTable; every factory ends in the one constructor.
 */
#include "sdk/Core/NBError.h"

#include <algorithm>
#include <ostream>

#include "platform/foundation/PlatformError.h"

std::string_view nbErrorMainText(NBErrorCode code) {
    // A linear scan of the table; a code with no entry gives an empty text rather than a failure.
    auto entry = std::find_if(std::begin(kNBErrorTable), std::end(kNBErrorTable),
                              [code](const NBErrorText& known) { return known.code == code; });
    return entry == std::end(kNBErrorTable) ? std::string_view() : entry->text;
}

NBError::NBError(int64_t code, std::string description) : errorCode_(code), description_(std::move(description)) {}

NBError NBError::make(NBErrorCode code) { return make(code, std::string(nbErrorMainText(code))); }

NBError NBError::make(const NBErrorText& text) { return make(text.code, std::string(text.text)); }

NBError NBError::make(NBErrorCode code, std::string description) {
    return NBError(static_cast<int64_t>(code), std::move(description));
}

NBError NBError::errorWithCode(int64_t code, std::string description) { return NBError(code, std::move(description)); }

NBError NBError::errorWithNSError(const platform::PlatformError& error) {
    return NBError(error.code, error.fullDescription());
}

// Only the text is written, not the code.
std::ostream& operator<<(std::ostream& out, const NBError& error) { return out << error.description(); }
