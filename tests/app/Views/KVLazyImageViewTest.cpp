// The cached URL image view against a local picture server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BlankPng.h"
#include "LoopbackHttpServer.h"
#include "ProcessMemory.h"
#include "app/Views/KVLazyImageView.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace {

class KVLazyImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        // A 3×2 RGBA picture encoded once as PNG. The /a.png handler serves these bytes.
        picture = ui::Image::fromPixels(3, 2, std::vector<uint8_t>(24, 200))->pngData();
        server.Get("/a.png", [this](const httplib::Request&, httplib::Response& res) {
            // hits is atomic because the handlers run on the server's thread while the test reads
            // it on the main thread.
            ++hits;
            res.set_content(std::string(picture.begin(), picture.end()), "image/png");
        });
        server.Get("/junk", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("not a picture", "text/plain");
        });
        // A black PNG of the size its address names, a few kilobytes whatever that size.
        server.Get(R"(/blank/(\d+)x(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
            const auto png =
                testsupport::blankPng(uint32_t(std::stoul(req.matches[1])), uint32_t(std::stoul(req.matches[2])));
            // Each blank picture is built from the captured width and height and sent as PNG.
            res.set_content(std::string(png.begin(), png.end()), "image/png");
        });
        // Allows at most one request on each kept-alive connection.
        server.set_keep_alive_max_count(1);
        // Starts the server on thread and returns its port. TearDown stops the server before
        // joining, since the join waits for that thread to finish.
        port = testsupport::serveOnLoopback(server, thread);
        // A 1×1 default picture. Tests compare image pointers against it to tell the default from
        // a downloaded picture.
        fallback = ui::Image::fromPixels(1, 1, std::vector<uint8_t>(4, 0));
    }
    void TearDown() override {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::shared_ptr<KVLazyImageView> make() {
        auto v = std::make_shared<KVLazyImageView>(ui::Rect{0, 0, 40, 40});
        v->setDefaultImage(fallback);
        return v;
    }
    bool settle(const std::shared_ptr<KVLazyImageView>& v) {
        // Runs the main loop until the view stops downloading. It returns false if that takes more
        // than 10 s.
        return platform::RunLoop::main().runUntil([&] { return !v->isDownloading(); }, 10);
    }
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<int> hits{0};
    platform::Bytes picture;
    std::shared_ptr<ui::Image> fallback;
};

TEST_F(KVLazyImageViewTest, DownloadsCachesAsPngAndServesFromCache) {
    auto first = make();
    first->setImageURL(url("/a.png"));
    // The default is shown at once, before any response arrives.
    EXPECT_EQ(first->lazyImageView()->image(), fallback);  // at once
    ASSERT_TRUE(settle(first));
    ASSERT_TRUE(first->lazyImageView()->image());
    EXPECT_EQ(first->lazyImageView()->image()->size(), (ui::Size{3, 2}));
    EXPECT_TRUE(first->drawFinished());
    std::string file = KVLazyImageView::cachePathForURL(url("/a.png"));
    // The cache file is named by the address's md5 plus .png, inside a DefaultImageCaches folder.
    EXPECT_EQ(std::filesystem::path(file).filename().string(), *KVLazyImageView::md5(url("/a.png")) + ".png");
    EXPECT_EQ(std::filesystem::path(file).parent_path().filename(), "DefaultImageCaches");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(hits, 1);

    // The same address again: nothing; a second view: from the cache, no download.
    first->setImageURL(url("/a.png"));
    auto second = make();
    second->setImageURL(url("/a.png"));
    EXPECT_FALSE(second->isDownloading());
    EXPECT_EQ(second->lazyImageView()->image()->size(), (ui::Size{3, 2}));
    EXPECT_EQ(hits, 1);

    // Again on purpose: loaded again, from the cache.
    second->setBIsAgaindown(true);
    // With the again flag set the picture is loaded again, but from the cache file: drawFinished
    // is true straight away and hits stays 1.
    second->setImageURL(url("/a.png"));
    EXPECT_TRUE(second->drawFinished());
    EXPECT_EQ(hits, 1);

    KVLazyImageView::deleteCatchImagePath(url("/a.png"));
    EXPECT_FALSE(std::filesystem::exists(file));
    // Deleting the cache of an address that was never cached is allowed.
    KVLazyImageView::deleteCatchImagePath(url("/never.png"));  // nothing to delete
    // Clearing the address puts the default back.
    second->setImageURL(std::nullopt);
    EXPECT_EQ(second->lazyImageView()->image(), fallback);
}

TEST_F(KVLazyImageViewTest, JunkIsNotCachedAndThreeFailuresStopDownloads) {
    auto v = make();
    v->setImageURL(url("/junk"));
    ASSERT_TRUE(settle(v));
    EXPECT_EQ(v->lazyImageView()->image(), fallback);
    EXPECT_FALSE(std::filesystem::exists(KVLazyImageView::cachePathForURL(url("/junk"))));
    // The junk reply is neither shown nor cached and leaves requestNum at 0. The three unreachable
    // addresses below each add one.
    EXPECT_EQ(v->requestNum(), 0);

    for (int i = 0; i < 3; ++i) {
        v->setImageURL("http://127.0.0.1:1/x" + std::to_string(i));
        ASSERT_TRUE(settle(v));
    }
    EXPECT_EQ(v->requestNum(), 3);
    int before = hits;
    // Once requestNum reaches 3 no download starts even for a good address, so hits is unchanged
    // and the default stays.
    v->setImageURL(url("/a.png"));
    EXPECT_FALSE(v->isDownloading());
    EXPECT_EQ(hits, before);
    EXPECT_EQ(v->lazyImageView()->image(), fallback);
}

TEST_F(KVLazyImageViewTest, AddressClearedWhileLoadingKeepsTheDefaultAndCachesUnderItsOwnAddress) {
    auto v = make();
    v->setImageURL(url("/a.png"));
    v->setImageURL(std::nullopt);  // the download goes on
    // The download is still running after the address is cleared. It finishes without replacing
    // the default, and files the picture under the address it was started for.
    ASSERT_TRUE(v->isDownloading());
    ASSERT_TRUE(settle(v));
    EXPECT_EQ(v->lazyImageView()->image(), fallback);
    EXPECT_TRUE(std::filesystem::exists(KVLazyImageView::cachePathForURL(url("/a.png"))));
    EXPECT_FALSE(std::filesystem::exists(KVLazyImageView::cachePathForURL("")));
}

TEST_F(KVLazyImageViewTest, TapsReachTheOwnerOnly) {
    struct Owner : KVLazyImageViewSingleClickDelegate {
        std::vector<int64_t> taps;
        void imageSingleClick(KVLazyImageView& v) override { taps.push_back(v.nNextImageIndex()); }
    };
    auto root = std::make_shared<ui::ViewController>();
    ui::testing::showInWindow(root);
    auto v = make();
    root->view()->addSubview(v);
    // No delegate is set yet, so this tap reaches no one.
    EXPECT_TRUE(ui::testing::tap(v));  // no owner: nothing
    auto owner = std::make_shared<Owner>();
    v->setSelDelegate(owner);
    v->setNNextImageIndex(2);
    // Once a delegate is set, the tap reports the view itself, which the owner records through
    // nNextImageIndex.
    EXPECT_TRUE(ui::testing::tap(v));
    EXPECT_EQ(owner->taps, std::vector<int64_t>{2});
}

TEST_F(KVLazyImageViewTest, HalfWrittenCacheFileIsDroppedAndFetchedAgain) {
    // Writes only the first 20 bytes of the PNG to the address's cache path, leaving a file cut
    // short.
    auto tear = [&](const std::string& address) {
        std::filesystem::create_directories(KVLazyImageView::cacheFolder());
        std::string file = KVLazyImageView::cachePathForURL(address);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(picture.data()), 20);
        return file;
    };
    // The server answers: the picture comes again and its file is whole.
    std::string file = tear(url("/a.png"));
    auto v = make();
    v->setImageURL(url("/a.png"));
    ASSERT_TRUE(settle(v));
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(v->lazyImageView()->image()->size(), (ui::Size{3, 2}));
    ASSERT_TRUE(ui::Image::fromFile(file));
    // After the refetch the cache file decodes in full, and no .part file is left beside it.
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));

    // Nobody answers: the torn file is gone all the same, so it is never shown.
    std::string lost = tear("http://127.0.0.1:1/lost.png");
    auto w = make();
    w->setImageURL("http://127.0.0.1:1/lost.png");
    ASSERT_TRUE(settle(w));
    EXPECT_EQ(w->lazyImageView()->image(), fallback);
    // Even when the fetch fails, the torn file is deleted, so the default stays shown.
    EXPECT_FALSE(std::filesystem::exists(lost));
}

// A picture beyond 40 megapixels is refused before it is decoded: the default stays, nothing is
// cached and the process's peak memory hardly moves (its pixels alone are 256 MB). A picture larger
// than the screen is kept no larger than the screen's longer side in pixels (568 points at scale 2):
// by the lazy view's file cache and by the downloader's memory cache alike.
TEST_F(KVLazyImageViewTest, HugePicturesRefusedAndLargeOnesKeptAtTheScreensSize) {
    // The picture each cache keeps of an address: the lazy view's shown and filed, the downloader's.
    auto keptOf = [&](const std::string& address) {
        std::vector<std::optional<ui::Size>> kept;
        auto v = make();
        v->setImageURL(address);
        EXPECT_TRUE(settle(v));
        auto shown = v->lazyImageView()->image();
        // The fallback pointer means nothing was shown. The shown and filed sizes come from the
        // lazy view, the third from the downloader's memory cache.
        kept.push_back(shown == fallback ? std::nullopt : std::optional(shown->size()));
        auto filed = ui::Image::fromFile(KVLazyImageView::cachePathForURL(address));
        kept.push_back(filed ? std::optional(filed->size()) : std::nullopt);
        // A picture that is refused or shrunk does not count as a failed request.
        EXPECT_EQ(v->requestNum(), 0);

        auto& downloader = ui::ImageDownloader::shared();
        auto view = std::make_shared<ui::ImageView>();
        downloader.setImageWithURL(view, address, fallback);
        // Waits up to 10 s for the shared downloader to have nothing pending.
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return downloader.pendingCount() == 0; }, 10));
        auto cached = downloader.cachedImage(address);
        // The view shows the cached picture if there is one, else the default.
        EXPECT_EQ(view->image(), cached ? cached : fallback);
        kept.push_back(cached ? std::optional(cached->size()) : std::nullopt);
        return kept;
    };

    const auto before = testsupport::processMemory();
    const auto huge = keptOf(url("/blank/8000x8000.png"));
    const auto after = testsupport::processMemory();
    // 8000×8000 is 64 megapixels, above the limit, so neither cache keeps it and nothing is shown.
    EXPECT_EQ(huge, (std::vector<std::optional<ui::Size>>(3, std::nullopt)));
    // VmHWM is the Linux peak resident size in KiB. The peak may grow by less than 64 MiB, far
    // below the 256 MB a decode would need.
    const int64_t grownKiB = after["VmHWM"].get<int64_t>() - before["VmHWM"].get<int64_t>();
    RecordProperty("peak_before_kib", std::to_string(before["VmHWM"].get<int64_t>()));
    // Both peaks are recorded as test properties, so a failed run shows the actual numbers.
    RecordProperty("peak_after_kib", std::to_string(after["VmHWM"].get<int64_t>()));
    EXPECT_LT(grownKiB, 64 * 1024) << before.dump() << " -> " << after.dump();

    struct Case {
        const char* path;
        ui::Size kept;
    } cases[] = {
        {"/blank/3000x1500.png", {1136, 568}},
        {"/blank/500x2000.png", {284, 1136}},
        {"/blank/1136x300.png", {1136, 300}},  // fits: as it came
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // 3000×1500 has its longer side brought to 1136, giving 1136×568. 500×2000 gives
        // 500×1136/2000 = 284 wide. 1136×300 already fits and is kept as it came.
        EXPECT_EQ(keptOf(url(c.path)), (std::vector<std::optional<ui::Size>>(3, c.kept)));
    }
}

}  // namespace
