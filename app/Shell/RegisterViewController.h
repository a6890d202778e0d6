#pragma once
// The registration: phone, SMS code, password twice and the identity (senior or examinee). On
// success the server's profile is kept and saved as after a login, the screen goes back past every
// login and registration screen, the messaging login starts and every tab goes back to its root.
// Only the login screen opens it, from the layout file "RegisterViewController".
#include <cstdint>
#include <memory>
#include <string>

#include "app/Shell/AccountForm.h"
#include "app/Views/BaseViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"

// The first panel of the form, from the layout file "RegisterBasicInfoCellView": the code form and
// the password's repetition.
class RegisterBasicInfoCellView : public ui::View, public CodeForm {
public:
    using ui::View::View;

    std::shared_ptr<ui::TextField> textFieldRepeatPassword() const { return textFieldRepeatPassword_.lock(); }
    void setTextFieldRepeatPassword(std::weak_ptr<ui::TextField> v) { textFieldRepeatPassword_ = std::move(v); }

private:
    std::weak_ptr<ui::TextField> textFieldRepeatPassword_;
};

// The second panel, from the layout file "RegisterOtherInfoCellView": the two identity pictures
// (highlighted when chosen), the agreement label and the register button.
class RegisterOtherInfoCellView : public ui::View {
public:
    using ui::View::View;

    std::shared_ptr<ui::ImageView> imageViewPostgraduate() const { return imageViewPostgraduate_.lock(); }
    void setImageViewPostgraduate(std::weak_ptr<ui::ImageView> v) { imageViewPostgraduate_ = std::move(v); }
    std::shared_ptr<ui::ImageView> imageViewExaminee() const { return imageViewExaminee_.lock(); }
    void setImageViewExaminee(std::weak_ptr<ui::ImageView> v) { imageViewExaminee_ = std::move(v); }
    std::shared_ptr<ui::Label> labProtocol() const { return labProtocol_.lock(); }
    void setLabProtocol(std::weak_ptr<ui::Label> v) { labProtocol_ = std::move(v); }
    std::shared_ptr<ui::Button> btRegister() const { return btRegister_.lock(); }
    void setBtRegister(std::weak_ptr<ui::Button> v) { btRegister_ = std::move(v); }

private:
    std::weak_ptr<ui::ImageView> imageViewPostgraduate_, imageViewExaminee_;
    std::weak_ptr<ui::Label> labProtocol_;
    std::weak_ptr<ui::Button> btRegister_;
};

class RegisterViewController : public UIBaseViewController {
public:
    static constexpr double kReturnDelay = 1.0;
    // Tags of the identity pictures.
    static constexpr int64_t kSeniorTag = 0;
    static constexpr int64_t kExamineeTag = 1;

    explicit RegisterViewController(std::string nibName = "RegisterViewController");

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Back to the first screen below every login and registration screen.
    void clickLeftBt(ui::Control* sender);
    void btClickHideKeyboard(ui::GestureRecognizer& gesture);
    void PostgraduateOrExamineeClicked(ui::GestureRecognizer& gesture);
    void clickProtocol(ui::GestureRecognizer& gesture);
    void btClickCaptchaCode(ui::Control& sender);
    void btClickRegister(ui::Control& sender);
    // After a successful registration: the first-login mark, the messaging login, the tab reset.
    void registerSuccessed();

    // The seconds left of the get-code countdown.
    int64_t timeSecond() const { return basicInfoCellView_ ? basicInfoCellView_->timeSecond() : 0; }

    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    const std::string& studentType() const { return studentType_; }
    const std::shared_ptr<ui::ScrollView>& scrollVSendiorBk() const { return scrollVSendiorBk_; }
    const std::shared_ptr<RegisterBasicInfoCellView>& basicInfoCellView() const { return basicInfoCellView_; }
    const std::shared_ptr<RegisterOtherInfoCellView>& otherInfoCellView() const { return otherInfoCellView_; }

private:
    std::shared_ptr<RegisterViewController> selfRegister();
    void registered(platform::Value info, const std::string& serverMessage);

    // Its tap is bound once the screen is owned (viewDidLoad).
    std::shared_ptr<ui::Button> backButton_;
    std::string studentType_;
    std::shared_ptr<ui::ScrollView> scrollVSendiorBk_;
    std::shared_ptr<RegisterBasicInfoCellView> basicInfoCellView_;
    std::shared_ptr<RegisterOtherInfoCellView> otherInfoCellView_;
};
