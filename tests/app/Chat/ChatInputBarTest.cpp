// The chat's input bar with its record view and more panel, and the placeholder text view: heights,
// sending, deleting, the modes and the keyboard (through the toolkit's notifications), holding to
// talk and the meter.
#include <gtest/gtest.h>

#include "app/Chat/DXChatBarMoreView.h"
#include "app/Chat/DXMessageToolBar.h"
#include "app/Chat/DXRecordView.h"
#include "app/Chat/Emoji.h"
#include "app/Chat/NBTextView.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

// Every report of the bar, in order; the hold-to-talk steps note whether the record view's meter
// ran when the delegate heard them.
class InputBarRecorder : public DXMessageToolBarDelegate {
public:
    // Heights are logged as whole points, so a frame 110 high logs "height 110", and the tests
    // compare these strings exactly.
    void didChangeFrameToHeight(double h) override { log.push_back("height " + std::to_string(int(h))); }
    void didStyleChangeToRecord(bool on) override { log.push_back(on ? "voice" : "keyboard"); }
    void inputTextViewWillBeginEditing(ui::TextView&) override { log.push_back("will edit"); }
    void inputTextViewDidBeginEditing(ui::TextView&) override { log.push_back("did edit"); }
    void didSendText(const std::string& text) override { log.push_back("send " + text); }
    // Each hold-to-talk step is logged with whether the record view's meter was running at that
    // moment, which is how the tests check the order between the delegate call and the meter
    // stopping.
    void didStartRecordingVoiceAction(ui::View& v) override { step("start", v); }
    void didCancelRecordingVoiceAction(ui::View& v) override { step("cancel", v); }
    void didFinishRecoingVoiceAction(ui::View& v) override { step("finish", v); }
    void didDragOutsideAction(ui::View& v) override { step("out", v); }
    void didDragInsideAction(ui::View& v) override { step("in", v); }
    // Hands back everything logged so far and empties the log, so each check sees only the reports
    // since the previous take().
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;

private:
    // Assumes the view passed with each hold-to-talk report is the bar's DXRecordView.
    void step(const std::string& name, ui::View& v) {
        log.push_back(name + (static_cast<DXRecordView&>(v).isMetering() ? " metering" : " idle"));
    }
};

class MorePanelRecorder : public DXChatBarMoreViewDelegate {
public:
    void moreViewTakePicAction(DXChatBarMoreView&) override { log.push_back("camera"); }
    void moreViewPhotoAction(DXChatBarMoreView&) override { log.push_back("photo"); }
    void moreViewLocationAction(DXChatBarMoreView&) override { log.push_back("location"); }
    void moreViewVideoAction(DXChatBarMoreView&) override { log.push_back("video"); }
    void moreViewAudioCallAction(DXChatBarMoreView&) override { log.push_back("audio call"); }
    void moreViewVideoCallAction(DXChatBarMoreView&) override { log.push_back("video call"); }
    std::vector<std::string> log;
};

class ChatInputBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        screen = std::make_shared<ui::ViewController>();
        t::showInWindow(screen);
        // Asked for 30 high at y 522. The first test expects the bar to take the default 46 and
        // keep y 522, so its bottom sits at 568, the window height every later frame is measured
        // against.
        bar = std::make_shared<DXMessageToolBar>(ui::Rect{0, 568 - 46, 320, 30});
        bar->setDelegate(recorder);
        screen->view()->addSubview(bar);
        // Lets the first layout pass finish before any test reads frames.
        t::runUntilIdle();
    }
    void TearDown() override { bar->removeFromSuperview(); }
    std::string text() const { return bar->inputTextView()->text(); }
    // Sets the text, then calls the bar's change handler directly, so the height logic and its
    // delegate report run on every setText.
    void setText(const std::string& s) {
        bar->inputTextView()->setText(s);
        bar->textViewDidChange(*bar->inputTextView());
    }
    double bottom() const { return bar->frame().maxY(); }
    ui::Window& window() const { return *t::keyWindow(); }
    // Converts the view's centre into the coordinates that the window's touchDown, touchMove and
    // touchUp calls take.
    ui::Point centreOf(const std::shared_ptr<ui::View>& v) const {
        return v->convertPoint({v->bounds().width() / 2, v->bounds().height() / 2}, nullptr);
    }

    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<DXMessageToolBar> bar;
    // Created with the fixture and handed to the bar as its delegate in SetUp, so every report
    // from the bar lands in this log.
    std::shared_ptr<InputBarRecorder> recorder = std::make_shared<InputBarRecorder>();
};

TEST_F(ChatInputBarTest, TheStripItsButtonsAndItsPanels) {
    EXPECT_EQ(DXMessageToolBar::defaultHeight(), 46);
    EXPECT_EQ(bar->frame(), (ui::Rect{0, 522, 320, 46}));  // made 30 high
    bar->setMaxTextInputViewHeight(300);
    // Asking for 300 leaves 200, so the bar caps its maximum there; this is the same 200 the input
    // reaches in the full-height test.
    EXPECT_EQ(bar->maxTextInputViewHeight(), 200);
    EXPECT_EQ(bar->styleChangeButton()->frame(), (ui::Rect{8, 5, 36, 36}));
    // The style button runs from 8 to 44, and the text view from 50 to 222. The face button at 232
    // and the more button at 276 to 312 leave 8-point margins at both ends of the 320-wide strip.
    EXPECT_EQ(bar->inputTextView()->frame(), (ui::Rect{50, 5, 172, 36}));
    // In voice mode the record button takes exactly the text view's place, so the two share one
    // frame.
    EXPECT_EQ(bar->recordButton()->frame(), bar->inputTextView()->frame());
    EXPECT_TRUE(bar->recordButton()->isHidden());
    EXPECT_EQ(bar->faceButton()->frame(), (ui::Rect{232, 5, 36, 36}));
    EXPECT_EQ(bar->moreButton()->frame(), (ui::Rect{276, 5, 36, 36}));
    EXPECT_EQ(bar->inputTextView()->returnKeyType(), ui::ReturnKeyType::Send);
    EXPECT_FALSE(bar->inputTextView()->placeholderLabel()->isHidden());
    EXPECT_EQ(bar->faceView()->frame().height(), 200);
    EXPECT_EQ(bar->moreView()->frame().height(), 80);  // a group's panel unless the chat sets its own
    // 140 wide at x 90 leaves 90 on each side of 320, centring the record view horizontally.
    EXPECT_EQ(bar->recordView()->frame(), (ui::Rect{90, 130, 140, 140}));
    // Building and showing the bar reports nothing to its delegate.
    EXPECT_TRUE(recorder->take().empty());
}

TEST_F(ChatInputBarTest, TheInputGrowsWithItsTextUpToItsMaximum) {
    bar->setMaxTextInputViewHeight(100);
    setText("short");
    EXPECT_TRUE(recorder->take().empty());
    // The 36-high input plus 5 above and 5 below gives the 46 strip.
    EXPECT_EQ(bar->toolbarView()->frame().height(), 46);  // one line keeps 36
    // Growing line by line, the bottom edge kept, and never past the maximum.
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "\nline " + std::to_string(i);
    setText(lines);
    // Twelve lines would need more than 100, so the input clamps at 100, and the bar reports 100 +
    // 5 + 5 = 110.
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"height 110"});
    EXPECT_EQ(bar->inputTextView()->frame().height(), 100);
    // The bar grows upward: its top moves while its bottom stays on 568.
    EXPECT_EQ(bottom(), 568);
    setText(lines + "\nmore");  // clamped to the same height: nothing to report
    EXPECT_TRUE(recorder->take().empty());
    // Emptying the text shrinks the bar back to the default height and reports it once.
    setText("");
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"height 46"});
    EXPECT_EQ(bar->frame(), (ui::Rect{0, 522, 320, 46}));
}

// Once at its full height the input shows the lines being typed, deleted or moved through, not its
// first lines; an emoji appended at the end brings the end into view too.
TEST_F(ChatInputBarTest, AtItsFullHeightTheInputKeepsTheCaretInView) {
    auto input = bar->inputTextView();
    auto caretInView = [&] {
        auto caret = input->caretRect();
        const double top = input->contentOffset().y, height = input->bounds().height();
        // The 1e-9 slack absorbs floating-point rounding when the caret touches the top or bottom
        // edge.
        return caret && caret->minY() >= top - 1e-9 && caret->maxY() <= top + height + 1e-9;
    };
    auto atEnd = [&] { return input->contentOffset().y == input->maximumContentOffset().y; };
    std::string long600;
    while (platform::utf16Length(long600) < 600) long600 += "考研英语阅读每天两篇，长难句抄下来。";
    // substr counts bytes, and each of these characters is 3 bytes in UTF-8, so 30 bytes splits
    // after the tenth character and both halves stay valid. Typing the first part and inserting
    // the rest in one go covers both paths into the text.
    ASSERT_TRUE(t::type(input, long600.substr(0, 30)));
    input->insertText(long600.substr(30));
    ASSERT_EQ(input->frame().height(), 200);
    // The content is more than twice the visible height, so keeping the caret visible depends on
    // scrolling.
    ASSERT_GT(input->contentSize().height, 400);
    EXPECT_TRUE(caretInView());
    EXPECT_TRUE(atEnd());
    ASSERT_TRUE(t::type(input, "再打几个字"));
    EXPECT_TRUE(caretInView() && atEnd());
    // Eight backspaces delete at the end; the view must stay scrolled to the end afterwards.
    ASSERT_TRUE(t::type(input, "\b\b\b\b\b\b\b\b"));
    EXPECT_TRUE(caretInView() && atEnd());
    // Moving 1000 back goes past the start and stops at the first character, so the view scrolls
    // to offset 0.
    input->moveCaret(-1000);
    EXPECT_TRUE(caretInView());
    EXPECT_EQ(input->contentOffset().y, 0);
    // 300 forward puts the caret partway down the text, past the first screenful, so the offset
    // must be above zero.
    input->moveCaret(300);
    EXPECT_TRUE(caretInView());
    EXPECT_GT(input->contentOffset().y, 0);
    // A face from the panel is appended at the end, so the view scrolls back to the end.
    bar->selectedFacialView(std::string("\U0001F60A"), false);
    EXPECT_TRUE(caretInView() && atEnd());
}

TEST_F(ChatInputBarTest, ReturnAndThePanelsSendButtonSendTheWholeTextOnce) {
    ASSERT_TRUE(t::type(bar->inputTextView(), "你好 a\n"));
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(bar->inputTextView()->placeholderLabel()->isHidden());
    auto log = recorder->take();
    // Counting matches rather than comparing the whole log checks that Return sends exactly once,
    // whatever other reports come with it.
    EXPECT_EQ(std::count(log.begin(), log.end(), "send 你好 a"), 1);
    ASSERT_TRUE(t::type(bar->inputTextView(), "\n"));  // Return on no text sends nothing
    // The panel's send button on empty text sends nothing either.
    bar->sendFace();
    log = recorder->take();
    // rfind with position 0 is a starts-with test, catching any "send ..." entry.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("send", 0) == 0; }), 0);
    setText("x");
    // The panel's send sends the current text once and clears the input.
    bar->sendFace();
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"send x"});
    EXPECT_EQ(text(), "");
}

TEST_F(ChatInputBarTest, DeleteTakesAPanelFaceOrOneWholeCharacter) {
    // The first face of the table, as the panel would insert it.
    const std::string face = Emoji::emojiWithCode(EmojiEmoticons::table().front().codePoint);
    struct Case {
        // Each case gives the text before one delete and what must remain after it. Flags,
        // skin-toned and joined emoji span several code points but must go in one delete, a CJK
        // character goes alone, and empty text stays empty.
        std::string text, left;
    } cases[] = {
        {"a" + face, "a"},
        {"x\U0001F1E8\U0001F1F3", "x"},                        // a flag
        {"x\U0001F44D\U0001F3FD", "x"},                        // a skin-toned thumb
        {"x\U0001F468\u200D\U0001F469\u200D\U0001F467", "x"},  // a joined family
        {"考研中", "考研"},
        {"", ""},
    };
    for (const auto& c : cases) {
        setText(c.text);
        // The emoji panel's delete key: no face, isDelete true.
        bar->selectedFacialView(std::nullopt, true);
        EXPECT_EQ(text(), c.left) << c.text;
    }
    // A face is appended at the end, whatever the caret.
    setText("ab");
    bar->selectedFacialView(face, false);
    EXPECT_EQ(text(), "ab" + face);
}

TEST_F(ChatInputBarTest, TheVoiceSwitchHidesTheTextAndTheKeyboardBringsItBack) {
    ASSERT_TRUE(t::type(bar->inputTextView(), "待会说"));
    t::runUntilIdle();
    // Switching to voice while editing dismisses the keyboard.
    ASSERT_TRUE(t::tap(bar->styleChangeButton()));
    t::runUntilIdle();
    EXPECT_TRUE(bar->inputTextView()->isHidden());
    EXPECT_FALSE(bar->recordButton()->isHidden());
    // The typed text survives the switch, though hidden.
    EXPECT_EQ(text(), "待会说");
    EXPECT_EQ(bar->frame().height(), 46);  // no keyboard, no panel
    EXPECT_EQ(recorder->log.back(), "height 46");
    ASSERT_TRUE(t::tap(bar->styleChangeButton()));
    t::runUntilIdle();
    EXPECT_FALSE(bar->inputTextView()->isHidden());
    EXPECT_TRUE(bar->recordButton()->isHidden());
    // Switching back focuses the text view again, so the keyboard returns.
    EXPECT_TRUE(bar->inputTextView()->isFirstResponder());
    EXPECT_EQ(text(), "待会说");
    // The keyboard is 216 high, so the bar becomes 46 + 216 = 262.
    EXPECT_EQ(bar->frame().height(), 46 + 216);
    auto log = recorder->take();
    // "voice" was reported at some point, and the last style report is "keyboard".
    EXPECT_NE(std::find(log.begin(), log.end(), "voice"), log.end());
    EXPECT_EQ(log.back(), "keyboard");
}

TEST_F(ChatInputBarTest, TheEmojiPanelAndTheKeyboardTakeTurnsBelowTheStrip) {
    ASSERT_TRUE(t::tap(bar->inputTextView()));
    t::runUntilIdle();
    // With the keyboard up, the bar is 262 high with its top at 568 - 262 = 306.
    EXPECT_EQ(bar->frame(), (ui::Rect{0, 568 - 262, 320, 262}));
    ASSERT_TRUE(t::tap(bar->faceButton()));
    t::runUntilIdle();
    EXPECT_FALSE(bar->inputTextView()->isFirstResponder());
    // The face panel replaces the keyboard: the input loses focus and the face view becomes the
    // active bottom view.
    EXPECT_EQ(bar->activityButtomView(), bar->faceView());
    // The face panel is 200 high below the 46 strip, so the bar is 246.
    EXPECT_EQ(bar->frame(), (ui::Rect{0, 568 - 246, 320, 246}));
    EXPECT_EQ(bar->faceView()->frame().y(), 46);
    // A second tap on the face button brings the keyboard back, removes the face view and clears
    // the active bottom view.
    ASSERT_TRUE(t::tap(bar->faceButton()));
    t::runUntilIdle();
    EXPECT_TRUE(bar->inputTextView()->isFirstResponder());
    EXPECT_FALSE(bar->activityButtomView());
    EXPECT_FALSE(bar->faceView()->superview());
    EXPECT_EQ(bar->frame().height(), 262);
    // The keyboard coming up takes a panel's place; going, it leaves no room.
    ASSERT_TRUE(t::tap(bar->moreButton()));
    t::runUntilIdle();
    // The more panel is 80 high, as set in the first test.
    EXPECT_EQ(bar->frame().height(), 46 + 80);
    ASSERT_TRUE(t::tap(bar->inputTextView()));
    t::runUntilIdle();
    // Focusing the input removes the more panel and deselects its button; the keyboard's 216 takes
    // its place.
    EXPECT_FALSE(bar->moreView()->superview());
    EXPECT_FALSE(bar->moreButton()->isSelected());
    EXPECT_EQ(bar->frame().height(), 262);
    // Ending editing drops the keyboard and leaves the bar at its default frame.
    bar->endEditing(true);
    t::runUntilIdle();
    EXPECT_EQ(bar->frame(), (ui::Rect{0, 522, 320, 46}));
}

TEST_F(ChatInputBarTest, HoldingToTalkReportsEveryStepInOrder) {
    ASSERT_TRUE(t::tap(bar->styleChangeButton()));
    t::runUntilIdle();
    // Discards the style-change reports so only the hold-to-talk steps remain.
    recorder->take();
    auto record = std::static_pointer_cast<DXRecordView>(bar->recordView());
    const ui::Point button = centreOf(bar->recordButton());
    // The chat screen shows the record view when recording starts.
    window().touchDown(button);
    screen->view()->addSubview(record);
    // 200 points above the button lies outside it, which reports "out" and turns the label red.
    window().touchMove({button.x, button.y - 200});
    EXPECT_EQ(record->textLabel()->backgroundColor(), ui::Color::redColor());
    // Back over the button reports "in" and clears the label's colour.
    window().touchMove(button);
    EXPECT_EQ(record->textLabel()->backgroundColor(), ui::Color::clearColor());
    window().touchUp(button);
    // Releasing inside stops the meter before the delegate hears "finish", hence "finish idle",
    // and the record view leaves the screen.
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"start metering", "out metering", "in metering", "finish idle"}));
    EXPECT_FALSE(record->superview());
    // Released outside: the delegate cancels while the meter still runs; then both stop.
    window().touchDown(button);
    screen->view()->addSubview(record);
    window().touchMove({button.x, button.y - 200});
    window().touchUp({button.x, button.y - 200});
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"start metering", "out metering", "cancel metering"}));
    EXPECT_FALSE(record->isMetering());
    EXPECT_FALSE(record->superview());
}

TEST_F(ChatInputBarTest, TheMeterFollowsTheRecorderLevel) {
    struct Case {
        double level;
        const char* picture;
    } cases[] = {{0, "VoiceSearchFeedback001"},   {-1, "VoiceSearchFeedback001"},   {0.05, "VoiceSearchFeedback002"},
                 {0.1, "VoiceSearchFeedback003"}, {0.51, "VoiceSearchFeedback012"}, {0.9, "VoiceSearchFeedback019"},
                 {0.93, "VoiceSearchFeedback020"}};
    auto shown = std::make_shared<DXRecordView>(ui::Rect{90, 130, 140, 140});
    double level = 0;
    // The meter reads the level through this closure, so changing the local level changes what the
    // next tick sees.
    shown->setMeterSource([&] { return level; });
    // Pressing the record button starts the meter's ticks.
    shown->recordButtonTouchDown();
    for (const auto& c : cases) {
        // The static mapping must agree with what the running meter shows after a tick.
        EXPECT_EQ(DXRecordView::meterPictureName(DXRecordView::meterPictureNumber(c.level)), c.picture) << c.level;
        level = c.level;
        t::advance(DXRecordView::kMeterInterval * 1.2);  // a tick at least
        ASSERT_TRUE(shown->recordAnimationView()->image());
        EXPECT_EQ(shown->recordAnimationView()->image()->name(), c.picture) << c.level;
    }
    // Releasing stops the meter. A later level of 0.5 leaves the last picture in place because no
    // tick runs any more.
    shown->recordButtonTouchUpInside();
    level = 0.5;
    t::advance(1);
    EXPECT_EQ(shown->recordAnimationView()->image()->name(), "VoiceSearchFeedback020");
}

TEST(ChatMorePanelTest, AOneToOneChatHasSixButtonsAndAGroupFour) {
    t::setUp();
    // The kind decides the buttons and the height, whatever height the frame asks for.
    auto chat = DXChatBarMoreView::initWithFrame({0, 46, 320, 80}, DXChatBarMoreView::kKindChat);
    auto group = DXChatBarMoreView::initWithFrame({0, 46, 320, 200}, DXChatBarMoreView::kKindGroup);
    auto other = DXChatBarMoreView::initWithFrame({0, 46, 320, 99}, 7);
    // A one-to-one chat gets two rows of three buttons each and is forced to 150 high.
    EXPECT_EQ(chat->frame().height(), 150);
    EXPECT_EQ(chat->subviews().size(), 6u);
    EXPECT_EQ(group->frame().height(), 80);
    EXPECT_EQ(group->subviews().size(), 4u);
    EXPECT_FALSE(group->audioCallButton());
    // An unknown kind keeps the frame's own height.
    EXPECT_EQ(other->frame().height(), 99);
    // Buttons are 60 square on a 76-point step from x 16. The fourth column is 16 + 3 × 76 = 244,
    // and the second row starts at 10 + 70 = 80.
    EXPECT_EQ(chat->photoButton()->frame(), (ui::Rect{16, 10, 60, 60}));
    EXPECT_EQ(chat->videoButton()->frame(), (ui::Rect{244, 10, 60, 60}));
    EXPECT_EQ(chat->videoCallButton()->frame(), (ui::Rect{92, 80, 60, 60}));
    // Each button reports to the delegate, which may be gone.
    chat->photoButton()->sendActionsForControlEvents(ui::TouchUpInside);
    auto recorder = std::make_shared<MorePanelRecorder>();
    chat->setDelegate(recorder);
    for (const auto& button : {chat->photoButton(), chat->locationButton(), chat->takePicButton(), chat->videoButton(),
                               chat->audioCallButton(), chat->videoCallButton()})
        button->sendActionsForControlEvents(ui::TouchUpInside);
    // Each button maps to its own report, in the order tapped.
    EXPECT_EQ(recorder->log,
              (std::vector<std::string>{"photo", "location", "camera", "video", "audio call", "video call"}));
}

TEST(ChatPlaceholderTextViewTest, ThePlaceholderIsNeverTheText) {
    t::setUp();
    auto screen = std::make_shared<ui::ViewController>();
    t::showInWindow(screen);
    auto view = std::make_shared<NBTextView>(ui::Rect{10, 80, 300, 100});
    screen->view()->addSubview(view);
    view->setTextColor(ui::Color::darkGrayColor());
    view->setPlaceholder("群简介");
    EXPECT_EQ(view->text(), "");
    // text() hides the placeholder, while the base TextView still holds it as its displayed text.
    EXPECT_EQ(view->ui::TextView::text(), "群简介");
    // While the placeholder shows, the view draws in the placeholder colour.
    EXPECT_EQ(view->textColor(), view->placeholderColor());
    ASSERT_TRUE(t::tap(view));  // editing empties it
    EXPECT_EQ(view->ui::TextView::text(), "");
    // Editing clears the placeholder and restores the colour set before it.
    EXPECT_EQ(view->textColor(), ui::Color::darkGrayColor());
    ASSERT_TRUE(t::type(view, "研友"));
    view->resignFirstResponder();
    // Typed text survives losing focus; the placeholder does not return over it.
    EXPECT_EQ(view->text(), "研友");
    view->setText("");  // changes nothing
    EXPECT_EQ(view->text(), "研友");
    view->setText("群");
    EXPECT_EQ(view->text(), "群");
    // Non-empty text replaces the old text and keeps the normal colour.
    EXPECT_EQ(view->textColor(), ui::Color::darkGrayColor());
}

}  // namespace
