/*
 * Runs the login screen. Its layout is registered as "LoginViewController" and bound to the
 * screen's outlets and actions when the screen owns it. The navigation bar and the tab's status
 * tip are hidden while the screen is visible and restored when it leaves. Login checks the name
 * and password locally, sends one request, and accepts only a Login reply that carries an "info"
 * record. On success the record is stored as the current user. The screen then logs into Nimbrel
 * through the tab controller, posts the refresh notifications and closes after kCloseDelay.
 */
#include "app/Shell/LoginViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonData.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Shell/AccountForm.h"
#include "app/Shell/ForgetPasswordViewController.h"
#include "app/Shell/RegisterViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/DeviceIdentifier.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The register button's title colour while it is pressed.
const ui::Color kOrangeHighlighted = ui::Color::rgb255(233, 115, 36);

std::shared_ptr<ui::TextField> loginField(const ui::Rect& frame, const std::string& placeholder) {
    auto field = std::make_shared<ui::TextField>(frame);
    field->setPlaceholder(placeholder);
    field->setFont(ui::Font::systemFont(15));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    return field;
}

std::shared_ptr<ui::Label> tapLabel(const ui::Rect& frame, const std::string& text, ui::TextAlignment alignment) {
    auto label = style::label(frame, 13, ui::Color::grayColor(), text, alignment);
    label->setUserInteractionEnabled(true);
    return label;
}

// The layout file "LoginViewController": the fields, the two buttons, the visibility switch, the
// two tappable labels and the close control.
std::shared_ptr<ui::View> buildLoginView(ui::Responder* owner) {
    // An owner of another type gets the bare layout; nothing is bound.
    auto screen = dynamic_cast<LoginViewController*>(owner);
    const double width = ui::Screen::bounds().width();
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(style::kPageBackground);

    auto close = ui::Button::withType(ui::ButtonType::Custom);
    close->setFrame({width - 54, 26, 44, 32});
    close->setTitle("关闭");
    close->setTitleColor(ui::Color::grayColor());
    auto title = std::make_shared<ui::Label>(ui::Rect{0, 80, width, 40});
    title->setText("登录 Brevano");
    title->setFont(ui::Font::boldSystemFont(22));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setTextColor(style::kAccountOrange);

    auto name = loginField({20, 150, width - 40, 44}, "请输入手机号");
    name->setKeyboardType(ui::KeyboardType::PhonePad);
    auto password = loginField({20, 204, width - 40, 44}, "请输入密码");
    // Sits inside the password field's right end: the field spans y 204–248, so a 24-point icon at
    // y 214 is centred vertically.
    auto showPassword = std::make_shared<ui::ImageView>(ui::Rect{width - 56, 214, 24, 24});
    // Not highlighted shows the hidden-password image; highlighted means the password is readable
    // (see passwordVisibleClicked).
    showPassword->setImage(ui::Image::named("login_pwd_hidden"));
    showPassword->setHighlightedImage(ui::Image::named("login_pwd_shown"));
    showPassword->setUserInteractionEnabled(true);

    auto login = ui::Button::withType(ui::ButtonType::Custom);
    login->setFrame({20, 272, width - 40, 44});
    login->setTitle("登录");
    login->setTitleColor(ui::Color::whiteColor());
    login->setBackgroundColor(style::kAccountOrange);
    auto registerButton = ui::Button::withType(ui::ButtonType::Custom);
    registerButton->setFrame({20, 328, width - 40, 44});
    registerButton->setTitle("注册新账号");
    registerButton->setBackgroundColor(ui::Color::whiteColor());

    auto forget = tapLabel({20, 384, 120, 24}, "忘记密码？", ui::TextAlignment::Left);
    // Both labels share the row at y 384: "forgot password" on the left, the register link
    // right-aligned and ending 20 points from the right edge.
    auto registerLabel = tapLabel({width - 140, 384, 120, 24}, "没有账号？去注册", ui::TextAlignment::Right);

    for (const std::shared_ptr<ui::View>& v : std::initializer_list<std::shared_ptr<ui::View>>{
             close, title, name, password, showPassword, login, registerButton, forget, registerLabel})
        view->addSubview(v);
    if (!screen) return view;

    auto self = std::static_pointer_cast<LoginViewController>(screen->shared_from_this());
    // The close action captures only a weak reference, so the control does nothing once the screen
    // is gone.
    std::weak_ptr<LoginViewController> weak = self;
    name->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    password->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    login->addTarget(self, &LoginViewController::btClickLogin, ui::TouchUpInside);
    registerButton->addTarget(self, &LoginViewController::btClickRegister, ui::TouchUpInside);
    close->addTarget(
        weak,
        [weak](ui::Control& sender) {
            if (auto s = weak.lock()) s->btClickClose(&sender);
        },
        ui::TouchUpInside);
    screen->setBtLogin(login);
    screen->setBtRegister(registerButton);
    screen->setImagViewShowPwd(showPassword);
    screen->setTextFieldPassword(password);
    screen->setTextFieldUserName(name);
    screen->setLabForgetPassword(forget);
    screen->setLabRegister(registerLabel);
    screen->setBtClose(close);
    return view;
}

const bool layoutsLoginViewControllerRegistered = [] {
    ui::LayoutRegistry::add("LoginViewController", buildLoginView);
    return true;
}();

// The recognizer is created even when the view is null; it is then attached to nothing and never
// fires.
std::shared_ptr<ui::TapGestureRecognizer> tapOn(const std::shared_ptr<ui::View>& view,
                                                const std::shared_ptr<LoginViewController>& screen,
                                                void (LoginViewController::*action)(ui::GestureRecognizer&)) {
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, action);
    if (view) view->addGestureRecognizer(tap);
    return tap;
}

}  // namespace

LoginViewController::LoginViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    // The bar is set up with no left or right button; the layout's close control is the only way
    // out.
    CustomerControl::setNavBar("Brevano", navigationItem(), nullptr, nullptr);
}

std::shared_ptr<LoginViewController> LoginViewController::selfLogin() {
    return std::static_pointer_cast<LoginViewController>(self());
}

void LoginViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    if (auto login = btLogin()) {
        login->layer().cornerRadius = 5;
        login->layer().masksToBounds = true;
    }
    if (auto registerButton = btRegister()) {
        registerButton->layer().cornerRadius = 5;
        registerButton->layer().masksToBounds = true;
        registerButton->layer().borderWidth = 1;
        registerButton->layer().borderColor = style::kAccountOrange;
        registerButton->setTitleColor(style::kAccountOrange, ui::StateNormal);
        registerButton->setTitleColor(kOrangeHighlighted, ui::StateHighlighted);
    }
    auto screen = selfLogin();
    // A tap anywhere on the page dismisses the keyboard; btClickHideKeyboard ignores taps that
    // land on the visibility switch.
    tapOn(view(), screen, &LoginViewController::btClickHideKeyboard);
    // Starts masked, which matches the switch starting un-highlighted.
    if (auto password = textFieldPassword()) password->setSecureTextEntry(true);
    tapOn(imagViewShowPwd(), screen, &LoginViewController::passwordVisibleClicked);
    tapOn(labForgetPassword(), screen, &LoginViewController::forgetPasswordClicked);
    tapOn(labRegister(), screen, &LoginViewController::clickRegister);
    const auto& loginName = DataModel::getModel().loginName();
    // Fills in the name stored from an earlier login, if there is one.
    if (!Utility::stringIsNull(loginName))
        if (auto name = textFieldUserName()) name->setText(Utility::convertToString(loginName));
}

void LoginViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    // Changes the bar without animation; viewWillDisappear reverses both this and the status tip.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    if (auto tab = CustomerUITab::sharedTabControl()) tab->showSysStatusTip(false);
}

void LoginViewController::viewWillDisappear(bool animated) {
    UIBaseViewController::viewWillDisappear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, false);
    if (auto tab = CustomerUITab::sharedTabControl()) tab->showSysStatusTip(true);
}

void LoginViewController::btClickHideKeyboard(ui::GestureRecognizer& gesture) {
    // A tap on the visibility switch is the switch's own: the keyboard stays.
    if (auto toggle = imagViewShowPwd(); toggle && toggle->pointInside(gesture.locationInView(toggle.get()))) return;
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
}

void LoginViewController::passwordVisibleClicked(ui::GestureRecognizer&) {
    auto password = textFieldPassword();
    auto toggle = imagViewShowPwd();
    if (!password || !toggle) return;
    // When the field was being edited, it gives up and takes back focus around the switch, so the
    // keyboard stays with the password field.
    const bool wasEditing = password->isFirstResponder();
    if (wasEditing) password->resignFirstResponder();
    toggle->setHighlighted(!toggle->isHighlighted());
    // Masking follows the switch: the first tap highlights it and unmasks the password, and the
    // second tap masks it again.
    password->setSecureTextEntry(!toggle->isHighlighted());
    if (wasEditing) password->becomeFirstResponder();
}

void LoginViewController::forgetPasswordClicked(ui::GestureRecognizer&) {
    auto reset = std::make_shared<ForgetPasswordViewController>("ForgetPasswordViewController");
    // Passes the name field's raw text (untrimmed), or "" when the outlet is gone.
    reset->setUserPhone(textFieldUserName() ? textFieldUserName()->text() : "");
    if (auto nav = navigationController()) nav->pushViewController(reset, true);
}

void LoginViewController::clickRegister(ui::GestureRecognizer&) { openRegistration(); }

void LoginViewController::btClickRegister(ui::Control&) { openRegistration(); }

// Both the register button and the register label come here; without a navigation controller
// nothing is pushed.
void LoginViewController::openRegistration() {
    auto registration = std::make_shared<RegisterViewController>("RegisterViewController");
    if (auto nav = navigationController()) nav->pushViewController(registration, true);
}

void LoginViewController::btClickClose(ui::Control*) {
    auto nav = navigationController();
    if (!nav) return;
    // The bar is shown again before popping, whether or not the pop happens.
    nav->setNavigationBarHidden(false, false);
    // Only while this screen is still on the stack (the tab reset may have removed it).
    const auto& stack = nav->viewControllers();
    if (std::find(stack.begin(), stack.end(), self()) != stack.end()) nav->popViewController(true);
}

// The timer set after a successful login calls this to close the screen.
void LoginViewController::DelayLogout() { btClickClose(nullptr); }

bool LoginViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                 const std::string& replacement) {
    // The name field gets kLoginNameLimit; any other field (only the password field has this
    // delegate) gets kPasswordLimit.
    const size_t limit = &field == textFieldUserName().get() ? kLoginNameLimit : kPasswordLimit;
    return accountform::changeFits(field.text(), range, replacement, limit);
}

void LoginViewController::btClickLogin(ui::Control&) {
    auto nameField = textFieldUserName();
    auto passwordField = textFieldPassword();
    // Only the name is trimmed; a password made only of spaces still counts as entered.
    const std::string name = accountform::trimmed(nameField ? nameField->text() : "");
    if (name.empty()) return showCustomLoading("请输入正确的用户名");
    const std::string password = passwordField ? passwordField->text() : "";
    if (password.empty()) return showCustomLoading("请输入正确的密码");
    showLoading();
    bLL()->user_login(name, password);
}

void LoginViewController::responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) return showError(error->no(), error->message());
    // Replies of any other type are dropped silently, after the indicator is hidden.
    if (!response || response->dataType() != ApiAction::Login) return;
    const auto& data = response->data();
    // A missing, non-object "info", or non-object data, becomes an empty Value and fails the check
    // below.
    const auto info = data.is_object() && data.contains("info") ? data["info"] : platform::Value();
    // A success without a profile record keeps nobody logged in.
    if (!info.is_object()) return showCustomLoading("登录失败，请稍后再试");
    loggedIn(info, accountform::statusMessage(data));
}

void LoginViewController::loggedIn(platform::Value info, const std::string& serverMessage) {
    // The record is stored with the typed password and the device identifier. It is then saved as
    // the model and set as CommonData's current user.
    info["passWord"] = textFieldPassword() ? textFieldPassword()->text() : "";
    info["DeviceID"] = platform::deviceIdentifier();
    DataModel::setDictionary(info);
    DataModel::saveData();
    CommonData::getCommonData().setDicCurUserInfo(info);
    showCustomLoading(serverMessage);
    auto screen = selfLogin();
    // The timer holds the screen until it fires.
    platform::dispatch::Timer::once(kCloseDelay, platform::dispatch::Queue::main(),
                                    [screen] { screen->DelayLogout(); });

    // Runs at once; only the close waits for the timer.
    accountform::markFirstLogin();

    // Uses the record's sNimbrelPass when present. Otherwise it falls back to the model's
    // passWord, read after setDictionary stored the record above.
    std::string nimbrelPassword = DaoUtils::stringValueFromObj(
        info.contains("sNimbrelPass") ? std::optional<platform::Value>(info["sNimbrelPass"]) : std::nullopt, "");
    if (nimbrelPassword.empty()) nimbrelPassword = Utility::convertToString(DataModel::getModel().passWord());
    auto tab = CustomerUITab::sharedTabControl();
    // Without a tab controller, the Nimbrel login and the status-tip change are both skipped.
    if (tab) tab->NimbrelLogin(nimbrelPassword);

    auto& center = platform::NotificationCenter::defaultCenter();
    // Posted one after the other ("ResetAllView" first) while the screen is still open, before the
    // delayed close.
    center.post("ResetAllView");
    center.post("refreshMainIndex");
    // viewWillDisappear shows the tip again when the delayed close removes the screen.
    if (tab) tab->showSysStatusTip(false);
}
