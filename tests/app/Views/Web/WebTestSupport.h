#pragma once
// The application launched headless against the local API server, with the helpers the web page,
// bridge, share and page-service tests share.
#include "../../Class/NavController/ShellTestSupport.h"
#include "app/Common/DataModel.h"
#include "app/Views/Web/CommonClient.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/services/ShareService.h"

namespace webtest {

class WebTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        platform::services::ShareService::setShared(share);
        launch();
    }

    std::string pageURL(const std::string& path) const { return server.baseURL() + path; }

    // Opens a web page screen from its eight fields and waits until its page has loaded.
    std::shared_ptr<NewWebPageViewController> openPage(const std::string& fields) {
        CommonClient::openNewWebView(fields, nullptr);
        ui::testing::runUntilIdle();
        auto screen = CommonClient::getCurrentWebPage();
        if (!screen) return nullptr;
        ui::testing::advance(0.1);
        waitLoaded(screen);
        return screen;
    }
    bool waitLoaded(const std::shared_ptr<NewWebPageViewController>& screen) {
        return waitFor([&] {
            auto page = screen->getWebPageView();
            return page && page->webView() && !page->webView()->isLoading() && !page->webView()->html().empty();
        });
    }
    static std::shared_ptr<ui::WebView> webViewOf(const std::shared_ptr<NewWebPageViewController>& screen) {
        auto page = screen ? screen->getWebPageView() : nullptr;
        return page ? page->webView() : nullptr;
    }
    static std::vector<std::string> scriptsOf(const std::shared_ptr<NewWebPageViewController>& screen) {
        auto web = webViewOf(screen);
        return web ? web->evaluatedScripts() : std::vector<std::string>{};
    }
    // The page of the screen sends "js" with these arguments.
    static void send(const std::shared_ptr<NewWebPageViewController>& screen, platform::Value arguments) {
        ui::WebCommand command{WebViewController::kCommandPlugin, "js", "cb-1", std::move(arguments)};
        screen->getWebPageView()->handleCommand(command);
        ui::testing::runUntilIdle();
    }
    static std::shared_ptr<ui::ViewController> top() { return tab().getCurrentNavController()->topViewController(); }

    std::shared_ptr<platform::services::RecordingShareService> share =
        std::make_shared<platform::services::RecordingShareService>();
};

}  // namespace webtest
