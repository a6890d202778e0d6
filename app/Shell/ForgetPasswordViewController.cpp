/*
 * Builds and registers the layout for the password-reset screen, then drives it. The get-code
 * button checks the phone and asks for an SMS code. The confirm button checks the entry, requires
 * both passwords to match, then asks for the reset. Each reply hides the loading indicator before
 * it is handled. A successful reset shows the server's message and returns to the previous screen
 * after kReturnDelay.
 */
#include "app/Shell/ForgetPasswordViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The layout file "ForgetPasswordViewController": phone, code and get-code button, the new password
// twice and the confirm button.
std::shared_ptr<ui::View> buildForgetPasswordView(ui::Responder* owner) {
    // The builder can be run for an owner of another type; the cast is then null and the layout
    // comes back without any bindings.
    auto screen = dynamic_cast<ForgetPasswordViewController*>(owner);
    const double width = ui::Screen::bounds().width();
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(style::kPageBackground);

    const auto fields = CodeForm::addFields(*view, "请输入手机号", "请输入新密码");
    // The repeat field sits at y 182, below the fields the code form adds, and masks its text like
    // the new-password field.
    auto repeat = accountform::formField(182, width - 40, "请再次输入新密码");
    repeat->setSecureTextEntry(true);
    auto confirm = ui::Button::withType(ui::ButtonType::Custom);
    confirm->setFrame({20, 250, width - 40, 44});
    confirm->setTitle("确定");
    confirm->setTitleColor(ui::Color::whiteColor());
    view->addSubview(repeat);
    view->addSubview(confirm);
    // Past this point the screen must already be owned by a shared_ptr, because shared_from_this
    // is called next.
    if (!screen) return view;

    auto self = std::static_pointer_cast<ForgetPasswordViewController>(screen->shared_from_this());
    // Hands the code form's phone, code and get-code outlets to the screen, so btClickCaptchaCode
    // and checkedEntry can read them.
    screen->setFields(fields, self);
    repeat->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    fields.getCode->addTarget(self, &ForgetPasswordViewController::btClickCaptchaCode, ui::TouchUpInside);
    confirm->addTarget(self, &ForgetPasswordViewController::btClickConfirm, ui::TouchUpInside);
    screen->setTextFieldRepeatPassword(repeat);
    screen->setBtConfirm(confirm);
    return view;
}

// Runs during static initialisation, so the builder is registered before any screen asks for the
// "ForgetPasswordViewController" layout by its default name.
const bool layoutsForgetPasswordViewControllerRegistered = [] {
    ui::LayoutRegistry::add("ForgetPasswordViewController", buildForgetPasswordView);
    return true;
}();

}  // namespace

ForgetPasswordViewController::ForgetPasswordViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    // The button is built here, but its tap can only be bound once self() works, which is in
    // viewDidLoad.
    backButton_ = accountform::navButton("Nav_back");
    CustomerControl::setNavBar("忘记密码", navigationItem(), backButton_, nullptr);
}

std::shared_ptr<ForgetPasswordViewController> ForgetPasswordViewController::selfForget() {
    return std::static_pointer_cast<ForgetPasswordViewController>(self());
}

void ForgetPasswordViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto screen = selfForget();
    accountform::bindNavButton(*backButton_, screen, &ForgetPasswordViewController::clickLeftBt);
    if (auto code = btCaptchaCode()) accountform::styleCodeButton(*code);
    if (auto confirm = btConfirm()) accountform::styleSubmitButton(*confirm);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, &ForgetPasswordViewController::btClickHideKeyboard);
    view()->addGestureRecognizer(tap);
    // Fills in the phone the opener passed. This runs after the layout is loaded, so the outlet
    // exists; an empty userPhone_ leaves the field blank.
    if (auto phone = textFieldPhone()) phone->setText(userPhone_);
}

void ForgetPasswordViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    // Hides the tab controller's system status tip while this screen is shown; nothing in this
    // file shows it again.
    if (auto tab = CustomerUITab::sharedTabControl()) tab->showSysStatusTip(false);
}

void ForgetPasswordViewController::btClickHideKeyboard(ui::GestureRecognizer&) {
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
}

// Only while this screen is still on the stack (the tabs may have been reset meanwhile).
void ForgetPasswordViewController::clickLeftBt(ui::Control*) { accountform::popIfOnTop(*this); }

void ForgetPasswordViewController::btClickCaptchaCode(ui::Control&) {
    // An empty result stops here, so no loading indicator appears and no request is sent.
    const auto phone = checkedPhone(*this);
    if (!phone) return;
    showLoading();
    bLL()->user_forgetpwd_getCaptcha(*phone);
}

void ForgetPasswordViewController::btClickConfirm(ui::Control&) {
    const auto entry = checkedEntry(*this);
    if (!entry) return;
    // A mismatch shows the message and sends nothing; the comparison is exact, so any extra space
    // counts as a difference.
    if (entry->password != accountform::textOf(textFieldRepeatPassword()))
        return showCustomLoading("两次密码输入不一致");
    // The indicator is hidden again at the top of responseUpdateData, for replies and errors
    // alike.
    showLoading();
    bLL()->user_forgetpwd_resetPassword(entry->phone, entry->captcha, entry->password);
}

void ForgetPasswordViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                      std::shared_ptr<KVError> error) {
    hiddenLoading();
    // Errors are handled before the reply type is checked, so a failed code request and a failed
    // reset look the same to the user.
    if (error && error->foundError()) return showError(error->no(), error->message());
    if (!response) return;
    const auto& data = response->data();
    if (response->dataType() == ApiAction::SendResetPasswordCode) {
        codeSent(*this, data, "msg");
    } else if (response->dataType() == ApiAction::ResetPassword) {
        showCustomLoading(accountform::statusMessage(data));
        auto screen = selfForget();
        // The lambda holds a strong reference, so the screen lives until the timer fires;
        // clickLeftBt then pops it only if it is still on top.
        platform::dispatch::Timer::once(kReturnDelay, platform::dispatch::Queue::main(),
                                        [screen] { screen->clickLeftBt(nullptr); });
    }
}
