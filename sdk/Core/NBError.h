#pragma once
// The SDK's one error record: an integer code and a text. Every failure of the SDK reaches the
// application as an NBError value.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

namespace platform {
struct PlatformError;
}

class NBError {
public:
    NBError() = default;
    NBError(int64_t code, std::string description);

    static NBError errorWithCode(int64_t code, std::string description);
    // Wraps a platform error: its own code (unchanged) and its full description text (domain,
    // code and user information), not only the localized text.
    static NBError errorWithNSError(const platform::PlatformError& error);

    int64_t errorCode() const { return errorCode_; }
    void setErrorCode(int64_t code) { errorCode_ = code; }
    const std::string& description() const { return description_; }
    void setDescription(std::string description) { description_ = std::move(description); }

    bool operator==(const NBError&) const = default;

private:
    int64_t errorCode_ = 0;
    std::string description_;
};

// An error prints as its text, so logging an error shows what went wrong.
std::ostream& operator<<(std::ostream& out, const NBError& error);
