#pragma once
// The chat's input bar: a 46-point strip with the voice/keyboard switch, the text input (or the
// hold-to-talk button in voice mode), the emoji and the more buttons, and below the strip the room
// of the keyboard, the emoji panel or the more panel. It grows upward, its bottom edge kept, and
// tells its delegate every height, every text to send and every step of holding to talk.
#include <memory>
#include <string>

#include "app/Chat/DXFaceView.h"
#include "app/Chat/DXMessageTextView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

class DXMessageToolBarDelegate {
public:
    virtual ~DXMessageToolBarDelegate() = default;
    virtual void didChangeFrameToHeight(double toHeight) = 0;
    virtual void didStyleChangeToRecord(bool) {}
    virtual void inputTextViewDidBeginEditing(ui::TextView&) {}
    virtual void inputTextViewWillBeginEditing(ui::TextView&) {}
    virtual void didSendText(const std::string&) {}
    virtual void didStartRecordingVoiceAction(ui::View& recordView) { (void)recordView; }
    virtual void didCancelRecordingVoiceAction(ui::View& recordView) { (void)recordView; }
    virtual void didFinishRecoingVoiceAction(ui::View& recordView) { (void)recordView; }
    virtual void didDragOutsideAction(ui::View& recordView) { (void)recordView; }
    virtual void didDragInsideAction(ui::View& recordView) { (void)recordView; }
};

class DXMessageToolBar : public ui::View, public ui::TextViewDelegate, public DXFaceDelegate {
public:
    static constexpr double kStripHeight = 46;
    static constexpr double kInputMinHeight = 36;
    static constexpr double kInputMaxHeight = 200;
    static constexpr double kSwapSeconds = 0.2;
    enum ButtonTag : int64_t { kStyleTag = 0, kFaceTag = 1, kMoreTag = 2 };

    static double defaultHeight() { return kStripHeight; }

    explicit DXMessageToolBar(const ui::Rect& frame);
    ~DXMessageToolBar() override;

    // A height below the strip's is raised to it.
    void setFrame(const ui::Rect& frame) override;

    std::shared_ptr<DXMessageToolBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DXMessageToolBarDelegate> d) { delegate_ = std::move(d); }

    double maxTextInputViewHeight() const { return maxTextInputViewHeight_; }
    // A larger value than 200 is taken as 200.
    void setMaxTextInputViewHeight(double height);
    void setBackgroundImage(std::shared_ptr<ui::Image> image);
    void setToolbarBackgroundImage(std::shared_ptr<ui::Image> image);
    // Panels and the record view the chat screen puts in place of the bar's own (before the bar is
    // placed into its superview, which builds what was not set).
    void setFaceView(std::shared_ptr<ui::View> v) { faceView_ = std::move(v); }
    void setMoreView(std::shared_ptr<ui::View> v) { moreView_ = std::move(v); }
    void setRecordView(std::shared_ptr<ui::View> v) { recordView_ = std::move(v); }

    void willShowBottomView(const std::shared_ptr<ui::View>& bottomView);
    void willShowBottomHeight(double bottomHeight);
    void willShowInputTextViewToHeight(double toHeight);
    void willShowKeyboardFromFrame(const ui::Rect& beginFrame, const ui::Rect& toFrame);
    double getTextViewContentH(const ui::TextView& textView) const;

    // Ends editing, deselects the emoji and more buttons and releases the panel.
    bool endEditing(bool force);
    // Stops the record view's meter and takes it away (recording interrupted).
    void cancelTouchRecord();

    // The text view's reports.
    bool textViewShouldBeginEditing(ui::TextView&) override;
    void textViewDidBeginEditing(ui::TextView&) override;
    bool shouldChangeText(ui::TextView&, ui::TextRange, const std::string& replacement) override;
    void textViewDidChange(ui::TextView&) override;
    // The emoji panel's reports.
    void selectedFacialView(const std::optional<std::string>& face, bool isDelete) override;
    void sendFace() override;

    // The buttons and the hold-to-talk touches.
    void buttonAction(ui::Control& button);
    void recordButtonTouchDown(ui::Control&);
    void recordButtonTouchUpOutside(ui::Control&);
    void recordButtonTouchUpInside(ui::Control&);
    void recordButtonDragOutside(ui::Control&);
    void recordButtonDragInside(ui::Control&);

    const std::shared_ptr<ui::View>& toolbarView() const { return toolbarView_; }
    const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
    const std::shared_ptr<ui::ImageView>& toolbarBackgroundImageView() const { return toolbarBackgroundImageView_; }
    const std::shared_ptr<ui::Button>& styleChangeButton() const { return styleChangeButton_; }
    const std::shared_ptr<ui::Button>& faceButton() const { return faceButton_; }
    const std::shared_ptr<ui::Button>& moreButton() const { return moreButton_; }
    const std::shared_ptr<ui::Button>& recordButton() const { return recordButton_; }
    const std::shared_ptr<DXMessageTextView>& inputTextView() const { return inputTextView_; }
    const std::shared_ptr<ui::View>& faceView() const { return faceView_; }
    const std::shared_ptr<ui::View>& moreView() const { return moreView_; }
    const std::shared_ptr<ui::View>& recordView() const { return recordView_; }
    const std::shared_ptr<ui::View>& activityButtomView() const { return activityButtomView_; }

protected:
    void didMoveToSuperview() override;

private:
    void setupSubviews();
    void setupStrip();
    void setupButtons();
    std::shared_ptr<ui::Button> stripButton(double x, const char* picture, const char* pressed, int64_t tag);
    void setupPanels();
    void keyboardWillChangeFrame(const platform::Notification& notification);
    // Recomputes the input's height from its text and refreshes its placeholder.
    void textChanged();
    // Replaces the whole text (the delegate is not asked: the bar itself edits).
    void setInputText(const std::string& text);
    void sendInputText();
    // Shows the text input or the hold-to-talk button, animated.
    void showTextInput(bool show);
    void styleButtonChanged(bool selected);
    void faceButtonChanged(bool selected);
    void moreButtonChanged(bool selected);
    bool isPanelFace(const std::string& text) const;
    template <class Step>
    void tellDelegate(Step step);

    std::weak_ptr<DXMessageToolBarDelegate> delegate_;
    std::shared_ptr<ui::View> toolbarView_;
    std::shared_ptr<ui::ImageView> backgroundImageView_, toolbarBackgroundImageView_;
    std::shared_ptr<ui::Button> styleChangeButton_, faceButton_, moreButton_, recordButton_;
    std::shared_ptr<DXMessageTextView> inputTextView_;
    std::shared_ptr<ui::View> faceView_, moreView_, recordView_, activityButtomView_;
    double maxTextInputViewHeight_ = kInputMaxHeight;
    double previousTextViewContentHeight_ = kInputMinHeight;
    bool built_ = false;
};
