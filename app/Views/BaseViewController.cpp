/*
 * Gives screens their shared base behaviour. The -1004 rule empties and saves the session key and
 * swaps in a fixed message; showError toasts its result. UIBaseViewController sets the paging
 * defaults, makes the API client with the screen as its delegate in viewDidLoad, and cancels it
 * when the screen is destroyed. The loading helpers keep one window panel and one toast panel,
 * each made on first use and reused after.
 */
#include "app/Views/BaseViewController.h"

#include "app/Common/DataModel.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

std::string sessionCheckedErrorMessage(int64_t no, const std::string& message) {
    // Any other code passes its message through unchanged.
    if (no != -1004) return message;
    DataModel::getModel().setSessionKey(std::string());
    DataModel::saveData();
    return "session失效，请重新登录";
}

void BaseViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
}

UIBaseViewController::~UIBaseViewController() {
    // A reply that comes after the screen is gone is dropped.
    if (bLL_) bLL_->cancel();
}

void UIBaseViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (ui::Device::systemVersionAtLeast("7.0")) {
        setEdgesForExtendedLayout(ui::RectEdgeNone);
        // On 7.0 and later the content stays clear of the bars and the status bar uses light
        // content.
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    }
    beginPage_ = 0;
    totalCount_ = 0;
    // Two page sizes are offered: 15, and 30 for screens that ask for larger pages.
    pageSize_ = 15;
    pageSize2_ = 30;
    bLL_ = std::make_shared<CommonBll>();
    // Replies reach this screen through its CommonBLLNetDataDelegate side; the cast needs the
    // screen to be owned by a shared pointer by now.
    bLL_->setBllDelegate(std::dynamic_pointer_cast<CommonBLLNetDataDelegate>(self()));
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void UIBaseViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void UIBaseViewController::showLoading() {
    isShowLoading_ = true;
    ui::ProgressHUD::showHUDAddedTo(view(), true);
}

void UIBaseViewController::hiddenLoading() {
    isShowLoading_ = false;
    ui::ProgressHUD::hideHUDForView(view(), true);
}

void UIBaseViewController::showLoadingInWindow() {
    isShowLoading_ = true;
    if (!loadingView_) {
        auto window = view()->window();
        // Without a window there is nothing to add the panel to, so none is made.
        if (!window) return;
        loadingView_ = std::make_shared<ui::ProgressHUD>(window->frame());
        loadingView_->setLabelText("加载中");
        window->addSubview(loadingView_);
    }
    loadingView_->show(true);
}

void UIBaseViewController::hiddenLoadingInWindow() {
    isShowLoading_ = false;
    if (loadingView_) loadingView_->hide(true);
}

void UIBaseViewController::showCustomLoading(const std::string& text) {
    auto host = view();
    if (!infoView_) {
        infoView_ = std::make_shared<ui::ProgressHUD>(host->bounds());
        infoView_->setMode(ui::ProgressHUDMode::Text);
    }
    // Adding the panel again on each call keeps it in the screen's view and above its other
    // subviews.
    host->addSubview(infoView_);
    host->bringSubviewToFront(infoView_);
    infoView_->setLabelText(text);
    infoView_->show(true);
    // The same panel is reused, so a second toast within the second replaces the first text.
    infoView_->hide(true, 1.0);
}

void UIBaseViewController::showError(int64_t no, const std::string& errorMessage) {
    showCustomLoading(sessionCheckedErrorMessage(no, errorMessage));
}
