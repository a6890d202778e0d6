/*
 * Builds the password-change form, checks the three typed passwords against the stored password
 * and against each other, and sends the change. The registered layout builder creates three secure
 * fields and hands them to the owning screen as weak outlets. viewDidLoad binds the navigation
 * buttons and a tap that ends editing. The save runs refusal and either shows its toast or sends
 * the request. responseUpdateData stores sentPassword_ as the model's password once the server
 * answers ChangePassword, then closes the screen after kReturnDelay.
 */
#include "app/Shell/ModifyPasswordViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Shell/AccountForm.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

constexpr int32_t kMinWidth = 6, kMaxWidth = 20;

// The layout file "ModifyPasswordViewController": the old password, the new one and its repetition.
std::shared_ptr<ui::View> buildModifyPasswordView(ui::Responder* owner) {
    // The builder may be called with an owner that is not this screen; the fields are then laid
    // out but not bound as outlets.
    auto screen = dynamic_cast<ModifyPasswordViewController*>(owner);
    const double width = ui::Screen::bounds().width();
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(style::kPageBackground);
    // The first argument steps by 54 from one field to the next, and each field spans the screen
    // width less 40.
    auto old = accountform::formField(20, width - 40, "请输入旧密码");
    auto fresh = accountform::formField(74, width - 40, "请输入新密码（6~20字符）");
    auto confirm = accountform::formField(128, width - 40, "请再次输入新密码");
    for (const auto& field : {old, fresh, confirm}) {
        field->setSecureTextEntry(true);
        view->addSubview(field);
    }
    if (!screen) return view;
    screen->setTextFieldOldPw(old);
    screen->setTextFieldNewPw(fresh);
    screen->setTextFieldConfirmPw(confirm);
    return view;
}

// Runs during static initialisation, so the builder is registered under the name the constructor
// passes by default before any screen is created.
const bool layoutsModifyPasswordViewControllerRegistered = [] {
    ui::LayoutRegistry::add("ModifyPasswordViewController", buildModifyPasswordView);
    return true;
}();

// The failed check's toast, or none when the change may be sent. The texts are taken as typed.
std::optional<std::string> refusal(const std::string& oldPassword, const std::string& newPassword,
                                   const std::string& repeat) {
    // The checks run in this order and the first failing one decides the toast. For example, a
    // correct old password with new "abc123" and repeat "abc124" passes the first four checks and
    // returns "两次输入密码不一致".
    if (oldPassword.empty()) return "旧密码不能为空";
    if (oldPassword != Utility::convertToString(DataModel::getModel().passWord())) return "旧密码错误，请重新输入！";
    if (newPassword.empty()) return "新密码不能为空";
    if (newPassword == oldPassword) return "新旧密码不能相同";
    if (newPassword != repeat) return "两次输入密码不一致";
    const int32_t width = Utility::convertToInt(newPassword);
    if (width < kMinWidth || width > kMaxWidth) return "密码长度应在6~20字符之间";
    return std::nullopt;
}

}  // namespace

ModifyPasswordViewController::ModifyPasswordViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    backButton_ = accountform::navButton("Nav_back");
    saveButton_ = accountform::navButton("Nav_Save");
    saveButton_->setTitleColor(ui::Color::whiteColor());
    CustomerControl::setNavBar("修改密码", navigationItem(), backButton_, saveButton_);
}

std::shared_ptr<ModifyPasswordViewController> ModifyPasswordViewController::selfModify() {
    // Assumes self() is this screen; the cast is not checked.
    return std::static_pointer_cast<ModifyPasswordViewController>(self());
}

void ModifyPasswordViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto screen = selfModify();
    accountform::bindNavButton(*backButton_, screen, &ModifyPasswordViewController::clickLeftBt);
    accountform::bindNavButton(*saveButton_, screen, &ModifyPasswordViewController::clickRightBt);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, &ModifyPasswordViewController::btClickHideKeyboard);
    view()->addGestureRecognizer(tap);
}

void ModifyPasswordViewController::btClickHideKeyboard(ui::GestureRecognizer&) {
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
}

// Also reached from the timer after a confirmed change, with a null sender.
void ModifyPasswordViewController::clickLeftBt(ui::Control*) { accountform::popIfOnTop(*this); }

void ModifyPasswordViewController::clickRightBt(ui::Control*) {
    const std::string oldPassword = accountform::textOf(textFieldOldPw());
    const std::string newPassword = accountform::textOf(textFieldNewPw());
    if (auto toast = refusal(oldPassword, newPassword, accountform::textOf(textFieldConfirmPw())))
        return showCustomLoading(*toast);
    // Kept before sending so the response, which arrives later, can store the password that was
    // actually sent.
    sentPassword_ = newPassword;
    // responseUpdateData hides this indicator on every answer, error or not.
    showLoading();
    bLL()->user_modifyPassword_editPwd(oldPassword, newPassword);
}

void ModifyPasswordViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                      std::shared_ptr<KVError> error) {
    hiddenLoading();
    // On an error the stored password stays unchanged and the screen stays open.
    if (error && error->foundError()) return showError(error->no(), error->message());
    // Answers to other actions are ignored once the indicator is hidden.
    if (!response || response->dataType() != ApiAction::ChangePassword) return;
    showCustomLoading(accountform::statusMessage(response->data()));
    // The stored password is the reference of the next launch's login and of these checks.
    DataModel::getModel().setPassWord(platform::Value(sentPassword_));
    DataModel::saveData();
    // A messaging account that opens with the password now opens with the new one only.
    if (auto tab = CustomerUITab::sharedTabControl(); tab && CustomerUITab::ownNimbrelPassword().empty())
        tab->NimbrelLoginAgain();
    // The timer holds the screen until it closes.
    auto screen = selfModify();
    platform::dispatch::Timer::once(kReturnDelay, platform::dispatch::Queue::main(),
                                    [screen] { screen->clickLeftBt(nullptr); });
}
