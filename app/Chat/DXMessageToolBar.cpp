/*
 * Runs the chat input bar: a strip holding the record-style, face and more buttons around a
 * growing text input, with room below it for one thing at a time (the keyboard, the face panel or
 * the more panel). The bar keeps its bottom edge fixed and grows upward, both when the input gains
 * lines and when something takes the room below the strip, and it reports each new height to its
 * delegate. Subviews are built on the bar's first move into a superview, since wiring them needs
 * shared_from_this. Keyboard notifications, strip buttons and text view callbacks all funnel into
 * willShowBottomView, willShowBottomHeight and willShowInputTextViewToHeight.
 */
#include "app/Chat/DXMessageToolBar.h"

#include <algorithm>
#include <cmath>

#include "app/Chat/DXChatBarMoreView.h"
#include "app/Chat/DXRecordView.h"
#include "app/Chat/Emoji.h"
#include "platform/foundation/CharacterBreak.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Image.h"

namespace {

ui::Rect rectOf(const platform::Value& v) {
    // A missing or non-object rect yields an empty one, and missing keys read as 0.
    if (!v.is_object()) return {};
    return {v.value("x", 0.0), v.value("y", 0.0), v.value("width", 0.0), v.value("height", 0.0)};
}

}  // namespace

// Runs this class's setFrame, so the starting frame is also raised to at least strip height.
DXMessageToolBar::DXMessageToolBar(const ui::Rect& frame) : ui::View(frame) { setFrame(frame); }

DXMessageToolBar::~DXMessageToolBar() {
    // The keyboard observers were registered with this as their token.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (inputTextView_) inputTextView_->setDelegate({});
}

void DXMessageToolBar::setFrame(const ui::Rect& frame) {
    ui::Rect raised = frame;
    // The bar is never shorter than the strip; a shorter frame keeps its origin and gets strip
    // height.
    raised.size.height = std::max(frame.height(), kStripHeight);
    ui::View::setFrame(raised);
}

void DXMessageToolBar::didMoveToSuperview() {
    // Building waits for a superview because the wiring takes shared_from_this; built_ stops a
    // later move from adding everything again.
    if (superview() && !built_) setupSubviews();
}

void DXMessageToolBar::setupSubviews() {
    built_ = true;
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    // Added first, so it stays behind the strip and panels and stretches as the bar grows.
    backgroundImageView_ = std::make_shared<ui::ImageView>(bounds());
    backgroundImageView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    backgroundImageView_->setBackgroundColor(ui::Color::clearColor());
    if (auto picture = ui::Image::named("messageToolbarBg"))
        backgroundImageView_->setImage(picture->stretchable(0, 10));
    addSubview(backgroundImageView_);
    // The buttons are added into the strip, so the strip has to exist first.
    setupStrip();
    setupButtons();
    setupPanels();
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<DXMessageToolBar> weak = std::static_pointer_cast<DXMessageToolBar>(shared_from_this());
    // Show and hide go to one handler, which tells them apart by the frames; the weak pointer
    // keeps the closure from holding the bar alive.
    for (const char* name : {ui::KeyboardWillShowNotification, ui::KeyboardWillHideNotification})
        center.addObserver(
            name, nullptr,
            [weak](const platform::Notification& n) {
                if (auto self = weak.lock()) self->keyboardWillChangeFrame(n);
            },
            this);
}

void DXMessageToolBar::setupStrip() {
    const double width = bounds().width();
    toolbarView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kStripHeight});
    toolbarView_->setAutoresizingMask(ui::FlexibleWidth);
    toolbarView_->setBackgroundColor(ui::Color::clearColor());
    addSubview(toolbarView_);
    toolbarBackgroundImageView_ = std::make_shared<ui::ImageView>(toolbarView_->bounds());
    toolbarBackgroundImageView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    toolbarBackgroundImageView_->setBackgroundColor(ui::Color::clearColor());
    toolbarView_->addSubview(toolbarBackgroundImageView_);

    // The input sits between the style button at 8 and the face and more buttons at width - 88 and
    // width - 44: for a width of 320 it spans 50 to 222, leaving 10 points before the face button
    // at 232.
    const ui::Rect inputFrame{50, 5, width - 148, kInputMinHeight};
    inputTextView_ = std::make_shared<DXMessageTextView>(inputFrame);
    inputTextView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    inputTextView_->setScrollEnabled(true);
    inputTextView_->setReturnKeyType(ui::ReturnKeyType::Send);
    inputTextView_->setFont(ui::Font::systemFont(16));
    inputTextView_->setTextContainerInset({6, 4, 6, 4});
    inputTextView_->setPlaceholder(platform::localizedString("message.toolBar.inputPlaceHolder"));
    inputTextView_->setBackgroundColor(ui::Color::clearColor());
    inputTextView_->layer().borderColor = ui::Color::gray(0.8);
    inputTextView_->layer().borderWidth = 0.65;
    inputTextView_->layer().cornerRadius = 6;
    inputTextView_->setDelegate(std::static_pointer_cast<DXMessageToolBar>(shared_from_this()));
    toolbarView_->addSubview(inputTextView_);

    recordButton_ = ui::Button::withType(ui::ButtonType::Custom);
    // The record button takes the input's exact frame and stays hidden until record style swaps
    // the two.
    recordButton_->setFrame(inputFrame);
    recordButton_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    recordButton_->titleLabel()->setFont(ui::Font::systemFont(15));
    recordButton_->setTitleColor(ui::Color::darkGrayColor());
    if (auto picture = ui::Image::named("chatBar_recordBg"))
        recordButton_->setBackgroundImage(picture->stretchable(10, 10));
    if (auto picture = ui::Image::named("chatBar_recordSelectedBg"))
        recordButton_->setBackgroundImage(picture->stretchable(10, 10), ui::StateHighlighted);
    recordButton_->setTitle(platform::localizedString("message.toolBar.record.touch"));
    recordButton_->setTitle(platform::localizedString("message.toolBar.record.send"), ui::StateHighlighted);
    recordButton_->setHidden(true);
    auto me = std::static_pointer_cast<DXMessageToolBar>(shared_from_this());
    // Each of the five touch phases of hold to talk goes to its own handler.
    recordButton_->addTarget(me, &DXMessageToolBar::recordButtonTouchDown, ui::TouchDown);
    recordButton_->addTarget(me, &DXMessageToolBar::recordButtonTouchUpOutside, ui::TouchUpOutside);
    recordButton_->addTarget(me, &DXMessageToolBar::recordButtonTouchUpInside, ui::TouchUpInside);
    recordButton_->addTarget(me, &DXMessageToolBar::recordButtonDragOutside, ui::TouchDragExit);
    recordButton_->addTarget(me, &DXMessageToolBar::recordButtonDragInside, ui::TouchDragEnter);
    toolbarView_->addSubview(recordButton_);
}

std::shared_ptr<ui::Button> DXMessageToolBar::stripButton(double x, const char* picture, const char* pressed,
                                                          int64_t tag) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame({x, 5, kInputMinHeight, kInputMinHeight});
    button->setImage(ui::Image::named(picture));
    if (pressed) button->setImage(ui::Image::named(pressed), ui::StateHighlighted);
    // A selected strip button shows the keyboard picture, as the way back to typing.
    button->setImage(ui::Image::named("chatBar_keyboard"), ui::StateSelected);
    // The tag is how buttonAction tells the three buttons apart.
    button->setTag(tag);
    button->addTarget(std::static_pointer_cast<DXMessageToolBar>(shared_from_this()), &DXMessageToolBar::buttonAction,
                      ui::TouchUpInside);
    toolbarView_->addSubview(button);
    return button;
}

void DXMessageToolBar::setupButtons() {
    const double width = bounds().width();
    styleChangeButton_ = stripButton(8, "chatBar_record", nullptr, kStyleTag);
    styleChangeButton_->setAutoresizingMask(ui::FlexibleTopMargin);
    faceButton_ = stripButton(width - 88, "chatBar_face", "chatBar_faceSelected", kFaceTag);
    faceButton_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    moreButton_ = stripButton(width - 44, "chatBar_more", "chatBar_moreSelected", kMoreTag);
    moreButton_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
}

void DXMessageToolBar::setupPanels() {
    const double width = bounds().width();
    if (!moreView_) {
        // The bar's more panel is built as a group panel, so it has only the first row and is 80
        // high.
        moreView_ = DXChatBarMoreView::initWithFrame({0, kStripHeight, width, 80}, DXChatBarMoreView::kKindGroup);
        moreView_->setBackgroundColor(ui::Color::lightGrayColor());
    }
    if (!faceView_) {
        auto face = DXFaceView::create({0, kStripHeight, width, 200});
        face->setDelegate(std::static_pointer_cast<DXMessageToolBar>(shared_from_this()));
        face->setBackgroundColor(ui::Color::lightGrayColor());
        faceView_ = face;
    }
    if (!recordView_) recordView_ = std::make_shared<DXRecordView>(ui::Rect{90, 130, 140, 140});
}

void DXMessageToolBar::setMaxTextInputViewHeight(double height) {
    // Any request above kInputMaxHeight stores the cap instead.
    maxTextInputViewHeight_ = std::min(height, kInputMaxHeight);
}

void DXMessageToolBar::setBackgroundImage(std::shared_ptr<ui::Image> image) {
    if (backgroundImageView_) backgroundImageView_->setImage(std::move(image));
}

void DXMessageToolBar::setToolbarBackgroundImage(std::shared_ptr<ui::Image> image) {
    if (toolbarBackgroundImageView_) toolbarBackgroundImageView_->setImage(std::move(image));
}

// ---- Heights

double DXMessageToolBar::getTextViewContentH(const ui::TextView& textView) const {
    // Rounded up, so a content height of 36.4 becomes 37 and comparisons with the stored height
    // work on whole points.
    return std::ceil(textView.contentSize().height);
}

void DXMessageToolBar::willShowInputTextViewToHeight(double toHeight) {
    // The upper bound is at least kInputMinHeight, so the clamp range stays valid even when the
    // stored maximum is below the minimum.
    toHeight = std::clamp(toHeight, kInputMinHeight, std::max(kInputMinHeight, maxTextInputViewHeight_));
    if (toHeight == previousTextViewContentHeight_) return;
    // The change is applied upward. If the input goes from 36 to 54, change is 18, so the bar's y
    // drops by 18 and its height gains 18, keeping its bottom edge. The input follows the strip
    // through its flexible height.
    const double change = toHeight - previousTextViewContentHeight_;
    ui::Rect bar = frame();
    bar.origin.y -= change;
    bar.size.height += change;
    setFrame(bar);
    ui::Rect strip = toolbarView_->frame();
    strip.size.height += change;
    toolbarView_->setFrame(strip);
    // Stored only after the frames change, so the same height next time returns early.
    previousTextViewContentHeight_ = toHeight;
    if (auto d = delegate()) d->didChangeFrameToHeight(frame().height());
}

void DXMessageToolBar::willShowBottomHeight(double bottomHeight) {
    const double stripHeight = toolbarView_->frame().height();
    // Nothing to do when no room is asked for and the bar already holds just the strip.
    if (bottomHeight == 0 && frame().height() == stripHeight) return;
    ui::Rect bar = frame();
    const double bottom = bar.maxY();
    bar.size.height = stripHeight + bottomHeight;
    // The bottom edge stays fixed. A bar at y 500, height 50, bottom 550, opening 200 below a
    // 50-high strip becomes height 250 at y 300.
    bar.origin.y = bottom - bar.height();
    setFrame(bar);
    if (auto d = delegate()) d->didChangeFrameToHeight(frame().height());
}

void DXMessageToolBar::willShowBottomView(const std::shared_ptr<ui::View>& bottomView) {
    // Showing the panel that is already shown changes nothing.
    if (bottomView == activityButtomView_) return;
    if (bottomView) {
        // The bar makes room first; the panel then goes right under the strip, and its flexible
        // top margin keeps it at the bottom as the strip grows.
        willShowBottomHeight(bottomView->frame().height());
        ui::Rect panel = bottomView->frame();
        panel.origin = {0, toolbarView_->frame().maxY()};
        bottomView->setFrame(panel);
        bottomView->setAutoresizingMask(ui::FlexibleTopMargin);
        addSubview(bottomView);
    } else {
        willShowBottomHeight(0);
    }
    // The old panel leaves only after the new one is in; a null view leaves just the strip.
    if (activityButtomView_) activityButtomView_->removeFromSuperview();
    activityButtomView_ = bottomView;
}

void DXMessageToolBar::willShowKeyboardFromFrame(const ui::Rect& beginFrame, const ui::Rect& toFrame) {
    const double screenBottom = ui::Screen::bounds().height();
    if (beginFrame.y() == screenBottom) {
        // The keyboard comes up: it takes the panel's place.
        if (activityButtomView_) activityButtomView_->removeFromSuperview();
        // With no panel recorded, a later hide of this keyboard gives the room back to 0.
        activityButtomView_ = nullptr;
        willShowBottomHeight(toFrame.height());
    } else if (toFrame.y() >= screenBottom) {
        // The keyboard goes. It may go after a panel took its place (the focus leaves first, the
        // keyboard follows on the next turn of the run loop): the panel keeps its room.
        willShowBottomHeight(activityButtomView_ ? activityButtomView_->frame().height() : 0);
    } else {
        // The keyboard changes size while it is up, and the room follows its new height.
        willShowBottomHeight(toFrame.height());
    }
}

void DXMessageToolBar::keyboardWillChangeFrame(const platform::Notification& notification) {
    const auto& info = notification.userInfo;
    // Without userInfo no frames are known, so the bar stays as it is.
    if (!info.is_object()) return;
    const ui::Rect begin = rectOf(info.value("frameBegin", platform::Value()));
    const ui::Rect end = rectOf(info.value("frameEnd", platform::Value()));
    // The frame change runs inside the keyboard's animation, which defaults to a quarter second.
    const double duration = info.value("animationDuration", 0.25);
    ui::View::animate(duration, [&] { willShowKeyboardFromFrame(begin, end); });
}

// ---- Editing

bool DXMessageToolBar::endEditing(bool force) {
    // The base call ends the input's editing. The panels are closed whatever it returns, so the
    // bar drops to strip height unless the keyboard's own notification sets the height again.
    const bool ended = ui::View::endEditing(force);
    faceButton_->setSelected(false);
    moreButton_->setSelected(false);
    willShowBottomView(nullptr);
    return ended;
}

bool DXMessageToolBar::textViewShouldBeginEditing(ui::TextView& textView) {
    if (auto d = delegate()) d->inputTextViewWillBeginEditing(textView);
    // Typing takes over from every strip button; the open panel itself is dropped when the
    // keyboard-show notification arrives.
    styleChangeButton_->setSelected(false);
    faceButton_->setSelected(false);
    moreButton_->setSelected(false);
    return true;
}

// The input has the keyboard now (and gives it up when editing ends).
void DXMessageToolBar::textViewDidBeginEditing(ui::TextView& textView) {
    if (auto d = delegate()) d->inputTextViewDidBeginEditing(textView);
}

bool DXMessageToolBar::shouldChangeText(ui::TextView&, ui::TextRange, const std::string& replacement) {
    // A return is never inserted into the text.
    if (replacement != "\n") return true;
    // Return sends; its key is enabled only while there is text.
    if (!inputTextView_->text().empty()) sendInputText();
    return false;
}

void DXMessageToolBar::textViewDidChange(ui::TextView&) { textChanged(); }

void DXMessageToolBar::textChanged() {
    // The placeholder is updated first, then the height for the new content.
    inputTextView_->refreshPlaceholder();
    willShowInputTextViewToHeight(getTextViewContentH(*inputTextView_));
}

void DXMessageToolBar::setInputText(const std::string& text) {
    inputTextView_->setText(text);
    // Called directly, so the placeholder and height also follow text that is set in code.
    textChanged();
}

void DXMessageToolBar::sendInputText() {
    // The delegate gets the text before the input is cleared, and the clearing shrinks the input
    // back down.
    if (auto d = delegate()) d->didSendText(inputTextView_->text());
    setInputText("");
}

bool DXMessageToolBar::isPanelFace(const std::string& text) const {
    // Falls back to the shared emoticon list when the face panel is not a DXFaceView.
    if (auto panel = std::dynamic_pointer_cast<DXFaceView>(faceView_)) return panel->stringIsFace(text);
    const auto faces = EmojiEmoticons::allEmoticons();
    return std::find(faces.begin(), faces.end(), text) != faces.end();
}

void DXMessageToolBar::selectedFacialView(const std::optional<std::string>& face, bool isDelete) {
    const std::string& text = inputTextView_->text();
    if (isDelete || !face || face->empty()) {
        // A panel face goes as its two units; anything else as one whole character.
        const size_t units = platform::utf16Length(text);
        // Suppose a two-unit panel face follows "hi": units is 4 and the last two units match,
        // leaving "hi". After "ab" they don't match, so only "b" goes.
        if (units >= 2 && isPanelFace(platform::utf16Substring(text, units - 2, 2)))
            setInputText(platform::utf16Substring(text, 0, units - 2));
        else
            setInputText(platform::withoutLastCharacter(text));
    } else {
        // A chosen face is always appended at the end of the text.
        setInputText(text + *face);
    }
}

void DXMessageToolBar::sendFace() {
    // An empty input sends nothing.
    if (!inputTextView_->text().empty()) sendInputText();
}

// ---- Buttons

void DXMessageToolBar::showTextInput(bool show) {
    // The input and the record button swap together, so exactly one of them shows.
    ui::View::animate(kSwapSeconds, [this, show] {
        inputTextView_->setHidden(!show);
        recordButton_->setHidden(show);
    });
}

void DXMessageToolBar::buttonAction(ui::Control& button) {
    // The button is toggled before dispatch, so each handler reads the new state; an unknown tag
    // only toggles.
    button.setSelected(!button.isSelected());
    switch (button.tag()) {
        case kStyleTag:
            styleButtonChanged(button.isSelected());
            break;
        case kFaceTag:
            faceButtonChanged(button.isSelected());
            break;
        case kMoreTag:
            moreButtonChanged(button.isSelected());
            break;
        default:
            break;
    }
}

void DXMessageToolBar::styleButtonChanged(bool selected) {
    // Entering record style: the panels close and the input shrinks to one line before the
    // keyboard leaves.
    if (selected) {
        faceButton_->setSelected(false);
        moreButton_->setSelected(false);
        willShowBottomView(nullptr);
        // The typed text stays, hidden with its input; the strip keeps one line meanwhile.
        willShowInputTextViewToHeight(kInputMinHeight);
        inputTextView_->resignFirstResponder();
        showTextInput(false);
    } else {
        // Back to typing: the keyboard returns, and textChanged restores the height of the kept
        // text.
        inputTextView_->becomeFirstResponder();
        showTextInput(true);
        textChanged();
    }
    // The delegate is told in both directions.
    if (auto d = delegate()) d->didStyleChangeToRecord(selected);
}

void DXMessageToolBar::faceButtonChanged(bool selected) {
    if (selected) {
        moreButton_->setSelected(false);
        // Leaving record style needs only the deselect, since no keyboard is up there; otherwise
        // the keyboard leaves so the panel can take its room.
        if (styleChangeButton_->isSelected())
            styleChangeButton_->setSelected(false);
        else
            inputTextView_->resignFirstResponder();
        // The face panel opens with the input showing and sized to its text.
        willShowBottomView(faceView_);
        showTextInput(true);
        textChanged();
    } else if (styleChangeButton_->isSelected()) {
        // In record style only the panel goes; otherwise the keyboard comes back and its
        // notification replaces the panel.
        willShowBottomView(nullptr);
    } else {
        inputTextView_->becomeFirstResponder();
    }
}

void DXMessageToolBar::moreButtonChanged(bool selected) {
    if (selected) {
        faceButton_->setSelected(false);
        if (styleChangeButton_->isSelected())
            styleChangeButton_->setSelected(false);
        else
            inputTextView_->resignFirstResponder();
        willShowBottomView(moreView_);
        showTextInput(true);
        textChanged();
    } else {
        // Closing the more panel always returns to typing with the keyboard.
        styleChangeButton_->setSelected(false);
        inputTextView_->becomeFirstResponder();
    }
}

// ---- Hold to talk

template <class Step>
void DXMessageToolBar::tellDelegate(Step step) {
    // A step runs only when there is both a delegate and a record view, and the record view is
    // passed to it.
    if (auto d = delegate(); d && recordView_) step(*d, *recordView_);
}

void DXMessageToolBar::recordButtonTouchDown(ui::Control&) {
    // The record view updates first, then the delegate hears of the touch.
    if (auto record = std::dynamic_pointer_cast<DXRecordView>(recordView_)) record->recordButtonTouchDown();
    tellDelegate([](auto& d, auto& v) { d.didStartRecordingVoiceAction(v); });
}

void DXMessageToolBar::recordButtonDragOutside(ui::Control&) {
    if (auto record = std::dynamic_pointer_cast<DXRecordView>(recordView_)) record->recordButtonDragOutside();
    tellDelegate([](auto& d, auto& v) { d.didDragOutsideAction(v); });
}

void DXMessageToolBar::recordButtonDragInside(ui::Control&) {
    if (auto record = std::dynamic_pointer_cast<DXRecordView>(recordView_)) record->recordButtonDragInside();
    tellDelegate([](auto& d, auto& v) { d.didDragInsideAction(v); });
}

void DXMessageToolBar::recordButtonTouchUpInside(ui::Control&) {
    if (auto record = std::dynamic_pointer_cast<DXRecordView>(recordView_)) record->recordButtonTouchUpInside();
    tellDelegate([](auto& d, auto& v) { d.didFinishRecoingVoiceAction(v); });
    // The record view is taken away once the recording finishes.
    if (recordView_) recordView_->removeFromSuperview();
}

void DXMessageToolBar::recordButtonTouchUpOutside(ui::Control&) {
    // On a touch up outside, the delegate hears of the cancel before the record view resets.
    tellDelegate([](auto& d, auto& v) { d.didCancelRecordingVoiceAction(v); });
    if (auto record = std::dynamic_pointer_cast<DXRecordView>(recordView_)) record->recordButtonTouchUpOutside();
    if (recordView_) recordView_->removeFromSuperview();
}

// Resets and removes the record view as a touch up outside would, but without telling the
// delegate.
void DXMessageToolBar::cancelTouchRecord() {
    if (auto record = std::dynamic_pointer_cast<DXRecordView>(recordView_)) {
        record->recordButtonTouchUpOutside();
        record->removeFromSuperview();
    }
}
