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

class ModifyPhoneViewController : public UIBaseViewController, public CodeForm {
public:
    static constexpr double kReturnDelay = 1.0;

    explicit ModifyPhoneViewController(std::string nibName = "ModifyPhoneViewController");

    void viewDidLoad() override;

    void btClickHideKeyboard(ui::GestureRecognizer& gesture);
    void clickLeftBt(ui::Control* sender);
    // The save: the checks in order, each ending with its toast, then the change request.
    void clickRightBt(ui::Control* sender);
    void btClickCaptchaCode(ui::Control& sender);

    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

private:
    std::shared_ptr<ModifyPhoneViewController> selfModify();

    // Their taps are bound once the screen is owned (viewDidLoad).
    std::shared_ptr<ui::Button> backButton_, saveButton_;
    // The number of the change request on its way, stored when the server confirms it.
    std::string sentPhone_;
};
