#pragma once
// The first-launch welcome pages: three full-screen pictures in a paging scroll view with a page
// indicator; the last page carries the button that tells the delegate the pages were seen.
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/Widgets.h"

class IntroPagesViewDelegate {
public:
    virtual ~IntroPagesViewDelegate() = default;
    virtual void onDoneButtonPressed() = 0;
};

class IntroPagesView : public ui::View, public ui::ScrollViewDelegate {
public:
    static constexpr int64_t kPageCount = 3;

    // The whole view: white, the paging scroll view with three pages, the indicator above it.
    static std::shared_ptr<IntroPagesView> make(const ui::Rect& frame);
    using ui::View::View;

    // Adds `count` pages ("StartPage_<i>.jpg"); the last one gets the button. Below 1 adds nothing.
    void createStartPageView(int64_t count);
    void onFinishedIntroButtonPressed(ui::Control& button);
    // The indicator follows the page nearest to the offset.
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    // The delegate is held weakly: it is the view's owner.
    std::shared_ptr<IntroPagesViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<IntroPagesViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::PageControl>& pageControl() const { return pageControl_; }
    const std::shared_ptr<ui::Button>& doneButton() const { return doneButton_; }

private:
    void build();
    std::weak_ptr<IntroPagesViewDelegate> delegate_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<ui::Button> doneButton_;
};
