#pragma once
// The base of panels that send their own requests: client, loading panels and toasts.
#include <memory>
#include <string>

#include "app/Common/CommonBLLNetDataDelegate.h"
#include "app/Common/CommonBll.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Widgets.h"

class UIBRVBaseView : public ui::View, public CommonBLLNetDataDelegate {
public:
    using ui::View::View;
    ~UIBRVBaseView() override;

    // Creates the panel's client with the panel as its delegate.
    void initCommonBll();
    // A second show and a second hide do nothing.
    void showLoading();
    void hiddenLoading();
    // A new text panel over the panel for each call, hidden 2.0 s later.
    void showCustomLoading(const std::string& text);
    void showError(int64_t no, const std::string& errorMessage);
    // The global loading panel over the key window's root screen: at most 20 s, or 0.5 s after
    // removeLoading.
    void createLoading(const std::string& text);
    void removeLoading();
    void deleteLoading();

    const std::shared_ptr<CommonBll>& bLL() const { return bLL_; }
    bool isShowLoading() const { return isShowLoading_; }
    void setIsShowLoading(bool s) { isShowLoading_ = s; }
    const std::shared_ptr<ui::ProgressHUD>& progressHUD() const { return progressHUD_; }

private:
    void startLoadingTimer(double seconds);
    bool isShowLoading_ = false;
    std::shared_ptr<platform::dispatch::Timer> loadingTimer_;
    std::shared_ptr<ui::ProgressHUD> progressHUD_;
    std::shared_ptr<CommonBll> bLL_;
};
