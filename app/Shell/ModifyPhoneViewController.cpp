/*
 * Builds the contact-number form, sends the get-code and change requests, and applies the
 * confirmed number. The layout builder adds the CodeForm fields, passes them to the screen and
 * binds the get-code button. The save first checks the entry through checkedEntry and the typed
 * password against the stored one, then sends the number with the code. responseUpdateData tells
 * the two answers apart by action. The code answer goes to codeSent. The change answer stores
 * sentPhone_ as phone and login name, logs the messaging session in again and closes the screen
 * after kReturnDelay.
 */
#include "app/Shell/ModifyPhoneViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The layout file "ModifyPhoneViewController": the new number, the code with the get-code button
// and the current password.
std::shared_ptr<ui::View> buildModifyPhoneView(ui::Responder* owner) {
    // With an owner that is not this screen, the fields are laid out but nothing is bound.
    auto screen = dynamic_cast<ModifyPhoneViewController*>(owner);
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(style::kPageBackground);
    const auto fields = CodeForm::addFields(*view, "请输入新的手机号", "请输入登录密码");
    if (!screen) return view;

    // shared_from_this needs the screen to be owned by a shared pointer at the time its layout is
    // built.
    auto self = std::static_pointer_cast<ModifyPhoneViewController>(screen->shared_from_this());
    screen->setFields(fields, self);
    fields.getCode->addTarget(self, &ModifyPhoneViewController::btClickCaptchaCode, ui::TouchUpInside);
    return view;
}

const bool layoutsModifyPhoneViewControllerRegistered = [] {
    ui::LayoutRegistry::add("ModifyPhoneViewController", buildModifyPhoneView);
    return true;
}();

}  // namespace

ModifyPhoneViewController::ModifyPhoneViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    backButton_ = accountform::navButton("Nav_back");
    saveButton_ = accountform::navButton("Nav_Save");
    saveButton_->setTitleColor(ui::Color::whiteColor());
    CustomerControl::setNavBar("修改联系号码", navigationItem(), backButton_, saveButton_);
}

std::shared_ptr<ModifyPhoneViewController> ModifyPhoneViewController::selfModify() {
    return std::static_pointer_cast<ModifyPhoneViewController>(self());
}

void ModifyPhoneViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto screen = selfModify();
    accountform::bindNavButton(*backButton_, screen, &ModifyPhoneViewController::clickLeftBt);
    accountform::bindNavButton(*saveButton_, screen, &ModifyPhoneViewController::clickRightBt);
    // The get-code button is styled only when the layout has bound it.
    if (auto code = btCaptchaCode()) accountform::styleCodeButton(*code);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, &ModifyPhoneViewController::btClickHideKeyboard);
    view()->addGestureRecognizer(tap);
    // The new number starts empty each time the view loads.
    if (auto phone = textFieldPhone()) phone->setText("");
}

void ModifyPhoneViewController::btClickHideKeyboard(ui::GestureRecognizer&) {
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
}

void ModifyPhoneViewController::clickLeftBt(ui::Control*) { accountform::popIfOnTop(*this); }

void ModifyPhoneViewController::clickRightBt(ui::Control*) {
    // An empty entry ends the save before the password check and before any request.
    const auto entry = checkedEntry(*this);
    if (!entry) return;
    // Checked against the stored password only; it is not sent.
    if (entry->password != Utility::convertToString(DataModel::getModel().passWord()))
        return showCustomLoading("密码不正确");
    // Kept for the response, since the change answer is not read for the number.
    sentPhone_ = entry->phone;
    showLoading();
    bLL()->user_modifyPhone_editPhone(entry->phone, entry->captcha);
}

void ModifyPhoneViewController::btClickCaptchaCode(ui::Control&) {
    // Only the number is checked before a code is asked for; the password and code fields are not
    // read.
    const auto phone = checkedPhone(*this);
    if (!phone) return;
    showLoading();
    bLL()->user_modifyPhone_getCaptcha(*phone);
}

void ModifyPhoneViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                   std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) return showError(error->no(), error->message());
    if (!response) return;
    const auto& data = response->data();
    if (response->dataType() == ApiAction::SendPhoneChangeCode) {
        // The answer's data and its "msg" key go to CodeForm's codeSent.
        codeSent(*this, data, "msg");
    } else if (response->dataType() == ApiAction::ChangePhone) {
        showCustomLoading(accountform::statusMessage(data));
        // The number the server took, kept across launches; it is the login name too, and the
        // messaging account's name, which the server moved to it.
        auto& model = DataModel::getModel();
        model.setUserPhone(platform::Value(sentPhone_));
        model.setLoginName(platform::Value(sentPhone_));
        DataModel::saveData();
        // Unlike the password change, the messaging login is redone whenever the tab controller
        // exists.
        if (auto tab = CustomerUITab::sharedTabControl()) tab->NimbrelLoginAgain();
        auto screen = selfModify();
        // The captured pointer keeps the screen alive until the timer pops it.
        platform::dispatch::Timer::once(kReturnDelay, platform::dispatch::Queue::main(),
                                        [screen] { screen->clickLeftBt(nullptr); });
    }
}
