/*
 * Implements the base panel's three kinds of feedback: its own spinner guarded by a flag,
 * self-removing text toasts, and one global loading panel over the key window's root screen.
 * Removal of the global panel runs through a single cancellable timer. createLoading arms the
 * timer for 20 s, removeLoading hides the panel and rearms it for 0.5 s, and deleteLoading,
 * reached when either timer fires, cancels it and takes the panel off its host. The destructor
 * cancels both the timer and the client.
 */
#include "app/Views/UIBRVBaseView.h"

#include "app/Views/BaseViewController.h"
#include "platform/ui/Window.h"

UIBRVBaseView::~UIBRVBaseView() {
    if (loadingTimer_) loadingTimer_->cancel();
    if (bLL_) bLL_->cancel();
}

void UIBRVBaseView::initCommonBll() {
    bLL_ = std::make_shared<CommonBll>();
    bLL_->setBllDelegate(std::dynamic_pointer_cast<CommonBLLNetDataDelegate>(self()));
}

void UIBRVBaseView::showLoading() {
    // The flag decides, not the view tree: a spinner hidden some other way leaves the flag set
    // until setIsShowLoading resets it.
    if (isShowLoading_) return;
    isShowLoading_ = true;
    ui::ProgressHUD::showHUDAddedTo(self(), true);
}

void UIBRVBaseView::hiddenLoading() {
    if (!isShowLoading_) return;
    isShowLoading_ = false;
    ui::ProgressHUD::hideHUDForView(self(), true);
}

void UIBRVBaseView::showCustomLoading(const std::string& text) {
    // A fresh panel on each call, so toasts shown in quick succession stack over one another.
    auto hud = std::make_shared<ui::ProgressHUD>(bounds());
    hud->setMode(ui::ProgressHUDMode::Text);
    hud->setRemoveFromSuperViewOnHide(true);
    addSubview(hud);
    bringSubviewToFront(hud);
    hud->setLabelText(text);
    hud->show(true);
    hud->hide(true, 2.0);
}

void UIBRVBaseView::showError(int64_t no, const std::string& errorMessage) {
    showCustomLoading(sessionCheckedErrorMessage(no, errorMessage));
}

void UIBRVBaseView::startLoadingTimer(double seconds) {
    if (loadingTimer_) loadingTimer_->cancel();
    // The timer holds the panel weakly, so a panel gone before it fires is neither kept alive nor
    // touched.
    std::weak_ptr<ui::View> weak = self();
    loadingTimer_ = platform::dispatch::Timer::once(seconds, platform::dispatch::Queue::main(), [weak] {
        if (auto panel = std::static_pointer_cast<UIBRVBaseView>(weak.lock())) panel->deleteLoading();
    });
}

void UIBRVBaseView::createLoading(const std::string& text) {
    // Any pending removal is cancelled first, so an old 0.5 s timer cannot take down the new
    // panel.
    if (loadingTimer_) loadingTimer_->cancel();
    loadingTimer_.reset();
    auto window = ui::Window::keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    // With no key window or no root screen, nothing is shown and no timer is armed.
    if (!root) return;
    auto host = root->view();
    // Only one global panel exists: an earlier one is taken off its host before it is replaced.
    if (progressHUD_) progressHUD_->removeFromSuperview();
    progressHUD_ = std::make_shared<ui::ProgressHUD>(host->bounds());
    host->addSubview(progressHUD_);
    host->bringSubviewToFront(progressHUD_);
    progressHUD_->setLabelText(text.empty() ? "加载中..." : text);
    progressHUD_->show(true);
    // This caps the panel at 20 s even if removeLoading never comes.
    startLoadingTimer(20);
}

void UIBRVBaseView::removeLoading() {
    if (progressHUD_) progressHUD_->hide(true);
    // The hide animates; the panel is then taken off and dropped 0.5 s later, and this timer
    // replaces the 20 s one.
    startLoadingTimer(0.5);
}

void UIBRVBaseView::deleteLoading() {
    // Also callable directly; the timer is cancelled so it cannot fire later on a newer panel.
    if (loadingTimer_) loadingTimer_->cancel();
    loadingTimer_.reset();
    if (progressHUD_) progressHUD_->removeFromSuperview();
    progressHUD_.reset();
}
