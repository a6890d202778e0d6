#pragma once
// The screen that shows one page of the application's mobile site: a navigation bar built from two
// button kinds given by the opener, and the embedded page controller, added 0.1 s after the view
// loads. The embedded controller tells every loaded page the session key and empties the shared
// URL cache after each load; the page reaches native work through CommonClient.
#include <memory>
#include <string>

#include "platform/dispatch/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/WebView.h"

class WebViewController : public ui::WebViewHostController {
public:
    // The plugin name the pages address their commands to.
    static constexpr const char* kCommandPlugin = "CommonClient";

    WebViewController();

    bool showLoading() const { return showLoading_; }
    void setShowLoading(bool show) { showLoading_ = show; }

    void viewDidLoad() override;
    // Hides the image views inside the web view's scroll views (its edge shadows).
    void removeShadow(const std::shared_ptr<ui::View>& view);
    // The session statement, when a session key is held.
    void fillJs();

    // Loads a page of the web folder: the folder and the text joined, the part before any "?" or "#"
    // percent-escaped, as a file address.
    void loadNewUrl(const std::string& page);
    // The text of a file of the resources' "www/www2" folder; "" when there is none.
    static std::string getStrFromFileName(const std::string& name, const std::string& type);

    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const std::string& error) override;

private:
    bool showLoading_ = false;
};

class NewWebPageViewController : public ui::ViewController {
public:
    NewWebPageViewController();
    ~NewWebPageViewController() override;

    void viewDidLoad() override;
    void initNav();
    void addWebView();
    // Back button: detaches the page, then closes the top web page screen.
    void dismissClick();
    // Done button: runs the page's function named by rButtonCallBack.
    void rightClick();
    void AddProduceClick() { rightClick(); }
    std::shared_ptr<WebViewController> getWebPageView() const { return webPageView_.lock(); }
    void refreshNav() { initNav(); }
    void refreshWebView() { reloadHtml(startPage_); }
    void reloadHtml(const std::string& page);
    void fillInsertJs();
    void resetNavRightButtonStatus(bool enabled);
    void hideNavRightButtonStatus(bool hidden);

    const std::string& startPage() const { return startPage_; }
    void setStartPage(const std::string& v) { startPage_ = v; }
    const std::string& lbType() const { return lbType_; }
    void setLbType(const std::string& v) { lbType_ = v; }
    const std::string& rbType() const { return rbType_; }
    void setRbType(const std::string& v) { rbType_ = v; }
    const std::string& animation() const { return animation_; }
    void setAnimation(const std::string& v) { animation_ = v; }
    const std::string& closeCallBack() const { return closeCallBack_; }
    void setCloseCallBack(const std::string& v) { closeCallBack_ = v; }
    const std::string& rButtonCallBack() const { return rButtonCallBack_; }
    void setRButtonCallBack(const std::string& v) { rButtonCallBack_ = v; }
    const std::string& rButtonTitle() const { return rButtonTitle_; }
    void setRButtonTitle(const std::string& v) { rButtonTitle_ = v; }
    void setWebPageView(const std::shared_ptr<WebViewController>& page) { webPageView_ = page; }
    const std::shared_ptr<ui::Button>& leftButton() const { return leftButton_; }
    const std::shared_ptr<ui::Button>& rightBtn() const { return rightBtn_; }
    bool tipBarState() const { return tipBarState_; }

private:
    std::string startPage_, lbType_, rbType_, animation_, closeCallBack_, rButtonCallBack_, rButtonTitle_;
    std::weak_ptr<WebViewController> webPageView_;
    std::shared_ptr<ui::Button> leftButton_, rightBtn_;
    std::shared_ptr<platform::dispatch::Timer> embedTimer_;
    bool tipBarState_ = true;
};
