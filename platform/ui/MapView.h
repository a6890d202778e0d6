#pragma once
// A map: the region on show drawn as a grid of degree lines, point pins, and, while
// showsUserLocation is on, the user's location followed from the position source
// (platform/media/PositionSource.h) and reported to the delegate. The projection is plain
// (longitudes narrowed by the cosine of the centre's latitude), enough to place what a screen puts
// on it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformError.h"
#include "platform/media/Location.h"

namespace platform::media {
class PositionSource;
}
#include "platform/ui/View.h"

namespace ui {

using platform::media::LocationCoordinate2D;

struct CoordinateSpan {
    double latitudeDelta = 0;   // degrees from the top edge to the bottom edge
    double longitudeDelta = 0;  // degrees from the left edge to the right edge
};

struct CoordinateRegion {
    LocationCoordinate2D center;
    CoordinateSpan span;
};

// A pin at a coordinate.
class PointAnnotation {
public:
    LocationCoordinate2D coordinate() const { return coordinate_; }
    void setCoordinate(LocationCoordinate2D c) { coordinate_ = c; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }

private:
    LocationCoordinate2D coordinate_;
    std::string title_;
};

// The user's location as the map follows it.
class UserLocation {
public:
    // None until the first position arrives.
    const std::optional<platform::media::Location>& location() const { return location_; }
    LocationCoordinate2D coordinate() const { return location_ ? location_->coordinate() : LocationCoordinate2D{}; }
    bool isUpdating() const { return updating_; }

private:
    friend class MapView;
    std::optional<platform::media::Location> location_;
    bool updating_ = false;
};

enum class MapType { Standard, Satellite, Hybrid };

class MapView;

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    virtual void didUpdateUserLocation(MapView&, const UserLocation&) {}
    virtual void didFailToLocateUserWithError(MapView&, const platform::PlatformError&) {}
};

class MapView : public View {
public:
    explicit MapView(const Rect& frame);
    ~MapView() override;

    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MapViewDelegate> d) { delegate_ = std::move(d); }
    MapType mapType() const { return mapType_; }
    void setMapType(MapType t) { mapType_ = t; }
    bool isZoomEnabled() const { return zoomEnabled_; }
    void setZoomEnabled(bool e) { zoomEnabled_ = e; }

    // Following the user's location (on a map owned by a shared pointer): each position or failure
    // reaches the delegate on the main queue until it is switched off or the map goes.
    bool showsUserLocation() const { return trackingToken_.has_value(); }
    void setShowsUserLocation(bool shows);
    const UserLocation& userLocation() const { return userLocation_; }

    // The region asked for; what shows is the region that fits the view around it. A region off
    // the globe or with a span that is not positive is refused (logged), the map staying as it was.
    const CoordinateRegion& region() const { return region_; }
    void setRegion(const CoordinateRegion& region, bool animated);
    // The region the view shows for one asked: the same centre, one span widened to the view's shape.
    CoordinateRegion regionThatFits(const CoordinateRegion& region) const;

    const std::vector<std::shared_ptr<PointAnnotation>>& annotations() const { return annotations_; }
    void addAnnotation(const std::shared_ptr<PointAnnotation>& annotation);
    void removeAnnotation(const std::shared_ptr<PointAnnotation>& annotation);

    // Where the coordinate lies in the view's bounds.
    Point pointForCoordinate(LocationCoordinate2D coordinate) const;
    // The degree step between the grid's lines for the region on show.
    double gridStep() const;

private:
    // Points per degree of latitude for the region in these bounds.
    double pointsPerDegree(const CoordinateRegion& region) const;
    void userLocationChanged(const std::optional<platform::media::Location>& position,
                             const std::optional<platform::PlatformError>& error);

    std::weak_ptr<MapViewDelegate> delegate_;
    MapType mapType_ = MapType::Standard;
    bool zoomEnabled_ = true;
    // China, as a phone of this market opens its map.
    CoordinateRegion region_{{35, 105}, {40, 50}};
    std::vector<std::shared_ptr<PointAnnotation>> annotations_;
    UserLocation userLocation_;
    // The source followed, kept to stop following it even once another is installed.
    std::shared_ptr<platform::media::PositionSource> trackingSource_;
    std::optional<uint64_t> trackingToken_;
};

}  // namespace ui
