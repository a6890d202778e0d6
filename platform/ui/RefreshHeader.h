#pragma once
// Pull-to-refresh headers: the one with a last-update line, and the stretching one.
#include <memory>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Widgets.h"

namespace ui {

class RefreshTableHeaderView;

class RefreshTableHeaderDelegate {
public:
    virtual ~RefreshTableHeaderDelegate() = default;
    virtual void refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView&) = 0;
    virtual bool refreshTableHeaderDataSourceIsLoading(RefreshTableHeaderView&) { return false; }
    // None: now.
    virtual std::optional<platform::Date> refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView&) {
        return std::nullopt;
    }
};

// Sits above a scroll view's content; the owner forwards the scroll view's scrolling and end of
// dragging. Pulled 65 points or more and released, it asks its delegate to refresh and stays open
// (60-point top inset) until told the loading finished.
class RefreshTableHeaderView : public View {
public:
    enum class State { Normal, Pulling, Loading };
    static constexpr double kThreshold = 65;
    static constexpr double kLoadingInset = 60;

    explicit RefreshTableHeaderView(const Rect& frame);
    void setDelegate(std::weak_ptr<RefreshTableHeaderDelegate> d) { delegate_ = std::move(d); }
    State state() const { return state_; }
    std::shared_ptr<Label> statusLabel() const { return status_; }
    std::shared_ptr<Label> lastUpdatedLabel() const { return lastUpdated_; }
    std::shared_ptr<ActivityIndicatorView> activityView() const { return activity_; }

    // "最后更新于: " and the delegate's last update (or now) as "MM/dd/yyyy hh:mm:" plus AM or PM.
    void refreshLastUpdatedDate();
    void refreshScrollViewDidScroll(ScrollView& scrollView);
    void refreshScrollViewDidEndDragging(ScrollView& scrollView);
    void refreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView);

private:
    void setState(State s);
    bool delegateLoading();
    std::weak_ptr<RefreshTableHeaderDelegate> delegate_;
    State state_ = State::Normal;
    std::shared_ptr<Label> status_, lastUpdated_;
    std::shared_ptr<ActivityIndicatorView> activity_;
};

// The stretching header that lives inside the scroll view: pulled past its threshold while
// dragging it starts refreshing and sends ValueChanged; endRefreshing closes it. Its look
// (colours, line width, shadow blur) is kept for drawing.
class StretchRefreshControl : public Control {
public:
    static constexpr double kThreshold = 65;
    static constexpr double kOpenHeight = 44;

    StretchRefreshControl();
    // Places the control above the scroll view's content.
    void attachTo(const std::shared_ptr<ScrollView>& scrollView);
    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();

    double originalTopContentInset() const { return topInset_; }
    void setOriginalTopContentInset(double i) { topInset_ = i; }
    bool disappearsWhenScrolledBack() const { return disappears_; }
    void setDisappearsWhenScrolledBack(bool d) { disappears_ = d; }
    std::optional<Color> bodyColor() const { return body_; }
    void setBodyColor(std::optional<Color> c) { body_ = c; }
    std::optional<Color> skinColor() const { return skin_; }
    void setSkinColor(std::optional<Color> c) { skin_ = c; }
    std::optional<Color> shadowColor() const { return shadow_; }
    void setShadowColor(std::optional<Color> c) { shadow_ = c; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    double shadowBlur() const { return shadowBlur_; }
    void setShadowBlur(double b) { shadowBlur_ = b; }
    // How far the header is stretched now (0 when closed).
    double stretch() const { return stretch_; }

    // The owner forwards these.
    void scrollViewDidScroll(ScrollView& scrollView);
    void scrollViewDidEndDragging(ScrollView& scrollView);

private:
    std::weak_ptr<ScrollView> scrollView_;
    bool refreshing_ = false, disappears_ = false, armed_ = true;
    double topInset_ = 0, lineWidth_ = 1, shadowBlur_ = 0, stretch_ = 0;
    std::optional<Color> body_, skin_, shadow_;
};

}  // namespace ui
