#pragma once
// The login screen: login name (the phone number) and password; on success the profile is kept and
// saved, the messaging login starts, every tab goes back to its root (which removes this screen)
// and the home screen reloads. Always pushed by the root tab controller, from the layout file
// "LoginViewController".
#include <memory>

#include "app/Views/BaseViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"

class LoginViewController : public UIBaseViewController, public ui::TextFieldDelegate {
public:
    static constexpr size_t kLoginNameLimit = 11;
    static constexpr size_t kPasswordLimit = 20;
    static constexpr double kCloseDelay = 1.0;

    explicit LoginViewController(std::string nibName = "LoginViewController");

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void btClickHideKeyboard(ui::GestureRecognizer& gesture);
    void passwordVisibleClicked(ui::GestureRecognizer& gesture);
    // Opens the password reset with the login name as typed.
    void forgetPasswordClicked(ui::GestureRecognizer& gesture);
    // Both open the registration.
    void clickRegister(ui::GestureRecognizer& gesture);
    void btClickRegister(ui::Control& sender);
    void btClickClose(ui::Control* sender);
    void btClickLogin(ui::Control& sender);
    // Target of the closing timer after a successful login.
    void DelayLogout();

    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& replacement) override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // Outlets of the layout file.
    std::shared_ptr<ui::Button> btLogin() const { return btLogin_.lock(); }
    void setBtLogin(std::weak_ptr<ui::Button> v) { btLogin_ = std::move(v); }
    std::shared_ptr<ui::Button> btRegister() const { return btRegister_.lock(); }
    void setBtRegister(std::weak_ptr<ui::Button> v) { btRegister_ = std::move(v); }
    std::shared_ptr<ui::ImageView> imagViewShowPwd() const { return imagViewShowPwd_.lock(); }
    void setImagViewShowPwd(std::weak_ptr<ui::ImageView> v) { imagViewShowPwd_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldPassword() const { return textFieldPassword_.lock(); }
    void setTextFieldPassword(std::weak_ptr<ui::TextField> v) { textFieldPassword_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldUserName() const { return textFieldUserName_.lock(); }
    void setTextFieldUserName(std::weak_ptr<ui::TextField> v) { textFieldUserName_ = std::move(v); }
    std::shared_ptr<ui::Label> labForgetPassword() const { return labForgetPassword_.lock(); }
    void setLabForgetPassword(std::weak_ptr<ui::Label> v) { labForgetPassword_ = std::move(v); }
    std::shared_ptr<ui::Label> labRegister() const { return labRegister_.lock(); }
    void setLabRegister(std::weak_ptr<ui::Label> v) { labRegister_ = std::move(v); }
    // The close control the layout file binds to btClickClose.
    std::shared_ptr<ui::Button> btClose() const { return btClose_.lock(); }
    void setBtClose(std::weak_ptr<ui::Button> v) { btClose_ = std::move(v); }

private:
    std::shared_ptr<LoginViewController> selfLogin();
    void openRegistration();
    // Keeps the reply's profile, then starts the messaging login and resets the tabs.
    void loggedIn(platform::Value info, const std::string& serverMessage);

    std::weak_ptr<ui::Button> btLogin_, btRegister_, btClose_;
    std::weak_ptr<ui::ImageView> imagViewShowPwd_;
    std::weak_ptr<ui::TextField> textFieldPassword_, textFieldUserName_;
    std::weak_ptr<ui::Label> labForgetPassword_, labRegister_;
};
