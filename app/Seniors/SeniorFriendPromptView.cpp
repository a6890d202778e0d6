/*
 * Builds the full-window prompt in code and registers that builder under the
 * "SeniorFriendPromptView" layout name, so loadFromNib can fetch it by name. initView then dims
 * the background and adds a tap that hands the toggle back to the delegate.
 */
#include "app/Seniors/SeniorFriendPromptView.h"

#include "app/Common/Utility.h"
#include "app/Views/Style.h"

namespace {

// The builder is registered while statics are initialised. loadFromNib names this flag, so any
// code that loads the prompt also references the registration.
const bool layoutsSeniorFriendPromptViewRegistered = [] {
    ui::LayoutRegistry::add("SeniorFriendPromptView", SeniorFriendPromptView::build);
    return true;
}();

}  // namespace

// Stacks logo, title and button down the middle of the screen. On a 375-point-wide screen the
// 120-point logo sits at x = (375 − 120) / 2 = 127.5, with its top 150 points above the screen's
// middle. The title sits 16 points below the logo and the button 24 points below the title.
std::shared_ptr<ui::View> SeniorFriendPromptView::build(ui::Responder*) {
    const auto screen = ui::Screen::bounds();
    const double w = screen.width();
    auto prompt = std::make_shared<SeniorFriendPromptView>(screen);
    auto logo = std::make_shared<ui::ImageView>(ui::Rect{(w - 120) / 2, screen.height() / 2 - 150, 120, 120});
    logo->setImage(Utility::getImageFromNamed("SeniorFriend_Perfact_Logo"));
    auto title = std::make_shared<ui::ImageView>(ui::Rect{(w - 240) / 2, logo->frame().maxY() + 16, 240, 48});
    title->setImage(Utility::getImageFromNamed("SeniorFriend_Perfact_Title"));
    auto submit = ui::Button::withType(ui::ButtonType::Custom);
    submit->setFrame({(w - 160) / 2, title->frame().maxY() + 24, 160, 40});
    submit->setTitle("去完善资料");
    submit->setTitleColor(ui::Color::whiteColor());
    submit->setBackgroundColor(style::kBrandOrange);
    // The radius of 20 is half the button's 40-point height, so the button ends are fully rounded.
    submit->layer().cornerRadius = 20;
    submit->layer().masksToBounds = true;
    prompt->addSubview(logo);
    prompt->addSubview(title);
    prompt->addSubview(submit);
    // The fields hold weak references. The prompt's subview list is what keeps the three views
    // alive.
    prompt->imagViewPerfact_Logo_ = logo;
    prompt->imagViewPerfactTitle_ = title;
    prompt->btSubmit_ = submit;
    return prompt;
}

std::shared_ptr<SeniorFriendPromptView> SeniorFriendPromptView::loadFromNib() {
    (void)layoutsSeniorFriendPromptViewRegistered;
    // Yields null when the registered builder's view is not a SeniorFriendPromptView.
    return std::dynamic_pointer_cast<SeniorFriendPromptView>(
        ui::LayoutRegistry::load("SeniorFriendPromptView", nullptr));
}

void SeniorFriendPromptView::initView() {
    setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.65));
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The recognizer targets the shared self(), so initView must run after the prompt is owned by
    // a shared_ptr.
    tap->addTarget(std::static_pointer_cast<SeniorFriendPromptView>(self()), &SeniorFriendPromptView::tapBackground);
    addGestureRecognizer(tap);
}

void SeniorFriendPromptView::tapBackground(ui::GestureRecognizer&) {
    // Once the delegate is gone, a tap on the background does nothing.
    if (auto owner = delegate()) owner->changePromptView();
}
