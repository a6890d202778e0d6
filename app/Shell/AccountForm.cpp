/*
 * Holds the account screens' shared helpers, the SMS-code countdown and the phone-and-code form. A
 * screen builds its fields with CodeForm::addFields and hands them to setFields, which keeps them
 * only as weak outlets and makes one delegate for all of them. A submit runs checkedEntry, which
 * stops at the first failing check. A get-code reply goes to codeSent, which logs the code, shows
 * the toast and starts the CaptchaCountdown. The countdown's repeating timer calls tick every
 * second on the main queue until tick reaches 0 and stop drops the timer.
 */
#include "app/Shell/AccountForm.h"

#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Views/Style.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

namespace {

// This one title is shown when the button is at rest, as its disabled title when a countdown
// starts, and again when the countdown ends.
constexpr const char* kGetCodeTitle = "获取验证码";

}  // namespace

namespace accountform {

std::string trimmed(const std::string& text) {
    // Only spaces and tabs count, so line breaks stay. A text of blanks only gives "". For
    // example, " 138 " becomes "138".
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string textOf(const std::shared_ptr<ui::TextField>& field) { return field ? field->text() : ""; }

bool changeFits(const std::string& text, ui::TextRange range, const std::string& replacement, size_t limit) {
    // The range is given in UTF-16 units, while the text is UTF-8, so both ends are turned into
    // byte offsets before the text is cut.
    const size_t start = platform::utf16IndexToByteOffset(text, range.location);
    const size_t end = platform::utf16IndexToByteOffset(text, range.location + range.length);
    std::string changed = text.substr(0, start);
    changed.append(replacement).append(text.substr(end));
    // A change that does not fit is refused as a whole. With ten digits typed, pasting "12" gives
    // 12 > 11 and is refused, even though one of the two digits would fit.
    return platform::utf16Length(changed) <= limit;
}

void codeSent(UIBaseViewController& screen, const platform::Value& reply, const char* codeKey) {
    // The code is looked up only when the reply is an object that has the key; otherwise the log
    // gets the "" fallback.
    const auto code = reply.is_object() && reply.contains(codeKey) ? std::optional(reply[codeKey]) : std::nullopt;
    platform::logInfo("收到的验证码：%s", DaoUtils::stringValueFromObj(code, "").c_str());
    screen.showCustomLoading("验证码已发送，请注意查收");
}

std::string statusMessage(const platform::Value& reply) {
    // The message is read only when both levels are there; any missing level gives "".
    if (!reply.is_object() || !reply.contains("status")) return "";
    const auto& status = reply["status"];
    if (!status.is_object() || !status.contains("message")) return "";
    return DaoUtils::stringValueFromObj(status["message"], "");
}

void markFirstLogin() {
    constexpr const char* kFirstLoginKey = "firstLogin";
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The flag is set only when the mark is missing or empty. The next line writes the mark every
    // time, so only the first login sets the flag.
    if (defaults.stringForKey(kFirstLoginKey).value_or("").empty()) DataModel::getModel().setBIsFirstLogin(true);
    defaults.setString(kFirstLoginKey, kFirstLoginKey);
}

std::shared_ptr<ui::TextField> formField(double y, double width, const std::string& placeholder) {
    auto field = std::make_shared<ui::TextField>(ui::Rect{20, y, width, 44});
    field->setPlaceholder(placeholder);
    field->setFont(ui::Font::systemFont(15));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    return field;
}

void styleCodeButton(ui::Button& button) {
    // masksToBounds clips the button's content to the rounded corners.
    button.layer().cornerRadius = 3;
    button.layer().masksToBounds = true;
    button.layer().borderWidth = 1;
    button.layer().borderColor = style::kAccountOrange;
    button.setTitleColor(style::kAccountOrange, ui::StateNormal);
    button.setTitleColor(style::kAccountOrange, ui::StateHighlighted);
}

void styleSubmitButton(ui::Button& button) {
    button.layer().cornerRadius = 5;
    button.layer().masksToBounds = true;
    button.layer().borderWidth = 1;
    button.layer().borderColor = style::kAccountOrange;
    button.setBackgroundColor(style::kAccountOrange);
}

void popIfOnTop(ui::ViewController& screen) {
    auto nav = screen.navigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    // The screen is popped only when it is the top entry of the stack, compared by pointer.
    if (!stack.empty() && stack.back().get() == &screen) nav->popViewController(true);
}

std::shared_ptr<ui::Button> navButton(const std::string& picture) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setImage(ui::Image::named(picture), ui::StateNormal);
    button->setFrame({0, 0, 40, 28});
    return button;
}

}  // namespace accountform

void CaptchaCountdown::start(const std::shared_ptr<ui::Button>& button, platform::dispatch::Block tick) {
    // Cancelling first means a second start never leaves two timers ticking.
    stop();
    button_ = button;
    timeSecond_ = kSeconds;
    if (button) {
        button->setEnabled(false);
        button->setTitleColor(style::kAccountOrange, ui::StateNormal);
        button->setTitle(kGetCodeTitle, ui::StateDisabled);
    }
    // The timer repeats every 1.0 s on the main queue and runs the screen's block, which in turn
    // calls tick.
    timer_ = platform::dispatch::Timer::repeating(1.0, platform::dispatch::Queue::main(), std::move(tick));
}

void CaptchaCountdown::tick() {
    // A block that still fires after stop does nothing.
    if (!timer_) return;
    // The count goes down before it is shown, so the first tick shows 59, and the sixtieth reaches
    // 0 and gives the button back.
    --timeSecond_;
    auto button = button_.lock();
    if (timeSecond_ <= 0) {
        // stop comes before the button check, so the timer also ends when the button is already
        // gone.
        stop();
        if (!button) return;
        button->setEnabled(true);
        button->setTitleColor(style::kAccountOrange, ui::StateNormal);
        button->setTitle(kGetCodeTitle, ui::StateNormal);
        return;
    }
    if (!button) return;
    const std::string text = std::to_string(timeSecond_).append("秒后重发");
    // Setting both the label's text and the disabled-state title shows the new number on the
    // disabled button at once.
    button->titleLabel()->setText(text);
    button->setTitle(text, ui::StateDisabled);
}

void CaptchaCountdown::stop() {
    if (!timer_) return;
    timer_->cancel();
    // Dropping the timer makes isRunning false and releases the block, together with anything the
    // block holds.
    timer_ = nullptr;
}

CodeForm::Fields CodeForm::addFields(ui::View& view, const std::string& phonePlaceholder,
                                     const std::string& passwordPlaceholder) {
    // The code field is 110 pt narrower than the phone field, to make room for the 100 pt button
    // at width - 120. On a 375 pt screen the field runs from x 20 to 245 and the button from 255
    // to 355.
    const double width = ui::Screen::bounds().width();
    auto phone = accountform::formField(20, width - 40, phonePlaceholder);
    phone->setKeyboardType(ui::KeyboardType::PhonePad);
    auto captcha = accountform::formField(74, width - 150, "请输入验证码");
    captcha->setKeyboardType(ui::KeyboardType::NumberPad);
    auto getCode = ui::Button::withType(ui::ButtonType::Custom);
    getCode->setFrame({width - 120, 74, 100, 44});
    getCode->setTitle(kGetCodeTitle);
    getCode->titleLabel()->setFont(ui::Font::systemFont(14));
    auto password = accountform::formField(128, width - 40, passwordPlaceholder);
    password->setSecureTextEntry(true);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{phone, captcha, getCode, password})
        view.addSubview(v);
    // The order follows Fields: phone, captcha, password, then the get-code button.
    return {phone, captcha, password, getCode};
}

void CodeForm::setFields(const Fields& fields, const std::shared_ptr<ui::TextFieldDelegate>& delegate) {
    // The get-code button is left out here because it is a button, not a text field.
    for (const auto& field : {fields.phone, fields.captcha, fields.password}) field->setDelegate(delegate);
    setTextFieldPhone(fields.phone);
    setTextFieldCaptcha(fields.captcha);
    setTextFieldPassword(fields.password);
    setBtCaptchaCode(fields.getCode);
}

std::optional<std::string> CodeForm::checkedPhone(UIBaseViewController& screen) const {
    // The phone is trimmed before it is checked, so blanks typed around the number pass.
    std::string phone = accountform::trimmed(accountform::textOf(textFieldPhone()));
    if (Utility::validateMobile(phone)) return phone;
    screen.showCustomLoading("请输入正确的用户名");
    return std::nullopt;
}

std::optional<CodeForm::Entry> CodeForm::checkedEntry(UIBaseViewController& screen) const {
    auto phone = checkedPhone(screen);
    if (!phone) return std::nullopt;
    // Unlike the phone, the code and the password are kept as typed, untrimmed.
    Entry entry{std::move(*phone), accountform::textOf(textFieldCaptcha()), accountform::textOf(textFieldPassword())};
    if (entry.captcha.empty()) {
        screen.showCustomLoading("请输入验证码");
        return std::nullopt;
    }
    // Length is counted in UTF-16 units, so a five-character password is refused.
    if (platform::utf16Length(entry.password) < kShortestPassword) {
        screen.showCustomLoading("请输入正确的密码");
        return std::nullopt;
    }
    return entry;
}

bool CodeForm::shouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& replacement) {
    // Fields are matched by pointer, so only the phone field's edits are limited.
    if (&field != textFieldPhone().get()) return true;
    return accountform::changeFits(field.text(), range, replacement, kPhoneLimit);
}

void CodeForm::codeSent(UIBaseViewController& screen, const platform::Value& reply, const char* codeKey) {
    accountform::codeSent(screen, reply, codeKey);
    // holder keeps a strong reference to the screen inside the block, which the timer keeps, so
    // the screen and its form outlive the countdown. The reference goes away when stop drops the
    // timer at 0.
    countdown_.start(btCaptchaCode(), [this, holder = screen.self()] {
        (void)holder;
        countdown_.tick();
    });
}
