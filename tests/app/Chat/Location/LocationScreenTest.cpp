// The location screen on its own, over a position source the test drives: picking (waiting,
// named positions, answers in any order, sending once, back, no position) and showing a place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "LocationTestSupport.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

namespace {

using namespace locationtest;
namespace t = ui::testing;
namespace media = platform::media;

// A span that passes through float and back compares equal only to this: 0.01f widens to about
// 0.0099999998, which misses the literal 0.01 by roughly 2e-10, far outside the 1e-12 tolerance
// used below.
const double kSingleSpan = double(0.01f);

// Each test gets fresh testing state, a scripted position source installed as the shared one, and
// a navigation controller shown in a window; teardown clears the shared source so later tests,
// including the ConfiguredPositionTest ones over the default source, never see it.
class LocationScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        source = ScriptedPositionSource::install();
        // The plain root stays under every pushed screen, so a stack size of one after back, send
        // or pop means the location screen has left.
        nav = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
        t::showInWindow(nav);
    }
    void TearDown() override { PositionSource::setShared(nullptr); }

    // A picking screen pushed, reporting to `chosen`.
    std::shared_ptr<LocationViewController> pushPicking() {
        // Built without a coordinate the screen is in picking mode; runUntilIdle lets it load and
        // start following the source before the test moves it.
        auto screen = std::make_shared<LocationViewController>();
        screen->setDelegate(chosen);
        nav->pushViewController(screen, false);
        t::runUntilIdle();
        return screen;
    }
    std::shared_ptr<LocationViewController> pushShowing(double latitude, double longitude) {
        // The coordinate constructor gives a showing screen: no send button, no HUD and no
        // following, as ShowingAPlace checks.
        auto screen = std::make_shared<LocationViewController>(media::LocationCoordinate2D{latitude, longitude});
        nav->pushViewController(screen, false);
        t::runUntilIdle();
        return screen;
    }
    static bool waiting(LocationViewController& screen) {
        auto hud = HUD(screen);
        // Waiting means all three at once: the HUD shown, send disabled and no annotation; the hud
        // check first keeps a screen with no HUD from being dereferenced.
        return hud && hud->isShown() && !screen.sendButton()->isEnabled() && !screen.annotation();
    }
    // The pin's place, or none.
    static std::optional<std::pair<double, double>> pin(const LocationViewController& screen) {
        const auto& pins = screen.mapView()->annotations();
        // No pin gives nullopt; more than one pin fails the test but still returns the first.
        if (pins.empty()) return std::nullopt;
        EXPECT_EQ(pins.size(), 1u);
        return std::pair{pins[0]->coordinate().latitude, pins[0]->coordinate().longitude};
    }

    std::shared_ptr<ScriptedPositionSource> source;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<RecordingLocationDelegate> chosen = std::make_shared<RecordingLocationDelegate>();
};

TEST_F(LocationScreenTest, PickingWaitsForTheFirstNamedPosition) {
    // With system version 8.0 the screen ends up authorized for use while in use, checked below.
    ui::Device::setSystemVersion("8.0");
    auto screen = pushPicking();
    EXPECT_EQ(screen->title(), "位置信息");
    EXPECT_EQ(screen->backButton()->frame().size, (ui::Size{44, 44}));
    EXPECT_EQ(screen->backButton()->image()->name(), "back.png");
    const auto& send = screen->sendButton();
    ASSERT_TRUE(send);
    EXPECT_EQ(send->frame().size, (ui::Size{60, 44}));
    EXPECT_EQ(send->title(), "发送");
    EXPECT_EQ(send->titleColor(), ui::Color::rgb255(32, 134, 158));
    EXPECT_EQ(send->titleColor(ui::StateHighlighted), ui::Color::whiteColor());
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->customView(), send);
    EXPECT_EQ(screen->mapView()->frame(), screen->view()->bounds());
    EXPECT_EQ(screen->mapView()->mapType(), ui::MapType::Standard);
    EXPECT_TRUE(screen->mapView()->isZoomEnabled());
    EXPECT_TRUE(screen->mapView()->showsUserLocation());
    EXPECT_TRUE(source->isFollowed());
    ASSERT_TRUE(screen->locationManager());
    EXPECT_EQ(screen->locationManager()->distanceFilter(), 5);
    EXPECT_EQ(screen->locationManager()->desiredAccuracy(), media::kLocationAccuracyBestForNavigation);
    EXPECT_EQ(media::LocationManager::authorizationStatus(), media::AuthorizationStatus::AuthorizedWhenInUse);
    EXPECT_TRUE(waiting(*screen));
    EXPECT_EQ(HUD(*screen)->labelText(), "正在定位...");

    // A position without a name, then a failed naming: still waiting.
    source->moveTo(39.9929, 116.3103);
    // Each moveTo adds one reverse-geocode request to asked, and answer and answerWithError take
    // its index, so the third move here is answered as index 2.
    ASSERT_EQ(source->asked.size(), 1u);
    // An empty name and a geocoding error both leave the screen waiting with no address.
    source->answer(0, "");
    EXPECT_TRUE(waiting(*screen));
    source->moveTo(39.9930, 116.3104);
    source->answerWithError(1);
    EXPECT_TRUE(waiting(*screen));
    EXPECT_FALSE(screen->addressString());

    // Named: the pin, the region around it, send enabled.
    source->moveTo(39.9929, 116.3103);
    source->answer(2, "北京市海淀区颐和园路5号");
    EXPECT_FALSE(HUD(*screen)->isShown());
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(screen->addressString(), "北京市海淀区颐和园路5号");
    EXPECT_EQ(pin(*screen), (std::pair{39.9929, 116.3103}));
    const auto region = screen->mapView()->region();
    EXPECT_EQ(region.center.latitude, 39.9929);
    EXPECT_EQ(region.center.longitude, 116.3103);
    // The asked span, one side widened to the map's shape.
    EXPECT_NEAR(std::min(region.span.latitudeDelta, region.span.longitudeDelta), kSingleSpan, 1e-12);
    const auto fitted = screen->mapView()->regionThatFits(region);
    EXPECT_NEAR(fitted.span.latitudeDelta, region.span.latitudeDelta, 1e-12);
    EXPECT_NEAR(fitted.span.longitudeDelta, region.span.longitudeDelta, 1e-12);

    // A later position with another name moves the pin and the address; an empty answer keeps them.
    source->moveTo(39.9990, 116.2750);
    source->answer(3, "颐和园");
    EXPECT_EQ(pin(*screen), (std::pair{39.9990, 116.2750}));
    EXPECT_EQ(screen->addressString(), "颐和园");
    source->moveTo(40.0, 116.3);
    // An empty answer for the newest request keeps the previous pin and address instead of
    // clearing them.
    source->answer(4, "");
    EXPECT_EQ(pin(*screen), (std::pair{39.9990, 116.2750}));
    EXPECT_EQ(screen->addressString(), "颐和园");
    // The annotation on the map is the screen's own annotation object, and pin() has already
    // checked there is only one.
    EXPECT_EQ(screen->mapView()->annotations().front(), screen->annotation());
}

// Every position asks for a name; only the newest one asked may land, with its own position.
TEST_F(LocationScreenTest, AnswersOlderThanTheNewestAskedAreDropped) {
    // Each case lists the order the three requests are answered in and the index expected on
    // screen, or nullopt for still waiting. {2,1,0}: answer 2 lands and 1 and 0 are older, so they
    // are dropped; {0,2,1}: 0 is older than the newest asked, 2 lands, 1 is dropped; {1,0}: the
    // newest is never answered, so nothing lands.
    struct Case {
        std::vector<size_t> order;  // the order the three requests are answered in
        std::optional<size_t> shown;
    } cases[] = {
        {{0, 1, 2}, 2},
        {{2, 1, 0}, 2},
        {{1, 0}, std::nullopt},
        {{0, 2, 1}, 2},
    };
    const std::pair<double, double> places[] = {{39.90, 116.40}, {39.91, 116.41}, {39.92, 116.42}};
    for (const auto& c : cases) {
        // The source outlives each case's screen, so asked is cleared to make indices 0 to 2 refer
        // to this case's three moves.
        source->asked.clear();
        auto screen = pushPicking();
        for (const auto& [lat, lon] : places) source->moveTo(lat, lon);
        ASSERT_EQ(source->asked.size(), 3u);
        for (size_t i : c.order) source->answer(i, "地点" + std::to_string(i));
        if (c.shown) {
            EXPECT_EQ(screen->addressString(), "地点" + std::to_string(*c.shown));
            EXPECT_EQ(pin(*screen), places[*c.shown]);
            EXPECT_EQ(screen->currentLocationCoordinate().latitude, places[*c.shown].first);
        } else {
            EXPECT_TRUE(waiting(*screen));
        }
        // Popping between cases leaves the next case's screen as the only one following the
        // source.
        nav->popViewController(false);
        t::runUntilIdle();
    }
}

TEST_F(LocationScreenTest, SendHandsOverThePlaceOnceAndLeaves) {
    auto screen = pushPicking();
    source->moveTo(39.9929, 116.3103);
    source->answer(0, "北京市海淀区颐和园路5号");
    // A tap hands the delegate exactly one place, with the position and the name of the request
    // that landed, and pops the screen at once.
    ASSERT_TRUE(t::tap(screen->sendButton()));
    ASSERT_EQ(chosen->places.size(), 1u);
    EXPECT_EQ(chosen->places[0].latitude, 39.9929);
    EXPECT_EQ(chosen->places[0].longitude, 116.3103);
    EXPECT_EQ(chosen->places[0].address, "北京市海淀区颐和园路5号");
    EXPECT_EQ(t::navStack(nav).size(), 1u);
    // A second tap while the screen leaves.
    screen->sendLocation();
    t::advance(1);
    EXPECT_EQ(chosen->places.size(), 1u);
}

TEST_F(LocationScreenTest, BackLeavesWithoutTellingTheDelegate) {
    std::weak_ptr<LocationViewController> gone;
    {
        auto screen = pushPicking();
        source->moveTo(39.9929, 116.3103);
        source->answer(0, "颐和园路");
        ASSERT_TRUE(t::tap(screen->backButton()));
        EXPECT_EQ(t::navStack(nav).size(), 1u);
        // Only this weak pointer outlives the scope, so once a second has advanced it must be
        // expired, and leaving must also have stopped following the source.
        gone = screen;
    }
    t::advance(1);
    EXPECT_TRUE(chosen->places.empty());
    // Nothing follows the device once the screen went.
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(source->isFollowed());
}

// A screen that went before its geocoder answered: the answer and later positions touch nothing.
TEST_F(LocationScreenTest, AnAnswerAfterTheScreenWentDoesNothing) {
    {
        auto screen = pushPicking();
        source->moveTo(39.9929, 116.3103);
        // The screen pops while request 0 is still unanswered; the later answer finds nothing to
        // update, and the later move asks for no new name, so asked stays at one.
        nav->popViewController(false);
    }
    t::advance(1);
    source->answer(0, "颐和园路");
    source->moveTo(40, 116);
    EXPECT_EQ(source->asked.size(), 1u);
    EXPECT_TRUE(chosen->places.empty());
}

TEST_F(LocationScreenTest, NoPositionShowsTheRecoverySuggestion) {
    struct Case {
        int64_t code;
        bool alerted;
    } cases[] = {{media::kLocationErrorLocationUnknown, true}, {media::kLocationErrorDenied, false}};
    for (const auto& c : cases) {
        auto screen = pushPicking();
        auto error = PositionSource::locationUnknownError();
        // Only the code changes, so the expected message comes from the error as sent.
        error.code = c.code;
        source->failToLocate(error);
        t::runUntilIdle();
        EXPECT_FALSE(HUD(*screen)->isShown());
        EXPECT_FALSE(screen->sendButton()->isEnabled());
        const auto alerts = t::alerts();
        ASSERT_EQ(alerts.size(), c.alerted ? 1u : 0u) << c.code;
        if (c.alerted) {
            EXPECT_EQ(alerts[0]->title(), "");
            EXPECT_EQ(alerts[0]->message(), error.localizedRecoverySuggestion());
            EXPECT_FALSE(alerts[0]->message().empty());
            ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
            EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
            // The alert is answered so that it is not counted in the denied case, which expects
            // none.
            ASSERT_TRUE(t::answerAlert("确定"));
        }
        EXPECT_FALSE(screen->sendButton()->isEnabled());
        nav->popViewController(false);
        t::runUntilIdle();
    }
}

// Location services off: no manager; the map's tracking still reports the failure.
TEST_F(LocationScreenTest, ServicesOffMakeNoManager) {
    // With services off the screen makes no manager, yet a failure still raises one alert and send
    // stays disabled.
    source->servicesOn = false;
    auto screen = pushPicking();
    EXPECT_FALSE(screen->locationManager());
    source->failToLocate(PositionSource::locationUnknownError());
    t::runUntilIdle();
    EXPECT_EQ(t::alerts().size(), 1u);
    EXPECT_FALSE(screen->sendButton()->isEnabled());
}

// Before system version 8 the request waits for the manager's first status report.
TEST_F(LocationScreenTest, PermissionIsAskedOnceUndecided) {
    // Below 8 the first push asks for permission exactly once and the status becomes authorized
    // for use while in use; the second push finds it decided and does not ask again.
    ui::Device::setSystemVersion("7.1");
    auto screen = pushPicking();
    EXPECT_EQ(media::LocationManager::authorizationRequestCount(), 1);
    EXPECT_EQ(media::LocationManager::authorizationStatus(), media::AuthorizationStatus::AuthorizedWhenInUse);
    nav->popViewController(false);
    pushPicking();
    EXPECT_EQ(media::LocationManager::authorizationRequestCount(), 1);
}

TEST_F(LocationScreenTest, ShowingAPlace) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double latitude, longitude;
        bool shown;
    } cases[] = {{34.25, 108.98, true}, {-33.86, 151.21, true}, {91, 108.98, false}, {nan, 0, false}, {0, 181, false}};
    for (const auto& c : cases) {
        // The centre a map view has before any region is set, used as the expectation for rejected
        // coordinates.
        const auto defaultRegion = ui::MapView({0, 0, 1, 1}).region();
        auto screen = pushShowing(c.latitude, c.longitude);
        // Showing mode, valid coordinate or not, has no send button, right bar item, HUD, user
        // location, following or manager.
        EXPECT_FALSE(screen->isSendLocation());
        EXPECT_FALSE(screen->sendButton());
        EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
        EXPECT_FALSE(HUD(*screen));
        EXPECT_FALSE(screen->mapView()->showsUserLocation());
        EXPECT_FALSE(source->isFollowed());
        EXPECT_FALSE(screen->locationManager());
        if (c.shown) {
            EXPECT_EQ(pin(*screen), (std::pair{c.latitude, c.longitude}));
            EXPECT_EQ(screen->mapView()->region().center.latitude, c.latitude);
            EXPECT_EQ(screen->mapView()->region().center.longitude, c.longitude);
        } else {
            EXPECT_FALSE(pin(*screen)) << c.latitude << "," << c.longitude;
            EXPECT_EQ(screen->mapView()->region().center.latitude, defaultRegion.center.latitude);
        }
        ASSERT_TRUE(t::tap(screen->backButton()));
        t::runUntilIdle();
    }
}

// The map as drawn: streets of the grid, the user's dot and the red pin at its place.
TEST_F(LocationScreenTest, TheMapIsDrawnWithItsPinAndTheUsersDot) {
    auto screen = pushPicking();
    source->moveTo(39.9929, 116.3103);
    source->answer(0, "颐和园路5号");
    t::advance(1);
    ui::render::Renderer renderer({1, false, "12:00", false});
    const auto& map = *screen->mapView();
    const auto drawn = renderer.record(*screen->mapView());
    // The canvas is sized to the recorded drawing, so map points map directly to pixels.
    auto canvas = std::make_unique<ui::render::Canvas>(int(drawn.size.width), int(drawn.size.height));
    renderer.rasterize(drawn, *canvas);
    // Every pixel below is sampled relative to the screen point of the answered position, where
    // both the pin and the user's dot stand.
    const ui::Point at = map.pointForCoordinate({39.9929, 116.3103});
    // The pin's head stands 22 points above its place (white in its middle).
    const auto head = canvas->pixel(int(at.x), int(at.y - 27));
    EXPECT_GT(head[0], 180);
    EXPECT_LT(head[1], 90);
    EXPECT_EQ(canvas->pixel(int(at.x), int(at.y - 22)), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    // The user's dot lies under the pin's foot; its halo beside it is blue.
    const auto halo = canvas->pixel(int(at.x + 12), int(at.y));
    EXPECT_GT(halo[2], halo[0]);
    // The grid: land crossed by white streets.
    int white = 0, land = 0;
    // Every second pixel in each direction is sampled, about a quarter of the canvas, counting
    // pure white streets and land of colour 242, 239, 233.
    for (int y = 0; y < canvas->height(); y += 2)
        for (int x = 0; x < canvas->width(); x += 2) {
            const auto p = canvas->pixel(x, y);
            white += p[0] == 255 && p[1] == 255 && p[2] == 255;
            land += p[0] == 242 && p[1] == 239 && p[2] == 233;
        }
    EXPECT_GT(white, 400);
    EXPECT_GT(land, 10000);
    EXPECT_GE(map.gridStep(), 0.001);
}

// The position of BREVANO_LOCATION: read, named and picked without any test source.
TEST(ConfiguredPositionTest, TheVariableIsReadAsLatitudeLongitudeAndAddress) {
    struct Case {
        std::string text;
        std::optional<media::ConfiguredPosition> read;
    } cases[] = {
        {"39.9929,116.3103,北京市海淀区颐和园路5号",
         media::ConfiguredPosition{{39.9929, 116.3103}, "北京市海淀区颐和园路5号"}},
        {" 34.25 , 108.98 , 西安, 雁塔区 ", media::ConfiguredPosition{{34.25, 108.98}, "西安, 雁塔区"}},
        {"-33.86,151.21", media::ConfiguredPosition{{-33.86, 151.21}, ""}},
        {"91,116,北极以北", std::nullopt},
        {"39.9,north,x", std::nullopt},
        {"39.9", std::nullopt},
        {"", std::nullopt},
        {"nan,1,x", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = media::parseConfiguredPosition(c.text);
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.text;
        if (!read) continue;
        EXPECT_EQ(read->location.coordinate().latitude, c.read->location.coordinate().latitude) << c.text;
        EXPECT_EQ(read->location.coordinate().longitude, c.read->location.coordinate().longitude) << c.text;
        EXPECT_EQ(read->address, c.read->address) << c.text;
    }
}

// A picking screen pushed in a fresh window over the default position source (what
// BREVANO_LOCATION says).
std::shared_ptr<LocationViewController> pickingOverTheDefaultSource() {
    // Without the fixture this test sets up testing itself and installs no scripted source, so the
    // screen uses the default source, which reads BREVANO_LOCATION, and has no delegate.
    t::setUp();
    auto nav = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    t::showInWindow(nav);
    auto screen = std::make_shared<LocationViewController>();
    nav->pushViewController(screen, false);
    t::runUntilIdle();
    return screen;
}

TEST(ConfiguredPositionTest, TheScreenPicksTheConfiguredPlace) {
    ::setenv("BREVANO_LOCATION", "39.9929,116.3103,北京市海淀区颐和园路5号", 1);
    auto screen = pickingOverTheDefaultSource();
    EXPECT_EQ(screen->addressString(), "北京市海淀区颐和园路5号");
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    EXPECT_EQ(screen->currentLocationCoordinate().latitude, 39.9929);
    // The geocoder names only what lies near the position.
    std::optional<size_t> near, far;
    // A point 0.0001 degrees from the configured one gets one name, while one about 0.09 degrees
    // away gets none and a no-result error.
    media::Geocoder().reverseGeocodeLocation({39.9930, 116.3103},
                                             [&](const auto& found, const auto&) { near = found.size(); });
    media::Geocoder().reverseGeocodeLocation({39.9, 116.3}, [&](const auto& found, const auto& error) {
        far = found.size();
        EXPECT_EQ(error->code, media::kLocationErrorGeocodeFoundNoResult);
    });
    t::runUntilIdle();
    EXPECT_EQ(near, 1u);
    EXPECT_EQ(far, 0u);
}

TEST(ConfiguredPositionTest, WithoutTheVariableThePositionIsUnknown) {
    ::unsetenv("BREVANO_LOCATION");
    auto screen = pickingOverTheDefaultSource();
    ASSERT_EQ(t::alerts().size(), 1u);
    EXPECT_EQ(t::alerts()[0]->message(), PositionSource::locationUnknownError().localizedRecoverySuggestion());
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    EXPECT_FALSE(screen->addressString());
}

}  // namespace
