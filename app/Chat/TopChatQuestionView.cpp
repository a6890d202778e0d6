/*
 * Registers a builder under the "TopChatQuestionView" layout name during static initialisation,
 * and loadFromNib loads through that registry and casts the result. The banner holds the strip
 * only weakly; its subview list owns it. initView must run after the delegate is set, and wires
 * the strip's tap to the delegate's toggle.
 */
#include "app/Chat/TopChatQuestionView.h"

namespace {

// The lambda runs once, while this file's statics are initialised; the flag only holds its result.
const bool layoutsTopChatQuestionViewRegistered = [] {
    ui::LayoutRegistry::add("TopChatQuestionView", TopChatQuestionView::build);
    return true;
}();

}  // namespace

std::shared_ptr<ui::View> TopChatQuestionView::build(ui::Responder*) {
    const double w = ui::Screen::bounds().width();
    // The banner starts at exactly the strip's height, so at first only the strip is visible.
    auto banner = std::make_shared<TopChatQuestionView>(ui::Rect{0, 0, w, kStripHeight});
    banner->setClipsToBounds(true);
    // The strip keeps to the banner's bottom whatever height the banner takes.
    auto strip = std::make_shared<ui::View>(ui::Rect{0, 0, w, kStripHeight});
    strip->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    banner->addSubview(strip);
    banner->viewHideQView_ = strip;
    return banner;
}

std::shared_ptr<TopChatQuestionView> TopChatQuestionView::loadFromNib() {
    (void)layoutsTopChatQuestionViewRegistered;
    return std::dynamic_pointer_cast<TopChatQuestionView>(ui::LayoutRegistry::load("TopChatQuestionView", nullptr));
}

void TopChatQuestionView::initView() {
    setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.65));
    auto strip = viewHideQView();
    // Without a strip, only the background is set and no tap is added.
    if (!strip) return;
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(std::static_pointer_cast<TopChatQuestionView>(self()), &TopChatQuestionView::btClickTapGest);
    strip->addGestureRecognizer(tap);
}

void TopChatQuestionView::btClickTapGest(ui::GestureRecognizer&) {
    auto d = delegate();
    // The delegate is weak, so a tap does nothing when the chat screen is gone or does not answer
    // the toggle.
    if (d && d->respondsToShowOrHideTopChatView()) d->showOrHideTopChatView();
}
