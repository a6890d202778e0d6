/*
 * Builds modal button panels, alert views and action sheets, on a shared base. Buttons are added
 * by title and numbered in order from 0. present covers the host with a dimmed overlay and makes
 * one button per title, then lets the subclass lay out its box and records the panel in a static
 * list of shown panels. A tap reports the click and then dismisses. Dismissal runs the willDismiss
 * hook, drops the panel from the list and its superview, then runs didDismiss; each subclass
 * forwards these hooks to its weak delegate. An alert with no key window waits in a queue for
 * showWaitingAlerts, while a sheet is simply not shown.
 */
#include "platform/ui/Alert.h"

#include <algorithm>

#include "platform/ui/Window.h"

namespace ui {

namespace {

// Weak pointers, so the list never keeps a panel alive; expired entries are pruned on each
// dismissal, and visibleAlerts and visibleSheets pick out their own type.
std::vector<std::weak_ptr<ButtonPanel>>& shownPanels() {
    static std::vector<std::weak_ptr<ButtonPanel>> panels;
    return panels;
}

constexpr double kAlertWidth = 270;
constexpr double kButtonHeight = 44;

}  // namespace

// ---- ButtonPanel ----

int64_t ButtonPanel::addButtonWithTitle(const std::string& title) {
    // The returned index is the one later passed to clicked and the dismiss hooks: the first title
    // gets 0.
    titles_.push_back(title);
    return int64_t(titles_.size()) - 1;
}

std::string ButtonPanel::buttonTitleAtIndex(int64_t index) const {
    // Any index outside the titles, negative included, gives an empty string instead of failing.
    return index >= 0 && index < numberOfButtons() ? titles_[size_t(index)] : std::string();
}

// The index is not checked here; present passes only 0 to numberOfButtons() - 1.
std::shared_ptr<Button> ButtonPanel::makeButton(int64_t index) {
    auto button = Button::withType(ButtonType::System);
    button->setTitle(titles_[size_t(index)]);
    button->setTag(index);
    // The tap handler captures only a weak pointer, so a button never keeps its panel alive.
    std::weak_ptr<ButtonPanel> weak = std::static_pointer_cast<ButtonPanel>(self());
    button->addTarget(
        std::weak_ptr<void>(self()),
        [weak, index](Control&) {
            auto panel = weak.lock();
            // Taps after dismissal, or on a panel already destroyed, do nothing; clicked runs
            // before dismissal, so a delegate sees the click before willDismiss.
            if (!panel || !panel->visible_) return;
            panel->clicked(index);
            panel->dismissWithClickedButtonIndex(index, true);
        },
        TouchUpInside);
    return button;
}

void ButtonPanel::present(const std::shared_ptr<View>& host) {
    // Presenting a visible panel, or with no host, does nothing.
    if (visible_ || !host) return;
    // Old buttons and box are thrown away and rebuilt from the current titles, so titles added
    // since an earlier present appear too.
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    if (box_) box_->removeFromSuperview();
    box_ = std::make_shared<View>();
    box_->setBackgroundColor(Color::gray(0.97));
    box_->layer().cornerRadius = 7;
    addSubview(box_);
    for (int64_t i = 0; i < numberOfButtons(); ++i) buttons_.push_back(makeButton(i));
    // The frame must come from the host before buildContent, which centres or bottom-aligns the
    // box using bounds().
    setFrame(host->bounds());
    setBackgroundColor(Color::blackColor().withAlpha(0.4));
    host->addSubview(self());
    buildContent();
    // visible_ is set only after layout, so taps count only once the panel is fully built.
    visible_ = true;
    auto& list = shownPanels();
    list.push_back(std::static_pointer_cast<ButtonPanel>(self()));
    View::animate(0.3, nullptr, nullptr, 0, "showAlert");
}

void ButtonPanel::dismissWithClickedButtonIndex(int64_t index, bool animated) {
    if (!visible_) return;
    // Keeps the panel alive through removeFromSuperview and the delegate calls, even if the
    // superview held the last reference.
    auto keep = std::static_pointer_cast<ButtonPanel>(self());
    willDismiss(index);
    // Cleared before the delegate and removal, so a repeated dismiss or a late tap returns early.
    visible_ = false;
    auto& list = shownPanels();
    list.erase(
        std::remove_if(list.begin(), list.end(), [this](auto& w) { return w.expired() || w.lock().get() == this; }),
        list.end());
    endEditing(true);
    removeFromSuperview();
    if (animated) View::animate(0.3, nullptr, nullptr, 0, "hideAlert");
    didDismiss(index);
}

// ---- AlertView ----

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : message_(std::move(message)), delegate_(std::move(delegate)) {
    title_ = std::move(title);
    // The cancel button is added first, so with cancel "No" and others {"Yes"}, "No" is 0 and
    // "Yes" is 1.
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
    for (auto& t : otherButtonTitles) addButtonWithTitle(t);
}

// The first index that is not cancel: 1 when cancel was given, 0 otherwise, and -1 with no buttons
// or only a cancel button.
int64_t AlertView::firstOtherButtonIndex() const {
    for (int64_t i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
    style_ = s;
    // Changing style discards earlier fields and their text; the new ones are placed only by the
    // next buildContent, which runs inside present.
    fields_.clear();
    // Default gets no field, login-and-password gets two, every other style one; the second field,
    // or the only one in SecureTextInput, hides its text.
    int count = s == AlertViewStyle::Default ? 0 : s == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        auto field = std::make_shared<TextField>();
        field->setBorderStyle(TextBorderStyle::Line);
        field->setSecureTextEntry(s == AlertViewStyle::SecureTextInput || i == 1);
        fields_.push_back(field);
    }
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(size_t index) const {
    return index < fields_.size() ? fields_[index] : nullptr;
}

namespace {
std::vector<std::shared_ptr<AlertView>>& waiting() {
    static std::vector<std::shared_ptr<AlertView>> alerts;
    return alerts;
}
}  // namespace

std::vector<std::shared_ptr<AlertView>> AlertView::waitingAlerts() { return waiting(); }

void AlertView::showWaitingAlerts() {
    // The queue is moved out and emptied before showing, so an alert that again finds no key
    // window queues itself afresh instead of into the list being walked.
    auto alerts = std::move(waiting());
    waiting().clear();
    for (auto& a : alerts) a->show();
}

void AlertView::show() {
    auto window = Window::keyWindow();
    // With no key window the alert is held strongly in the queue until showWaitingAlerts runs.
    if (!window) {
        waiting().push_back(std::static_pointer_cast<AlertView>(self()));
        return;
    }
    if (auto d = delegate()) d->willPresentAlertView(*this);
    present(window);
    // The first field gets focus so typing starts at once.
    if (!fields_.empty()) fields_.front()->becomeFirstResponder();
    if (auto d = delegate()) d->didPresentAlertView(*this);
}

// Stacks the content top to bottom, y growing from 16. Example: a title 21 high gives y 45, one
// field 77, the gap 85, two side-by-side buttons 129, and the box is 129 high. Empty title or
// message add nothing.
void AlertView::buildContent() {
    double y = 16;
    auto addLabel = [&](const std::string& text, const Font& font) {
        if (text.empty()) return;
        auto label = std::make_shared<Label>();
        label->setText(text);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        Size s = label->sizeThatFits({kAlertWidth - 32, 10000});
        label->setFrame({16, y, kAlertWidth - 32, s.height});
        box_->addSubview(label);
        y += s.height + 8;
    };
    addLabel(title_, Font::boldSystemFont(17));
    addLabel(message_, Font::systemFont(13));
    for (auto& f : fields_) {
        f->setFrame({16, y, kAlertWidth - 32, 28});
        box_->addSubview(f);
        y += 32;
    }
    y += 8;
    // Two buttons side by side (cancel on the left), otherwise one under the other.
    if (buttons_.size() == 2) {
        for (size_t i = 0; i < 2; ++i) {
            // With the 270-wide box, button 0 spans x 0 to 135 and button 1 spans 135 to 270.
            buttons_[i]->setFrame({kAlertWidth / 2 * double(i), y, kAlertWidth / 2, kButtonHeight});
            box_->addSubview(buttons_[i]);
        }
        y += kButtonHeight;
    } else {
        for (auto& b : buttons_) {
            b->setFrame({0, y, kAlertWidth, kButtonHeight});
            box_->addSubview(b);
            y += kButtonHeight;
        }
    }
    // Only with text fields and a delegate is the first other button enabled or disabled, and the
    // delegate is asked once, at layout.
    if (auto d = delegate(); d && !buttons_.empty() && firstOtherButtonIndex() >= 0 && !fields_.empty())
        buttons_[size_t(firstOtherButtonIndex())]->setEnabled(d->shouldEnableFirstOtherButton(*this));
    Rect b = bounds();
    // Centres the box in the overlay, whose bounds were copied from the host in present.
    box_->setFrame({(b.width() - kAlertWidth) / 2, (b.height() - y) / 2, kAlertWidth, y});
}

void AlertView::clicked(int64_t index) {
    if (auto d = delegate()) d->clickedButtonAtIndex(*this, index);
}

void AlertView::willDismiss(int64_t index) {
    if (auto d = delegate()) d->willDismissWithButtonIndex(*this, index);
}

void AlertView::didDismiss(int64_t index) {
    if (auto d = delegate()) d->didDismissWithButtonIndex(*this, index);
}

// In the order the alerts were shown.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    std::vector<std::shared_ptr<AlertView>> out;
    for (auto& w : shownPanels())
        if (auto a = std::dynamic_pointer_cast<AlertView>(w.lock())) out.push_back(a);
    return out;
}

// ---- ActionSheet ----

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : delegate_(std::move(delegate)) {
    title_ = std::move(title);
    // Destructive first, then others, cancel last: destructive "Delete", others {"Copy"}, cancel
    // "Cancel" give 0, 1, 2.
    if (destructiveButtonTitle) destructiveIndex_ = addButtonWithTitle(*destructiveButtonTitle);
    for (auto& t : otherButtonTitles) addButtonWithTitle(t);
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
}

// The view argument is not used; with no key window the sheet is not shown and, unlike an alert,
// not queued.
void ActionSheet::showInView(const std::shared_ptr<View>&) {
    auto window = Window::keyWindow();
    if (!window) return;
    if (auto d = delegate_.lock()) d->willPresentActionSheet(*this);
    present(window);
    if (auto d = delegate_.lock()) d->didPresentActionSheet(*this);
}

void ActionSheet::buildContent() {
    // The box keeps 8 points on each side. Example: overlay 600 high, a title, two other buttons
    // and cancel give y 44+88+8+44 = 184, so the box top is 600-184-8 = 408.
    double w = bounds().width() - 16;
    double y = 0;
    if (!title_.empty()) {
        auto label = std::make_shared<Label>(Rect{0, 0, w, 44});
        label->setText(title_);
        label->setFont(Font::systemFont(13));
        label->setTextAlignment(TextAlignment::Center);
        box_->addSubview(label);
        y += 44;
    }
    // The cancel button sits apart at the bottom, whatever its index.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (int64_t(i) == cancelIndex_) continue;
        buttons_[i]->setFrame({0, y, w, kButtonHeight});
        if (int64_t(i) == destructiveIndex_) buttons_[i]->setTitleColor(Color::redColor());
        box_->addSubview(buttons_[i]);
        y += kButtonHeight;
    }
    // The range check skips the cancel block when there is no cancel button.
    if (cancelIndex_ >= 0 && cancelIndex_ < int64_t(buttons_.size())) {
        y += 8;
        buttons_[size_t(cancelIndex_)]->setFrame({0, y, w, kButtonHeight});
        box_->addSubview(buttons_[size_t(cancelIndex_)]);
        y += kButtonHeight;
    }
    box_->setFrame({8, bounds().height() - y - 8, w, y});
}

void ActionSheet::touchesEnded(const Touch& touch) {
    // A tap outside the sheet counts as the cancel button.
    if (!visible_ || box_->frame().contains(touch.locationIn(this))) return;
    // Without a cancel button a tap outside the sheet does nothing.
    if (cancelIndex_ < 0) return;
    clicked(cancelIndex_);
    dismissWithClickedButtonIndex(cancelIndex_, true);
}

// These three hooks only forward to the delegate, if it still exists.
void ActionSheet::clicked(int64_t index) {
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, index);
}

void ActionSheet::willDismiss(int64_t index) {
    if (auto d = delegate_.lock()) d->willDismissWithButtonIndex(*this, index);
}

void ActionSheet::didDismiss(int64_t index) {
    if (auto d = delegate_.lock()) d->didDismissWithButtonIndex(*this, index);
}

// In the order the sheets were shown.
std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() {
    std::vector<std::shared_ptr<ActionSheet>> out;
    for (auto& w : shownPanels())
        if (auto a = std::dynamic_pointer_cast<ActionSheet>(w.lock())) out.push_back(a);
    return out;
}

}  // namespace ui
