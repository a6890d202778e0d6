#pragma once
// What the account screens (login, registration, password reset, password and phone change) share:
// the trimming of typed texts, the form's pieces and the SMS-code countdown of the get-code buttons.
#include <cstdint>
#include <memory>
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
