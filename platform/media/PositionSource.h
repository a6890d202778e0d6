#pragma once
// Where the device is and what its places are called: what the location services (the map's
// user-location tracking, the reverse geocoder) stand on. One source serves the process.
//
// The default source reads BREVANO_LOCATION, "latitude,longitude,address" (the address may hold
// commas): the device stays at that position and the geocoder names it (and whatever lies within
// 100 m of it) with the address; other places have no name. Unset or unreadable, the position is
// unknown: tracking fails with error 0 and a recovery suggestion. Tests install a source of their
// own that drives positions, answers and their order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformError.h"
#include "platform/media/Location.h"

namespace platform::media {

inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";
inline constexpr int64_t kLocationErrorLocationUnknown = 0;
inline constexpr int64_t kLocationErrorDenied = 1;
inline constexpr int64_t kLocationErrorGeocodeFoundNoResult = 8;

// A named place that a reverse geocoding found.
struct Placemark {
    std::string name;
    Location location;
};

class PositionSource {
public:
    // One position, or the failure to find one.
    using PositionHandler =
        std::function<void(const std::optional<Location>& position, const std::optional<PlatformError>& error)>;
    using GeocodeCompletion =
        std::function<void(const std::vector<Placemark>& placemarks, const std::optional<PlatformError>& error)>;

    virtual ~PositionSource() = default;

    // Whether the device's location services are on.
    virtual bool servicesEnabled() const { return true; }
    // Starts following the device: the handler hears each position (or failure) on the main queue
    // until stopUpdates with the returned token.
    virtual uint64_t startUpdates(PositionHandler handler) = 0;
    virtual void stopUpdates(uint64_t token) = 0;
    // Names the location; the completion runs once, on the main queue.
    virtual void reverseGeocode(const Location& location, GeocodeCompletion completion) = 0;

    // The process's source: the default until another is installed; null restores the default.
    static std::shared_ptr<PositionSource> shared();
    static void setShared(std::shared_ptr<PositionSource> source);

    // Errors as the location services word them.
    static PlatformError locationUnknownError();
    static PlatformError geocodeNoResultError();
};

// A position with its address, as BREVANO_LOCATION gives it.
struct ConfiguredPosition {
    Location location;
    std::string address;
};
// "latitude,longitude,address" read; none for anything else (a coordinate off the globe too).
std::optional<ConfiguredPosition> parseConfiguredPosition(const std::string& text);

}  // namespace platform::media
