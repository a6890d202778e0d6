// Opening the picture browser from a post's picture records, against the local API server.
#include <gtest/gtest.h>

#include "app/Views/ImgShowOpener.h"
#include "app/Views/ImgShowViewController.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/Testing.h"
#include "tools/apiserver/ApiServer.h"
#include "tools/apiserver/Pictures.h"

namespace {

class ImgShowOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        // Every test here fetches from the local API server, so a failed start aborts the test.
        ASSERT_TRUE(server.start());
        opener = std::make_shared<ui::ViewController>();
        ui::testing::showInWindow(opener);
    }
    // Address of an original on the server: base URL, then upload/orig/, then the name, then .jpg.
    std::string orig(const std::string& name) { return server.baseURL() + "upload/orig/" + name + ".jpg"; }
    // Builds picture records as the opener reads them: each address goes in sOrigPic, whatever its
    // type, as with 42 below. sThumb gets the same fixed value every time.
    platform::Value records(const std::vector<platform::Value>& addresses) {
        platform::Value list = platform::Value::array();
        for (auto& address : addresses) list.push_back({{"sThumb", "unused"}, {"sOrigPic", address}});
        return list;
    }
    // Waits up to the given seconds for a presentation, then expects a navigation controller whose
    // first controller is the browser. Anything else returns null, so "nothing presented" tests
    // just get null after the wait.
    std::shared_ptr<ImgShowViewController> browser(double seconds = 10) {
        platform::RunLoop::main().runUntil([&] { return opener->presentedViewController() != nullptr; }, seconds);
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(opener->presentedViewController());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<ImgShowViewController>(nav->viewControllers().front());
    }
    apiserver::ApiServer server;
    std::shared_ptr<ui::ViewController> opener;
};

TEST_F(ImgShowOpenerTest, KeepsOnlyDecodablePicturesInOrder) {
    const std::string missing = server.baseURL() + "upload/orig/none.png";  // answered 404
    auto arrPic = records({orig("7001b"), orig("9001-broken"), "", missing, orig("9001"), 42});
    arrPic.push_back("no record");
    // Only the two good originals remain, in their order. The -broken names, the empty address,
    // the 404 address, the number 42 and the string that is not a record are all dropped.
    EXPECT_EQ(ImgShowOpener::decodablePictureURLs(arrPic), (std::vector<std::string>{orig("7001b"), orig("9001")}));
    // A value that is not a list gives an empty result.
    EXPECT_TRUE(ImgShowOpener::decodablePictureURLs(platform::Value("no list")).empty());
}

TEST_F(ImgShowOpenerTest, PresentsTheBrowserInItsOwnNavigationControllerAtTheIndex) {
    // The tapped place 1 is the broken record. Places 0 and 2 decode, so the browser starts at the
    // next one that does: place 2, which is position 1.
    ImgShowOpener::showPictures(opener, records({orig("7001a"), orig("9001-broken"), orig("9001")}), 1);
    auto shown = browser();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->data().size(), 2u);
    EXPECT_EQ(std::get<std::string>(shown->data()[0]), orig("7001a"));
    EXPECT_EQ(std::get<std::string>(shown->data()[1]), orig("9001"));
    EXPECT_EQ(shown->index(), 1);
    // The browser loads the addresses again and shows the one at the index in the middle.
    auto pager = shown->imgShowView();
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->curIndex(), 1);
    auto centre = pager->imageView("imgCenter");
    // Waits up to 10 s for the centre page's download. Its size is then compared with the picture
    // the server holds for that path.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return centre->image() != nullptr; }, 10));
    auto served = apiserver::pictureForPath("/upload/orig/9001.jpg");
    EXPECT_EQ(centre->image()->size(), (ui::Size{double(served->width), double(served->height)}));
}

TEST_F(ImgShowOpenerTest, NothingDecodesNothingIsPresented) {
    ImgShowOpener::showPictures(opener, records({orig("a-broken"), orig("b-broken")}), 0);
    // With no decodable picture nothing is presented. The short waits keep these negative checks
    // quick.
    EXPECT_FALSE(browser(1.0));
    EXPECT_FALSE(opener->presentedViewController());
    ImgShowOpener::showPictures(opener, platform::Value::array(), 0);
    EXPECT_FALSE(browser(0.3));
}

}  // namespace

namespace {

TEST(ImgShowOpenerStart, TheTappedPictureOrTheNextThatDecodesElseTheLast) {
    // Pictures at places 0, 2 and 3 decode; 1 does not.
    const std::vector<int64_t> places{0, 2, 3};
    // Each pair maps a tapped place to a start position in places. Place 1 moves on to place 2,
    // position 1. Place 4 is past every decodable place, so it falls back to the last one,
    // position 2.
    const std::pair<int64_t, int64_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    for (const auto& [tapped, start] : cases) EXPECT_EQ(ImgShowOpener::startIndex(places, tapped), start) << tapped;
    // Nothing after the tapped one decodes: the last that does.
    EXPECT_EQ(ImgShowOpener::startIndex({0, 1}, 2), 1);
    // An empty list gives 0.
    EXPECT_EQ(ImgShowOpener::startIndex({}, 3), 0);
}

}  // namespace
