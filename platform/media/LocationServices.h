#pragma once
// The location services a screen calls: the location manager (its settings and the user's
// permission) and the reverse geocoder. Both stand on the process's position source
// (PositionSource.h); the positions themselves come from a map's user-location tracking.
#include <cstdint>
#include <memory>

#include "platform/media/PositionSource.h"

namespace platform::media {

// The application's permission to use the device's position.
enum class AuthorizationStatus : int64_t {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// Accuracies a manager can be asked for, in metres (the best ones are marks below zero).
inline constexpr double kLocationAccuracyBestForNavigation = -2;
inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyTenMeters = 10;
inline constexpr double kDistanceFilterNone = -1;

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didChangeAuthorizationStatus(LocationManager&, AuthorizationStatus) {}
};

// Settings and permission; it reports no positions of its own here. The user grants every request.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> create();

    // Whether the device's location services are on (the position source says).
    static bool locationServicesEnabled();
    // The application's permission, process-wide.
    static AuthorizationStatus authorizationStatus();

    std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }
    // A new delegate hears the current status on the main queue, as the platform tells it.
    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    double distanceFilter() const { return distanceFilter_; }
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }
    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }

    // Whether this platform offers the permission requests (it does).
    bool respondsToRequestWhenInUseAuthorization() const { return true; }
    // While undecided, asks the user, who grants it: the status becomes AuthorizedWhenInUse and
    // the delegate hears it on the main queue. Decided, nothing happens.
    void requestWhenInUseAuthorization();

    // ---- For tests: the requests made by every manager so far.
    static int64_t authorizationRequestCount();

private:
    LocationManager() = default;
    void tellDelegate();

    std::weak_ptr<LocationManagerDelegate> delegate_;
    double distanceFilter_ = kDistanceFilterNone;
    double desiredAccuracy_ = kLocationAccuracyBest;
};

// Names places through the position source. Each request's completion runs once on the main
// queue, whether or not the geocoder is still held.
class Geocoder {
public:
    using Completion = PositionSource::GeocodeCompletion;
    void reverseGeocodeLocation(const Location& location, Completion completion);
};

}  // namespace platform::media
