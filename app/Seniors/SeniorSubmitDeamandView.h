#pragma once
// The wish for a senior when a filtered search found nobody ("SeniorSubmitDeamandView" layout
// file): a card over the whole window that submits the four ids of the search; a success closes it
// a second later and tells the list to thank the user ("ShowTipMsg").
#include <memory>
#include <string>

#include "app/Views/UIBRVBaseView.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

class SeniorsSubmitDemandDelegate {
public:
    virtual ~SeniorsSubmitDemandDelegate() = default;
    // Show or hide the overlay.
    virtual void changeDemandView() {}
};

class SeniorSubmitDeamandView : public UIBRVBaseView {
public:
    static constexpr const char* kShowTipNotification = "ShowTipMsg";
    static constexpr double kCloseDelay = 1.0;

    using UIBRVBaseView::UIBRVBaseView;
    ~SeniorSubmitDeamandView() override;
    static std::shared_ptr<SeniorSubmitDeamandView> loadFromNib();

    void initView();
    // Sends the wish, unless one is on its way or its close is pending.
    void btClickSubmit(ui::Control&);
    // The cancel button and the close after a success: closes the overlay when it is shown, then
    // after a success posts "ShowTipMsg" once.
    void btClickCancel(ui::Control&);
    void hideSeniorDemandView(ui::GestureRecognizer&) {}
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    const std::string& sProvince() const { return sProvince_; }
    void setSProvince(const std::string& v) { sProvince_ = v; }
    const std::string& sUniversity() const { return sUniversity_; }
    void setSUniversity(const std::string& v) { sUniversity_ = v; }
    const std::string& sCollege() const { return sCollege_; }
    void setSCollege(const std::string& v) { sCollege_ = v; }
    const std::string& sSpecialit() const { return sSpecialit_; }
    void setSSpecialit(const std::string& v) { sSpecialit_ = v; }
    bool bSubmitFlag() const { return bSubmitFlag_; }
    bool isSubmitting() const { return submitting_; }
    std::shared_ptr<SeniorsSubmitDemandDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SeniorsSubmitDemandDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ui::Button> btCancel() const { return btCancel_.lock(); }
    std::shared_ptr<ui::Button> btSubmit() const { return btSubmit_.lock(); }
    std::shared_ptr<ui::View> viewSubmitTip() const { return viewSubmitTip_.lock(); }

    static std::shared_ptr<ui::View> build(ui::Responder*);

private:
    void close();

    std::string sProvince_, sUniversity_, sCollege_, sSpecialit_;
    bool bSubmitFlag_ = false;
    bool submitting_ = false;
    std::shared_ptr<platform::dispatch::Timer> closeTimer_;
    std::weak_ptr<SeniorsSubmitDemandDelegate> delegate_;
    std::weak_ptr<ui::Button> btCancel_, btSubmit_;
    std::weak_ptr<ui::View> viewSubmitTip_;
};
