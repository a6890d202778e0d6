#include "app/Shell/ModifyPhoneViewController.h"

#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

constexpr size_t kShortestPassword = 6;

// The layout file "ModifyPhoneViewController": the new number, the code with the get-code button
// and the current password.
std::shared_ptr<ui::View> buildModifyPhoneView(ui::Responder* owner) {
    auto screen = dynamic_cast<ModifyPhoneViewController*>(owner);
    const double width = ui::Screen::bounds().width();
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(ui::Color::rgb255(245, 245, 245));
    auto phone = accountform::formField(20, width - 40, "请输入新的手机号");
    phone->setKeyboardType(ui::KeyboardType::PhonePad);
    auto captcha = accountform::formField(74, width - 150, "请输入验证码");
    captcha->setKeyboardType(ui::KeyboardType::NumberPad);
    auto getCode = ui::Button::withType(ui::ButtonType::Custom);
    getCode->setFrame({width - 120, 74, 100, 44});
    getCode->setTitle("获取验证码");
    getCode->titleLabel()->setFont(ui::Font::systemFont(14));
    auto password = accountform::formField(128, width - 40, "请输入登录密码");
    password->setSecureTextEntry(true);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{phone, captcha, getCode, password})
        view->addSubview(v);
    if (!screen) return view;

    auto self = std::static_pointer_cast<ModifyPhoneViewController>(screen->shared_from_this());
    for (const auto& field : {phone, captcha, password})
        field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    getCode->addTarget(self, &ModifyPhoneViewController::btClickCaptchaCode, ui::TouchUpInside);
    screen->setBtCaptchaCode(getCode);
    screen->setTextFieldCaptcha(captcha);
    screen->setTextFieldPassword(password);
    screen->setTextFieldPhone(phone);
    return view;
}

const bool registered = [] {
    ui::LayoutRegistry::add("ModifyPhoneViewController", buildModifyPhoneView);
    return true;
}();

std::string textOf(const std::shared_ptr<ui::TextField>& field) { return field ? field->text() : ""; }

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
    if (auto code = btCaptchaCode()) accountform::styleCodeButton(*code);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, &ModifyPhoneViewController::btClickHideKeyboard);
    view()->addGestureRecognizer(tap);
    if (auto phone = textFieldPhone()) phone->setText("");
}

void ModifyPhoneViewController::btClickHideKeyboard(ui::GestureRecognizer&) {
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
}

void ModifyPhoneViewController::clickLeftBt(ui::Control*) { accountform::popIfOnTop(*this); }

void ModifyPhoneViewController::clickRightBt(ui::Control*) {
    const std::string phone = accountform::trimmed(textOf(textFieldPhone()));
    if (!Utility::validateMobile(phone)) return showCustomLoading("请输入正确的用户名");
    const std::string captcha = textOf(textFieldCaptcha());
    if (captcha.empty()) return showCustomLoading("请输入验证码");
    const std::string password = textOf(textFieldPassword());
    if (platform::utf16Length(password) < kShortestPassword) return showCustomLoading("请输入正确的密码");
    // Checked against the stored password only; it is not sent.
    if (password != Utility::convertToString(DataModel::getModel().passWord())) return showCustomLoading("密码不正确");
    sentPhone_ = phone;
    showLoading();
    bLL()->user_modifyPhone_editPhone(phone, captcha);
}

void ModifyPhoneViewController::btClickCaptchaCode(ui::Control&) {
    const std::string phone = accountform::trimmed(textOf(textFieldPhone()));
    if (!Utility::validateMobile(phone)) return showCustomLoading("请输入正确的用户名");
    showLoading();
    bLL()->user_modifyPhone_getCaptcha(phone);
}

void ModifyPhoneViewController::startTimer(int64_t flag) {
    if (flag != 0) return;
    // The running timer holds the screen until the countdown ends.
    auto screen = selfModify();
    countdown_.start(btCaptchaCode(), [screen] { screen->timeAction(); });
}

void ModifyPhoneViewController::stopTimer(int64_t flag) {
    if (flag == 0) countdown_.stop();
}

void ModifyPhoneViewController::timeAction() { countdown_.tick(); }

bool ModifyPhoneViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                       const std::string& replacement) {
    if (&field != textFieldPhone().get()) return true;
    return accountform::changeFits(field.text(), range, replacement, kPhoneLimit);
}

void ModifyPhoneViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                   std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) return showError(error->no(), error->message());
    if (!response) return;
    const auto& data = response->data();
    if (response->dataType() == ApiAction::SendPhoneChangeCode) {
        accountform::codeSent(*this, data, "msg");
        startTimer(0);
    } else if (response->dataType() == ApiAction::ChangePhone) {
        showCustomLoading(accountform::statusMessage(data));
        // The number the server took, kept across launches.
        DataModel::getModel().setUserPhone(platform::Value(sentPhone_));
        DataModel::saveData();
        auto screen = selfModify();
        platform::dispatch::Timer::once(kReturnDelay, platform::dispatch::Queue::main(),
                                        [screen] { screen->clickLeftBt(nullptr); });
    }
}
