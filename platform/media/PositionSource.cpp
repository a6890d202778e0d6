/*
 * Parses BREVANO_LOCATION into a fixed position and serves it as the default PositionSource, which
 * shared() returns unless setShared has installed another. Each startUpdates gets exactly one
 * answer, either the fixed position or the unknown-location error. That answer is posted to the
 * main queue and skipped if the token was stopped first. reverseGeocode answers from the same
 * stored address. The token set is guarded by a mutex; position_ is written only in the
 * constructor and only read afterwards.
 */
#include "platform/media/PositionSource.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Logging.h"

namespace platform::media {

namespace {

// How far from the configured position the geocoder still gives its address.
constexpr double kNamedRadius = 100;

// Strips only spaces and tabs from both ends, so " 52.5\t" gives "52.5". Empty or all-blank text
// gives an empty string.
std::string trimmedPositionText(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A field counts only when strtod consumes all of the trimmed text and sets no errno. So "12abc",
// "" and out-of-range values give none.
std::optional<double> positionNumber(const std::string& text) {
    const std::string s = trimmedPositionText(text);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(s.c_str(), &end);
    if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
    return value;
}

// The device stays where BREVANO_LOCATION puts it; without it the position is unknown.
class ConfiguredPositionSource final : public PositionSource,
                                       public std::enable_shared_from_this<ConfiguredPositionSource> {
public:
    // An unset or empty variable leaves position_ empty without a warning; only a value that is
    // set but does not parse logs one.
    ConfiguredPositionSource() {
        const char* text = std::getenv("BREVANO_LOCATION");
        if (text && *text) {
            position_ = parseConfiguredPosition(text);
            if (!position_)
                logWarning("BREVANO_LOCATION is not \"latitude,longitude,address\": the position is unknown");
        }
    }

    uint64_t startUpdates(PositionHandler handler) override {
        uint64_t token;
        {
            std::lock_guard lock(mutex_);
            token = ++lastToken_;
            following_.insert(token);
        }
        // The lambda holds a shared_ptr to the source, so the source outlives the dispatch.
        // isFollowing drops the answer when stopUpdates ran for this token before the main queue
        // reached it. A single answer is sent because the position never changes.
        dispatch::Queue::main()->async([self = shared_from_this(), token, handler = std::move(handler)] {
            if (!self->isFollowing(token)) return;
            const auto& position = self->position_;
            if (position)
                handler(position->location, std::nullopt);
            else
                handler(std::nullopt, locationUnknownError());
        });
        return token;
    }

    void stopUpdates(uint64_t token) override {
        std::lock_guard lock(mutex_);
        following_.erase(token);
    }

    void reverseGeocode(const Location& location, GeocodeCompletion completion) override {
        std::vector<Placemark> found;
        // A place is named only when a non-empty address was configured and the asked location
        // lies within kNamedRadius of the configured position. The placemark carries the asked
        // location, not the configured one.
        if (position_ && !position_->address.empty() && location.distanceFrom(position_->location) <= kNamedRadius)
            found.push_back({position_->address, location});
        // Even an empty result is answered asynchronously, so the completion never runs inside
        // this call.
        dispatch::Queue::main()->async([completion = std::move(completion), found = std::move(found)] {
            if (found.empty())
                completion({}, geocodeNoResultError());
            else
                completion(found, std::nullopt);
        });
    }

private:
    bool isFollowing(uint64_t token) {
        std::lock_guard lock(mutex_);
        return following_.count(token) > 0;
    }

    std::optional<ConfiguredPosition> position_;
    std::mutex mutex_;
    uint64_t lastToken_ = 0;
    std::set<uint64_t> following_;
};

std::mutex& sharedSourceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<PositionSource>& sharedSource() {
    static std::shared_ptr<PositionSource> source;
    return source;
}

}  // namespace

std::shared_ptr<PositionSource> PositionSource::shared() {
    std::lock_guard lock(sharedSourceMutex());
    // The default is built on the first call and kept for the process, so clearing an installed
    // source brings back the same default.
    static const std::shared_ptr<PositionSource> configured = std::make_shared<ConfiguredPositionSource>();
    return sharedSource() ? sharedSource() : configured;
}

void PositionSource::setShared(std::shared_ptr<PositionSource> source) {
    std::lock_guard lock(sharedSourceMutex());
    sharedSource() = std::move(source);
}

PlatformError PositionSource::locationUnknownError() {
    PlatformError error{kLocationErrorDomain, kLocationErrorLocationUnknown};
    error.userInfo[PlatformError::kLocalizedDescriptionKey] = "无法获取当前位置";
    error.userInfo[PlatformError::kLocalizedRecoverySuggestionKey] =
        "请在“设置 - 隐私 - 定位服务”中打开定位服务，并允许本应用使用您的位置";
    return error;
}

PlatformError PositionSource::geocodeNoResultError() {
    PlatformError error{kLocationErrorDomain, kLocationErrorGeocodeFoundNoResult};
    error.userInfo[PlatformError::kLocalizedDescriptionKey] = "找不到这个位置的地址";
    return error;
}

std::optional<ConfiguredPosition> parseConfiguredPosition(const std::string& text) {
    const auto firstComma = text.find(',');
    if (firstComma == std::string::npos) return std::nullopt;
    const auto secondComma = text.find(',', firstComma + 1);
    const auto latitude = positionNumber(text.substr(0, firstComma));
    const auto longitude = positionNumber(text.substr(
        firstComma + 1, secondComma == std::string::npos ? std::string::npos : secondComma - firstComma - 1));
    if (!latitude || !longitude || !isValidCoordinate({*latitude, *longitude})) return std::nullopt;
    ConfiguredPosition position{Location(*latitude, *longitude), ""};
    if (secondComma != std::string::npos) position.address = trimmedPositionText(text.substr(secondComma + 1));
    return position;
}

}  // namespace platform::media
