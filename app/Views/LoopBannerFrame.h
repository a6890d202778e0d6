#pragma once
// The looping picture carousel: full-width pages of cached URL pictures in a paging scroll view,
// one extra page at each end so that it wraps without a visible jump, an automatic step every 5 s
// and a page indicator at the lower right.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Views/KVLazyImageView.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Widgets.h"

// One carousel entry; the carousel reads only the picture address.
struct BannerItem {
    std::string title;
    std::string image;
    int64_t tag = 0;
    // From a dictionary's "sTitle" and "sImage" (the empty text when missing or not text).
    static BannerItem fromDictionary(const platform::Value& dictionary, int64_t tag);
};

class LoopBannerFrame;

class LoopBannerFrameDelegate {
public:
    virtual ~LoopBannerFrameDelegate() = default;
    virtual void loopBannerFrameDidSelectItem(LoopBannerFrame&, const BannerItem&) {}
    // The visible real page (0 to n - 1) changed.
    virtual void loopBannerFrameCurrentItem(LoopBannerFrame&, int32_t) {}
};

class LoopBannerFrame : public ui::View,
                        public ui::ScrollViewDelegate,
                        public ui::GestureRecognizerDelegate,
                        public KVLazyImageViewSingleClickDelegate {
public:
    static constexpr double kStepSeconds = 5.0;

    static std::shared_ptr<LoopBannerFrame> make(const ui::Rect& frame, std::weak_ptr<LoopBannerFrameDelegate> delegate,
                                                 const std::vector<BannerItem>& items, bool isAuto);
    using ui::View::View;
    ~LoopBannerFrame() override;

    // Replaces the item list and rebuilds the pages.
    void changeImageViewsContent(const std::vector<BannerItem>& items);
    // One automatic step: the next page, and the next step in 5 s.
    void switchBannerItems();
    void moveToTargetPosition(double x);
    // Stops the automatic steps for good (the carousel left the banner).
    void stopAutoPlay();

    void imageSingleClick(KVLazyImageView& view) override;
    void singleTapGestureRecognizer(ui::GestureRecognizer& recognizer);
    // One tap, one report: the scroll view's recogniser stands back when a page already took it.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void willMoveToSuperview(ui::View* superview) override;

    std::shared_ptr<LoopBannerFrameDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LoopBannerFrameDelegate> d) { delegate_ = std::move(d); }
    bool bIsRefreshFlag() const { return bIsRefreshFlag_; }
    void setBIsRefreshFlag(bool b) { bIsRefreshFlag_ = b; }
    bool isAutoPlay() const { return isAutoPlay_; }
    const std::vector<BannerItem>& items() const { return items_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::PageControl>& pageControl() const { return pageControl_; }

private:
    void setupViews();
    void addImageViews(const std::vector<BannerItem>& items);
    void scheduleStep();
    void reportTap();
    double nextPageX() const;

    bool isAutoPlay_ = false;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::weak_ptr<LoopBannerFrameDelegate> delegate_;
    bool bIsRefreshFlag_ = false;
    std::vector<BannerItem> items_;
    std::shared_ptr<platform::dispatch::Timer> stepTimer_;
};
