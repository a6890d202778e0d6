#pragma once
// The bubble of a voice message: its length ("7'"), the speaker picture that animates while the
// voice plays, and, on a received voice not yet played, a red dot.
#include <string>
#include <vector>

#include "app/Chat/NBChatBaseBubbleView.h"
#include "platform/ui/Label.h"

class NBChatAudioBubbleView : public NBChatBaseBubbleView {
public:
    static constexpr double kWidth = 81, kHeight = 41;
    static constexpr double kAnimationSide = 25, kAnimationSeconds = 1.0;
    static constexpr double kTimeWidth = 30, kTimeHeight = 15, kDotSide = 10;

    static double heightForBubbleWithObject(const MessageModel&) { return kHeight; }
    // The still picture and the animation frames of each side.
    static std::string stillPictureName(bool sender);
    static std::vector<std::string> framePictureNames(bool sender);

    void setModel(std::shared_ptr<MessageModel> model) override;
    ui::Size sizeThatFits(ui::Size) const override { return {kWidth, kHeight}; }
    void layoutSubviews() override;
    void bubbleViewPressed(ui::GestureRecognizer& recognizer) override;

    void startAudioAnimation();
    void stopAudioAnimation();

    const std::shared_ptr<ui::ImageView>& animationImageView() const { return animationImageView_; }
    const std::shared_ptr<ui::Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<ui::View>& isReadView() const { return isReadView_; }

protected:
    void setUpBubble() override;

private:
    std::shared_ptr<ui::ImageView> animationImageView_;
    std::shared_ptr<ui::Label> timeLabel_;
    std::shared_ptr<ui::View> isReadView_;  // the unplayed dot
    std::vector<std::shared_ptr<ui::Image>> senderFrames_, receiverFrames_;
};
