#pragma once
// The prompt over the whole window that asks a newly logged-in member to fill in the universities
// of the profile ("SeniorFriendPromptView" layout file): two pictures and a button over a dimmed
// background; a tap on the background asks the owner to toggle it.
#include <memory>

#include "app/Views/UIBRVBaseView.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

class SeniorsPromptdDelegate {
public:
    virtual ~SeniorsPromptdDelegate() = default;
    virtual void changePromptView() {}
};

class SeniorFriendPromptView : public UIBRVBaseView {
public:
    using UIBRVBaseView::UIBRVBaseView;
    static std::shared_ptr<SeniorFriendPromptView> loadFromNib();

    // Black at 0.65 behind the card, and the tap on the background that asks for the toggle.
    void initView();
    void tapBackground(ui::GestureRecognizer&);
    // The prompt sends nothing.
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}

    std::shared_ptr<SeniorsPromptdDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SeniorsPromptdDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ui::Button> btSubmit() const { return btSubmit_.lock(); }
    std::shared_ptr<ui::ImageView> imagViewPerfact_Logo() const { return imagViewPerfact_Logo_.lock(); }
    std::shared_ptr<ui::ImageView> imagViewPerfactTitle() const { return imagViewPerfactTitle_.lock(); }

    static std::shared_ptr<ui::View> build(ui::Responder*);

private:
    std::weak_ptr<SeniorsPromptdDelegate> delegate_;
    std::weak_ptr<ui::Button> btSubmit_;
    std::weak_ptr<ui::ImageView> imagViewPerfact_Logo_, imagViewPerfactTitle_;
};
