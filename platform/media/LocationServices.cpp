/*
 * Keeps the permission status and a request count in process-wide atomics shared by every manager,
 * so a grant through one manager is seen by all. Status changes reach the delegate later on the
 * main queue, and reverse geocoding goes straight to the position source.
 */
#include "platform/media/LocationServices.h"

#include <atomic>

#include "platform/dispatch/Queue.h"

namespace platform::media {

namespace {

std::atomic<AuthorizationStatus> locationAuthorization{AuthorizationStatus::NotDetermined};
std::atomic<int64_t> locationAuthorizationRequests{0};

}  // namespace

std::shared_ptr<LocationManager> LocationManager::create() {
    return std::shared_ptr<LocationManager>(new LocationManager());
}

bool LocationManager::locationServicesEnabled() { return PositionSource::shared()->servicesEnabled(); }

AuthorizationStatus LocationManager::authorizationStatus() { return locationAuthorization.load(); }

int64_t LocationManager::authorizationRequestCount() { return locationAuthorizationRequests.load(); }

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
    if (!delegate_.expired()) tellDelegate();
}

void LocationManager::requestWhenInUseAuthorization() {
    ++locationAuthorizationRequests;
    auto undecided = AuthorizationStatus::NotDetermined;
    // The compare-exchange lets only one request move the status away from NotDetermined; later or
    // concurrent requests find it decided and notify nobody.
    if (locationAuthorization.compare_exchange_strong(undecided, AuthorizationStatus::AuthorizedWhenInUse))
        tellDelegate();
}

// The status as it is when the main queue gets to it, to the delegate of that moment.
void LocationManager::tellDelegate() {
    // Held weakly so a queued notice never keeps the manager alive; if it is gone when the block
    // runs, nothing is told.
    std::weak_ptr<LocationManager> weak = weak_from_this();
    dispatch::Queue::main()->async([weak] {
        auto manager = weak.lock();
        auto delegate = manager ? manager->delegate() : nullptr;
        if (delegate) delegate->didChangeAuthorizationStatus(*manager, authorizationStatus());
    });
}

void Geocoder::reverseGeocodeLocation(const Location& location, Completion completion) {
    PositionSource::shared()->reverseGeocode(location, std::move(completion));
}

}  // namespace platform::media
