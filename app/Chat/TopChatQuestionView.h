#pragma once
// The banner of the chat screen's question panel ("TopChatQuestionView" layout file): a shaded
// container that the chat screen places, fills and collapses, and whose strip at the bottom asks the
// chat screen to expand or collapse the panel when tapped.
#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class CommonshowOrHideTopChatViewDelegate {
public:
    virtual ~CommonshowOrHideTopChatViewDelegate() = default;
    // Optional: asked for only when the delegate answers it.
    virtual void showOrHideTopChatView() {}
    virtual bool respondsToShowOrHideTopChatView() const { return false; }
};

class TopChatQuestionView : public ui::View {
public:
    // The strip's height: what stays of the panel on screen when it is collapsed.
    static constexpr double kStripHeight = 30;

    using ui::View::View;
    // Builds a new banner from its layout file.
    static std::shared_ptr<TopChatQuestionView> loadFromNib();
    // The layout file's builder: the screen's width, the strip's height, the strip at the bottom.
    static std::shared_ptr<ui::View> build(ui::Responder*);

    // Black at 0.65 behind the contents, and the strip's tap. Called once, the delegate set.
    void initView();
    // The strip's tap: the delegate's toggle when it answers it.
    void btClickTapGest(ui::GestureRecognizer&);

    std::shared_ptr<CommonshowOrHideTopChatViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CommonshowOrHideTopChatViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ui::View> viewHideQView() const { return viewHideQView_.lock(); }

private:
    std::weak_ptr<CommonshowOrHideTopChatViewDelegate> delegate_;
    std::weak_ptr<ui::View> viewHideQView_;
};
