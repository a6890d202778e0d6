#pragma once
// A geographic position as the device's location services report it.
namespace platform::media {

struct LocationCoordinate2D {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
};

class Location {
public:
    Location() = default;
    Location(double latitude, double longitude) : coordinate_{latitude, longitude} {}
    explicit Location(LocationCoordinate2D coordinate) : coordinate_(coordinate) {}

    LocationCoordinate2D coordinate() const { return coordinate_; }

private:
    LocationCoordinate2D coordinate_;
};

}  // namespace platform::media
