/*
 * Builds the not-logged-in strip and registers its builder under "SysLoginStatusView" when the
 * program loads. loadFromNib returns that build; initView adds the white background and the
 * button's border separately, so it is called after loading. A tap on the login button waits
 * kLoginDelay seconds, then asks the shared tab controller to show the login screen. Only weak
 * references to the strip are held by the button target and the delayed task, so neither keeps it
 * alive.
 */
#include "app/Shell/SysLoginStatusView.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace {

std::shared_ptr<ui::View> buildSysLoginStatusView(ui::Responder*) {
    const double width = ui::Screen::bounds().width();
    auto strip = std::make_shared<SysLoginStatusView>(ui::Rect{0, 0, width, 55});
    // The label stretches with the strip's width. The button keeps its 15-point right margin:
    // width - 85 + 70 = width - 15.
    auto label = std::make_shared<ui::Label>(ui::Rect{15, 0, width - 110, 55});
    label->setAutoresizingMask(ui::FlexibleWidth);
    label->setText("登录后可以提问、回答和聊天");
    label->setFont(ui::Font::systemFont(14));
    label->setTextColor(ui::Color::darkGrayColor());
    strip->addSubview(label);
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame({width - 85, 12, 70, 31});
    button->setAutoresizingMask(ui::FlexibleLeftMargin);
    button->setTitle("登录");
    button->setTitleColor(style::kBrandOrange);
    // The target holds the strip weakly, so the button it contains does not keep the strip alive.
    std::weak_ptr<SysLoginStatusView> weak = strip;
    button->addTarget(
        weak,
        [weak](ui::Control& sender) {
            if (auto view = weak.lock()) view->btClickLogin(sender);
        },
        ui::TouchUpInside);
    strip->addSubview(button);
    strip->setBtLogin(button);
    return strip;
}

const bool layoutsSysLoginStatusViewRegistered = [] {
    ui::LayoutRegistry::add("SysLoginStatusView", buildSysLoginStatusView);
    return true;
}();

}  // namespace

// Returns null if the registered builder produces a view of another type.
std::shared_ptr<SysLoginStatusView> SysLoginStatusView::loadFromNib() {
    return std::dynamic_pointer_cast<SysLoginStatusView>(ui::LayoutRegistry::load("SysLoginStatusView", nullptr));
}

void SysLoginStatusView::initView() {
    setBackgroundColor(ui::Color::whiteColor());
    if (auto button = btLogin()) {
        button->layer().borderWidth = 1;
        button->layer().borderColor = ui::Color::lightGrayColor();
        button->layer().cornerRadius = 3;
        button->layer().masksToBounds = true;
    }
}

void SysLoginStatusView::btClickLogin(ui::Control&) {
    std::weak_ptr<SysLoginStatusView> weak = std::static_pointer_cast<SysLoginStatusView>(self());
    // If the strip is released during the delay, nothing happens.
    platform::dispatch::Queue::main()->after(kLoginDelay, [weak] {
        if (auto view = weak.lock()) view->showLogin();
    });
}

void SysLoginStatusView::showLogin() {
    // Without a shared tab controller the tap has no effect.
    if (auto tab = CustomerUITab::sharedTabControl()) tab->showLogin();
}
