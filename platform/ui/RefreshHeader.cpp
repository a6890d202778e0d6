/*
 * Two pull-to-refresh headers driven by scroll events their owner forwards. RefreshTableHeaderView
 * goes Normal to Pulling while dragged past its threshold, to Loading when released there, and
 * back to Normal when told loading finished, holding the top inset open meanwhile.
 * StretchRefreshControl sits above the content inside the scroll view, measures the pull past the
 * original inset, and starts refreshing once per pull while dragging, widening the top inset by
 * its open height until endRefreshing.
 */
#include "platform/ui/RefreshHeader.h"

#include "platform/foundation/Date.h"

namespace ui {

// ---- RefreshTableHeaderView ----

RefreshTableHeaderView::RefreshTableHeaderView(const Rect& frame) : View(frame) {
    setAutoresizingMask(FlexibleWidth);
    double w = frame.width(), h = frame.height();
    lastUpdated_ = std::make_shared<Label>(Rect{0, h - 30, w, 20});
    lastUpdated_->setFont(Font::systemFont(12));
    lastUpdated_->setTextAlignment(TextAlignment::Center);
    lastUpdated_->setAutoresizingMask(FlexibleWidth);
    addSubview(lastUpdated_);
    status_ = std::make_shared<Label>(Rect{0, h - 48, w, 20});
    status_->setFont(Font::boldSystemFont(13));
    status_->setTextAlignment(TextAlignment::Center);
    status_->setAutoresizingMask(FlexibleWidth);
    addSubview(status_);
    activity_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    activity_->setFrame({25, h - 38, 20, 20});
    addSubview(activity_);
    // Setting Normal here fills the status and last-update labels from the start.
    setState(State::Normal);
}

bool RefreshTableHeaderView::delegateLoading() {
    auto d = delegate_.lock();
    return d && d->refreshTableHeaderDataSourceIsLoading(*this);
}

void RefreshTableHeaderView::setState(State s) {
    state_ = s;
    switch (s) {
        case State::Normal:
            status_->setText("下拉刷新...");
            activity_->stopAnimating();
            // Each return to Normal rewrites the last-update line, so it shows the newest date
            // after a load.
            refreshLastUpdatedDate();
            break;
        case State::Pulling:
            status_->setText("释放刷新...");
            break;
        case State::Loading:
            status_->setText("正在加载中...");
            activity_->startAnimating();
            break;
    }
}

void RefreshTableHeaderView::refreshLastUpdatedDate() {
    auto d = delegate_.lock();
    auto date = (d ? d->refreshTableHeaderDataSourceLastUpdated(*this) : std::nullopt).value_or(platform::Date::now());
    // The day-period symbols are fixed, whatever the device's language.
    std::string ampm = platform::components(date).hour < 12 ? "AM" : "PM";
    lastUpdated_->setText("最后更新于: " + platform::formatDate(date, "MM/dd/yyyy hh:mm:") + ampm);
}

void RefreshTableHeaderView::refreshScrollViewDidScroll(ScrollView& scrollView) {
    double y = scrollView.contentOffset().y;
    if (state_ == State::Loading) {
        // While loading the inset follows the pull, between 0 and 60: an offset of -30 gives 30,
        // -100 gives 60.
        double inset = std::min(std::max(-y, 0.0), kLoadingInset);
        EdgeInsets i = scrollView.contentInset();
        i.top = inset;
        scrollView.setContentInset(i);
        return;
    }
    // Only a user's drag changes the state.
    if (!scrollView.isDragging()) return;
    bool loading = delegateLoading();
    // Pulled back under the threshold but still above the top, the header returns to Normal.
    if (state_ == State::Pulling && y > -kThreshold && y < 0 && !loading)
        setState(State::Normal);
    else if (state_ == State::Normal && y < -kThreshold && !loading)
        setState(State::Pulling);
    // Outside loading the top inset is held at 0.
    if (scrollView.contentInset().top != 0) {
        EdgeInsets i = scrollView.contentInset();
        i.top = 0;
        scrollView.setContentInset(i);
    }
}

void RefreshTableHeaderView::refreshScrollViewDidEndDragging(ScrollView& scrollView) {
    // Released short of the threshold (an offset above -65) or while the delegate is loading,
    // nothing happens.
    if (scrollView.contentOffset().y > -kThreshold || delegateLoading()) return;
    auto keep = weak_from_this().lock();
    if (auto d = delegate_.lock()) d->refreshTableHeaderDidTriggerRefresh(*this);
    // The delegate is told first, so during its call the header is still in its earlier state.
    setState(State::Loading);
    EdgeInsets i = scrollView.contentInset();
    i.top = kLoadingInset;
    View::animate(0.2, [&] { scrollView.setContentInset(i); });
}

void RefreshTableHeaderView::refreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView) {
    EdgeInsets i = scrollView.contentInset();
    i.top = 0;
    View::animate(0.3, [&] {
        scrollView.setContentInset(i);
        // Content still pulled down is scrolled back to the top unless the user holds it.
        if (scrollView.contentOffset().y < 0 && !scrollView.isDragging())
            scrollView.setContentOffset({scrollView.contentOffset().x, 0});
    });
    setState(State::Normal);
}

// ---- StretchRefreshControl ----

StretchRefreshControl::StretchRefreshControl() : Control(Rect{0, -kOpenHeight, 320, kOpenHeight}) {
    setAutoresizingMask(FlexibleWidth);
}

void StretchRefreshControl::attachTo(const std::shared_ptr<ScrollView>& scrollView) {
    scrollView_ = scrollView;
    // kOpenHeight above the content's top at the scroll view's width, inserted first among its
    // subviews.
    setFrame({0, -kOpenHeight, scrollView->bounds().width(), kOpenHeight});
    scrollView->insertSubview(self(), 0);
}

void StretchRefreshControl::beginRefreshing() {
    if (refreshing_) return;
    refreshing_ = true;
    // Disarmed, so no second refresh fires until the content is back at rest.
    armed_ = false;
    if (auto s = scrollView_.lock()) {
        EdgeInsets i = s->contentInset();
        // Opened by its own height on top of the owner's original inset.
        i.top = topInset_ + kOpenHeight;
        s->setContentInset(i);
    }
}

void StretchRefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    stretch_ = 0;
    if (auto s = scrollView_.lock()) {
        EdgeInsets i = s->contentInset();
        i.top = topInset_;
        View::animate(0.4, [&] {
            s->setContentInset(i);
            // Content left above the original top goes back there unless the user is dragging.
            if (!s->isDragging() && s->contentOffset().y < -topInset_)
                s->setContentOffset({s->contentOffset().x, -topInset_});
        });
    }
}

void StretchRefreshControl::scrollViewDidScroll(ScrollView& scrollView) {
    // The pull past the original inset: a top inset of 20 and an offset of -90 give 70, past the
    // 65 threshold.
    double pulled = -(scrollView.contentOffset().y + topInset_);
    stretch_ = refreshing_ ? 0 : std::max(0.0, pulled);
    // One refresh per pull: the header re-arms once the content is back at rest.
    if (pulled <= 0 && !refreshing_) armed_ = true;
    if (!refreshing_ && armed_ && scrollView.isDragging() && pulled >= kThreshold) {
        auto keep = weak_from_this().lock();
        beginRefreshing();
        sendActionsForControlEvents(ValueChanged);
    }
}

void StretchRefreshControl::scrollViewDidEndDragging(ScrollView& scrollView) {
    // Released while not refreshing, the stretch drops back to 0.
    if (!refreshing_) stretch_ = 0;
    (void)scrollView;
}

}  // namespace ui
