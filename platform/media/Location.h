#pragma once
// A geographic position as the device's location services report it.
namespace platform::media {

struct LocationCoordinate2D {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
};

// Whether the coordinate lies on the globe: latitude within ±90°, longitude within ±180° (NaN never).
inline bool isValidCoordinate(LocationCoordinate2D c) {
    return c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180;
}

class Location {
public:
    Location() = default;
    Location(double latitude, double longitude) : coordinate_{latitude, longitude} {}
    explicit Location(LocationCoordinate2D coordinate) : coordinate_(coordinate) {}

    LocationCoordinate2D coordinate() const { return coordinate_; }
    // Metres along the earth's surface to the other location.
    double distanceFrom(const Location& other) const;

private:
    LocationCoordinate2D coordinate_;
};

}  // namespace platform::media
