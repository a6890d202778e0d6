// The share panel and its dispatch to the share service (a recording double), and the picture
// upload of the page services, on the real application against the local API server.
#include <fstream>
#include <iterator>

#include "BuildPaths.h"
#include "WebTestSupport.h"
#include "platform/media/Picture.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace {

using webtest::WebTest;

// rfind(prefix, 0) can only match at position 0, so this is a starts-with test that keeps the
// original order. An empty prefix keeps every call.
std::vector<std::string> callsStartingWith(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& call : calls)
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
}

// Reads the whole file as raw bytes. If the file cannot be opened, the stream fails at once and
// the result is an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(WebTest, ShareDispatch) {
    // Served so that the http picture case at the end has a real PNG to fetch.
    server.setReply(
        "img/pic.png",
        apiserver::Reply::raw(
            fileBytes(std::string(BREVANO_SOURCE_DIR).append("/resources/images/navRb_complete@2x.png")), "image/png"));
    // wechat and qq set what the share double reports as installed. An empty toast means no toast
    // is expected. expected leaves out setUIDelegate, which the loop filters away.
    struct Case {
        const char* name;
        platform::Value request;
        bool wechat, qq;
        std::string toast;
        std::vector<std::string> expected;  // the calls of these kinds, in order
    } cases[] = {
        {"moments without WeChat",
         {{"content", "c"}, {"btIndex", 5}},
         false,
         true,
         "您尚未安装微信！",
         {"setShareContent c 120x120", "isWXAppInstalled"}},
        {"Qzone without QQ",
         {{"content", "c"}, {"btIndex", 2}},
         true,
         false,
         "您尚未安装QQ！",
         {"setShareContent c 120x120", "isQQInstalled"}},
        {"Sina, empty picture",
         {{"content", "c"}, {"pic", ""}, {"btIndex", 0}},
         true,
         true,
         "",
         {"setShareContent c 120x120", "runPlatform sina"}},
        {"https picture looked up by name",
         {{"pic", "https://x.example/a.png"}, {"btIndex", 4}},
         true,
         true,
         "",
         {"setShareContent  none", "runPlatform sms"}},
        {"no title",
         {{"url", "u"}, {"btIndex", "3"}},
         true,
         true,
         "",
         {"setShareContent  120x120", "isWXAppInstalled",
          "setWXAppId wx4e1b7c9d2a6f8035 9c2e7a4f1b6d3e8a0c5f7b2d4e6a8c1f u", "setShareTitle wxsession 【Brevano】",
          "setShareTitle wxtimeline 【Brevano】", "runPlatform wxsession"}},
        {"empty title, QQ",
         {{"url", "u"}, {"title", ""}, {"btIndex", 1}},
         true,
         true,
         "",
         {"setShareContent  120x120", "isQQInstalled", "setQQWithAppId 1104827365 Kq7Zp2Lm9Xw4Rt6B u",
          "setShareTitle qq ", "setShareTitle qzone ", "runPlatform qq"}},
        {"title not a text",
         {{"title", 7}, {"btIndex", 3}},
         true,
         true,
         "",
         {"setShareContent  120x120", "isWXAppInstalled",
          "setWXAppId wx4e1b7c9d2a6f8035 9c2e7a4f1b6d3e8a0c5f7b2d4e6a8c1f ", "setShareTitle wxsession 【Brevano】",
          "setShareTitle wxtimeline 【Brevano】", "runPlatform wxsession"}},
    };
    // Each case starts from a cleared call list, and the installed flags are set before
    // shareClick. The check therefore sees only this click, including whether an install probe
    // came first.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        share->clearCalls();
        share->setInstalled(c.wechat, c.qq);
        // Per the cases, btIndex picks the platform: 5 and 3 probe isWXAppInstalled, 2 and 1 probe
        // isQQInstalled, and 0 and 4 run at once. The index is accepted as the text "3" as well as
        // the number 3.
        tab().shareClick(c.request);
        std::vector<std::string> calls;
        for (const auto& call : share->calls())
            if (call != "setUIDelegate") calls.push_back(call);
        // With the pic missing or empty, the content is set with a 120x120 picture. An https pic
        // gives "none". A missing or non-text title gets the same default title on both
        // sub-platforms, while an empty title is passed through as empty.
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(tabToast(), c.toast);
        // Three seconds let the toast expire, so the next case's tabToast starts empty.
        ui::testing::advance(3);  // the toast goes
    }

    // An "http://" picture is fetched from its address.
    share->clearCalls();
    // An http picture is downloaded once from the local server, and its own size (44x44) replaces
    // the 120x120 default.
    tab().shareClick({{"content", "c"}, {"pic", pageURL("img/pic.png")}, {"btIndex", 0}});
    EXPECT_EQ(callsStartingWith(share->calls(), "setShareContent"),
              std::vector<std::string>{"setShareContent c 44x44"});
    EXPECT_EQ(server.requestsFor("img/pic.png").size(), 1u);
}

TEST_F(WebTest, PanelTogglesForOpenersAndTheBackgroundClosesIt) {
    auto panel = tab().shareView();
    ASSERT_TRUE(panel);
    const ui::Rect screen = ui::Screen::bounds();
    EXPECT_TRUE(panel->isHidden());
    // A hidden panel is parked one screen height down at full screen size, so opening it only has
    // to move it to y 0.
    EXPECT_EQ(panel->frame(), (ui::Rect{0, screen.height(), screen.width(), screen.height()}));

    tab().changeShareViewFrame("文", "http://u/", "", "题");
    // 0.3 s lets the opening animation finish before the frame is checked.
    ui::testing::advance(0.3);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->frame(), (ui::Rect{0, 0, screen.width(), screen.height()}));

    // A target tap hands on the panel's content with the target's index; the panel stays.
    ASSERT_TRUE(ui::testing::tap(panel->targetView(CommonShareView::WxFriend)));
    ui::testing::advance(0.5);
    EXPECT_EQ(callsStartingWith(share->calls(), "runPlatform"), std::vector<std::string>{"runPlatform wxtimeline"});
    EXPECT_EQ(callsStartingWith(share->calls(), "setShareContent"),
              std::vector<std::string>{"setShareContent 文 120x120"});
    EXPECT_FALSE(panel->isHidden());

    // Tapping the background hides the panel, moves it back below the screen and clears its url
    // and title.
    ASSERT_TRUE(ui::testing::tap(panel->viewBk()));
    ui::testing::advance(0.5);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->frame(), (ui::Rect{0, screen.height(), screen.width(), screen.height()}));
    EXPECT_EQ(panel->shareUrl(), "");
    EXPECT_EQ(panel->shareTitle(), "");

    // A second opening shows it again with the opener's values.
    tab().changeShareViewFrame("文", "http://u/", "", "题");
    ui::testing::advance(0.3);
    EXPECT_FALSE(panel->isHidden());
    // The values cleared on close come back from the second opener's arguments.
    EXPECT_EQ(panel->shareUrl(), "http://u/");
}

TEST_F(WebTest, ReturnFromATargetOpensTheSharedPageAndNeverReopensThePanel) {
    auto panel = tab().shareView();
    const std::string invite = pageURL("apph5/invite");
    // Both orders are tried: the return address arriving before finishShare, and after it.
    for (bool finishedFirst : {false, true}) {
        SCOPED_TRACE(finishedFirst ? "finished, then the address" : "the address, then finished");
        tab().changeShareViewFrame("来用Brevano", invite, "", "邀请好友");
        ui::testing::advance(0.3);
        ASSERT_FALSE(panel->isHidden());
        tab().shareClick({{"content", "来用Brevano"}, {"url", invite}, {"btIndex", 3}});
        // The stack size is taken after the share click, so the +1 below counts only the page
        // opened on return.
        const size_t stack = ui::testing::navStack(tab().getCurrentNavController()).size();
        if (finishedFirst) share->finishShare();
        // The address carries error=0. Per this test, that is what makes the return open the
        // shared page.
        ui::Application::shared().openURLFromApplication("wx4e1b7c9d2a6f8035://platformId=wechat&error=0");
        if (!finishedFirst) share->finishShare();
        ui::testing::advance(0.3);
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(panel->shareUrl(), "");
        // Both orders close the panel, clear its url and push exactly one page.
        EXPECT_EQ(ui::testing::navStack(tab().getCurrentNavController()).size(), stack + 1);
        if (finishedFirst) {
            tab().getCurrentNavController()->popViewController(false);
        } else {
            // The pushed page is built from the share: its start page is the invite address, its
            // title is the panel's title, and it hides the bottom bar.
            auto page = CommonClient::getCurrentWebPage();
            ASSERT_TRUE(page);
            EXPECT_EQ(page->startPage(), invite);
            EXPECT_EQ(page->title(), "邀请好友");
            EXPECT_TRUE(page->hidesBottomBarWhenPushed());
            tab().getCurrentNavController()->popViewController(false);
        }
    }
    // An address without the success piece only closes.
    ui::Application::shared().openURLFromApplication("wx4e1b7c9d2a6f8035://platformId=wechat&error=-2");
    ui::testing::advance(0.3);
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(WebTest, PageCommandSevenOpensThePanelWithThePagesContent) {
    auto screen = openPage(pageURL("apph5/aboutus"));
    ASSERT_TRUE(screen);
    // Command 7 reads the title, content and url in that order. The panel's pic stays empty.
    send(screen, {"7", "标题", "正文", "http://x/"});
    ui::testing::advance(0.3);
    auto panel = tab().shareView();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->shareContent(), "正文");
    EXPECT_EQ(panel->shareUrl(), "http://x/");
    EXPECT_EQ(panel->sharePic(), "");
    EXPECT_EQ(panel->shareTitle(), "标题");
}

TEST_F(WebTest, PageUploadSendsA200SquareJpegAndCallsThePageBack) {
    auto screen = openPage(pageURL("funnytestingh5/index"));
    ASSERT_TRUE(screen);
    // Any argument after the code "6" is ignored.
    send(screen, {"6", "ignored"});
    auto sheets = ui::testing::sheets();
    ASSERT_EQ(sheets.size(), 1u);
    // The test environment offers no camera, so the sheet has only the album choice and cancel.
    EXPECT_EQ(sheets[0]->numberOfButtons(), 2);  // no camera here
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "从相册里选择");
    ASSERT_TRUE(ui::testing::answerSheet("取消"));
    // Cancelling presents no picker.
    EXPECT_TRUE(ui::testing::presented().empty());

    struct Case {
        const char* name;
        apiserver::Reply reply;
        std::string callback;
        std::string toast;
    } cases[] = {
        {"id 1234",
         apiserver::Reply::raw(R"({"status":{"code":1,"message":"ok"},"info":{"ID":"1234"}})", "application/json"),
         R"(uploadPicCallback("1234"))", ""},
        {"quote in the id",
         apiserver::Reply::raw(R"({"status":{"code":1,"message":"ok"},"info":{"ID":"1');x('"}})", "application/json"),
         R"(uploadPicCallback("1');x('"))", ""},
        {"error", apiserver::Reply::status(-2, "上传失败"), "", "上传失败"},
        {"no id", apiserver::Reply::raw(R"({"status":{"code":1,"message":"ok"},"info":{}})", "application/json"), "",
         ""},
    };
    // Noise, so that the upload is far larger than a small form.
    std::vector<uint8_t> noise(300 * 100 * 4);
    // A multiply-and-shift of the index gives bytes that change from pixel to pixel, so the JPEG
    // stays well above 20000 bytes.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
    auto wide = ui::Image::fromPixels(300, 100, noise);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("attach/uploadpic", c.reply);
        server.clearRequests();
        // The script count is taken before the upload, so cases without a callback can show that
        // no new script ran.
        const size_t scripts = scriptsOf(screen).size();
        // A 300x100 picture goes in with no picker. The form must carry a 200x200 square, so the
        // image is reshaped before encoding.
        tab().selectedImage(nullptr, wide);
        ASSERT_TRUE(waitForRequests("attach/uploadpic", 1));
        // Waiting for the loading indicator to go makes sure the reply has been handled before the
        // scripts and the toast are checked.
        ASSERT_TRUE(waitFor([&] { return !tab().isShowLoading(); }));
        auto form = server.requestsFor("attach/uploadpic")[0].formParams;
        std::map<std::string, std::string> fields(form.begin(), form.end());
        EXPECT_EQ(fields["sType"], "FunnyTesting");
        // sAttach holds the JPEG as base64. Its first byte, 0xFF, and its size show it is the
        // encoded noise picture.
        auto jpeg = nb_base64DecodedData(fields["sAttach"]);
        ASSERT_TRUE(jpeg);
        auto picture = platform::media::Picture::decode(*jpeg);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 200);
        EXPECT_EQ(picture->height(), 200);
        EXPECT_EQ((*jpeg)[0], 0xFF);  // JPEG
        EXPECT_GT(jpeg->size(), 20000u);
        // The "error" and "no id" cases add no script: a failure shows only the server's message
        // as a toast, and a missing ID shows nothing.
        if (c.callback.empty())
            EXPECT_EQ(scriptsOf(screen).size(), scripts);
        else
            EXPECT_EQ(scriptsOf(screen).back(), c.callback);
        EXPECT_EQ(tabToast(), c.toast);
        ui::testing::advance(3);  // the toast goes
    }
}

}  // namespace
