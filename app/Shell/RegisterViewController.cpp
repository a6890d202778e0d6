/*
 * Builds the registration screen and the two panels of its form, and registers their builders with
 * the layout registry when the program loads. viewDidLoad loads both panels into one scroll view,
 * with the second panel directly under the first, and binds their buttons and taps to this screen.
 * The get-code and register buttons check the panel's input and then send a request.
 * responseUpdateData later handles each reply by its kind. Tapping an identity picture sets
 * studentType_, which the register button requires to be non-empty. On success, registered stores
 * the profile, then after kReturnDelay seconds clickLeftBt and registerSuccessed run in that
 * order.
 */
#include "app/Shell/RegisterViewController.h"

#include <cmath>

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonData.h"
#include "app/Common/CommonHttp.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Shell/LoginViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The layout file "RegisterBasicInfoCellView": phone, code with the get-code button, password twice.
std::shared_ptr<ui::View> buildBasicInfoView(ui::Responder*) {
    const double width = ui::Screen::bounds().width();
    auto panel = std::make_shared<RegisterBasicInfoCellView>(ui::Rect{0, 0, width, 236});
    // CodeForm::addFields places the shared code-form fields on the panel; the repeat field goes
    // at y 182, below them.
    const auto fields = CodeForm::addFields(*panel, "请输入手机号", "请输入密码（至少6位）");
    auto repeat = accountform::formField(182, width - 40, "请再次输入密码");
    repeat->setSecureTextEntry(true);
    panel->addSubview(repeat);
    panel->setFields(fields, panel);
    // The panel itself handles the repeat field's editing events, as it does for its other fields.
    repeat->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(panel));
    // The panel stores this field only as a weak reference, so its accessor returns null once
    // nothing else holds the field.
    panel->setTextFieldRepeatPassword(repeat);
    return panel;
}

// Each identity picture is 120 by 40 at y 44. Its "_selected" image shows while it is highlighted,
// so the highlight flag is its chosen state. Interaction is on so the tap recognizers added in
// viewDidLoad can fire.
std::shared_ptr<ui::ImageView> identityPicture(double x, const std::string& name) {
    auto picture = std::make_shared<ui::ImageView>(ui::Rect{x, 44, 120, 40});
    picture->setImage(ui::Image::named(name + "_normal"));
    picture->setHighlightedImage(ui::Image::named(name + "_selected"));
    picture->setUserInteractionEnabled(true);
    return picture;
}

// The layout file "RegisterOtherInfoCellView": the identity pictures, the agreement and the button.
std::shared_ptr<ui::View> buildOtherInfoView(ui::Responder*) {
    const double width = ui::Screen::bounds().width();
    auto panel = std::make_shared<RegisterOtherInfoCellView>(ui::Rect{0, 0, width, 210});
    auto question = std::make_shared<ui::Label>(ui::Rect{20, 10, width - 40, 24});
    question->setText("请选择您的身份");
    question->setFont(ui::Font::systemFont(14));
    auto senior = identityPicture(20, "Register_senior");
    // The right-hand picture ends 20 points from the edge. For a width of 375 it sits at x 235 and
    // ends at 355.
    auto examinee = identityPicture(width - 140, "Register_examinee");
    auto agreement = std::make_shared<ui::Label>(ui::Rect{20, 96, width - 40, 24});
    agreement->setText("注册即表示同意《Brevano协议》");
    agreement->setFont(ui::Font::systemFont(13));
    agreement->setTextColor(style::kAccountOrange);
    agreement->setUserInteractionEnabled(true);
    auto registerButton = ui::Button::withType(ui::ButtonType::Custom);
    registerButton->setFrame({20, 136, width - 40, 44});
    registerButton->setTitle("注册");
    registerButton->setTitleColor(ui::Color::whiteColor());
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{question, senior, examinee, agreement, registerButton})
        panel->addSubview(v);
    // The panel keeps weak references to these views; the subview list added above holds them.
    panel->setImageViewPostgraduate(senior);
    panel->setImageViewExaminee(examinee);
    panel->setLabProtocol(agreement);
    panel->setBtRegister(registerButton);
    return panel;
}

// Only a plain background view; viewDidLoad adds the scroll view and both panels.
std::shared_ptr<ui::View> buildRegisterView(ui::Responder*) {
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(style::kPageBackground);
    return view;
}

// The lambda runs once during static initialisation; the bool exists only to trigger it, so the
// three layouts can be loaded by name before any screen asks.
const bool layoutsRegisterViewControllerRegistered = [] {
    ui::LayoutRegistry::add("RegisterViewController", buildRegisterView);
    ui::LayoutRegistry::add("RegisterBasicInfoCellView", buildBasicInfoView);
    ui::LayoutRegistry::add("RegisterOtherInfoCellView", buildOtherInfoView);
    return true;
}();

// A panel made as wide as the screen at the given height, its frame cut to whole points.
template <class Panel>
std::shared_ptr<Panel> loadPanel(const std::string& layout, ui::Responder* owner, double y) {
    // Returns null when the layout is not registered or builds a view of another type. The caller
    // then stops laying out the screen.
    auto panel = std::dynamic_pointer_cast<Panel>(ui::LayoutRegistry::load(layout, owner));
    if (!panel) return nullptr;
    const auto frame = panel->frame();
    panel->setFrame(
        {std::trunc(frame.x()), std::trunc(y), std::trunc(ui::Screen::bounds().width()), std::trunc(frame.height())});
    return panel;
}

// A null view is skipped. Each call adds a new recognizer, so calling it twice on one view sends
// each tap to the action twice.
template <class Screen>
void tapOn(const std::shared_ptr<ui::View>& view, const std::shared_ptr<Screen>& screen,
           void (Screen::*action)(ui::GestureRecognizer&)) {
    if (!view) return;
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, action);
    view->addGestureRecognizer(tap);
}

}  // namespace

// The back button is created here but bound in viewDidLoad.
RegisterViewController::RegisterViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    backButton_ = accountform::navButton("Nav_back");
    CustomerControl::setNavBar("注册", navigationItem(), backButton_, nullptr);
}

std::shared_ptr<RegisterViewController> RegisterViewController::selfRegister() {
    return std::static_pointer_cast<RegisterViewController>(self());
}

// The steps run in order and stop early: without the first panel the second is never loaded,
// because its y comes from the first panel's height.
void RegisterViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto screen = selfRegister();
    accountform::bindNavButton(*backButton_, screen, &RegisterViewController::clickLeftBt);
    tapOn(view(), screen, &RegisterViewController::btClickHideKeyboard);

    const auto screenSize = ui::Screen::bounds().size;
    // The scroll view is 64 points shorter than the screen.
    scrollVSendiorBk_ = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, screenSize.width, screenSize.height - 64});
    view()->addSubview(scrollVSendiorBk_);

    basicInfoCellView_ = loadPanel<RegisterBasicInfoCellView>("RegisterBasicInfoCellView", this, 0);
    if (!basicInfoCellView_) return;
    scrollVSendiorBk_->addSubview(basicInfoCellView_);
    if (auto code = basicInfoCellView_->btCaptchaCode()) {
        accountform::styleCodeButton(*code);
        code->addTarget(screen, &RegisterViewController::btClickCaptchaCode, ui::TouchUpInside);
    }

    otherInfoCellView_ =
        loadPanel<RegisterOtherInfoCellView>("RegisterOtherInfoCellView", this, basicInfoCellView_->frame().height());
    if (!otherInfoCellView_) return;
    scrollVSendiorBk_->addSubview(otherInfoCellView_);
    if (auto button = otherInfoCellView_->btRegister()) {
        accountform::styleSubmitButton(*button);
        button->addTarget(screen, &RegisterViewController::btClickRegister, ui::TouchUpInside);
    }
    // These tags are the only values PostgraduateOrExamineeClicked accepts.
    if (auto senior = otherInfoCellView_->imageViewPostgraduate()) senior->setTag(kSeniorTag);
    if (auto examinee = otherInfoCellView_->imageViewExaminee()) examinee->setTag(kExamineeTag);
    tapOn(otherInfoCellView_->imageViewPostgraduate(), screen, &RegisterViewController::PostgraduateOrExamineeClicked);
    tapOn(otherInfoCellView_->imageViewExaminee(), screen, &RegisterViewController::PostgraduateOrExamineeClicked);
    // No identity is chosen until a picture is tapped, so registering first shows the
    // choose-identity message.
    studentType_.clear();
    tapOn(otherInfoCellView_->labProtocol(), screen, &RegisterViewController::clickProtocol);
    const auto& other = otherInfoCellView_->frame();
    // The content ends at the bottom of the second panel; with the built layouts that is 236 + 210
    // = 446.
    scrollVSendiorBk_->setContentSize({screenSize.width, other.y() + other.height()});
}

void RegisterViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    // The tab controller's status tip stays hidden while this screen is visible and is shown again
    // when it leaves.
    if (auto tab = CustomerUITab::sharedTabControl()) tab->showSysStatusTip(false);
}

void RegisterViewController::viewWillDisappear(bool animated) {
    UIBaseViewController::viewWillDisappear(animated);
    if (auto tab = CustomerUITab::sharedTabControl()) tab->showSysStatusTip(true);
}

// Walks the stack from the top and pops to the first controller that is neither a login nor a
// registration screen. For example, with [Home, Login, Register] it pops to Home. If every
// controller is one of those two kinds, nothing happens. The sender can be null, as when the timer
// in registered calls it.
void RegisterViewController::clickLeftBt(ui::Control*) {
    auto nav = navigationController();
    if (!nav) return;
    const auto stack = nav->viewControllers();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (dynamic_cast<LoginViewController*>(it->get()) || dynamic_cast<RegisterViewController*>(it->get())) continue;
        nav->popToViewController(*it, true);
        return;
    }
}

void RegisterViewController::btClickHideKeyboard(ui::GestureRecognizer&) {
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
}

// Ignores taps whose view carries neither tag, and taps on a picture that is already chosen.
// Otherwise it highlights the tapped picture, clears the other and records "senior" or "examinee".
void RegisterViewController::PostgraduateOrExamineeClicked(ui::GestureRecognizer& gesture) {
    if (!otherInfoCellView_) return;
    auto senior = otherInfoCellView_->imageViewPostgraduate();
    auto examinee = otherInfoCellView_->imageViewExaminee();
    auto tapped = gesture.view();
    if (!tapped || !senior || !examinee) return;
    std::shared_ptr<ui::ImageView> chosen, other;
    std::string code;
    if (tapped->tag() == kExamineeTag) {
        chosen = examinee, other = senior, code = "examinee";
    } else if (tapped->tag() == kSeniorTag) {
        chosen = senior, other = examinee, code = "senior";
    } else {
        return;
    }
    if (chosen->isHighlighted()) return;
    // chosen is known to be unhighlighted at this point, so this clears the other picture.
    other->setHighlighted(chosen->isHighlighted());
    chosen->setHighlighted(true);
    studentType_ = code;
}

void RegisterViewController::clickProtocol(ui::GestureRecognizer&) {
    auto page = std::make_shared<NewWebPageViewController>();
    // The agreement page is loaded from the server base URL with "apph5/agreement" appended.
    page->setStartPage(CommonHttp::serverBaseURL().append("apph5/agreement"));
    page->setTitle("Brevano协议");
    page->setLbType("0");
    page->setRbType("0");
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void RegisterViewController::btClickCaptchaCode(ui::Control&) {
    // The panel checks the phone field; an empty result ends the tap without a request. The
    // loading indicator shown next is hidden by responseUpdateData.
    const auto phone = basicInfoCellView_->checkedPhone(*this);
    if (!phone) return;
    showLoading();
    bLL()->user_register_getCaptcha(*phone);
}

// Checks run in order: the panel's phone, code and password, then whether both passwords match,
// then the identity. The first failure shows a message and sends nothing.
void RegisterViewController::btClickRegister(ui::Control&) {
    const auto entry = basicInfoCellView_->checkedEntry(*this);
    if (!entry) return;
    if (entry->password != accountform::textOf(basicInfoCellView_->textFieldRepeatPassword()))
        return showCustomLoading("两次密码输入不一致");
    if (studentType_.empty()) return showCustomLoading("请选择考生身份");
    showLoading();
    bLL()->user_registerAndLogin(entry->phone, entry->captcha, entry->password, studentType_);
}

// The loading indicator is hidden first for every reply, including errors. Only the two
// registration request kinds are acted on.
void RegisterViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) return showError(error->no(), error->message());
    if (!response) return;
    const auto& data = response->data();
    if (response->dataType() == ApiAction::SendRegisterCode) {
        // The panel reads the server's text under "message" and handles the sent-code state
        // itself.
        if (basicInfoCellView_) basicInfoCellView_->codeSent(*this, data, "message");
    } else if (response->dataType() == ApiAction::Register) {
        // A missing or non-object "info" becomes an empty value, which fails the check below.
        const auto info = data.is_object() && data.contains("info") ? data["info"] : platform::Value();
        // A success without a profile record keeps nothing and logs nobody in.
        if (!info.is_object()) return showCustomLoading("数据错误");
        registered(info, accountform::statusMessage(data));
    }
}

// info is taken by value, so adding the password changes only this copy before it is saved and
// made the current user. The repeat field is used because btClickRegister has already confirmed it
// equals the password.
void RegisterViewController::registered(platform::Value info, const std::string& serverMessage) {
    // The password is stored, the device id is not (the next login adds it).
    info["passWord"] = accountform::textOf(basicInfoCellView_->textFieldRepeatPassword());
    DataModel::setDictionary(info);
    DataModel::saveData();
    CommonData::getCommonData().setDicCurUserInfo(info);
    showCustomLoading(serverMessage);
    // The timer holds the screen until both steps have run, in this order.
    auto screen = selfRegister();
    // Runs once, kReturnDelay (1 s) later, on the main queue, so the server's message stays
    // visible before the screen leaves.
    platform::dispatch::Timer::once(kReturnDelay, platform::dispatch::Queue::main(), [screen] {
        screen->clickLeftBt(nullptr);
        screen->registerSuccessed();
    });
}

// The messaging login uses the passWord that registered just saved in DataModel. The two
// notifications then ask the rest of the app to reset its views and reload the main index.
void RegisterViewController::registerSuccessed() {
    accountform::markFirstLogin();
    if (auto tab = CustomerUITab::sharedTabControl())
        tab->NimbrelLogin(Utility::convertToString(DataModel::getModel().passWord()));
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("ResetAllView");
    center.post("refreshMainIndex");
}
