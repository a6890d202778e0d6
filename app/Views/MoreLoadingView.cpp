/*
 * Builds the footer's label and spinner and switches them between an idle and a loading state.
 * adjustMoreLoadingAfterDrag checks a scroll view's geometry to decide whether a drag should start
 * a load. setFootLoading changes the text, the spinner and the bMoreLoading_ flag together, so the
 * flag always matches what shows.
 */
#include "app/Views/MoreLoadingView.h"

namespace {
const ui::Color kGrey = ui::Color::gray(152.0 / 255);
}

MoreLoadingView::MoreLoadingView(const ui::Rect& frame) : ui::View(frame) {
    loadingLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 0, 280, 40});
    loadingLabel_->setText("上拉加载");
    loadingLabel_->setFont(ui::Font::boldSystemFont(15));
    loadingLabel_->setTextColor(kGrey);
    loadingLabel_->setTextAlignment(ui::TextAlignment::Center);
    loadingLabel_->setBackgroundColor(ui::Color::clearColor());
    addSubview(loadingLabel_);
    loadingView_ = std::make_shared<ui::ActivityIndicatorView>();
    loadingView_->setFrame({95, 6, 28, 28});
    loadingView_->setColor(kGrey);
    addSubview(loadingView_);
}

bool MoreLoadingView::adjustMoreLoadingAfterDrag(const ui::ScrollView& scrollView) {
    // Past the end means the bottom of the visible frame lies below the content. For example,
    // content 1000 high, offset 700 and frame 320 give 1020, which is more than 1000.
    bool pastEnd = scrollView.contentSize().height < scrollView.contentOffset().y + scrollView.frame().height();
    // A load already running, a hidden footer or a drag short of the end starts nothing, so
    // repeated drags during one load all return false.
    if (bMoreLoading_ || isHidden() || !pastEnd) return false;
    setFootLoading(true);
    bMoreLoading_ = true;
    return true;
}

void MoreLoadingView::setFootLoading(bool loading) {
    bMoreLoading_ = loading;
    loadingLabel_->setText(loading ? "正在载入" : "上拉加载");
    if (loading) {
        loadingView_->startAnimating();
    } else {
        loadingView_->stopAnimating();
    }
}
