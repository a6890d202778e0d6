/*
 * Registers a plain white layout for the seniors list screen and gives that screen its title. The
 * friend-group screen builds a hidden prompt asking the user to complete school details. On each
 * appearance with a session, the prompt is shown on first login when either university ID is
 * empty; otherwise the data is reloaded, and the first-login flag is then cleared.
 */
#include "app/Seniors/SeniorScreens.h"

#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/ui/Label.h"

namespace {

std::shared_ptr<ui::View> plainScreen(ui::Responder*) {
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(ui::Color::whiteColor());
    return view;
}

// Runs once during static initialisation, so the layout is registered before any screen asks for
// it; the bool only holds the lambda's result.
const bool layoutsSeniorScreensRegistered = [] {
    ui::LayoutRegistry::add("SeniorsInfoListViewController", plainScreen);
    return true;
}();

bool isEmpty(const DataModel::Field& field) { return Utility::stringIsNull(field); }

}  // namespace

void SeniorsInfoListViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    setTitle("找学长");
}

void SeniorFriendGroupViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    CustomerControl::setNavBar("研友圈", navigationItem(), nullptr, nullptr);
    const double width = view()->bounds().width();
    fillInPrompt_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, 120});
    fillInPrompt_->setBackgroundColor(ui::Color::whiteColor());
    auto label = std::make_shared<ui::Label>(ui::Rect{15, 15, width - 30, 40});
    label->setText("完善学校信息，找到你的研友圈");
    label->setTextAlignment(ui::TextAlignment::Center);
    fillInPrompt_->addSubview(label);
    fillInButton_ = ui::Button::withType(ui::ButtonType::Custom);
    // Centres the 120-point button: its x is half the width minus 60.
    fillInButton_->setFrame({width / 2 - 60, 65, 120, 36});
    fillInButton_->setTitle("去完善");
    fillInButton_->setTitleColor(ui::Color::whiteColor());
    fillInButton_->setBackgroundColor(style::kBrandOrange);
    fillInButton_->layer().cornerRadius = 5;
    fillInPrompt_->addSubview(fillInButton_);
    fillInPrompt_->setHidden(true);
    view()->addSubview(fillInPrompt_);
}

bool SeniorFriendGroupViewController::isShowingFillInPrompt() const {
    return fillInPrompt_ && !fillInPrompt_->isHidden();
}

void SeniorFriendGroupViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    auto& model = DataModel::getModel();
    // Without a session, it returns before the first-login flag is cleared, so the prompt check
    // waits for the first appearance that has one.
    if (Utility::stringIsNull(model.sessionKey() ? std::optional<platform::Value>(*model.sessionKey()) : std::nullopt))
        return;
    if (model.bIsFirstLogin()) {
        if (isEmpty(model.universityId()) || isEmpty(model.seniorUniversityId()))
            fillInPrompt_->setHidden(false);
        else
            reloadData();
    }
    // Cleared after any appearance with a session, so the prompt can show at most once per first
    // login.
    model.setBIsFirstLogin(false);
}
