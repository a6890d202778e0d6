/*
 * Shows a map region in a view that clips to its bounds. Coordinates become points with one scale,
 * in points per degree, chosen so the region fits both ways, with longitudes narrowed by the
 * cosine of the centre latitude. setRegion refuses regions that cannot be shown, so region_
 * changes only to showable ones. Showing the user location subscribes to the shared position
 * source, and the token is stopped when showing is turned off or the view is destroyed.
 */
#include "platform/ui/MapView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/Logging.h"
#include "platform/media/PositionSource.h"

namespace ui {

namespace {

// The narrowing of longitudes at the latitude, kept off zero near the poles.
double mapLongitudeFactor(double latitude) { return std::max(0.01, std::cos(latitude * std::numbers::pi / 180)); }

// Zero, negative, NaN or infinite spans are refused, which keeps pointsPerDegree from dividing by
// them.
bool isShowableRegion(const CoordinateRegion& region) {
    return platform::media::isValidCoordinate(region.center) && region.span.latitudeDelta > 0 &&
           region.span.longitudeDelta > 0 && std::isfinite(region.span.latitudeDelta) &&
           std::isfinite(region.span.longitudeDelta);
}

}  // namespace

MapView::MapView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

MapView::~MapView() {
    if (trackingToken_) trackingSource_->stopUpdates(*trackingToken_);
}

void MapView::setShowsUserLocation(bool shows) {
    if (shows == showsUserLocation()) return;
    if (!shows) {
        trackingSource_->stopUpdates(*trackingToken_);
        trackingToken_.reset();
        trackingSource_.reset();
        userLocation_ = {};
        return;
    }
    // The callback holds only a weak reference, so updates that arrive after the map is gone are
    // dropped.
    std::weak_ptr<Responder> weak = weak_from_this();
    userLocation_.updating_ = true;
    trackingSource_ = platform::media::PositionSource::shared();
    trackingToken_ = trackingSource_->startUpdates([weak](const auto& position, const auto& error) {
        if (auto map = std::static_pointer_cast<MapView>(weak.lock())) map->userLocationChanged(position, error);
    });
}

void MapView::userLocationChanged(const std::optional<platform::media::Location>& position,
                                  const std::optional<platform::PlatformError>& error) {
    // Updates that arrive after showing has been turned off are ignored.
    if (!showsUserLocation()) return;
    auto d = delegate();
    if (position) {
        userLocation_.location_ = position;
        if (d) d->didUpdateUserLocation(*this, userLocation_);
    } else if (error) {
        if (d) d->didFailToLocateUserWithError(*this, *error);
    }
}

double MapView::pointsPerDegree(const CoordinateRegion& region) const {
    const Rect b = bounds();
    const double byLatitude = b.height() / region.span.latitudeDelta;
    const double byLongitude = b.width() / (region.span.longitudeDelta * mapLongitudeFactor(region.center.latitude));
    // The smaller scale makes the whole region fit; for example, a 300×200 view showing 2°×2° at
    // the equator gives min(100, 150) = 100 points per degree.
    return std::min(byLatitude, byLongitude);
}

CoordinateRegion MapView::regionThatFits(const CoordinateRegion& region) const {
    if (!isShowableRegion(region) || bounds().isEmpty()) return region;
    const double k = pointsPerDegree(region);
    // The looser direction is widened to fill the view: in the example above the longitude span
    // becomes 300 / 100 = 3°.
    return {region.center,
            {bounds().height() / k, bounds().width() / (k * mapLongitudeFactor(region.center.latitude))}};
}

void MapView::setRegion(const CoordinateRegion& region, bool animated) {
    if (!isShowableRegion(region)) {
        platform::logWarning("MapView: a region off the globe or without a span (%f, %f; %f, %f) is not shown",
                             region.center.latitude, region.center.longitude, region.span.latitudeDelta,
                             region.span.longitudeDelta);
        return;
    }
    if (animated)
        View::animate(
            0.3, [&] { region_ = region; }, nullptr, 0, "mapRegion");
    else
        region_ = region;
}

void MapView::addAnnotation(const std::shared_ptr<PointAnnotation>& annotation) {
    // Null annotations and ones already added are ignored, so each shows once.
    if (annotation && std::find(annotations_.begin(), annotations_.end(), annotation) == annotations_.end())
        annotations_.push_back(annotation);
}

void MapView::removeAnnotation(const std::shared_ptr<PointAnnotation>& annotation) {
    annotations_.erase(std::remove(annotations_.begin(), annotations_.end(), annotation), annotations_.end());
}

Point MapView::pointForCoordinate(LocationCoordinate2D coordinate) const {
    const Rect b = bounds();
    if (b.isEmpty()) return b.center();
    const double k = pointsPerDegree(region_);
    const double factor = mapLongitudeFactor(region_.center.latitude);
    // Screen y grows downward, so latitudes north of the centre are subtracted.
    return {b.midX() + (coordinate.longitude - region_.center.longitude) * factor * k,
            b.midY() - (coordinate.latitude - region_.center.latitude) * k};
}

double MapView::gridStep() const {
    // Lines 1, 2 or 5 times a power of ten apart, four to eight of them down the view.
    const double rough = regionThatFits(region_).span.latitudeDelta / 8;
    // For example, rough 0.3 gives power 0.1, and 5 × 0.1 = 0.5 is the first multiple not below
    // 0.3.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= rough) return m * power;
    // When even five times the power falls short (rough 0.6, say), the step moves up to the next
    // power, 1.0.
    return 10 * power;
}

}  // namespace ui
