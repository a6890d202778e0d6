#pragma once
// The place screen, in two modes. Picking: the map follows the device, each position is named by
// the reverse geocoder, and "send" hands the newest named place to the delegate and leaves.
// Showing: a given coordinate with a pin, nothing else.
//
// A geocoder's answer is used with the position it was asked for, and an answer older than the
// newest one asked is dropped (answers come back in any order). Answers and positions that arrive
// after the screen went find nothing to touch.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/LocationServices.h"
#include "platform/ui/Control.h"
#include "platform/ui/MapView.h"
#include "platform/ui/ViewController.h"

// Receives the picked place.
class LocationViewDelegate {
public:
    virtual ~LocationViewDelegate() = default;
    virtual void sendLocationLatitude(double latitude, double longitude, const std::string& address) = 0;
};

class LocationViewController : public ui::ViewController,
                               public ui::MapViewDelegate,
                               public platform::media::LocationManagerDelegate {
public:
    using Coordinate = platform::media::LocationCoordinate2D;

    // Picking mode; the caller sets the delegate.
    LocationViewController();
    // Showing mode, for that coordinate.
    explicit LocationViewController(Coordinate location);
    ~LocationViewController() override;

    bool isSendLocation() const { return isSendLocation_; }
    Coordinate currentLocationCoordinate() const { return currentLocationCoordinate_; }
    // The chosen place's name; none until the first one is found.
    const std::optional<std::string>& addressString() const { return addressString_; }
    std::shared_ptr<LocationViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LocationViewDelegate> delegate) { delegate_ = std::move(delegate); }

    void viewDidLoad() override;

    // The send button's action: the place to the delegate, once, and the screen pops.
    void sendLocation();

    // The map's and the location manager's events.
    void didUpdateUserLocation(ui::MapView& mapView, const ui::UserLocation& userLocation) override;
    void didFailToLocateUserWithError(ui::MapView& mapView, const platform::PlatformError& error) override;
    void didChangeAuthorizationStatus(platform::media::LocationManager& manager,
                                      platform::media::AuthorizationStatus status) override;

    const std::shared_ptr<ui::MapView>& mapView() const { return mapView_; }
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    // Null in showing mode.
    const std::shared_ptr<ui::Button>& sendButton() const { return sendButton_; }
    // Picking mode with location services on; null otherwise.
    const std::shared_ptr<platform::media::LocationManager>& locationManager() const { return locationManager_; }
    // The one pin, reused; null until a place is shown.
    const std::shared_ptr<ui::PointAnnotation>& annotation() const { return annotation_; }

private:
    std::shared_ptr<LocationViewController> selfLocation();
    void setupBarButtons();
    void startLocation();
    // An answer of the geocoding numbered `asked`, for the position it was asked about.
    void geocoded(uint64_t asked, const platform::media::Location& position,
                  const std::vector<platform::media::Placemark>& placemarks,
                  const std::optional<platform::PlatformError>& error);
    // Shows the place: the indicator goes, the region and the pin move there, send is enabled.
    void removeToLocation(Coordinate coordinate);
    void createAnnotationWithCoords(Coordinate coordinate);
    void back();

    bool isSendLocation_ = true;
    Coordinate currentLocationCoordinate_;
    std::optional<std::string> addressString_;
    std::weak_ptr<LocationViewDelegate> delegate_;
    std::shared_ptr<ui::MapView> mapView_;
    std::shared_ptr<platform::media::LocationManager> locationManager_;
    std::shared_ptr<ui::PointAnnotation> annotation_;
    std::shared_ptr<ui::Button> backButton_, sendButton_;
    // The number of the newest geocoding asked.
    uint64_t geocodesAsked_ = 0;
    bool sent_ = false;
};
