/*
 * Loads pages through startLoad: http and https addresses go through the request queue, anything
 * else is read from disk on the main queue, and both paths end in finish. Each load and each stop
 * bumps generation_, and finish drops any result whose generation no longer matches, so a newer
 * load or stopLoading quietly supersedes older callbacks. The delegate is asked before a load and
 * told when it starts, finishes or fails. WebViewHostController creates the web view in loadView,
 * loads the start URL in viewDidLoad, routes page commands to plugins and writes their results
 * back into the page as NativeBridge.callbackFromNative calls.
 */
#include "platform/ui/WebView.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Resources.h"
#include "platform/net/RequestQueue.h"
#include "platform/net/URLCache.h"

namespace ui {

namespace {

// Prefix test: rfind from position 0 only matches at the start, and the match is case-sensitive.
bool hasScheme(const std::string& url, const char* scheme) { return url.rfind(scheme, 0) == 0; }

// Needs at least one character before "://", so "://x" is not a full address and startURL treats
// it as a file in the web folder.
bool isFullURL(const std::string& page) {
    auto colon = page.find("://");
    return colon != std::string::npos && colon > 0;
}

}  // namespace

std::string scriptStringLiteral(const std::string& text) {
    // JSON string rules, plus the two line separators that end a script line.
    std::string out = platform::Value(text).dump(-1, ' ', false, platform::Value::error_handler_t::replace);
    // U+2028 and U+2029, in their UTF-8 bytes, are swapped for their escape texts.
    const std::pair<std::string, std::string> separators[] = {{"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"}};
    for (auto& [raw, escaped] : separators) {
        // The search resumes past the escape just written, so the replacement's own text is never
        // scanned again.
        for (size_t at = out.find(raw); at != std::string::npos; at = out.find(raw, at + escaped.size()))
            out.replace(at, raw.size(), escaped);
    }
    return out;
}

// ---- WebView ----

WebView::WebView(const Rect& frame) : View(frame), requests_(std::make_unique<platform::net::RequestQueue>(2)) {
    setBackgroundColor(Color::whiteColor());
}

WebView::~WebView() = default;

// loadRequest and navigate add the address to history; reload and goBack pass false so history
// does not grow.
void WebView::loadRequest(const std::string& url) { startLoad(url, WebNavigationType::Other, true); }

void WebView::navigate(const std::string& url, WebNavigationType type) { startLoad(url, type, true); }

// url_ is set only by a successful finish or loadHTMLString, so a failed first load leaves nothing
// to reload.
void WebView::reload() {
    if (!url_.empty()) startLoad(url_, WebNavigationType::Reload, false);
}

// The last history entry is the current page: popping it leaves the previous one on top. Failed
// loads were recorded too, so one may be returned to.
void WebView::goBack() {
    if (!canGoBack()) return;
    history_.pop_back();
    startLoad(history_.back(), WebNavigationType::BackForward, false);
}

// cancelAll reaches only network requests; bumping the generation also makes finish ignore disk
// loads already queued on the main queue.
void WebView::stopLoading() {
    requests_->cancelAll();
    ++generation_;
    loading_ = false;
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    // Stopping first keeps a pending load from overwriting the given html; nothing is added to
    // history and both start and finish are reported before returning.
    stopLoading();
    // Holds the view alive while delegate callbacks run, even if one drops the last outside
    // reference.
    auto keep = weak_from_this().lock();
    auto d = delegate_.lock();
    if (d && !d->shouldStartLoad(*this, baseURL, WebNavigationType::Other)) return;
    url_ = baseURL;
    html_ = html;
    if (d) d->webViewDidStartLoad(*this);
    if (d) d->webViewDidFinishLoad(*this);
}

void WebView::startLoad(const std::string& url, WebNavigationType type, bool record) {
    auto keep = weak_from_this().lock();
    // A refusal returns before anything changes, so the current load carries on.
    if (auto d = delegate_.lock(); d && !d->shouldStartLoad(*this, url, type)) return;
    requests_->cancelAll();
    uint64_t generation = ++generation_;
    loading_ = true;
    if (record) history_.push_back(url);
    if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
    // Callbacks hold only a weak pointer, so a pending load does not keep the view alive.
    std::weak_ptr<View> weak = self();
    if (hasScheme(url, "http://") || hasScheme(url, "https://")) {
        platform::net::Request request;
        request.url = url;
        request.timeoutSeconds = 60;
        requests_->add(request, [weak, generation, url](const platform::net::Response& response) {
            auto view = std::static_pointer_cast<WebView>(weak.lock());
            if (!view) return;
            if (response.error)
                view->finish(generation, url, std::nullopt, response.error->description);
            else {
                // Successful bodies are stored in the shared cache under the requested address
                // before the page is taken.
                platform::net::URLCache::shared().storeCachedResponse(url, response.text());
                view->finish(generation, url, response.text(), "");
            }
        });
        return;
    }
    // Local pages come from disk, asynchronously like any load.
    std::string path = hasScheme(url, "file://") ? url.substr(7) : url;
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    platform::dispatch::Queue::main()->async([weak, generation, url, path] {
        auto view = std::static_pointer_cast<WebView>(weak.lock());
        if (!view) return;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            view->finish(generation, url, std::nullopt, "The requested file could not be found: " + path);
            return;
        }
        view->finish(generation, url, std::string(std::istreambuf_iterator<char>(in), {}), "");
    });
}

void WebView::finish(uint64_t generation, const std::string& url, std::optional<std::string> body,
                     const std::string& error) {
    if (generation != generation_) return;  // superseded or stopped
    auto keep = weak_from_this().lock();
    loading_ = false;
    auto d = delegate_.lock();
    // A failure leaves url_ and html_ on the previous page.
    if (!body) {
        if (d) d->didFailLoadWithError(*this, error);
        return;
    }
    url_ = url;
    html_ = std::move(*body);
    if (d) d->webViewDidFinishLoad(*this);
}

namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Drops every element of that name with its content ("script", "style", "head").
void dropElements(std::string& html, const std::string& name) {
    // Lowercases a fresh copy each pass because every erase shifts offsets. An element with no
    // closing tag is erased to the end: "<p>a<script>x</script>b" becomes "<p>ab".
    for (;;) {
        const std::string lower = lowered(html);
        size_t open = lower.find("<" + name);
        if (open == std::string::npos) return;
        size_t close = lower.find("</" + name, open);
        size_t end = close == std::string::npos ? std::string::npos : lower.find('>', close);
        html.erase(open, end == std::string::npos ? std::string::npos : end + 1 - open);
    }
}

// "&amp;" is decoded last so "&amp;lt;" yields "&lt;" rather than "<".
std::string decodeEntities(const std::string& text) {
    static const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
                                                                   {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    std::string out = text;
    for (auto& [entity, plain] : entities)
        for (size_t at = out.find(entity); at != std::string::npos; at = out.find(entity, at + 1))
            out.replace(at, std::strlen(entity), plain);
    return out;
}

// Whitespace runs become one space and the ends are trimmed: "  a \n b " becomes "a b".
std::string collapsedSpace(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool space = std::isspace(static_cast<unsigned char>(c));
        if (space && (out.empty() || out.back() == ' ')) continue;
        out.push_back(space ? ' ' : c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::vector<std::string> WebView::visibleTextBlocks() const {
    std::string html = html_;
    for (const char* name : {"head", "script", "style", "title"}) dropElements(html, name);
    static const char* const blockEnds[] = {"</h1", "</h2", "</h3", "</p", "</div", "</li", "<br", "</tr"};
    std::vector<std::string> blocks;
    std::string current;
    auto flush = [&] {
        std::string block = collapsedSpace(decodeEntities(current));
        if (!block.empty()) blocks.push_back(std::move(block));
        current.clear();
    };
    // Every tag becomes a space so text on either side does not join; a tag starting with a block
    // end flushes first. "<p>Hi&amp;<b>you</b></p><p>x</p>" gives "Hi& you" and "x".
    for (size_t at = 0; at < html.size();) {
        if (html[at] != '<') {
            current.push_back(html[at++]);
            continue;
        }
        size_t end = html.find('>', at);
        const std::string tag = lowered(html.substr(at, end == std::string::npos ? std::string::npos : end - at));
        for (const char* blockEnd : blockEnds)
            if (tag.rfind(blockEnd, 0) == 0) flush();
        current.push_back(' ');
        // An unterminated "<" ends the scan; text before it is still flushed below.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    flush();
    return blocks;
}

std::string WebView::stringByEvaluatingJavaScript(const std::string& script) {
    // Every script is recorded, answered or not; without an evaluator the answer is "".
    scripts_.push_back(script);
    return evaluator_ ? evaluator_(script) : std::string();
}

// ---- bridge ----

std::string WebCommand::argumentAsText(size_t index) const {
    if (!arguments.is_array() || index >= arguments.size() || !arguments[index].is_string()) return "";
    return arguments[index].get<std::string>();
}

WebViewHostController::WebViewHostController() = default;

std::string WebViewHostController::startURL() const {
    if (isFullURL(startPage_)) return startPage_;
    return "file://" + platform::resourcePath(wwwFolder_ + "/" + startPage_);
}

void WebViewHostController::registerPlugin(const std::string& service, std::shared_ptr<WebPlugin> plugin) {
    // The plugin's delegate is a weak pointer to this controller; self() requires the controller
    // to be owned by a shared_ptr. A second plugin for the same service replaces the first.
    plugin->setCommandDelegate(
        std::static_pointer_cast<CommandDelegate>(std::static_pointer_cast<WebViewHostController>(self())));
    plugins_[service] = std::move(plugin);
}

void WebViewHostController::handleCommand(const WebCommand& command) {
    auto it = plugins_.find(command.service);
    if (it == plugins_.end()) {
        sendPluginResult({CommandStatus::ClassNotFound, "Class not found", false}, command.callbackId);
        return;
    }
    if (!it->second->hasAction(command.action)) {
        sendPluginResult({CommandStatus::InvalidAction, "Invalid action", false}, command.callbackId);
        return;
    }
    auto plugin = it->second;  // the action may replace the plugin
    plugin->run(command);
}

void WebViewHostController::sendPluginResult(const PluginResult& result, const std::string& callbackId) {
    // Every result is recorded; a NoResult without keepCallback, or any result before the view
    // loads, goes no further.
    results_.push_back({callbackId, result});
    if (result.status == CommandStatus::NoResult && !result.keepCallback) return;
    if (!webView_) return;
    // For id "cb1", Ok, message "done" and no keep:
    // NativeBridge.callbackFromNative("cb1",1,"done",false).
    std::string script = "NativeBridge.callbackFromNative(" + scriptStringLiteral(callbackId) + "," +
                         std::to_string(int(result.status)) + "," +
                         result.message.dump(-1, ' ', false, platform::Value::error_handler_t::replace) + "," +
                         (result.keepCallback ? "true" : "false") + ")";
    webView_->stringByEvaluatingJavaScript(script);
}

void WebViewHostController::evalJs(const std::string& script) {
    if (webView_) webView_->stringByEvaluatingJavaScript(script);
}

void WebViewHostController::loadView() {
    ViewController::loadView();
    // The web view fills the controller's view and resizes with it; it holds its delegate weakly,
    // so there is no ownership cycle.
    webView_ = std::make_shared<WebView>(view()->bounds());
    webView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    webView_->setDelegate(
        std::static_pointer_cast<WebViewDelegate>(std::static_pointer_cast<WebViewHostController>(self())));
    view()->addSubview(webView_);
}

// Relies on loadView having created webView_.
void WebViewHostController::viewDidLoad() { webView_->loadRequest(startURL()); }

bool WebViewHostController::shouldStartLoad(WebView&, const std::string&, WebNavigationType) { return true; }

}  // namespace ui
