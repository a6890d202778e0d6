#pragma once
// Base screens: the plain one of the chat and contacts screens, and the one of every screen that
// calls the API server (client, paging fields, loading panels, toasts and the session-expiry rule).
#include <memory>
#include <string>

#include "app/Common/CommonBLLNetDataDelegate.h"
#include "app/Common/CommonBll.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

class BaseViewController : public ui::ViewController {
public:
    using ui::ViewController::ViewController;
    // Keeps the content from extending under the bars.
    void viewDidLoad() override;
};

class UIBaseViewController : public ui::ViewController, public CommonBLLNetDataDelegate, public ui::AlertViewDelegate {
public:
    using ui::ViewController::ViewController;
    ~UIBaseViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Each show adds a spinner panel over the screen's view; each hide hides one.
    void showLoading();
    void hiddenLoading();
    // The window-wide panel ("加载中"), made on first use and kept in the window.
    void showLoadingInWindow();
    void hiddenLoadingInWindow();
    // The screen's one toast panel: text shown, hidden 1.0 s later.
    void showCustomLoading(const std::string& text);
    // -1004 ends the session: the profile's session key is emptied and saved, and the toast says so.
    void showError(int64_t no, const std::string& errorMessage);
    std::string convertImageUrl(const std::string& url) const { return url; }
    bool checkLogin() const { return false; }

    const std::shared_ptr<CommonBll>& bLL() const { return bLL_; }
    void setBLL(std::shared_ptr<CommonBll> bll) { bLL_ = std::move(bll); }
    bool isShowLoading() const { return isShowLoading_; }
    void setIsShowLoading(bool s) { isShowLoading_ = s; }
    int64_t beginPage() const { return beginPage_; }
    void setBeginPage(int64_t v) { beginPage_ = v; }
    int64_t totalCount() const { return totalCount_; }
    void setTotalCount(int64_t v) { totalCount_ = v; }
    int64_t pageSize() const { return pageSize_; }
    void setPageSize(int64_t v) { pageSize_ = v; }
    int64_t pageSize2() const { return pageSize2_; }
    void setPageSize2(int64_t v) { pageSize2_ = v; }
    const std::shared_ptr<ui::ProgressHUD>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::ProgressHUD>& infoView() const { return infoView_; }

private:
    std::shared_ptr<CommonBll> bLL_;
    bool isShowLoading_ = false;
    int64_t beginPage_ = 0, totalCount_ = 0, pageSize_ = 0, pageSize2_ = 0;
    std::shared_ptr<ui::ProgressHUD> loadingView_, infoView_;
};

// The text an error shows, applying the session-expiry rule (shared by screens and panels).
std::string sessionCheckedErrorMessage(int64_t no, const std::string& message);
