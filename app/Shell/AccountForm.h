#pragma once
// What the account screens (login, registration, password reset, password and phone change) share:
// the trimming of typed texts, the form's pieces, the SMS-code countdown of the get-code buttons and
// the phone-and-code form of the screens that send a code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Views/BaseViewController.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace accountform {

// Spaces and tabs at both ends removed.
std::string trimmed(const std::string& text);
// A field's text; "" without a field.
std::string textOf(const std::shared_ptr<ui::TextField>& field);

// Whether the text would be at most `limit` UTF-16 units long after replacing `range` with
// `replacement`; a change beyond it is refused whole.
bool changeFits(const std::string& text, ui::TextRange range, const std::string& replacement, size_t limit);

// The server's text of a reply, its "status" "message"; empty when there is none.
std::string statusMessage(const platform::Value& reply);

// The first login or registration on this installation sets the profile's first-login flag; every
// one leaves the user-defaults mark behind.
void markFirstLogin();

// A get-code reply's handling before its countdown starts: the code the server put under
// `codeKey` written to the log, and the toast "验证码已发送，请注意查收".
void codeSent(UIBaseViewController& screen, const platform::Value& reply, const char* codeKey);

// A rounded form field of the account screens, 44 pt high at x 20.
std::shared_ptr<ui::TextField> formField(double y, double width, const std::string& placeholder);
// The get-code button: corner radius 3, orange border and titles.
void styleCodeButton(ui::Button& button);
// The orange submit button: corner radius 5, orange border and background.
void styleSubmitButton(ui::Button& button);
// Pops the screen when it is on top of its navigation stack (a delayed close after the member
// already went back pops nothing).
void popIfOnTop(ui::ViewController& screen);
// A 40 x 28 navigation-bar button of the picture ("Nav_back", "Nav_Save").
std::shared_ptr<ui::Button> navButton(const std::string& picture);
// Runs `action` of the screen on a tap of the button, without holding the screen.
template <class Screen>
void bindNavButton(ui::Button& button, const std::shared_ptr<Screen>& screen, void (Screen::*action)(ui::Control*)) {
    std::weak_ptr<Screen> weak = screen;
    button.addTarget(
        weak,
        [weak, action](ui::Control& sender) {
            if (auto s = weak.lock()) (s.get()->*action)(&sender);
        },
        ui::TouchUpInside);
}

}  // namespace accountform

// The 60 s countdown of a get-code button: disabled at the start, "59秒后重发" one second later,
// enabled again with "获取验证码" after the sixtieth tick. The screen owning it is kept alive by
// the running timer until the countdown ends.
class CaptchaCountdown {
public:
    static constexpr int64_t kSeconds = 60;

    // Stops a running countdown and starts anew; `tick` runs on every second on the main queue
    // (the screen's `timeAction:`, which calls tick()).
    void start(const std::shared_ptr<ui::Button>& button, platform::dispatch::Block tick);
    // One second down; at 0 the countdown stops and the button comes back.
    void tick();
    void stop();

    bool isRunning() const { return timer_ != nullptr; }
    int64_t timeSecond() const { return timeSecond_; }

private:
    std::shared_ptr<platform::dispatch::Timer> timer_;
    std::weak_ptr<ui::Button> button_;
    int64_t timeSecond_ = 0;
};

// The form the code-sending screens share (registration, password reset, phone change): the phone
// field of 11 characters at most, the code field with its get-code button and the button's
// countdown, and a password field. A screen adds the fields of its own below them. As the fields'
// delegate it holds the phone field to its limit.
class CodeForm : public ui::TextFieldDelegate {
public:
    static constexpr size_t kPhoneLimit = 11;
    static constexpr size_t kShortestPassword = 6;

    // What a submit sends once its checks passed: the phone trimmed, the code and the password as typed.
    struct Entry {
        std::string phone, captcha, password;
    };

    struct Fields {
        std::shared_ptr<ui::TextField> phone, captcha, password;
        std::shared_ptr<ui::Button> getCode;
    };
    // Adds the phone field, the code field with the get-code button and the secure password field
    // to `view`, at y 20, 74 and 128.
    static Fields addFields(ui::View& view, const std::string& phonePlaceholder,
                            const std::string& passwordPlaceholder);
    // Keeps the fields as the outlets, each field delegated to `delegate`.
    void setFields(const Fields& fields, const std::shared_ptr<ui::TextFieldDelegate>& delegate);

    // The typed phone, trimmed, when it is a mobile number; otherwise none, after the toast
    // "请输入正确的用户名" on `screen`.
    std::optional<std::string> checkedPhone(UIBaseViewController& screen) const;
    // A submit's first checks in order, a refusal ending with its toast on `screen`: the phone, a
    // code ("请输入验证码"), a password of six characters or more ("请输入正确的密码").
    std::optional<Entry> checkedEntry(UIBaseViewController& screen) const;
    // Refuses a change that would make the phone field longer than its limit; other fields take any.
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& replacement) override;

    // A get-code reply: the code logged, the toast, and the countdown started anew on the get-code
    // button. The running countdown holds `screen` until it ends.
    void codeSent(UIBaseViewController& screen, const platform::Value& reply, const char* codeKey);
    int64_t timeSecond() const { return countdown_.timeSecond(); }
    bool isCounting() const { return countdown_.isRunning(); }

    // Outlets.
    std::shared_ptr<ui::TextField> textFieldPhone() const { return textFieldPhone_.lock(); }
    void setTextFieldPhone(std::weak_ptr<ui::TextField> v) { textFieldPhone_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldCaptcha() const { return textFieldCaptcha_.lock(); }
    void setTextFieldCaptcha(std::weak_ptr<ui::TextField> v) { textFieldCaptcha_ = std::move(v); }
    std::shared_ptr<ui::TextField> textFieldPassword() const { return textFieldPassword_.lock(); }
    void setTextFieldPassword(std::weak_ptr<ui::TextField> v) { textFieldPassword_ = std::move(v); }
    std::shared_ptr<ui::Button> btCaptchaCode() const { return btCaptchaCode_.lock(); }
    void setBtCaptchaCode(std::weak_ptr<ui::Button> v) { btCaptchaCode_ = std::move(v); }

private:
    std::weak_ptr<ui::TextField> textFieldPhone_, textFieldCaptcha_, textFieldPassword_;
    std::weak_ptr<ui::Button> btCaptchaCode_;
    CaptchaCountdown countdown_;
};
