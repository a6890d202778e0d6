#pragma once
// The password change of the settings screen: the old password, the new one and its repetition,
// checked here and sent to the API server. The new password becomes the stored one, so that the
// next launch logs in again with it.
#include <memory>
#include <string>

#include "app/Views/BaseViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextInput.h"

class ModifyPasswordViewController : public UIBaseViewController {
public:
    static constexpr double kReturnDelay = 1.0;

    explicit ModifyPasswordViewController(std::string nibName = "ModifyPasswordViewController");

    void viewDidLoad() override;

    void btClickHideKeyboard(ui::GestureRecognizer& gesture);
    void clickLeftBt(ui::Control* sender);
    // The save: the checks in order, each ending with its toast, then the change request.
    void clickRightBt(ui::Control* sender);
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // Outlets of the layout file.
    std::shared_ptr<ui::TextField> textFieldOldPw() const { return textFieldOldPw_.lock(); }
    void setTextFieldOldPw(std::weak_ptr<ui::TextField> v) { textFieldOldPw_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldNewPw() const { return textFieldNewPw_.lock(); }
    void setTextFieldNewPw(std::weak_ptr<ui::TextField> v) { textFieldNewPw_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldConfirmPw() const { return textFieldConfirmPw_.lock(); }
    void setTextFieldConfirmPw(std::weak_ptr<ui::TextField> v) { textFieldConfirmPw_ = std::move(v); }

private:
    std::shared_ptr<ModifyPasswordViewController> selfModify();

    std::weak_ptr<ui::TextField> textFieldOldPw_, textFieldNewPw_, textFieldConfirmPw_;
    // Their taps are bound once the screen is owned (viewDidLoad).
    std::shared_ptr<ui::Button> backButton_, saveButton_;
    // The new password of the request on its way, stored when the server confirms it.
    std::string sentPassword_;
};
