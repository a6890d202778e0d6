// The web page host: loads over HTTP and from the web folder, load hooks, scripts and commands.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackHttpServer.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/WebView.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;

namespace {

// Host records every load hook in the order it arrives. When refuse is set, the request is still
// recorded, but the base class is never asked because && stops at the first false.
class Host : public WebViewHostController {
public:
    std::vector<std::string> hooks;
    bool refuse = false;
    bool shouldStartLoad(WebView& w, const std::string& url, WebNavigationType t) override {
        hooks.push_back("should:" + url);
        return !refuse && WebViewHostController::shouldStartLoad(w, url, t);
    }
    void webViewDidStartLoad(WebView&) override { hooks.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { hooks.push_back("finish"); }
    void didFailLoadWithError(WebView&, const std::string&) override { hooks.push_back("fail"); }
};

class WebViewTest : public ::testing::Test {
protected:
    // The /page route echoes its SID parameter inside a paragraph, so each load shows which URL
    // produced it. serveOnLoopback starts the thread and returns the port.
    void SetUp() override {
        ui::testing::setUp();
        server.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<p>" + req.get_param_value("SID") + "</p>", "text/html");
        });
        server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
        port = testsupport::serveOnLoopback(server, thread);
    }
    // The server must stop before join, or the thread would not end.
    void TearDown() override {
        server.stop();
        thread.join();
    }
    // Spins the main run loop until the hook appears or the limit of 10 passes. It returns
    // runUntil's answer, so a timeout fails the caller's ASSERT.
    bool waitFor(const std::shared_ptr<Host>& host, const std::string& hook) {
        return platform::RunLoop::main().runUntil(
            [&] { return std::find(host->hooks.begin(), host->hooks.end(), hook) != host->hooks.end(); }, 10);
    }
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

TEST_F(WebViewTest, LoadsOverHttpWithHooksInOrder) {
    auto host = std::make_shared<Host>();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page?SID=k1";
    host->setStartPage(url);
    ui::testing::showInWindow(host);
    ASSERT_TRUE(waitFor(host, "finish"));
    // The hooks arrive as the request to start, then start, then finish. The body shows the page
    // was served for SID=k1.
    EXPECT_EQ(host->hooks, (std::vector<std::string>{"should:" + url, "start", "finish"}));
    EXPECT_EQ(host->webView()->html(), "<p>k1</p>");
    EXPECT_FALSE(host->webView()->isLoading());

    // A link inside the page: asked again, and refused stays put.
    host->refuse = true;
    host->webView()->navigate("http://127.0.0.1:" + std::to_string(port) + "/page?SID=k2");
    // rfind with position 0 checks that the last hook begins with "should:", meaning the refused
    // link was still asked about.
    EXPECT_EQ(host->hooks.back().rfind("should:", 0), 0u);
    EXPECT_EQ(host->webView()->url(), url);

    host->refuse = false;
    // Clearing the hooks first means waitFor sees only this load's "fail".
    host->hooks.clear();
    // Nothing is expected to answer on loopback port 1, so the load fails and the shown URL stays
    // on the last loaded page.
    host->webView()->navigate("http://127.0.0.1:1/unreachable");
    ASSERT_TRUE(waitFor(host, "fail"));
    EXPECT_EQ(host->webView()->url(), url);
}

TEST_F(WebViewTest, LocalStartPageAndCommandBridge) {
    // index.html is written under BREVANO_HOME/res/www, and BREVANO_RESOURCES points there before
    // the host is shown. With no start page set, the host loads that file.
    auto www = std::filesystem::path(std::getenv("BREVANO_HOME")) / "res";
    std::filesystem::create_directories(www / "www");
    std::ofstream(www / "www" / "index.html") << "<html>local</html>";
    setenv("BREVANO_RESOURCES", www.c_str(), 1);
    auto host = std::make_shared<Host>();
    ui::testing::showInWindow(host);
    ASSERT_TRUE(waitFor(host, "finish"));
    EXPECT_EQ(host->webView()->html(), "<html>local</html>");

    // A plugin answers a page command through the host, with values escaped into the script.
    auto plugin = std::make_shared<WebPlugin>();
    std::vector<std::string> got;
    std::weak_ptr<WebPlugin> weak = plugin;
    // Argument 0 is text, argument 1 is the number 5 and index 9 is past the end. The last two
    // come back empty, which gives "8||".
    plugin->registerAction("js", [&got, weak](const WebCommand& c) {
        got.push_back(c.argumentAsText(0) + "|" + c.argumentAsText(1) + "|" + c.argumentAsText(9));
        // The action captures its plugin weakly so it holds no strong reference to it. lock()
        // works here because the local plugin stays alive for the whole test.
        weak.lock()->commandDelegate()->sendPluginResult({CommandStatus::Ok, "it's \"done\"", false}, c.callbackId);
    });
    host->registerPlugin("CommonClient", plugin);
    host->handleCommand({"CommonClient", "js", "cb7", {"8", 5, "x"}});
    EXPECT_EQ(got, std::vector<std::string>{"8||"});
    ASSERT_FALSE(host->webView()->evaluatedScripts().empty());
    // Ok appears as 1. The message's double quotes are escaped and its single quote is kept, and
    // the trailing false follows the result's last field.
    EXPECT_EQ(host->webView()->evaluatedScripts().back(),
              R"(NativeBridge.callbackFromNative("cb7",1,"it's \"done\"",false))");
    // Unknown services and actions are answered with errors; "no result" sends no script.
    host->handleCommand({"Nope", "js", "cb8", {}});
    host->handleCommand({"CommonClient", "other", "cb9", {}});
    // One result is recorded per command, in order: cb7 Ok, cb8 for the unknown service, cb9 for
    // the unknown action.
    ASSERT_EQ(host->sentResults().size(), 3u);
    EXPECT_EQ(host->sentResults()[1].second.status, CommandStatus::ClassNotFound);
    EXPECT_EQ(host->sentResults()[2].second.status, CommandStatus::InvalidAction);
    // The script count is taken before the empty result so the two counts can be compared.
    size_t scripts = host->webView()->evaluatedScripts().size();
    host->sendPluginResult({}, "cb10");
    EXPECT_EQ(host->webView()->evaluatedScripts().size(), scripts);

    // This stub answers "7" for the one script the test asks about and "" for any other.
    host->webView()->setScriptEvaluator(
        [](const std::string& s) { return s == "getCloseCallbackParams()" ? "7" : ""; });
    EXPECT_EQ(host->webView()->stringByEvaluatingJavaScript("getCloseCallbackParams()"), "7");
    EXPECT_EQ(scriptStringLiteral("a'b\"c\n\xE2\x80\xA8"), R"("a'b\"c\n\u2028")");
}

}  // namespace
