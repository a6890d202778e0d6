#include "platform/media/Location.h"

#include <cmath>
#include <algorithm>
#include <numbers>

namespace platform::media {

// Haversine on a sphere of the earth's mean radius: metres are plenty for what asks.
double Location::distanceFrom(const Location& other) const {
    constexpr double kEarthRadius = 6371008.8;
    constexpr double kRadians = std::numbers::pi / 180;
    const double lat1 = coordinate_.latitude * kRadians, lat2 = other.coordinate_.latitude * kRadians;
    const double dLat = lat2 - lat1;
    const double dLon = (other.coordinate_.longitude - coordinate_.longitude) * kRadians;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

}  // namespace platform::media
