// Text inputs, keyboard notifications, alerts, action sheets and the small controls.
#include <gtest/gtest.h>

#include "platform/foundation/Utf16.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;

namespace {

// Shows a plain controller, so views added to root->view() are on screen and can be tapped.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        root = std::make_shared<ViewController>();
        ui::testing::showInWindow(root);
    }
    std::shared_ptr<ViewController> root;
};

// Limits the text to a number of UTF-16 code units, as the login form does.
struct Limit : TextFieldDelegate {
    size_t max;
    // Each range and replacement text asked about, in order.
    std::vector<std::pair<TextRange, std::string>> asked;
    explicit Limit(size_t m) : max(m) {}
    // Allows a change when the current length, minus the replaced units, plus the new text's
    // length stays within max. For example, "a😀b" is 4 units, so "c" gives 4 - 0 + 1 = 5 and is
    // allowed, while an emoji after it gives 5 + 2 = 7 and is refused.
    bool shouldChangeCharacters(TextField& f, TextRange r, const std::string& s) override {
        asked.push_back({r, s});
        return platform::utf16Length(f.text()) - r.length + platform::utf16Length(s) <= max;
    }
};

TEST_F(InputTest, TypingGoesThroughShouldChangeWithUtf16Ranges) {
    auto field = std::make_shared<TextField>(Rect{10, 100, 200, 30});
    root->view()->addSubview(field);
    auto limit = std::make_shared<Limit>(5);
    field->setDelegate(limit);
    // Captures every post of the named notification while the recorder exists.
    ui::testing::NotificationRecorder rec({TextFieldTextDidChangeNotification});

    ASSERT_TRUE(ui::testing::type(field, "a😀b"));
    EXPECT_EQ(field->text(), "a😀b");
    // Each character typed is asked about separately, giving three queries.
    ASSERT_EQ(limit->asked.size(), 3u);
    EXPECT_EQ(limit->asked[1].first, (TextRange{1, 0}));
    EXPECT_EQ(limit->asked[2].first, (TextRange{3, 0}));  // the emoji took two units
    // One text-changed notification per accepted change.
    EXPECT_EQ(rec.posted().size(), 3u);

    // "a😀b" is 4 units: one more fits, an emoji (2 units) then does not.
    ui::testing::type(field, "c😀");
    EXPECT_EQ(field->text(), "a😀bc");
    // Deleting backwards removes whole characters: "c", "b", then the emoji's two units.
    ui::testing::type(field, "\b\b\b");
    EXPECT_EQ(field->text(), "a");
    // The last deletion replaces the emoji's two units at offset 1 with empty text.
    EXPECT_EQ(limit->asked.back().first, (TextRange{1, 2}));
    EXPECT_EQ(limit->asked.back().second, "");

    // Replacing a selection and typing in the middle.
    field->setText("中文字");
    // Selects the second character, which insertText then replaces.
    field->setSelectedRange({1, 1});
    field->insertText("x");
    EXPECT_EQ(field->text(), "中x字");
    // The caret ends up right after the inserted text, with nothing selected.
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));
}

TEST_F(InputTest, KeyboardNotificationsFollowTheFocus) {
    ui::testing::NotificationRecorder rec({KeyboardWillShowNotification, KeyboardDidShowNotification,
                                           KeyboardWillHideNotification, KeyboardDidHideNotification});
    auto a = std::make_shared<TextField>(Rect{10, 100, 200, 30});
    auto b = std::make_shared<TextView>(Rect{10, 200, 200, 80});
    root->view()->addSubview(a);
    root->view()->addSubview(b);
    struct Begin : TextFieldDelegate {
        bool allow = false;
        int ended = 0;
        bool textFieldShouldBeginEditing(TextField&) override { return allow; }
        void textFieldDidEndEditing(TextField&) override { ++ended; }
    };
    auto gate = std::make_shared<Begin>();
    a->setDelegate(gate);
    // The tap hits the field even though its delegate refuses to begin editing, so no focus and no
    // keyboard notifications follow.
    EXPECT_TRUE(ui::testing::tap(a));
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_TRUE(rec.posted().empty());

    gate->allow = true;
    ui::testing::tap(a);
    // Once allowed, the focus brings the will-show and did-show notifications.
    ASSERT_EQ(rec.posted().size(), 2u);
    EXPECT_EQ(rec.posted()[0].name, KeyboardWillShowNotification);
    EXPECT_EQ(rec.posted()[0].userInfo["frameEnd"]["y"], 568 - 216);
    // Moving the focus to another input keeps the keyboard up.
    ui::testing::tap(b);
    EXPECT_TRUE(b->isFirstResponder());
    // Leaving the field ends its editing once, and no keyboard notifications are added.
    EXPECT_EQ(gate->ended, 1);
    EXPECT_EQ(rec.posted().size(), 2u);
    // Return in a text view is a new line through the same check.
    ui::testing::type(b, "hi\nyo");
    EXPECT_EQ(b->text(), "hi\nyo");
    root->view()->endEditing(true);
    ui::testing::runUntilIdle();
    // endEditing(true) takes the focus away, and by the time pending work has run, the will-hide
    // and did-hide notifications have been posted.
    ASSERT_EQ(rec.posted().size(), 4u);
    EXPECT_EQ(rec.posted()[2].name, KeyboardWillHideNotification);
    EXPECT_EQ(rec.posted()[3].name, KeyboardDidHideNotification);

    // A responder that takes no keyboard puts it away as it takes the focus, not a turn later (when
    // what it showed meanwhile would be moved by the keyboard's going), and once.
    struct Row : View {
        // A responder that can take the focus but is no text input.
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto row = std::make_shared<Row>();
    root->view()->addSubview(row);
    ui::testing::tap(b);
    // Focusing the text view shows the keyboard again: two more notifications.
    ASSERT_EQ(rec.posted().size(), 6u);
    ASSERT_TRUE(row->becomeFirstResponder());
    // The hide pair is already posted when becomeFirstResponder returns.
    ASSERT_EQ(rec.posted().size(), 8u);
    EXPECT_EQ(rec.posted()[6].name, KeyboardWillHideNotification);
    ui::testing::runUntilIdle();
    // Running pending work posts nothing more, so the keyboard is hidden only once.
    EXPECT_EQ(rec.posted().size(), 8u);
}

// Records clicked indexes. For an alert, it also copies the first text field's text at the moment
// of the click.
struct AlertLog : AlertViewDelegate, ActionSheetDelegate {
    std::vector<int64_t> clicked;
    std::string typed;
    void clickedButtonAtIndex(AlertView& a, int64_t i) override {
        clicked.push_back(i);
        // Alerts without a text field return null here, which leaves typed unchanged.
        if (auto f = a.textFieldAtIndex(0)) typed = f->text();
    }
    void clickedButtonAtIndex(ActionSheet&, int64_t i) override { clicked.push_back(i); }
};

TEST_F(InputTest, AlertIndexesAndPlainTextInput) {
    auto log = std::make_shared<AlertLog>();
    auto alert = std::make_shared<AlertView>("提示", "确定删除？", std::static_pointer_cast<AlertViewDelegate>(log),
                                             "取消", std::vector<std::string>{"确定", "更多"});
    // With a cancel title, cancel is index 0 and the other buttons count on from 1, so index 2 is
    // the second other title.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "更多");
    alert->show();
    std::weak_ptr<AlertView> weak = alert;
    alert.reset();  // an alert on show keeps itself
    ASSERT_EQ(ui::testing::alerts().size(), 1u);
    // Answering by title delivers that button's index, 1.
    EXPECT_TRUE(ui::testing::answerAlert("确定"));
    EXPECT_EQ(log->clicked, std::vector<int64_t>{1});
    EXPECT_TRUE(ui::testing::alerts().empty());
    // Once answered, the alert leaves the list and nothing keeps it alive.
    EXPECT_TRUE(weak.expired());

    auto input = std::make_shared<AlertView>("名称", "", std::static_pointer_cast<AlertViewDelegate>(log), "取消",
                                             std::vector<std::string>{"好"});
    input->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    input->show();
    ASSERT_TRUE(input->textFieldAtIndex(0));
    // The input field takes the focus as the alert is shown, and it is the only field.
    EXPECT_TRUE(input->textFieldAtIndex(0)->isFirstResponder());
    EXPECT_EQ(input->textFieldAtIndex(1), nullptr);
    ui::testing::type(input->textFieldAtIndex(0), "群聊");
    // Answering index 0 is the cancel button. The delegate reads the typed text before the alert
    // goes.
    EXPECT_TRUE(ui::testing::answerAlert(0));
    EXPECT_EQ(log->clicked.back(), 0);
    EXPECT_EQ(log->typed, "群聊");

    // Without a cancel title the other buttons start at 0.
    AlertView bare("t", "m", {}, std::nullopt, {"a", "b"});
    EXPECT_EQ(bare.cancelButtonIndex(), -1);
    EXPECT_EQ(bare.firstOtherButtonIndex(), 0);
}

TEST_F(InputTest, ActionSheetCancelIsLastAndTapOutsideCancels) {
    auto log = std::make_shared<AlertLog>();
    auto sheet = std::make_shared<ActionSheet>("", std::static_pointer_cast<ActionSheetDelegate>(log), "取消", "删除",
                                               std::vector<std::string>{"拍照", "相册"});
    // The destructive button comes first, the other titles next, and cancel last at index 3.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "拍照");
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(root->view());
    EXPECT_TRUE(ui::testing::answerSheet("相册"));
    // Answering by title delivers the index of the second other title, 2.
    EXPECT_EQ(log->clicked, std::vector<int64_t>{2});
    sheet->showInView(root->view());
    EXPECT_TRUE(ui::testing::tap(sheet, Point{160, 20}));
    // A tap at that point on the sheet counts as cancel, index 3, and closes the sheet.
    EXPECT_EQ(log->clicked.back(), 3);
    EXPECT_TRUE(ui::testing::sheets().empty());
}

// Panels on show belong to their window: dismissed, or dropped with the window, none stays alive.
TEST_F(InputTest, PanelsAreDestroyedWhenDismissedOrDroppedWithTheirWindow) {
    // Holds the panels only weakly, so the test itself never keeps them alive.
    struct Shown {
        std::weak_ptr<AlertView> alert;
        std::weak_ptr<ActionSheet> sheet;
        std::weak_ptr<ProgressHUD> hud;
        bool allGone() const { return alert.expired() && sheet.expired() && hud.expired(); }
    };
    // Shows an alert, a sheet in the given window and a HUD on it. The local shared_ptrs end at
    // return, so only their being on show keeps the panels alive.
    auto showPanels = [](const std::shared_ptr<Window>& window) {
        auto log = std::make_shared<AlertLog>();
        auto alert = std::make_shared<AlertView>("提示", "网络错误", std::static_pointer_cast<AlertViewDelegate>(log),
                                                 "取消", std::vector<std::string>{"重试"});
        alert->show();
        auto sheet = std::make_shared<ActionSheet>("", std::static_pointer_cast<ActionSheetDelegate>(log), "取消",
                                                   std::nullopt, std::vector<std::string>{"拍照"});
        sheet->showInView(window);
        auto hud = ProgressHUD::showHUDAddedTo(window, true);
        hud->setLabelText("加载中");
        return Shown{alert, sheet, hud};
    };

    // Hidden and answered (the panel on top first, as it takes the touches).
    auto shown = showPanels(ui::testing::keyWindow());
    // Hides the HUD animated, and the second that follows lets it fade out.
    EXPECT_TRUE(ProgressHUD::hideHUDForView(ui::testing::keyWindow(), true));
    ui::testing::advance(1);
    EXPECT_TRUE(ui::testing::answerSheet("拍照"));
    EXPECT_TRUE(ui::testing::answerAlert("重试"));
    EXPECT_TRUE(shown.allGone());

    // Still on show when their window goes.
    auto window = std::make_shared<Window>(Screen::bounds());
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    ui::testing::runUntilIdle();
    shown = showPanels(window);
    ASSERT_FALSE(shown.alert.expired());
    ASSERT_EQ(ui::testing::alerts().size(), 1u);
    ASSERT_EQ(ui::testing::sheets().size(), 1u);
    // Drops the test's only reference to the window, then lets a second pass before checking that
    // every panel has expired.
    window.reset();
    ui::testing::advance(1);
    EXPECT_TRUE(shown.alert.expired());
    EXPECT_TRUE(shown.sheet.expired());
    EXPECT_TRUE(shown.hud.expired());
    EXPECT_TRUE(ui::testing::alerts().empty());
}

TEST_F(InputTest, SwitchPageControlIndicatorAndHuds) {
    auto sw = std::make_shared<Switch>(Rect{10, 10, 0, 0});
    auto pages = std::make_shared<PageControl>(Rect{0, 300, 320, 37});
    pages->setNumberOfPages(3);
    root->view()->addSubview(sw);
    root->view()->addSubview(pages);
    int changes = 0;
    sw->addTarget(
        std::weak_ptr<void>(root), [&](Control&) { ++changes; }, ValueChanged);
    pages->addTarget(
        std::weak_ptr<void>(root), [&](Control&) { ++changes; }, ValueChanged);
    ui::testing::tap(sw);
    EXPECT_TRUE(sw->isOn());
    // A tap on the right part moves to the next page, and the left taps below move back.
    ui::testing::tap(pages, Point{300, 10});
    EXPECT_EQ(pages->currentPage(), 1);
    ui::testing::tap(pages, Point{10, 10});
    ui::testing::tap(pages, Point{10, 10});  // already first: no change
    EXPECT_EQ(pages->currentPage(), 0);
    // The three changes are the switch turning on, the next page and the previous page; the tap on
    // the first page adds none.
    EXPECT_EQ(changes, 3);
    pages->setHidesForSinglePage(true);
    pages->setNumberOfPages(1);
    // With hidesForSinglePage set, one page shows no dots.
    EXPECT_FALSE(pages->isShowingDots());

    ActivityIndicatorView spinner;
    // The spinner is hidden whenever it is not animating.
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());

    // A toast over the screen and a hint on the window, each hidden on time.
    auto toast = ProgressHUD::showHUDAddedTo(root->view(), true);
    toast->setMode(ProgressHUDMode::Text);
    toast->setLabelText("已保存");
    // Hides with animation after a 1.0 s delay. The hint below waits 2.0 s.
    toast->hide(true, 1.0);
    auto hint = ProgressHUD::showHUDAddedTo(ui::testing::keyWindow(), true);
    hint->setMode(ProgressHUDMode::Text);
    hint->setLabelText("网络错误");
    // The hint takes no touches, so taps pass through to the views below.
    hint->setUserInteractionEnabled(false);
    hint->hide(true, 2.0);
    EXPECT_EQ(ui::testing::toasts(), std::vector<std::string>{"已保存"});
    EXPECT_EQ(ui::testing::hints(), std::vector<std::string>{"网络错误"});
    // The toast takes the screen's touches.
    ui::testing::tap(sw);
    // The toast absorbed the tap, so the switch stays on.
    EXPECT_TRUE(sw->isOn());
    // Past the toast's 1.0 s delay the toast is gone, while the 2.0 s hint remains.
    ui::testing::advance(1.01);
    EXPECT_TRUE(ui::testing::toasts().empty());
    EXPECT_EQ(ui::testing::hints().size(), 1u);
    // The hint lets them through.
    ui::testing::tap(sw);
    EXPECT_FALSE(sw->isOn());
    // 1.01 s plus 1.5 s passes the hint's 2.0 s delay, so the hint is gone as well.
    ui::testing::advance(1.5);
    EXPECT_TRUE(ui::testing::hints().empty());
    EXPECT_EQ(hint->superview(), nullptr);  // removed once faded

    // Spinners pair up: two shows, one hide leaves one.
    ProgressHUD::showHUDAddedTo(root->view(), true);
    ProgressHUD::showHUDAddedTo(root->view(), true);
    // Each hide takes away one HUD and returns true when it found one to hide.
    EXPECT_TRUE(ProgressHUD::hideHUDForView(root->view(), true));
    ui::testing::advance(0.5);
    // After the half-second fade, one of the two spinners remains.
    EXPECT_EQ(ProgressHUD::allHUDsForView(root->view()).size(), 1u);
}

}  // namespace
