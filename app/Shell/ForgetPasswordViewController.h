#pragma once
// The password reset: a new password set with a code sent by SMS to the account's phone. Opened
// by the login screen with whatever its login-name field held; after a reset it goes back there,
// storing nothing and logging nobody in.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Shell/AccountForm.h"
#include "app/Views/BaseViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextInput.h"

class ForgetPasswordViewController : public UIBaseViewController, public CodeForm {
public:
    static constexpr double kReturnDelay = 1.0;

    explicit ForgetPasswordViewController(std::string nibName = "ForgetPasswordViewController");

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void btClickHideKeyboard(ui::GestureRecognizer& gesture);
    void clickLeftBt(ui::Control* sender);
    void btClickCaptchaCode(ui::Control& sender);
    void btClickConfirm(ui::Control& sender);

    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    const std::string& userPhone() const { return userPhone_; }
    void setUserPhone(std::string phone) { userPhone_ = std::move(phone); }

    // Outlets of the layout file besides the code form's.
    std::shared_ptr<ui::TextField> textFieldRepeatPassword() const { return textFieldRepeatPassword_.lock(); }
    void setTextFieldRepeatPassword(std::weak_ptr<ui::TextField> v) { textFieldRepeatPassword_ = std::move(v); }
    std::shared_ptr<ui::Button> btConfirm() const { return btConfirm_.lock(); }
    void setBtConfirm(std::weak_ptr<ui::Button> v) { btConfirm_ = std::move(v); }

private:
    std::shared_ptr<ForgetPasswordViewController> selfForget();

    std::string userPhone_;
    // Its tap is bound once the screen is owned (viewDidLoad).
    std::shared_ptr<ui::Button> backButton_;
    std::weak_ptr<ui::TextField> textFieldRepeatPassword_;
    std::weak_ptr<ui::Button> btConfirm_;
};
