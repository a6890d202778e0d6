/*
 * Runs the place screen in its two modes. viewDidLoad builds the map and the bar buttons, then
 * either follows the device or shows the given coordinate at once. In picking mode, each position
 * the map reports goes to the reverse geocoder under a rising number. geocoded keeps only the
 * answer to the newest request and hands that request's position to removeToLocation, which moves
 * the region, places the single pin and enables send. The controller passes itself, through
 * selfLocation, to the map and the location manager as their delegate, and the destructor detaches
 * it from both.
 */
#include "app/Chat/LocationViewController.h"

#include "app/Views/CustomerControl.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

namespace media = platform::media;

namespace {

const ui::Color kLocationSendTitleColor = ui::Color::rgb255(32, 134, 158);
// The span of a shown place, as the platform takes it (single precision).
const double kLocationSpan = double(0.01f);
constexpr double kLocationDistanceFilter = 5;

}  // namespace

LocationViewController::LocationViewController() = default;

// Showing mode: with isSendLocation_ false there is no send button and no location manager, and
// viewDidLoad goes straight to removeToLocation.
LocationViewController::LocationViewController(Coordinate location)
    : isSendLocation_(false), currentLocationCoordinate_(location) {}

// Detaches the controller from the map and the manager so neither calls back into the object being
// destroyed, and switches off the map's tracking of the device.
LocationViewController::~LocationViewController() {
    if (mapView_) {
        mapView_->setDelegate({});
        mapView_->setShowsUserLocation(false);
    }
    if (locationManager_) locationManager_->setDelegate({});
}

std::shared_ptr<LocationViewController> LocationViewController::selfLocation() {
    // Downcasts the base's self() so the same owner can be handed out as the map delegate, the
    // manager delegate and the buttons' weak target.
    return std::static_pointer_cast<LocationViewController>(self());
}

void LocationViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(platform::localizedString("location.messageType"));
    mapView_ = std::make_shared<ui::MapView>(view()->bounds());
    mapView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    mapView_->setDelegate(std::static_pointer_cast<ui::MapViewDelegate>(selfLocation()));
    mapView_->setMapType(ui::MapType::Standard);
    mapView_->setZoomEnabled(true);
    view()->addSubview(mapView_);
    setupBarButtons();
    // Picking mode shows the device on the map and waits for its positions; showing mode places
    // the pin immediately.
    if (isSendLocation_) {
        mapView_->setShowsUserLocation(true);
        startLocation();
    } else {
        removeToLocation(currentLocationCoordinate_);
    }
}

void LocationViewController::setupBarButtons() {
    // Captured weakly so a button action never keeps a popped screen alive; after the screen goes,
    // a late tap does nothing.
    std::weak_ptr<LocationViewController> weak = selfLocation();
    backButton_ = ui::Button::withType(ui::ButtonType::Custom);
    backButton_->setFrame({0, 0, 44, 44});
    backButton_->setImage(ui::Image::named("back.png"));
    backButton_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->back();
        },
        ui::TouchUpInside);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(backButton_));
    // Showing mode gets only the back button, and sendButton_ stays null.
    if (!isSendLocation_) return;

    sendButton_ = ui::Button::withType(ui::ButtonType::Custom);
    sendButton_->setFrame({0, 0, 60, 44});
    sendButton_->setTitle(platform::localizedString("send"));
    sendButton_->setTitleColor(kLocationSendTitleColor);
    sendButton_->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
    sendButton_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->sendLocation();
        },
        ui::TouchUpInside);
    // Stays disabled until removeToLocation has shown a valid place to send.
    sendButton_->setEnabled(false);
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(sendButton_));
}

// The positions come from the map's own tracking; the manager only carries the settings and asks
// for permission.
void LocationViewController::startLocation() {
    if (media::LocationManager::locationServicesEnabled()) {
        locationManager_ = media::LocationManager::create();
        locationManager_->setDelegate(std::static_pointer_cast<media::LocationManagerDelegate>(selfLocation()));
        locationManager_->setDistanceFilter(kLocationDistanceFilter);
        locationManager_->setDesiredAccuracy(media::kLocationAccuracyBestForNavigation);
        if (ui::Device::systemVersionAtLeast("8.0")) locationManager_->requestWhenInUseAuthorization();
    }
    // Send is disabled again while a new fix is awaited; the progress indicator stays until
    // removeToLocation or a location failure hides it.
    if (isSendLocation_) sendButton_->setEnabled(false);
    showHudInView(*this, view(), platform::localizedString("location.ongoning"));
}

void LocationViewController::didUpdateUserLocation(ui::MapView&, const ui::UserLocation& userLocation) {
    if (!userLocation.location()) return;
    const media::Location position = *userLocation.location();
    // Numbers each request. For example, positions A then B get 1 and 2; if A's answer arrives
    // after B's, geocoded sees 1 < 2 and drops it.
    const uint64_t asked = ++geocodesAsked_;
    std::weak_ptr<LocationViewController> weak = selfLocation();
    // The position is captured so the answer is applied to the place it names, not to whatever
    // position is current when it arrives.
    media::Geocoder().reverseGeocodeLocation(position,
                                             [weak, asked, position](const auto& placemarks, const auto& error) {
                                                 if (auto screen = weak.lock())
                                                     screen->geocoded(asked, position, placemarks, error);
                                             });
}

void LocationViewController::geocoded(uint64_t asked, const media::Location& position,
                                      const std::vector<media::Placemark>& placemarks,
                                      const std::optional<platform::PlatformError>& error) {
    // A newer position is being named: this older name would land on the wrong place.
    if (asked < geocodesAsked_) return;
    // A failed or empty lookup leaves the earlier name and pin as they were, and send keeps its
    // current state.
    if (error || placemarks.empty()) return;
    // Only the first placemark's name is kept; it is the address that sendLocation passes with the
    // coordinate.
    addressString_ = placemarks.front().name;
    removeToLocation(position.coordinate());
}

void LocationViewController::didFailToLocateUserWithError(ui::MapView&, const platform::PlatformError& error) {
    hideHud(*this);
    // Every failure hides the indicator, but only the unknown-location error raises an alert.
    if (error.code == media::kLocationErrorLocationUnknown)
        CustomerControl::showAlert("", error.localizedRecoverySuggestion(), "确定");
}

void LocationViewController::didChangeAuthorizationStatus(media::LocationManager& manager,
                                                          media::AuthorizationStatus status) {
    // Asks again only while the user has not yet decided and the manager supports the request.
    if (status == media::AuthorizationStatus::NotDetermined && manager.respondsToRequestWhenInUseAuthorization())
        manager.requestWhenInUseAuthorization();
}

void LocationViewController::removeToLocation(Coordinate coordinate) {
    hideHud(*this);
    // Stored even when invalid; the check below only decides whether the map, the pin and send
    // change.
    currentLocationCoordinate_ = coordinate;
    // A received place may lie off the globe: the map stays as it is, without a pin.
    if (!media::isValidCoordinate(coordinate)) {
        platform::logWarning("LocationViewController: (%f, %f) is no place on the globe; nothing to show",
                             coordinate.latitude, coordinate.longitude);
        return;
    }
    const ui::CoordinateRegion region{coordinate, {kLocationSpan, kLocationSpan}};
    // regionThatFits adjusts the requested span to the map's shape; the move is animated.
    mapView_->setRegion(mapView_->regionThatFits(region), true);
    // This is the only place send is enabled, so sending becomes possible only after a valid place
    // has been shown.
    if (isSendLocation_) sendButton_->setEnabled(true);
    createAnnotationWithCoords(coordinate);
}

void LocationViewController::createAnnotationWithCoords(Coordinate coordinate) {
    // A single pin is reused: it is removed and re-added with the new coordinate rather than a
    // second one being added.
    if (annotation_)
        mapView_->removeAnnotation(annotation_);
    else
        annotation_ = std::make_shared<ui::PointAnnotation>();
    annotation_->setCoordinate(coordinate);
    mapView_->addAnnotation(annotation_);
}

void LocationViewController::sendLocation() {
    // The screen is leaving: a second tap sends nothing.
    if (sent_) return;
    sent_ = true;
    // With no delegate nothing is delivered, yet sent_ stays set and the screen still pops. A
    // place that has not been named yet goes with an empty address.
    if (auto receiver = delegate())
        receiver->sendLocationLatitude(currentLocationCoordinate_.latitude, currentLocationCoordinate_.longitude,
                                       addressString_.value_or(""));
    if (auto nav = navigationController()) nav->popViewController(true);
}

void LocationViewController::back() {
    if (auto nav = navigationController()) nav->popViewController(true);
}
