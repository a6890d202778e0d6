#include "app/Shell/ForgetPasswordViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The layout file "ForgetPasswordViewController": phone, code and get-code button, the new password
// twice and the confirm button.
std::shared_ptr<ui::View> buildForgetPasswordView(ui::Responder* owner) {
    auto screen = dynamic_cast<ForgetPasswordViewController*>(owner);
    const double width = ui::Screen::bounds().width();
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(ui::Color::rgb255(245, 245, 245));

    auto phone = accountform::formField(20, width - 40, "请输入手机号");
    phone->setKeyboardType(ui::KeyboardType::PhonePad);
    auto captcha = accountform::formField(74, width - 150, "请输入验证码");
    captcha->setKeyboardType(ui::KeyboardType::NumberPad);
    auto getCode = ui::Button::withType(ui::ButtonType::Custom);
    getCode->setFrame({width - 120, 74, 100, 44});
    getCode->setTitle("获取验证码");
    getCode->titleLabel()->setFont(ui::Font::systemFont(14));
    auto password = accountform::formField(128, width - 40, "请输入新密码");
    password->setSecureTextEntry(true);
    auto repeat = accountform::formField(182, width - 40, "请再次输入新密码");
    repeat->setSecureTextEntry(true);
    auto confirm = ui::Button::withType(ui::ButtonType::Custom);
    confirm->setFrame({20, 250, width - 40, 44});
    confirm->setTitle("确定");
    confirm->setTitleColor(ui::Color::whiteColor());

    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{phone, captcha, getCode, password, repeat, confirm})
        view->addSubview(v);
    if (!screen) return view;

    auto self = std::static_pointer_cast<ForgetPasswordViewController>(screen->shared_from_this());
    for (const auto& field : {phone, captcha, password, repeat})
        field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    getCode->addTarget(self, &ForgetPasswordViewController::btClickCaptchaCode, ui::TouchUpInside);
    confirm->addTarget(self, &ForgetPasswordViewController::btClickConfirm, ui::TouchUpInside);
    screen->setTextFieldPhone(phone);
    screen->setTextFieldCaptcha(captcha);
    screen->setTextFieldPassword(password);
    screen->setTextFieldRepeatPassword(repeat);
    screen->setBtCaptchaCode(getCode);
    screen->setBtConfirm(confirm);
    return view;
}

const bool registered = [] {
    ui::LayoutRegistry::add("ForgetPasswordViewController", buildForgetPasswordView);
    return true;
}();

std::string textOf(const std::shared_ptr<ui::TextField>& field) { return field ? field->text() : ""; }

}  // namespace

ForgetPasswordViewController::ForgetPasswordViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    backButton_ = ui::Button::withType(ui::ButtonType::Custom);
    backButton_->setImage(ui::Image::named("Nav_back"), ui::StateNormal);
    backButton_->setFrame({0, 0, 40, 28});
    CustomerControl::setNavBar("忘记密码", navigationItem(), backButton_, nullptr);
}

std::shared_ptr<ForgetPasswordViewController> ForgetPasswordViewController::selfForget() {
    return std::static_pointer_cast<ForgetPasswordViewController>(self());
}

void ForgetPasswordViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto screen = selfForget();
    std::weak_ptr<ForgetPasswordViewController> weak = screen;
    backButton_->addTarget(
        weak,
        [weak](ui::Control& sender) {
            if (auto s = weak.lock()) s->clickLeftBt(&sender);
        },
        ui::TouchUpInside);
    if (auto code = btCaptchaCode()) {
        accountform::styleCodeButton(*code);
    }
    if (auto confirm = btConfirm()) {
        accountform::styleSubmitButton(*confirm);
    }
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, &ForgetPasswordViewController::btClickHideKeyboard);
    view()->addGestureRecognizer(tap);
    if (auto phone = textFieldPhone()) phone->setText(userPhone_);
}

void ForgetPasswordViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    if (auto tab = CustomerUITab::sharedTabControl()) tab->showSysStatusTip(false);
}

void ForgetPasswordViewController::btClickHideKeyboard(ui::GestureRecognizer&) {
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
}

void ForgetPasswordViewController::clickLeftBt(ui::Control*) {
    auto nav = navigationController();
    if (!nav) return;
    // Only while this screen is still on the stack (the tabs may have been reset meanwhile).
    const auto& stack = nav->viewControllers();
    if (!stack.empty() && stack.back() == self()) nav->popViewController(true);
}

void ForgetPasswordViewController::btClickCaptchaCode(ui::Control&) {
    const std::string phone = accountform::trimmed(textOf(textFieldPhone()));
    if (!Utility::validateMobile(phone)) return showCustomLoading("请输入正确的用户名");
    showLoading();
    bLL()->user_forgetpwd_getCaptcha(phone);
}

void ForgetPasswordViewController::btClickConfirm(ui::Control&) {
    const std::string phone = accountform::trimmed(textOf(textFieldPhone()));
    if (!Utility::validateMobile(phone)) return showCustomLoading("请输入正确的用户名");
    const std::string captcha = textOf(textFieldCaptcha());
    if (captcha.empty()) return showCustomLoading("请输入验证码");
    const std::string password = textOf(textFieldPassword());
    if (platform::utf16Length(password) < 6) return showCustomLoading("请输入正确的密码");
    if (password != textOf(textFieldRepeatPassword())) return showCustomLoading("两次密码输入不一致");
    showLoading();
    bLL()->user_forgetpwd_resetPassword(phone, captcha, password);
}

void ForgetPasswordViewController::startTimer(int64_t flag) {
    if (flag != 0) return;
    // The running timer holds the screen until the countdown ends.
    auto screen = selfForget();
    countdown_.start(btCaptchaCode(), [screen] { screen->timeAction(); });
}

void ForgetPasswordViewController::stopTimer(int64_t flag) {
    if (flag == 0) countdown_.stop();
}

void ForgetPasswordViewController::timeAction() { countdown_.tick(); }

bool ForgetPasswordViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                          const std::string& replacement) {
    if (&field != textFieldPhone().get()) return true;
    return accountform::changeFits(field.text(), range, replacement, kPhoneLimit);
}

void ForgetPasswordViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                      std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) return showError(error->no(), error->message());
    if (!response) return;
    const auto& data = response->data();
    if (response->dataType() == ApiAction::SendResetPasswordCode) {
        accountform::codeSent(*this, data, "msg");
        startTimer(0);
    } else if (response->dataType() == ApiAction::ResetPassword) {
        showCustomLoading(accountform::statusMessage(data));
        auto screen = selfForget();
        platform::dispatch::Timer::once(kReturnDelay, platform::dispatch::Queue::main(),
                                        [screen] { screen->clickLeftBt(nullptr); });
    }
}
