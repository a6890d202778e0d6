#pragma once
// The web page host: a web view that loads pages over HTTP (or from the app's web folder), load
// hooks, script evaluation, and the bridge through which pages send commands to native plugins.
// Headless: pages are fetched and kept as text; scripts are recorded, and their results and the
// pages' commands come from whoever drives the host (tests, later a real engine).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/View.h"

namespace platform::net {
class RequestQueue;
}

namespace ui {

class WebView;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoad(WebView&, const std::string& /*url*/, WebNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const std::string& /*error*/) {}
};

class WebView : public View {
public:
    explicit WebView(const Rect& frame = {});
    ~WebView() override;

    void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
    // Loads an address: http(s) over the network, file: from disk. Asks the delegate first.
    void loadRequest(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void reload();
    void stopLoading();
    bool isLoading() const { return loading_; }
    const std::string& url() const { return url_; }
    const std::string& html() const { return html_; }
    // The page's visible text, one entry per block (heading, paragraph, list item, ...): what a
    // reader sees without scripts and styles.
    std::vector<std::string> visibleTextBlocks() const;
    bool canGoBack() const { return history_.size() > 1; }
    void goBack();
    bool scalesPageToFit() const { return scales_; }
    void setScalesPageToFit(bool s) { scales_ = s; }

    // Runs a script in the page; answers what the page answers ("" without an answer).
    std::string stringByEvaluatingJavaScript(const std::string& script);
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    // Who answers scripts (a test, later the engine).
    void setScriptEvaluator(std::function<std::string(const std::string&)> evaluator) {
        evaluator_ = std::move(evaluator);
    }
    // The page follows a link: asked of the delegate like any load.
    void navigate(const std::string& url, WebNavigationType type = WebNavigationType::LinkClicked);

private:
    void startLoad(const std::string& url, WebNavigationType type, bool record);
    void finish(uint64_t generation, const std::string& url, std::optional<std::string> body, const std::string& error);
    std::weak_ptr<WebViewDelegate> delegate_;
    std::unique_ptr<platform::net::RequestQueue> requests_;
    std::string url_, html_;
    std::vector<std::string> history_, scripts_;
    std::function<std::string(const std::string&)> evaluator_;
    bool loading_ = false, scales_ = false;
    uint64_t generation_ = 0;
};

// ---- the native command bridge ----

// A page's command: the plugin (service) name, the operation, its arguments and a callback id.
struct WebCommand {
    std::string service;
    std::string action;
    std::string callbackId;
    platform::Value arguments = platform::Value::array();
    // An argument read as text: "" when it is not a text or lies beyond the end.
    std::string argumentAsText(size_t index) const;
};

enum class CommandStatus {
    NoResult = 0,
    Ok = 1,
    ClassNotFound = 2,
    IllegalAccess = 3,
    Instantiation = 4,
    MalformedURL = 5,
    IOError = 6,
    InvalidAction = 7,
    JSONError = 8,
    Error = 9
};

struct PluginResult {
    CommandStatus status = CommandStatus::NoResult;
    platform::Value message;
    bool keepCallback = false;
};

class CommandDelegate {
public:
    virtual ~CommandDelegate() = default;
    virtual void sendPluginResult(const PluginResult& result, const std::string& callbackId) = 0;
    virtual void evalJs(const std::string& script) = 0;
};

// A plugin answers actions by name.
class WebPlugin {
public:
    using Action = std::function<void(const WebCommand&)>;
    virtual ~WebPlugin() = default;
    void registerAction(const std::string& name, Action action) { actions_[name] = std::move(action); }
    bool hasAction(const std::string& name) const { return actions_.count(name) > 0; }
    void run(const WebCommand& command) const { actions_.at(command.action)(command); }
    std::shared_ptr<CommandDelegate> commandDelegate() const { return delegate_.lock(); }
    void setCommandDelegate(std::weak_ptr<CommandDelegate> d) { delegate_ = std::move(d); }

private:
    std::map<std::string, Action> actions_;
    std::weak_ptr<CommandDelegate> delegate_;
};

// The page controller: loads its start page when its view loads (a full address from the
// network, any other from the web folder of the resources), hands page commands to its plugins
// and sends their results back into the page as a script call.
class WebViewHostController : public ViewController, public WebViewDelegate, public CommandDelegate {
public:
    WebViewHostController();

    const std::string& startPage() const { return startPage_; }
    void setStartPage(const std::string& page) { startPage_ = page; }
    const std::string& wwwFolderName() const { return wwwFolder_; }
    void setWwwFolderName(const std::string& f) { wwwFolder_ = f; }
    std::shared_ptr<WebView> webView() const { return webView_; }
    // The address the start page resolves to.
    std::string startURL() const;

    void registerPlugin(const std::string& service, std::shared_ptr<WebPlugin> plugin);
    // A page sends a command (the bridge, or a test). Unknown services and actions are answered
    // with an error status.
    void handleCommand(const WebCommand& command);

    void sendPluginResult(const PluginResult& result, const std::string& callbackId) override;
    void evalJs(const std::string& script) override;
    // The results sent back, in order (what went into the page as scripts is on the web view).
    const std::vector<std::pair<std::string, PluginResult>>& sentResults() const { return results_; }

    void loadView() override;
    void viewDidLoad() override;
    // Load hooks: subclasses extend them and call these.
    bool shouldStartLoad(WebView&, const std::string& url, WebNavigationType) override;
    void webViewDidStartLoad(WebView&) override {}
    void webViewDidFinishLoad(WebView&) override {}
    void didFailLoadWithError(WebView&, const std::string&) override {}

private:
    std::string startPage_ = "index.html";
    std::string wwwFolder_ = "www";
    std::shared_ptr<WebView> webView_;
    std::map<std::string, std::shared_ptr<WebPlugin>> plugins_;
    std::vector<std::pair<std::string, PluginResult>> results_;
};

// Quotes a text as a script string literal (JSON rules), so no value can break out of it.
std::string scriptStringLiteral(const std::string& text);

}  // namespace ui
