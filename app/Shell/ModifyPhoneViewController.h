#pragma once
// The contact-number change of the settings screen: the new number with an SMS code (the same 60 s
// get-code countdown as the other account screens) and the current password, which is checked
// against the stored one only. The confirmed number is stored in the profile file.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Shell/AccountForm.h"
#include "app/Views/BaseViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextInput.h"

class ModifyPhoneViewController : public UIBaseViewController, public ui::TextFieldDelegate {
public:
    static constexpr size_t kPhoneLimit = 11;
    static constexpr double kReturnDelay = 1.0;

    explicit ModifyPhoneViewController(std::string nibName = "ModifyPhoneViewController");

    void viewDidLoad() override;

    void btClickHideKeyboard(ui::GestureRecognizer& gesture);
    void clickLeftBt(ui::Control* sender);
    // The save: the checks in order, each ending with its toast, then the change request.
    void clickRightBt(ui::Control* sender);
    void btClickCaptchaCode(ui::Control& sender);

    // The code countdown; the flag operations do nothing unless the flag is 0.
    void startTimer(int64_t flag);
    void stopTimer(int64_t flag);
    void timeAction();
    int64_t timeSecond() const { return countdown_.timeSecond(); }
    bool isCounting() const { return countdown_.isRunning(); }

    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& replacement) override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // Outlets of the layout file.
    std::shared_ptr<ui::Button> btCaptchaCode() const { return btCaptchaCode_.lock(); }
    void setBtCaptchaCode(std::weak_ptr<ui::Button> v) { btCaptchaCode_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldCaptcha() const { return textFieldCaptcha_.lock(); }
    void setTextFieldCaptcha(std::weak_ptr<ui::TextField> v) { textFieldCaptcha_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldPassword() const { return textFieldPassword_.lock(); }
    void setTextFieldPassword(std::weak_ptr<ui::TextField> v) { textFieldPassword_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldPhone() const { return textFieldPhone_.lock(); }
    void setTextFieldPhone(std::weak_ptr<ui::TextField> v) { textFieldPhone_ = std::move(v); }

private:
    std::shared_ptr<ModifyPhoneViewController> selfModify();

    std::weak_ptr<ui::Button> btCaptchaCode_;
    std::weak_ptr<ui::TextField> textFieldCaptcha_, textFieldPassword_, textFieldPhone_;
    CaptchaCountdown countdown_;
    // Their taps are bound once the screen is owned (viewDidLoad).
    std::shared_ptr<ui::Button> backButton_, saveButton_;
    // The number of the change request on its way, stored when the server confirms it.
    std::string sentPhone_;
};
